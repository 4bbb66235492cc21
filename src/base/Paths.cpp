#include "base/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/IO.h"

namespace IO {

namespace {

enum class Kind { Missing, File, Dir, Other };

Kind kindOf(const std::string& p) {
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Dir;
  return Kind::Other;
}

// Cuts p before its last '/'; a '/' at the start stays, so the root is kept.
// Without a '/' p becomes empty when emptyWithout is set, else stays whole.
void cutLastComponent(std::string& p, bool emptyWithout) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    if (emptyWithout) p.clear();
  } else {
    p.erase(slash == 0 ? 1 : slash);
  }
}

bool isSep(char c) { return c == '/' || c == '\\'; }

// "..", "../..." or "..\..." go one level up; "..x.mem" is a name.
bool startsWithUp(const std::string& p) {
  return p.compare(0, 2, "..") == 0 && (p.size() == 2 || isSep(p[2]));
}

bool currentDir(std::string& dir) {
  std::vector<char> buf(2048);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() >= (1u << 20)) {
      int err = errno;
      const char* format = "Failed to get the current directory: %s\n";
      if (IO::PrintError) {
        IO::PrintError(format, std::strerror(err));
      } else {
        std::fprintf(stderr, format, std::strerror(err));
      }
      return false;
    }
    buf.resize(buf.size() * 2);
  }
  dir = buf.data();
  return true;
}

// The components of p split at '/'; a trailing '/' adds no empty component,
// so "/" is the single empty root component.
std::vector<std::string> components(const std::string& p) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    size_t slash = p.find('/', begin);
    if (slash == std::string::npos) {
      if (begin < p.size() || parts.empty()) parts.push_back(p.substr(begin));
      return parts;
    }
    parts.push_back(p.substr(begin, slash - begin));
    begin = slash + 1;
  }
}

// The path the kernel names the running program's file by. Once that file
// is deleted, or replaced (a rebuild renames a new file over it), the kernel
// appends " (deleted)"; the folder, and the tables beside the program, are
// still there, so the path without the mark serves while its folder exists.
// Empty for a name that tells nothing (odd characters are escaped).
std::string LiveProgramPath(std::string path) {
  if (kindOf(path) == Kind::File) return path;
  const std::string mark = " (deleted)";
  if (path.size() <= mark.size() || path.compare(path.size() - mark.size(), mark.size(), mark) != 0) return "";
  path.erase(path.size() - mark.size());
  std::string dir = path;
  cutLastComponent(dir, true);
  return kindOf(dir) == Kind::Dir ? path : std::string();
}

}  // namespace

bool IsAbsolutePath(const std::string& p) { return !p.empty() && (p[0] == '~' || p[0] == '/'); }

void getDir(std::string& p, bool withSlash) {
  // Only a folder is its own folder: a pipe, a socket or a device lies in a
  // folder as a regular file does, and names under it would name nothing.
  switch (kindOf(p)) {
    case Kind::Dir: break;
    case Kind::Missing: cutLastComponent(p, false); break;
    default: cutLastComponent(p, true); break;
  }
  if (withSlash) {
    if (!p.empty() && p.back() != '/') p.push_back('/');
  } else if (p.size() > 1 && p.back() == '/') {
    p.pop_back();
  }
}

bool currentDirectory(std::string& dir) { return currentDir(dir); }

std::string ProgramFile() {
  const auto here = reinterpret_cast<std::uintptr_t>(&ProgramFile);
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (f == nullptr) return "";
  std::string path;
  // A line is the address range, four short fields and the path.
  std::vector<char> line(PATH_MAX + 256);
  while (path.empty() && std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.data(), "%lx-%lx", &start, &end) != 2 || here < start || here >= end) continue;
    const char* slash = std::strchr(line.data(), '/');
    if (slash == nullptr) break;
    path = slash;
    if (!path.empty() && path.back() == '\n') path.pop_back();
  }
  std::fclose(f);
  return LiveProgramPath(path);
}

std::string RunningExecutable(const char* argv0) {
  const std::string program = ProgramFile();
  if (!program.empty()) return program;
  std::vector<char> buf(1024);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) break;
    // A result that fills the buffer may have been cut: try a larger one.
    if (static_cast<size_t>(n) < buf.size()) {
      const std::string exe = LiveProgramPath(std::string(buf.data(), static_cast<size_t>(n)));
      if (!exe.empty()) return exe;
      break;
    }
    if (buf.size() >= (1u << 20)) break;
    buf.resize(buf.size() * 2);
  }
  return argv0 ? argv0 : "";
}

bool toAbsolutePath(std::string& path, const std::string& base) {
  if (IsAbsolutePath(path)) return true;
  std::string dir = base;
  if (!IsAbsolutePath(dir)) {
    std::string cwd;
    if (!currentDir(cwd)) return false;
    toAbsolutePath(dir, cwd);
  }
  getDir(dir, false);
  std::string rest = path;
  if (rest.compare(0, 2, "./") == 0 || rest.compare(0, 2, ".\\") == 0) rest.erase(0, 2);
  while (startsWithUp(rest)) {
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) dir.erase(slash == 0 ? 1 : slash);
    rest.erase(0, rest.size() < 3 ? rest.size() : 3);
  }
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  path = dir + rest;
  return true;
}

void toRelativePath(std::string& path, const std::string& base) {
  if (!IsAbsolutePath(path) || !IsAbsolutePath(base)) return;
  std::string dir = base;
  getDir(dir, false);
  std::vector<std::string> d = components(dir);
  std::vector<std::string> p = components(path);
  size_t i = 0;
  while (i < d.size() && i < p.size() && d[i] == p[i]) ++i;
  std::string rel;
  for (size_t k = i; k < d.size(); ++k) rel += "../";
  for (size_t k = i; k < p.size(); ++k) {
    rel += p[k];
    if (k + 1 < p.size()) rel += '/';
  }
  path = rel;
}

void getFileName(const std::string& path, std::string& name) {
  size_t slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* getFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash : path;
}

const char* getFileExt(const char* path) {
  const char* dot = std::strchr(getFileName(path), '.');
  return dot ? dot : path + std::strlen(path);
}

bool DirExists(const char* path) { return path && kindOf(path) == Kind::Dir; }

bool FileExists(const char* path) { return path && kindOf(path) == Kind::File; }

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isQuote(char c) { return c == '\'' || c == '"'; }
}  // namespace

void omitQuotation(const char* in, std::string& out) {
  out.clear();
  if (!in) return;
  while (*in && (isBlank(*in) || isQuote(*in))) ++in;
  while (*in && *in != '\n' && !isQuote(*in)) out.push_back(*in++);
  while (!out.empty() && isBlank(out.back())) out.pop_back();
}

void omitQuotation(const char* in, char* out, size_t size) {
  if (!out || size == 0) return;
  std::string name;
  omitQuotation(in, name);
  // A name longer than the buffer is cut, never written past it.
  size_t n = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  while (n > 0 && isBlank(out[n - 1])) out[--n] = '\0';
}

}  // namespace IO
