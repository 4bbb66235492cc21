#include "base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

FileLock::~FileLock() {
  Release();
  if (fd_ >= 0) close(fd_);
}

std::string FileLock::Open() {
  // Read and write: where flock is carried out by record locks (NFS), an
  // exclusive lock needs a file open for writing. Without waiting: a pipe
  // in its place must not stall the open.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return errno == ELOOP ? "a symbolic link" : std::strerror(errno);
  struct stat st;
  std::string problem;
  if (fstat(fd, &st) != 0)
    problem = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    problem = "not a regular file";
  if (!problem.empty()) {
    close(fd);
    return problem;
  }
  fd_ = fd;
  return "";
}

bool FileLock::Take(int notice_ms, int limit_ms, const std::function<void()>& waiting) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool told = false;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (waited >= limit_ms) {
      errno = ETIMEDOUT;
      return false;
    }
    if (!told && waited >= notice_ms) {
      told = true;
      if (waiting) waiting();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FileLock::Release() {
  if (held_) flock(fd_, LOCK_UN);
  held_ = false;
}
