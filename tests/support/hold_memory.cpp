// Another process in a run's control group: it writes the megabytes it is
// given, so that the group is charged with them, names its file once they
// are written, and holds them until it is ended (at most ten minutes, so
// that a test that fails half-way leaves nothing behind for long).
//
//   hold_memory MEGABYTES READY_FILE

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: hold_memory MEGABYTES READY_FILE\n", stderr);
    return 2;
  }
  const std::size_t bytes = static_cast<std::size_t>(std::atof(argv[1]) * 1e6);
  std::vector<char> held(bytes);
  const long page = sysconf(_SC_PAGESIZE);
  for (std::size_t i = 0; i < bytes; i += static_cast<std::size_t>(page)) held[i] = 1;
  FILE* ready = std::fopen(argv[2], "w");
  if (ready == nullptr) return 1;
  std::fclose(ready);
  sleep(600);
  return held[0] == 1 ? 0 : 1;
}
