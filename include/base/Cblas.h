#pragma once
// The CBLAS declarations of the reference implementation that the build links
// (see CMakeLists.txt), not those of whatever library the system's cblas.h
// names.
#include <cblas-netlib.h>
