// The secret store's cross-process lock: its private directory, the ownership check, and exclusion against
// other processes.
#include "infrastructure/process/SystemProcessRunner.h"
#include "secrets/SecretMutationLock.h"
#include "tests/secrets/SecretTestSupport.h"

#include "core/abstractions/IPlatformSecretStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb {
namespace {

using secrettest::TempDir;
using secrettest::WriteScript;
using namespace std::chrono_literals;

// Exercises the lock that keeps secret changes in separate processes apart, on real files below a
// temporary home. Constructing the lock prepares and checks its directory; acquiring it creates
// the file and takes the lock, which the tests probe through a second descriptor or contest with a
// child process running flock. The directory tests cover modes, symlinks and foreign owners, the
// later ones waiting, running out of budget and exclusion between threads.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
  // with 0700 also fails when one of those is set.
  return info.st_mode & 07777;
}

// Runs `flock <file> sh -c 'echo held; sleep <seconds>'`: another process holding the lock. The constructor
// returns once the lock is held; the destructor stops the holder (its whole process group) and waits for it.
class OtherProcessHoldsLock {
public:
  OtherProcessHoldsLock(const std::string& file, int seconds) {
    std::promise<void> held;
    auto heldFuture = held.get_future();
    run_ = std::async(std::launch::async, [this, file, seconds, held = std::move(held)]() mutable {
      ProcessRequest request;
      request.FileName = "flock";
      request.Arguments = {file, "sh", "-c", "echo held; sleep " + std::to_string(seconds)};
      request.StandardInput = std::string();
      request.TimeoutMilliseconds = 60000;
      bool told = false;
      request.OnOutputLine = [&](OutputStream, const std::string& line) {
        // A promise can be set only once; a second set_value would throw, hence the flag.
        if (line == "held" && !told) {
          told = true;
          held.set_value();
        }
      };
      try {
        SystemProcessRunner().RunAsync(request, stop_.get_token());
      } catch (const std::exception&) {
        // stopped by the destructor
      }
      // When the run ends without printing "held", this releases the constructor at once instead
      // of after 30 s. A returned constructor therefore doesn't prove that the lock is held, and
      // tests check that themselves.
      if (!told) {
        held.set_value();
      }
    });
    EXPECT_EQ(heldFuture.wait_for(30s), std::future_status::ready);
  }
  ~OtherProcessHoldsLock() {
    // The stop has to come before the wait, or the destructor would sit out the holder's whole
    // sleep.
    stop_.request_stop();
    run_.wait();
  }
  OtherProcessHoldsLock(const OtherProcessHoldsLock&) = delete;
  OtherProcessHoldsLock& operator=(const OtherProcessHoldsLock&) = delete;
  // Waits (bounded) for the holder to end by itself.
  void WaitForEnd() { EXPECT_EQ(run_.wait_for(60s), std::future_status::ready); }

private:
  // Declared before run_ so that it is destroyed after it: the task uses stop_ until it ends.
  std::stop_source stop_;
  std::future<void> run_;
};

