// The prompts that wait for a key.

#include "mem/ExitPrompt.h"

#include <cstdio>
#include <cstdlib>

#include "base/IO.h"

void PromptAndWait(const char* prompt) {
  IO::PrintError("%s", prompt);
  // The prompt must be visible before the program blocks on the keyboard,
  // also when standard output is a pipe.
  std::fflush(stdout);
  std::getchar();
}

void ExitAfterPrompt() {
  PromptAndWait("Press Enter key to exit.\n");
  std::exit(1);
}
