#pragma once
// An advisory lock (flock) held on a file of its own, beside the file that
// the cooperating processes replace: the guarded file itself is replaced by
// a rename, and a lock on the old file would not be the lock of the new one.
// The lock file is never followed through a link and never waited for as a
// pipe; taking the lock waits a bounded time, for a holder that has stopped
// must not stop every other run.

#include <functional>
#include <string>
#include <utility>

class FileLock {
 public:
  explicit FileLock(std::string path) : path_(std::move(path)) {}
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file, creating it for the owner only; empty when done,
  // else the reason (a link or anything but a regular file is refused).
  std::string Open();
  // Takes the lock once Open has succeeded, trying again every few
  // milliseconds. `waiting` is called once when the lock is still held by
  // another after `notice_ms`. False when it is still held after
  // `limit_ms` (errno ETIMEDOUT) or cannot be taken at all (errno says why).
  bool Take(int notice_ms, int limit_ms, const std::function<void()>& waiting);
  // Lets the next process in (also done by the destructor).
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};
