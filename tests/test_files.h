#pragma once
// Files and scratch directories for the tests: whole-file reads and writes,
// socket files, counting and splitting captured text, and a directory under
// /tmp that a fixture makes in SetUp and removes in TearDown.

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_files {

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// How often `what` stands in `text`, occurrences not overlapping.
inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// How many places in `text` `what` starts at, overlapping ones included.
inline int CountStarts(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Makes a socket file at path (it stays when its socket is closed): a file
// that exists, but that no stream can be opened on. False when it cannot be
// made (a path too long for a socket address, say).
inline bool MakeSocketFile(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return made;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A fresh directory /tmp/<stem>_XXXXXX; empty when it could not be made.
inline std::string MakeTempDir(const std::string& stem) {
  std::string tmpl = "/tmp/" + stem + "_XXXXXX";
  return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}

inline void RemoveDir(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// The names in dir of the temporary files that result files are written
// under before they replace the old ones ("<name>.tmp-XXXXXX").
inline std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".tmp-") != std::string::npos) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace test_files
