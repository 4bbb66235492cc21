#pragma once
// The entry functions of the fuzz targets: each takes one input as the bytes
// of a file and hands it to the program's own reader. The fuzz targets call
// them under libFuzzer; the regression test replays the stored inputs through
// the same functions in the normal test suite.

#include <cstddef>
#include <cstdint>

namespace fuzz_entry {

// Silences the messages, loads the space-group tables from data_dir (with a
// trailing '/') and makes standard input empty, so no prompt waits. Once per
// process, before the first input.
void Prepare(const char* data_dir);

// A "mem"/"mep"/"fos" data set: the first byte chooses the format (its value
// modulo 4: "mem" with one channel, with two, "mep", "fos"), the rest is the
// file. Accepted data sets also go through the grid checks of a run.
int DataSet(const std::uint8_t* data, std::size_t size);

// A conditions file (*.prf).
int Conditions(const std::uint8_t* data, std::size_t size);

// A densities file read back as the start densities of a small fixed run:
// the first byte chooses one or two channels, the rest is the file.
int Densities(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_entry
