#include "base/IO.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

std::string progvar;
std::string prefdir;

namespace IO {

PrintFunc Printf = nullptr;
PrintFunc PrintError = nullptr;
PrintFunc PrintStatus = nullptr;
DialogFunc PrintDialog = nullptr;
// Callable before Init too: code that installs its own print hooks (tests,
// embedding programs) need not install a flush.
void (*Flush)() = doNothing;
int (*scanf)(const char* format, ...) = nullptr;

namespace {

// The first candidate PATH entry + "/" + name that is a regular file, or the
// last candidate when none is; empty when PATH holds no entry. Entries are
// separated by ':' or ';'; empty entries are skipped.
std::string searchPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "";
  std::string candidate;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find_first_of(":;", begin);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(begin, end - begin);
    begin = end + 1;
    if (entry.empty()) continue;
    candidate = entry;
    if (candidate.back() != '/') candidate.push_back('/');
    candidate += name;
    if (FileExists(candidate.c_str())) break;
  }
  return candidate;
}

}  // namespace

bool Init(const char* argv0) {
  Printf = std::printf;
  PrintError = std::printf;
  PrintStatus = NoPrint;
  PrintDialog = PrintMessageDialog;
  // Progress read through a pipe (korvane x.prf | tee log) arrives as it is
  // made, not in buffer-sized bursts: callers flush after each block.
  Flush = FlushStandardOutput;

  progvar = argv0 ? argv0 : "";
  // Only a bare name is looked up in PATH, as the shell does: a path that
  // names no file (a program deleted as it started) keeps its folder.
  if (!FileExists(progvar.c_str()) && progvar.find('/') == std::string::npos) {
    std::string found = searchPath(progvar);
    if (!found.empty()) progvar = found;
  }
  // A failure is reported by toAbsolutePath; the tables are then looked for
  // relative to the current directory and reported missing by their readers.
  toAbsolutePath(progvar, "");
  getDir(progvar, true);
  return true;
}

int SprintfV(std::string& s, const char* format, va_list args) {
  for (size_t n = 1024;; n *= 2) {
    std::vector<char> buf(n + 1);
    va_list copy;
    va_copy(copy, args);
    int len = std::vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (len < 0) {
      // An encoding error does not go away with a larger buffer.
      s.clear();
      return -1;
    }
    if (static_cast<size_t>(len) < n) {
      s.assign(buf.data(), static_cast<size_t>(len));
      return len;
    }
  }
}

int Sprintf(std::string& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int len = SprintfV(s, format, args);
  va_end(args);
  return len;
}

void PrintIoError(const std::string& path, int code) {
  const char* format = nullptr;
  switch (code) {
    case -4: format = "The input file was not found.\n %s\n"; break;
    case -3: format = "The input file could not be opened.\n %s\n\nPermission denied.\n"; break;
    case -2: format = "Invalid data!\n\n This file type is not supported.\n %s\n"; break;
    case -1: format = "Invalid data!\n\n Check the format of the input file.\n %s\n"; break;
    default: return;
  }
  PrintFunc print = PrintError ? PrintError : std::printf;
  print(format, path.c_str());
}

}  // namespace IO

void doNothing() {}

void FlushStandardOutput() { std::fflush(stdout); }

int NoPrint(const char* format, ...) { return 0; }

int PrintMessageDialog(int, const char* title, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Read numbers until one other than -1 comes; the end of the input (or a
  // read error) answers -1, text that is no number is skipped line by line.
  for (;;) {
    int answer = -1;
    int r = std::scanf("%d", &answer);
    if (r == EOF) return -1;
    if (r == 0) {
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
      if (c == EOF) return -1;
      continue;
    }
    if (answer != -1) return answer;
  }
}
