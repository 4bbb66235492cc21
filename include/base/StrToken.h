#pragma once
// A re-entrant tokenizer over a writable string. It cuts the string in place
// like strtok, but keeps its state in the object and puts each cut character
// back before moving on, so the string is whole again once tokenizing is done.

#include <cstddef>
#include <cstdio>
#include <string>

class StrToken {
 public:
  StrToken(char* s, const char* delims);
  ~StrToken();
  StrToken(const StrToken&) = delete;
  StrToken& operator=(const StrToken&) = delete;

  // The next token of the current string, or NULL when there is none.
  // Consecutive delimiters count as one. A token stays valid until the next
  // call, which puts its terminating delimiter back.
  char* nextToken();

  // Restores the current string and starts on s; delims NULL keeps the old
  // delimiter set. Returns the first token of s (NULL for a NULL s).
  char* newToken(char* s, const char* delims);

  // Restores the current string and ends tokenizing; the delimiters stay.
  void close();

  // With true, cut characters are not put back: the string stays split into
  // NUL-terminated words.
  void splitParmanently(bool permanent);

  // The next word of the current string or, when it has none, the first word
  // of the next content line of f (as getLineSkipBlank defines it) read into
  // buf. NULL, with buf empty, when the file ends first.
  char* findNextWord(FILE* f, char* buf, size_t size, const char* commentChars);

 private:
  // Puts back the character of the last cut, unless the split is permanent.
  void restore();

  char* start_;
  std::string delims_;
  char saved_;
  char* token_;
  char* cut_;
  bool permanent_;
};
