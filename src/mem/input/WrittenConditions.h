#pragma once
// The values of a conditions file or of the dialogue's answers as they were
// written, so that a refusal names the value as the user gave it.

#include <string>

#include "mem/MEMParam.h"
#include "mem/input/NumberWords.h"

// The conditions as a conditions file or the dialogue wrote them: for each
// value the word (for the fractions, the words) as written and how it read.
// A word that begins like a number is read whole; one that does not is not
// read, and its member keeps its value.
struct WrittenConditions {
  std::string text[kConditionValues];
  WordRead read[kConditionValues] = {};  // kNone: not written

  // One number at the start of line into member (taken only when it reads whole).
  void ReadInt(const std::string& line, ConditionValue v, int& member);
  void ReadFloat(const std::string& line, ConditionValue v, float& member);
  // Up to n numbers at the start of line into the members of v[0..n-1], as
  // formatted scanning would take them.
  void ReadDoubles(const std::string& line, const ConditionValue* v, double* const* member, int n);
  // Up to eight fractions: the numbers given replace the first values.
  void ReadFractions(const std::string& line, double* fraction);
};
