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
bool MEMData3D::ReadFFO(const std::string& path) { return NotSupported("Reading \"ffo\" data sets", path); }
bool MEMData::ReadAlb(const std::string& path) { return NotSupported("Reading \"alb\" files", path); }
bool MEMData3D::ReadAlb3D(const std::string& path, float*) { return NotSupported("Reading \"alb\" files", path); }

// Patterson completion: the list stays as it was read.
void MEMData3D::CreateHKL0() {
  IO::PrintError("The Patterson completion is not supported yet; the reflection list is used as read.\n");
}
