#pragma once
// Where the data tables are found: next to the executable (a built tree, or
// an installation that keeps everything in one folder), else in
// ../share/korvane/ beside the executable's folder (an installation under a
// prefix: <prefix>/bin/korvane with <prefix>/share/korvane/). Each table is
// looked up on its own, in this order.

#include <string>
#include <vector>

namespace IO {

// The folders searched, in order, each with a trailing '/': progvar, then
// the folder share/korvane/ beside progvar's folder.
std::vector<std::string> TableDirs();

// The path of the table `name` (a file name, or a name below a table
// folder such as "elements/14.txt"): in the first folder that holds it as a
// regular file, else in the first folder, so that the failure to open it
// names the usual place.
std::string TablePath(const std::string& name);

// After a table failed to open: one line through IO::PrintError naming every
// place where `name` was looked for.
void PrintTableSearch(const std::string& name);

}  // namespace IO
