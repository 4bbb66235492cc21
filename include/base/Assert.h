#pragma once
// Assertions that stay on in every build type. A failed assertion names the
// function, the source file (without extension), the line and the condition,
// so a report from a user's run points at the broken invariant directly.

namespace korvane {
[[noreturn]] void AssertFail(const char* function, const char* file, int line, const char* condition);
}

// Checks cond; on failure reports the given function, file, line and condition
// text and aborts. The location is passed explicitly because the messages name
// the stable location of the check, not where the macro was expanded.
#define KORVANE_ASSERT_AT(cond, function, file, line, text)                    \
  do {                                                                         \
    if (!(cond)) ::korvane::AssertFail((function), (file), (line), (text));    \
  } while (0)

// Plain form: the current function, file and line.
#define KORVANE_ASSERT(cond) KORVANE_ASSERT_AT(cond, __func__, __FILE__, __LINE__, #cond)
