// The report's list of structure factors: the single reflections, the
// groups of overlapping reflections and the unobserved reflections, each
// with its calculated structure factor. Observation i (singles, then group
// members) belongs to list position NLEAD + i; arrays that follow the list
// (the ln coefficients) are read at that position too.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Assert.h"
#include "base/StructureFactor.h"
#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

namespace {

// Every field of a table line prints at its width or wider: a line takes
// at least the widths of its columns, the blanks between them and its
// newline, as its header does.
constexpr unsigned long long kListLineBytes = 3 * 3 + 4 * 11 + 2 * 10 + 3 + 10 + 2 * 14 + 12 + 1;
constexpr unsigned long long kUnobservedLineBytes = 3 * 3 + 4 * 11 + 2 * 10 + 8 + 1;
constexpr char kListTitle[] = " ************************* List of structure factors ************************ \n";
constexpr char kUnobservedTitle[] = "Unobserved or partially observed reflections.\n";

struct Row {
  const int* hkl;
  double re, im;  // FMEM(R), FMEM(I)
  int mult;       // number of equivalents
};

Row RowAt(const MEMData3D& d, int p) {
  const StructureFactor& sf = *d.reflections_[p];
  // Operators that map the representative onto itself all give the same
  // equivalent: the orbit holds nsym / stabiliser order of them.
  const int stab = sf.stabOrder_ > 0 ? sf.stabOrder_ : 1;
  return Row{sf.hkl_[0], sf.fcalcA_, sf.fcalcB_, d.nsym_ / stab};
}

double Modulus(double re, double im) { return std::sqrt(re * re + im * im); }

void WriteSingles(FILE* f, const MEMData3D& d, double n) {
  std::fprintf(f, "%3s %3s %3s %11s %11s %11s %11s %10s %10s %3s %10s %14s %14s\n", "h", "k", "l", "Fobs(R)",
               "Fobs(I)", "FMEM(R)", "FMEM(I)", "D/S(F)", "sigma(F)", "M", "Weight", "dS/dF(R)", "dS/dF(I)");
  for (int i = 0; i < d.nref1_; ++i) {
    const int p = d.nlead_ + i;
    const Row r = RowAt(d, p);
    const double w = d.weight_[i];
    const double ds = std::sqrt(w) * (Modulus(d.fobs_re_[i], d.fobs_im_[i]) - Modulus(r.re, r.im));
    std::fprintf(f, "%3d %3d %3d %11.5g %11.5g %11.5g %11.5g %10.5f %10.5g %3i %10.5f %14.5E %14.5E\n", r.hkl[0],
                 r.hkl[1], r.hkl[2], d.fobs_re_[i], d.fobs_im_[i], r.re, r.im, ds, std::sqrt(1.0 / w), r.mult,
                 d.adhoc_weight_[i], d.flnr_re_[p] / n, d.flnr_im_[p] / n);
  }
}

void WriteGroups(FILE* f, const MEMData3D& d, double n) {
  std::fprintf(f, "\n%3s %3s %3s %11s %11s %11s %11s %10s %10s %3s %10s %14s %14s\n", "h", "k", "l", "Gobs", "GMEM",
               "FMEM(R)", "FMEM(I)", "D/S(F)", "sigma(G)", "M", "Weight", "dS/dF(R)", "dS/dF(I)");
  int j = d.nref1_;
  for (int g = 0; g < d.ngroups_; ++g) {
    const int size = d.group_size_[g];
    for (int m = 0; m < size; ++m, ++j) {
      const int p = d.nlead_ + j;
      const Row r = RowAt(d, p);
      if (m == 0) {
        const double wg = d.gweight_[g];
        std::fprintf(f, "%3d %3d %3d %11.5g %11.5g %11.5g %11.5g %10.5g %10.5g %3i %10.5f %14.5E %14.5E\n",
                     r.hkl[0], r.hkl[1], r.hkl[2], d.gobs_[g], d.gcalc_[g], r.re, r.im,
                     (d.gobs_[g] - d.gcalc_[g]) * std::sqrt(wg), std::sqrt(1.0 / wg), r.mult, d.adhoc_weight_[j],
                     d.flnr_re_[p] / n, d.flnr_im_[p] / n);
      } else {
        std::fprintf(f, "%3d %3d %3d %11s %11s %11.5g %11.5g %10s %10s %3i %10.5f %14.5E %14.5E\n", r.hkl[0],
                     r.hkl[1], r.hkl[2], "", "", r.re, r.im, "", "", r.mult, d.adhoc_weight_[j], d.flnr_re_[p] / n,
                     d.flnr_im_[p] / n);
      }
    }
  }
}

void WriteUnobserved(FILE* f, const MEMData3D& d) {
  std::fprintf(f, "\n");
  std::fputs(kUnobservedTitle, f);
  std::fprintf(f, "%3s %3s %3s %11s %11s %11s %11s %10s %10s\n", "h", "k", "l", "Fobs(R)", "Fobs(I)", "FMEM(R)",
               "FMEM(I)", "D/S(F)", "sigma(F)");
  const int first = d.nlead_ + d.nref1_ + d.nref2_;
  for (int e = 0; e < d.nref3_; ++e) {
    const Row r = RowAt(d, first + e);
    if (static_cast<std::size_t>(e) < d.unobs_re_.size()) {
      std::fprintf(f, "%3d %3d %3d %11.5g %11.5g %11.5g %11.5g %10s %10.5f\n", r.hkl[0], r.hkl[1], r.hkl[2],
                   d.unobs_re_[e], d.unobs_im_[e], r.re, r.im, "-", d.unobs_sigma_[e]);
    } else {
      // Reflections the Patterson completion appended have no data.
      std::fprintf(f, "%3d %3d %3d %11.5s %11.5s %11.5g %11.5g %10s %10.5s\n", r.hkl[0], r.hkl[1], r.hkl[2], "-",
                   "-", r.re, r.im, "-", "-");
    }
  }
}


// The most a table line's fields print beyond their columns for values of
// the usual range: a %11.5g field one place more for an exponent of three
// digits, a %10.5f field two for a value of 1000 to 99999 (a residual in
// standard deviations, a weight), a %10.5g field two at most (any value).
// An observed reflection's line has four %11.5g fields and three of ten
// places; an unobserved one's four and one; a line the Patterson completion
// appended has only its two calculated values.
constexpr unsigned long long kWiderObservedBytes = 4 + 3 * 2;
constexpr unsigned long long kWiderUnobservedBytes = 4 + 2;
constexpr unsigned long long kWiderAppendedBytes = 2;

// The places that a reflection's indices take beyond their three columns.
unsigned long long WiderIndices(const MEMData3D& d, int p) {
  const int* hkl = d.reflections_[p]->hkl_[0];
  return static_cast<unsigned long long>(std::snprintf(nullptr, 0, "%3d %3d %3d", hkl[0], hkl[1], hkl[2])) - 11;
}

}  // namespace

