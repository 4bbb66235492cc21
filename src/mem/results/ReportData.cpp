// The report's first sections: the program, the files, the data set's cell
// and symmetry, the reflection counts, the grid and the F000 values.

#include <cstdio>
#include <cstring>
#include <string>

#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

namespace {

// The grid divisors that the symmetry requires are the grid suggested for an
// enormous spacing; a grid that is not a multiple of them does not map onto
// itself, so the report says so and offers grids that do.
void WriteGridTest(FILE* f, const MEMData3D& d) {
  int need[3] = {1, 1, 1};
  d.cell_.CalcGridNo(need, 1e10f);
  bool fits = true;
  for (int i = 0; i < 3; ++i)
    if (need[i] > 0 && d.grid_[i] % need[i] != 0) fits = false;
  if (!fits) {
    int g1[3] = {0, 0, 0}, g07[3] = {0, 0, 0}, g05[3] = {0, 0, 0};
    d.cell_.CalcGridNo(g1, 0.1f);
    d.cell_.CalcGridNo(g07, 0.07f);
    d.cell_.CalcGridNo(g05, 0.05f);
    std::fprintf(f, " ********************************* Warning! ********************************* \n");
    std::fprintf(f, "  The number of grids is incompatible with the space group symmetry!\n");
    std::fprintf(f, "  They must be (%dx X %dy X %dz) where x, y, and z are arbitrary integers.\n", need[0], need[1],
                 need[2]);
    std::fprintf(f, "  Suggested grids are:\n");
    std::fprintf(f, "    (%d  %d  %d) for a resolution of about 0.1 angstrom,\n", g1[0], g1[1], g1[2]);
    std::fprintf(f, "    (%d  %d  %d) for a resolution of about 0.07 angstrom, and\n", g07[0], g07[1], g07[2]);
    std::fprintf(f, "    (%d  %d  %d) for a resolution of about 0.05 angstrom.\n", g05[0], g05[1], g05[2]);
    std::fprintf(f, " **************************************************************************** \n");
  }
  std::fprintf(f, "\n");
}

}  // namespace

void WriteReportData(FILE* f, const MEMData3D& d) {
  const MEMParam& p = d.param_;
  std::fprintf(f, " Korvane ver. %s\n", "1.0");
  // __DATE__ is "Mmm dd yyyy", the day right-aligned in two places.
  std::fprintf(f, " Build date: %s\n", __DATE__);
  // Result files repeat byte for byte only with the same thread count.
  std::fprintf(f, " Threads: %d\n\n", d.nthreads_);
  std::fprintf(f, " ******************** Data and settings for MEM analysis ******************** \n\n");
  if (d.f000_neg_ != 0.0) {
    // Two density channels: the data are neutron data of a compound with a
    // negative scatterer.
    std::fprintf(f, "  Neutron diffraction data of a compound containing at least one element\n");
    std::fprintf(f, "  with a negative coherent-scattering length.\n\n");
  } else {
    std::fprintf(f, "  (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n");
    std::fprintf(f, "  containing no element with a negative coherent-scattering length.\n\n");
  }

  std::fprintf(f, "                      MEM data set file: %s\n", p.data_path_.c_str());
  std::fprintf(f, "                   Standard output file: %s\n", p.out_path_.c_str());
  std::fprintf(f, "                 3D densities data file: %s\n", p.pgrid_path_.c_str());
  std::fprintf(f, "                     Feedback data file: %s\n", p.fba_path_.c_str());
  std::fprintf(f, "  epsilon(Gauss) distribution data file: %s\n\n", p.eps_path_.c_str());

  const std::string title(d.title_, strnlen(d.title_, sizeof d.title_));
  std::fprintf(f, "  Title: %s\n\n", title.c_str());

  const float* c = d.cell_.latticeParam_;
  std::fprintf(f, "  Lattice parameters:\n");
  std::fprintf(f, "         a = %9.5f     b = %9.5f      c = %9.5f\n", c[0], c[1], c[2]);
  std::fprintf(f, "     alpha = %9.5f  beta = %9.5f  gamma = %9.5f\n", c[3], c[4], c[5]);
  std::fprintf(f, "         V = %.4f\n\n", d.cell_.ortho_.Determinant());

  std::fprintf(f, "  Space group: %s\n", d.cell_.spgName_);
  std::fprintf(f, "  Space group number: %d\n", d.cell_.spgNumber_);
  std::fprintf(f, "  Setting number: %d\n\n", d.cell_.spgSetting_);

  std::fprintf(f, "  Numbers of reflections used in MEM analysis:\n");
  std::fprintf(f, "     NREF1(F) = %d\n", d.nref1_);
  std::fprintf(f, "     NREF2(G) = %d\n", d.nref2_);
  std::fprintf(f, "     NREF3(E) = %d\n\n", d.nref3_);

  std::fprintf(f, "  Number of voxels in the asymmetric unit = %d\n", d.nasym_);
  std::fprintf(f, "        Number of voxels in the unit cell = %d (%d X %d X %d)\n",
               d.grid_[0] * d.grid_[1] * d.grid_[2], d.grid_[0], d.grid_[1], d.grid_[2]);
  WriteGridTest(f, d);

  std::fprintf(f, "  Number of electrons in the unit cell (X-ray diffraction)\n");
  std::fprintf(f, "  or the sum of coherent-scattering lengths for all the atoms\n");
  std::fprintf(f, "  in the unit cell (neutron diffraction): %g, %g\n\n", d.f000_pos_, d.f000_neg_);
}