// Without O_CREAT the probe never creates the file, and a missing file counts as not locked.
bool IsLockedElsewhere(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // flock locks belong to the open file, not to the process, so this fresh descriptor conflicts
  // even with a lock held by the test itself. If the probe does get the lock, closing the
  // descriptor gives it back.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

class SecretMutationLockTest : public ::testing::Test {
protected:
  TempDir temp;
  // Only the path is formed here; nothing creates the home, so a test starts without one unless it
  // makes the directories itself. The order of these members matters, as each path builds on the
  // one above.
  std::string home = temp.Path() + "/home";
  std::string dir = home + "/.local/state/quorb";
  std::string file = dir + "/secrets.lock";
};

TEST_F(SecretMutationLockTest, FreshHomeGetsAPrivateDirectoryAndALockFileThatStays) {
  const char* saved = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedHome = saved != nullptr ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  const std::string defaultPath = SecretMutationLock::DefaultLockPath();
  ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(defaultPath, file);

  const mode_t savedMask = ::umask(0);  // the directory must not depend on the umask to be private
  SecretMutationLock lock(file, 5000ms);
  ::umask(savedMask);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/state"));
  // Construction makes the directory only; the file first appears with Acquire.
  EXPECT_FALSE(std::filesystem::exists(file));
  {
    ISecretMutationLock::Held held = lock.Acquire();
    EXPECT_TRUE(held.HoldsFile());
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_TRUE(IsLockedElsewhere(file));
    held.Dispose();
    EXPECT_FALSE(IsLockedElsewhere(file));
    // Disposing a second time must be harmless.
    held.Dispose();
  }
  // If releasing removed the file, one process could lock the old, unlinked file while another
  // locked a new one under the same name, and both would go ahead.
  EXPECT_TRUE(std::filesystem::exists(file));
  ISecretMutationLock::Held again = lock.Acquire();  // the kept file is reused
  EXPECT_TRUE(again.HoldsFile());
}

TEST_F(SecretMutationLockTest, ExistingDirectoryIsNarrowedToTheOwner) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  // The constructor alone narrows the mode from 0755 to 0700; no Acquire is needed.
  SecretMutationLock lock(file, 5000ms);
  EXPECT_EQ(ModeOf(dir), 0700u);
}

TEST_F(SecretMutationLockTest, SymlinkInPlaceOfTheDirectoryIsRefused) {
  const std::string real = temp.Path() + "/real";
  std::filesystem::create_directories(real);
  // Only the parent is created, which leaves the last name free for the symlink.
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
  std::filesystem::create_directory_symlink(real, dir);
  try {
    SecretMutationLock lock(file, 5000ms);
    ADD_FAILURE() << "expected SecretStoreException";
  } catch (const SecretStoreException& e) {
    EXPECT_STREQ(e.what(), "secret lock directory must not be a symlink");
    EXPECT_EQ(e.StoreName(), dir);
  }
  // The refusal must come before anything is created through the link.
  EXPECT_FALSE(std::filesystem::exists(real + "/secrets.lock"));
}

TEST_F(SecretMutationLockTest, DirectoryThatIsAFileIsThePlatformsError) {
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
  { std::ofstream(dir) << "not a directory"; }
  EXPECT_THROW(SecretMutationLock(file, 5000ms), std::filesystem::filesystem_error);
}

TEST_F(SecretMutationLockTest, DirectoryOfAnotherUserIsRefusedWithCommandsThatQuoteIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a directory to another user needs root";
  }
  struct Case {
    std::string directory;
    std::string shellWord;
  };
  // The second path needs quoting for a shell: its apostrophe closes the quoted word, follows as
  // an escaped quote, and a new quoted part opens. The plain path stays bare.
  const Case cases[] = {
      {temp.Path() + "/plain/quorb", temp.Path() + "/plain/quorb"},
      {temp.Path() + "/it's here/quorb", "'" + temp.Path() + "/it'\\''s here/quorb'"},
  };
  const std::string uid = std::to_string(::getuid());
  for (const Case& c : cases) {
    std::filesystem::create_directories(c.directory);
    ASSERT_EQ(::chown(c.directory.c_str(), 4242, 4242), 0);
    try {
      SecretMutationLock lock(c.directory + "/secrets.lock", 5000ms);
      ADD_FAILURE() << "expected SecretStoreException";
    } catch (const SecretStoreException& e) {
      EXPECT_EQ(e.what(), "secret lock directory '" + c.directory + "' is owned by uid 4242, not the current uid " +
                              uid + " (e.g. left behind by a root-run install) - remove it or chown it to the " +
                              "current user, e.g. `sudo rm -rf " + c.shellWord + "` or `sudo chown -R " + uid +
                              ":" + uid + " " + c.shellWord + "`, then retry");
      EXPECT_EQ(e.StoreName(), c.directory);
    }
    // The same directory must pass once its owner is right, so the owner alone caused the refusal.
    ASSERT_EQ(::chown(c.directory.c_str(), ::getuid(), ::getgid()), 0);
    EXPECT_NO_THROW(SecretMutationLock(c.directory + "/secrets.lock", 5000ms));
  }
}

