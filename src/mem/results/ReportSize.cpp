// The most room the report and its histogram take, known before the
// analysis: what their values will be is not, so each is counted at the
// widest its fields print for values of the usual range.

#include <cstdio>
#include <new>

#include "mem/MEMData3D.h"
#include "mem/results/ResultWriters.h"

namespace {

// The bytes that `print` writes to a stream, which keeps none of them.
template <class Print>
unsigned long long PrintedBytes(Print&& print) {
  unsigned long long count = 0;
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char*, size_t n) -> ssize_t {
    *static_cast<unsigned long long*>(cookie) += n;
    return static_cast<ssize_t>(n);
  };
  FILE* f = fopencookie(&count, "w", io);
  if (f == nullptr) throw std::bad_alloc();
  print(f);
  std::fclose(f);
  return count;
}

// What the report's first sections may print beyond what they print with
// the values before the analysis: the lines that only some runs print (the
// hand-over to the Cambridge algorithm, an interruption; about 80 bytes
// each) and the values that the run sets or changes (the thread count, the
// voxels of the asymmetric unit, lambda, the cycles, the times, and some
// thirty fixed-width fields a place or two wider), about 300 bytes in all.
constexpr unsigned long long kHeadSlackBytes = 512;

// The residuals the histogram is counted for: up to this many standard
// deviations either side, every bin of a tenth listed.
constexpr int kCountedResidual = 100;

}  // namespace

unsigned long long ReportMostBytes(const MEMData3D& d) {
  const unsigned long long head = PrintedBytes([&d](FILE* f) {
    WriteReportData(f, d);
    WriteReportSettings(f, d);
    WriteReportResults(f, d);
  });
  // The tables and the report's last newline.
  return head + kHeadSlackBytes + ReportTablesMostBytes(d) + 1;
}

unsigned long long HistogramMostBytes(const MEMData3D& d) {
  // The bins run from one below the lowest residual's to one above the
  // highest's; a line is the bin's centre ("-100.1"), ", ", the count (at
  // most the number of single reflections) and a newline.
  const unsigned long long bins = 2ULL * (10ULL * kCountedResidual + 1) + 1;
  const int centre = std::snprintf(nullptr, 0, "%.1f", -(10.0 * kCountedResidual + 1) / 10.0);
  const int count = std::snprintf(nullptr, 0, "%d", d.nref1_);
  return bins * static_cast<unsigned long long>(centre + 2 + count + 1);
}
