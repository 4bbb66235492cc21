// The wait policy of the thread runtime.

#include "mem/engine/WaitPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Paths.h"

namespace {

// True when a debugger or tracer follows the process: it would see the
// program start twice (and stop twice at a breakpoint in main).
bool Traced() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "TracerPid:", 10) == 0) traced = std::strtol(line + 10, nullptr, 10) != 0;
  std::fclose(f);
  return traced;
}

// True when /proc/self/exe is this program's own file. Started through the
// dynamic loader ("ld.so korvane") it is the loader, under valgrind it is
// the checking tool: starting /proc/self/exe again would start those with
// the program's arguments. Compared as files (device and inode, both looked
// up by path), since valgrind answers the link's name with the program's.
bool ExeIsThisProgram() {
  const std::string program = IO::ProgramFile();
  struct stat a, b;
  if (program.empty() || stat(program.c_str(), &a) != 0 || stat("/proc/self/exe", &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void ChooseWaitPolicy(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (Traced() || !ExeIsThisProgram()) return;
  // The variable set here also tells the new process not to start again.
  if (setenv("GOMP_SPINCOUNT", kSpinCount, 0) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: this process's runtime keeps its own setting.
}
