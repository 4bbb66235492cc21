#pragma once
// Numbers read whole from the words of a text line.
//
// Formatted scanning stops at the first character that does not fit its
// conversion: "2.5" read as an integer gives 2, "1e12" gives 1, "2147483648"
// wraps round to a negative number, and a single-precision "1e-45" becomes
// a number that the program treats as 0. The readers of hand-written values
// (conditions file, dialogue, "alb" and "baymem" files) use these functions
// instead: a word that begins like a number must be that number whole, and
// within the range of its type, or it is refused with the word as written.
// A word that does not begin like a number is not read, as before: the
// caller keeps its value or reports a missing number.

#include <string>
#include <vector>

enum class WordRead {
  kNone,      // the word does not begin like a number (or there is none)
  kOk,        // read whole
  kNotWhole,  // begins like a number but is not one whole ("2.5" or "1e3" as an integer, "1.5x", hexadecimal)
  kTooLarge,  // beyond the range of the type
  kTooSmall,  // not 0, but too close to 0 for the type (it would be taken as 0)
};

enum class NumberKind { kInt, kFloat, kDouble };

// An integer: an optional sign and decimal digits only, within int. A word
// that begins with a point and a digit (".5", "-.5") begins like a number,
// and is not a whole one.
WordRead ReadIntWord(const std::string& word, int& value);
// A decimal number (no hexadecimal); "inf" and "nan" are read, for the
// caller's range check to name.
WordRead ReadDoubleWord(const std::string& word, double& value);
// As ReadDoubleWord, and within the range of single precision.
WordRead ReadFloatWord(const std::string& word, float& value);

// Why a word that begins like a number was not taken, for a message such as
// "... not 2147483648 (outside the whole numbers from -2147483648 to
// 2147483647)"; empty for kNone, kOk and kNotWhole (the word shows why).
std::string WordReadNote(WordRead r, NumberKind kind);

// The sentence for a word that was not taken: "2.5 is not a whole number",
// "0.5x is not a decimal number", "1e39 is too large for single precision,
// whose largest number is 3.4e+38".
std::string DescribeBadWord(const std::string& word, WordRead r, NumberKind kind);

// The words of a line, separated by blanks (space, tab, CR, LF, VT, FF).
std::vector<std::string> SplitWords(const std::string& line);

// Reads numbers from the start of a line as formatted scanning with
// "%d%d..." ("%f...", "%lf...") would, but each word whole: at most max
// words, up to the first word that does not begin like a number. Returns
// the count read, or -1 when a word that begins like a number is not taken;
// bad_word and why then say which and why (when given).
int ScanIntWords(const std::string& line, int* v, int max, std::string* bad_word = nullptr, WordRead* why = nullptr);
int ScanFloatWords(const std::string& line, float* v, int max, std::string* bad_word = nullptr,
                   WordRead* why = nullptr);
int ScanDoubleWords(const std::string& line, double* v, int max, std::string* bad_word = nullptr,
                    WordRead* why = nullptr);
