#pragma once
// The prompts that make the user acknowledge a problem before the program
// goes on or ends. A closed or exhausted standard input answers at once, so
// nothing waits without a keyboard.

// Prints the prompt through IO::PrintError and waits for one character on
// standard input.
void PromptAndWait(const char* prompt);

// "Press Enter key to exit.\n", one key, then the end of the process with
// status 1: the ending of every fatal input error.
[[noreturn]] void ExitAfterPrompt();
