#pragma once
// The whole text of a file, "" when it cannot be read: for the small files
// of /proc and /sys that the memory check reads.

#include <fstream>
#include <sstream>
#include <string>

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