unsigned long long ReportTablesMostBytes(const MEMData3D& d) {
  // The title, the singles under their header, a blank line and the groups
  // under theirs, a blank line, the unobserved title and the unobserved
  // reflections under their header.
  unsigned long long bytes = (sizeof kListTitle - 1) + kListLineBytes * (1ULL + d.nref1_) + 1 +
                             kListLineBytes * (1ULL + d.nref2_) + 1 + (sizeof kUnobservedTitle - 1) +
                             kUnobservedLineBytes * (1ULL + d.nref3_);
  const unsigned long long observed = static_cast<unsigned long long>(d.nref1_) + d.nref2_;
  const unsigned long long with_values = std::min<unsigned long long>(d.nref3_, d.unobs_re_.size());
  bytes += kWiderObservedBytes * observed + kWiderUnobservedBytes * with_values +
           kWiderAppendedBytes * (static_cast<unsigned long long>(d.nref3_) - with_values);
  const int lines = d.nref1_ + d.nref2_ + d.nref3_;
  for (int i = 0; i < lines; ++i) bytes += WiderIndices(d, d.nlead_ + i);
  return bytes;
}

void WriteReportTables(FILE* f, const MEMData3D& d) {
  KORVANE_ASSERT(d.reflections_.size() >=
                 static_cast<std::size_t>(d.nlead_) + d.nref1_ + d.nref2_ + static_cast<std::size_t>(d.nref3_));
  const double n = static_cast<double>(d.grid_[0]) * d.grid_[1] * d.grid_[2];
  std::fputs(kListTitle, f);
  WriteSingles(f, d, n);
  WriteGroups(f, d, n);
  WriteUnobserved(f, d);
}
