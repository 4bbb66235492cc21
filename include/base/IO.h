#pragma once
// The program's replaceable output hooks, the directory of the executable and
// the formatting helpers. Every message goes through IO::Printf or
// IO::PrintError, which IO::Init installs before anything prints; until then
// the hooks are null.
//
// The hooks take a printf format. Text from outside (file names, file
// contents) is always passed as an argument ("%s"), never as the format; the
// format attributes let the compiler check that.

#include <cstdarg>
#include <string>

#include "base/FileCopy.h"
#include "base/Paths.h"

#define KORVANE_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

namespace IO {

using PrintFunc = int (*)(const char* format, ...);
using DialogFunc = int (*)(int, const char* title, const char* format, ...);

extern PrintFunc Printf KORVANE_PRINTF_LIKE(1, 2);       // messages
extern PrintFunc PrintError KORVANE_PRINTF_LIKE(1, 2);   // errors, warnings, prompts
extern PrintFunc PrintStatus KORVANE_PRINTF_LIKE(1, 2);  // status line (prints nothing)
extern DialogFunc PrintDialog KORVANE_PRINTF_LIKE(3, 4);
extern void (*Flush)();  // hands buffered messages on (after a progress block)
extern int (*scanf)(const char* format, ...);  // never set

// Installs the hooks (messages and errors to standard output) and sets
// progvar to the absolute directory of the executable, searching PATH when
// argv0 is a name without '/' that names no regular file. Always returns true.
bool Init(const char* argv0);

// s = the formatted text; returns its length, or -1 (s empty) when the text
// cannot be formatted (an encoding error).
int Sprintf(std::string& s, const char* format, ...) KORVANE_PRINTF_LIKE(2, 3);
int SprintfV(std::string& s, const char* format, va_list args) KORVANE_PRINTF_LIKE(2, 0);

// Explains a result code of IO::copyFile or of a reader through IO::PrintError.
void PrintIoError(const std::string& path, int code);

}  // namespace IO

// Hook targets.
void doNothing();
void FlushStandardOutput();
int NoPrint(const char* format, ...) KORVANE_PRINTF_LIKE(1, 2);
int PrintMessageDialog(int, const char* title, const char* format, ...) KORVANE_PRINTF_LIKE(3, 4);

// The directory of the executable, absolute, with a trailing '/': the first
// place where the data tables are looked for (base/TablePath.h).
extern std::string progvar;
extern std::string prefdir;  // never used
