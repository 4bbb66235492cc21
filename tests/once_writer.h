#pragma once
// The writer of a pipe that a run reads: the test's stand-in for
// `zcat x.gz > pipe &`.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Writes `text` into the pipe at `path` once its reader has opened it, then
// closes it, as `zcat x.gz > pipe &` does. Gives up after `seconds` without
// a reader, so a program that never opens the pipe cannot hold the test.
class OnceWriter {
 public:
  OnceWriter(const std::string& path, std::string text, int seconds = 60)
      : thread_([path, text, seconds]() {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
          int fd = -1;
          while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(fd, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          close(fd);
        }) {}
  ~OnceWriter() { thread_.join(); }
  OnceWriter(const OnceWriter&) = delete;
  OnceWriter& operator=(const OnceWriter&) = delete;

 private:
  std::thread thread_;
};
