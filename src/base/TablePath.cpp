/*
 * Finds a data table by trying the program's own folder first and a shared folder second. Lookup,
 * fallback and error text all draw on the same ordered list, so the message names the places that
 * were tried.
 */
#include "base/TablePath.h"

#include "base/IO.h"

namespace IO {

std::vector<std::string> TableDirs() {
  // progvar is absolute with a trailing '/'; its folder's parent gets
  // share/korvane/ ("/" stays the root).
  std::string parent = progvar;
  if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  // "/opt/x/" has become "/opt/x" here and is cut to "/opt/".
  parent.erase(slash == std::string::npos ? 0 : slash + 1);
  return {progvar, parent + "share/korvane/"};
}

std::string TablePath(const std::string& name) {
  const std::vector<std::string> dirs = TableDirs();
  for (const std::string& dir : dirs) {
    const std::string path = dir + name;
    if (FileExists(path.c_str())) return path;
  }
  // A miss still yields a path.
  return dirs.front() + name;
}

void PrintTableSearch(const std::string& name) {
  const std::vector<std::string> dirs = TableDirs();
  std::string places;
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) places += i + 1 < dirs.size() ? ", " : " and ";
    places += dirs[i] + name;
  }
  IO::PrintError("Looked for it at %s.\n", places.c_str());
}

}  // namespace IO
