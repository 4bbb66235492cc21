// korvane-mspgr: converts the magnetic space-group tables
// "magnetic_table_bns.txt" and "wp_mag_site_symmetries.txt" of a folder into
// "magnetic_table_bns.dat" there, the table the program loads as "mspgr.dat".
#include <cstdio>
#include <cstring>
#include <string>

#include "base/IO.h"
#include "core/MagneticTable.h"

int main(int argc, char** argv) {
  IO::Init(argv[0]);
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::printf("Usage: korvane-mspgr [folder]\n"
                "Reads magnetic_table_bns.txt and wp_mag_site_symmetries.txt from the folder\n"
                "(default: the current directory) and writes magnetic_table_bns.dat there.\n");
    return argc > 2 ? 1 : 0;
  }
  const std::string folder = argc == 2 ? argv[1] : "";
  if (!ReadMagneticSpg(folder)) return 1;
  std::printf("Wrote %s%smagnetic_table_bns.dat\n", folder.c_str(),
              folder.empty() || folder.back() == '/' ? "" : "/");
  return 0;
}
