// Operations of the MEM data object that are not available yet. Each entry
// says so plainly and gives a neutral result, so that every run still passes
// through the whole run order; an entry leaves this file when its real
// implementation arrives.

#include "base/IO.h"
#include "mem/MEMData3D.h"

namespace {

bool NotSupported(const char* what, const std::string& path) {
  IO::PrintError("%s is not supported yet:\n%s\n", what, path.c_str());
  return false;
}

}  // namespace

// Data-set readers.
bool MEMData3D::ReadFCF(const std::string& path) { return NotSupported("Reading \"fcf\" data sets", path); }
bool MEMData3D::ReadBayMEM(const std::string& path) { return NotSupported("Reading \"baymem\" data sets", path); }

