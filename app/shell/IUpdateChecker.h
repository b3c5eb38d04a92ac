// IUpdateChecker: what the update service asks of the updater, in the order it asks.
#pragma once

#include <stop_token>

namespace quorb {

class IUpdateChecker {
public:
  virtual ~IUpdateChecker() = default;

  // Whether the application runs from an installed copy the updater can replace. Thread-safe.
  virtual bool IsInstalled() const = 0;

  // Reads the release feed, remembers the newest newer release (or none) and returns whether there is one.
  // Throws on any failure. Blocking; never on the UI thread.
  virtual bool CheckForUpdatesAsync(std::stop_token stop) = 0;

  // Downloads and verifies the remembered release; returns at once without one. Throws on any failure.
  // Blocking; never on the UI thread.
  virtual void DownloadUpdatesAsync(std::stop_token stop) = 0;

  // Makes the downloaded release current, starts it and ends this process; does nothing without one. Throws
  // when the switch fails (then nothing has changed). UI thread only.
  virtual void ApplyUpdatesAndRestart() = 0;
};

}  // namespace quorb
