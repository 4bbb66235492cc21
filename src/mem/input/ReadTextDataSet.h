#pragma once
// The frame of the readers of keyword and CIF data sets: open the file, read
// it line by line with a reader, close it, and only after an accepted read
// let the reader fill the data object's arrays.

#include <cstdio>
#include <string>

#include "mem/MEMData3D.h"
#include "mem/input/DataSetLines.h"
#include "mem/input/TextLines.h"

// Reader has a constructor (MEMData3D&, TextLines&), bool Read() and
// void Finish(). Comment lines begin with '#'.
template <class Reader>
bool ReadTextDataSet(MEMData3D& data, const std::string& path) {
  FILE* f = OpenDataSet(path);
  if (f == nullptr) return false;
  TextLines lines(f, path, "#");
  Reader reader(data, lines);
  const bool ok = reader.Read();
  std::fclose(f);
  if (!ok) return false;
  reader.Finish();
  return true;
}