TEST_F(SecretMutationLockTest, OwnershipCheckIsSkippedWhenItsToolsFail) {
  // Stand-in tools: whatever they do, a lock must still be had, and a clear answer must still be heeded.
  const std::string tools = temp.Path() + "/tools";
  std::filesystem::create_directories(tools);
  WriteScript(tools + "/id", "echo 0");
  // The flag tells whether the constructor must refuse. 4294967296 is 2^32, one more than an
  // unsigned 32-bit number can hold.
  const std::pair<std::string, bool> stats[] = {
      {"", false},                      // absent
      {"echo 4242; exit 1", false},     // fails
      {"echo owner", false},            // prints something else
      {"echo 4294967296", false},       // beyond 32 bits
      {"exec sleep 10", false},         // too slow: killed after 2 s
      {"echo ' +4242 '", true},         // blanks and a sign are fine
      {"echo 0", false},                // the same user
  };
  int index = 0;
  for (const auto& [body, refused] : stats) {
    SCOPED_TRACE(body);
    const std::string stat = tools + "/stat" + std::to_string(index++);
    if (!body.empty()) {
      WriteScript(stat, body);
    }
    // The index has already moved on, so stat0 goes with d1; each row gets a directory of its own
    // and inherits nothing from the row before.
    const std::string directory = temp.Path() + "/d" + std::to_string(index);
    if (refused) {
      EXPECT_THROW(SecretMutationLock(directory + "/secrets.lock", 5000ms, {stat, tools + "/id"}),
                   SecretStoreException);
    } else {
      EXPECT_NO_THROW(SecretMutationLock(directory + "/secrets.lock", 5000ms, {stat, tools + "/id"}));
    }
  }
  EXPECT_NO_THROW(SecretMutationLock(temp.Path() + "/e/secrets.lock", 5000ms,
                                     {tools + "/stat4", temp.Path() + "/no-such-id"}));
}

TEST_F(SecretMutationLockTest, ProcessHoldingTheLockDelaysAcquire) {
  SecretMutationLock lock(file, 5000ms);
  lock.Acquire().Dispose();  // creates the file
  OtherProcessHoldsLock other(file, 1);
  // Confirms that the child really has the lock, since its constructor also returns when flock
  // fails.
  ASSERT_TRUE(IsLockedElsewhere(file));
  // The holder sleeps for 1 s, well within the 5 s budget, so this waits and then succeeds.
  ISecretMutationLock::Held held = lock.Acquire();
  EXPECT_TRUE(held.HoldsFile());
  other.WaitForEnd();
}

TEST_F(SecretMutationLockTest, ProcessHoldingTheLockBeyondTheBudgetMakesAcquireFail) {
  SecretMutationLock lock(file, SecretMutationLock::kDefaultBudget);
  lock.Acquire().Dispose();
  // 30 s outlasts the 5 s budget by far; the destructor stops the holder early, so the test
  // doesn't take that long.
  OtherProcessHoldsLock other(file, 30);
  try {
    lock.Acquire();
    ADD_FAILURE() << "expected SecretStoreException";
  } catch (const SecretStoreException& e) {
    EXPECT_STREQ(e.what(), "could not acquire the secret lock within 5s");
    // A timeout names the lock file as the store, whereas the directory refusals name the
    // directory.
    EXPECT_EQ(e.StoreName(), file);
    EXPECT_NE(e.Inner(), nullptr);
  }
}

TEST_F(SecretMutationLockTest, ConcurrentAcquiresAreExclusive) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      try {
        SecretMutationLock lock(file, 30000ms);  // each its own object and open file, as separate stores have
        for (int round = 0; round < kRounds; ++round) {
          ISecretMutationLock::Held held = lock.Acquire();
          // fetch_add returns the count before the addition, so anything but 0 means another
          // thread is already inside.
          if (inside.fetch_add(1) != 0) {
            ++overlaps;
          }
          std::this_thread::sleep_for(1ms);
          // The count must drop before held releases the lock at the end of the round, or the next
          // holder could see 1 and report a false overlap.
          inside.fetch_sub(1);
        }
      } catch (const std::exception&) {
        // An exception leaving a thread's function would terminate the whole program, so it is
        // counted and checked after the joins.
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quorb
