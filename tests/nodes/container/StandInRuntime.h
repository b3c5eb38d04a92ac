// A stand-in container runtime for tests where no real one can run: a shell script that records its arguments
// and answers from files in its own folder, started as a real child through the real runner.
#pragma once

#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorb::testing {

class StandInRuntime {
public:
  StandInRuntime() {
    folder_ = std::filesystem::temp_directory_path() /
              ("quorb-standin-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    Write("runtime", kScript);
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
  }
  ~StandInRuntime() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Program() const { return (folder_ / "runtime").string(); }
  std::filesystem::path Folder() const { return folder_; }

  // Answer files: cid (written to --cidfile), run-exit, run-stdout, run-stderr, run-sleep, state, health (one line per call),
  // exec-exit, inspect-id.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream stream(folder_ / name, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  // One line per call: the arguments joined by blanks.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::istringstream stream(Read("log"));
    for (std::string line; std::getline(stream, line);) calls.push_back(line);
    return calls;
  }

private:
  static constexpr const char* kScript = R"SH(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$*" >> "$d/log"
case "$1" in
run)
  prev=""
  for a in "$@"; do
    if [ "$prev" = "--cidfile" ] && [ -f "$d/cid" ]; then cp "$d/cid" "$a"; fi
    if [ "$prev" = "--env-file" ]; then cp "$a" "$d/env-seen"; stat -c %a "$a" > "$d/env-mode"; fi
    prev="$a"
  done
  cat > "$d/stdin-seen"
  if [ -f "$d/run-stdout" ]; then cat "$d/run-stdout"; fi
  if [ -f "$d/run-sleep" ]; then sleep "$(cat "$d/run-sleep")"; fi
  if [ -f "$d/run-stderr" ]; then cat "$d/run-stderr" >&2; fi
  if [ -f "$d/run-exit" ]; then exit "$(cat "$d/run-exit")"; fi
  exit 0 ;;
inspect)
  case "$3" in
  '{{.Id}}') if [ -f "$d/inspect-id" ]; then cat "$d/inspect-id"; exit 0; fi; exit 1 ;;
  '{{.State.Status}}') if [ -f "$d/state" ]; then cat "$d/state"; else echo running; fi ;;
  '{{.State.Health.Status}}')
    head -n 1 "$d/health"
    if [ "$(wc -l < "$d/health")" -gt 1 ]; then sed -i 1d "$d/health"; fi ;;
  esac
  exit 0 ;;
exec)
  if [ -f "$d/exec-exit" ]; then exit "$(cat "$d/exec-exit")"; fi
  exit 0 ;;
*) exit 0 ;;
esac
)SH";

  static inline std::atomic<int> counter_{0};
  std::filesystem::path folder_;
};

// The real runner, with the program "docker" or "podman" replaced by the stand-in script.
class StandInRunner final : public IProcessRunner {
public:
  explicit StandInRunner(std::string program) : program_(std::move(program)) {}
  ProcessResult RunAsync(const ProcessRequest& request, std::stop_token cancellation) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    ProcessRequest copy = request;
    if (copy.FileName == "docker" || copy.FileName == "podman") copy.FileName = program_;
    return runner_.RunAsync(copy, std::move(cancellation));
  }
  std::vector<ProcessRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  std::string program_;
  SystemProcessRunner runner_;
  std::mutex mutex_;
  std::vector<ProcessRequest> requests_;
};

}  // namespace quorb::testing
