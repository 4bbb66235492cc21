#pragma once
// The plans of the grid's two transforms, measured once per grid, thread
// count and machine and kept as FFTW wisdom in the user's cache folder.
//
// A measured plan depends on the timings of the moment, and another plan
// rounds differently: two runs that measured their own plans could give
// different densities. A run therefore takes its plans from the kept wisdom
// whenever it holds them; a run that measures writes the wisdom first and
// then takes its plans from exactly what it wrote, so the first run of a
// grid and every later one use the same plans. Runs that share the cache
// merge under a lock (the file name + ".lock"), so none drops the plans
// another kept; where the lock cannot be used (a lock file this run cannot
// open, a file system without flock) a run merges and renames without it,
// as it would alone. A cache that is a symbolic link is read through but
// never replaced. Where no wisdom can be kept (found before the measuring
// where it can be: also a file system without room for the file), the
// plans are estimated (FFTW_ESTIMATE), which gives the same plan in every
// run, only slower transforms.

#include <fftw3.h>

#include <string>
#include <vector>

#include "base/ReplacingRoom.h"

struct GridPlans {
  fftw_plan r2c = nullptr;  // real -> cplx
  fftw_plan c2r = nullptr;  // cplx -> real
};

// Plans the real-to-complex transform of the grid (x fastest, Nx Ny Nz
// values in `real`, (Nx/2 + 1) Ny Nz in `cplx`) and its complex-to-real
// inverse, on the thread count last given to fftw_plan_with_nthreads. Both
// arrays come from fftw_malloc; measuring overwrites them. `note` is set to
// a line (with its newline) for the screen when the cache could not be
// used, had to be replaced or was written without its lock (two lines when
// both of the last), and is left empty otherwise. A run that is about to
// measure, and one that waits long for another run writing the cache, say
// so at once (IO::Printf).
// `later` are the files the run writes after the plans (its results): where
// they share the cache's file system, the cache leaves them the room they
// take, and the plans are estimated where it cannot.
GridPlans PlanGridTransforms(const int grid[3], double* real, fftw_complex* cplx, std::string& note,
                             const std::vector<PlannedFile>& later = {});

// The file the wisdom is kept in:
// $XDG_CACHE_HOME/korvane/fftw-wisdom-<host name>, or, without an absolute
// XDG_CACHE_HOME, $HOME/.cache/korvane/fftw-wisdom-<host name>. Empty when
// neither variable names an absolute folder.
std::string PlanCachePath();
