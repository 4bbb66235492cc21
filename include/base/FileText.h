#pragma once
// The whole text of a file, "" when it cannot be read: for the small files
// of /proc and /sys that the memory check reads; and the value of a line of
// such a text.

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What follows the key of a /proc text's line ("Threads:  8"), its key at
// the start of the line; null when the text has no such line. Allocates
// nothing: it also reads what the process holds when memory has run out.
inline const char* ProcLineValue(const char* text, const char* key) {
  const std::size_t length = std::strlen(key);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    if (std::strncmp(line, key, length) == 0 && line[length] == ':') return line + length + 1;
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return nullptr;
}
