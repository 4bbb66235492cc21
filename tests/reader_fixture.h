#pragma once
// A fixture for the data-set reader tests: the space-group tables loaded, the
// messages captured, a scratch directory, and a data set written from text
// and read by its type.

#include <gtest/gtest.h>

#include <string>

#include "base/IO.h"
#include "core/SpaceGroup.h"
#include "mem/MEMData3D.h"
#include "print_capture.h"
#include "test_files.h"

class ReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IO::Init(KORVANE_EXE);
    _SpaceGroup::LoadSpaceGroupStd();
  }

  void SetUp() override {
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
    print_capture::Text().clear();
    dir_ = test_files::MakeTempDir("korvane_readers");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  // Writes text as dir/data.<ext> and names it in d as a data set of the
  // given type; returns its path.
  const std::string& WriteDataSet(MEMData3D& d, const std::string& text, int type, const char* ext) {
    path_ = dir_ + "/data." + ext;
    test_files::WriteFile(path_, text);
    d.param_.data_path_ = path_;
    d.param_.type_ = static_cast<DataSetType>(type);
    return path_;
  }

  // The data-set step on text written as a data set of the given type.
  bool Read(MEMData3D& d, const std::string& text, int type, const char* ext) {
    WriteDataSet(d, text, type, ext);
    return d.ReadFobs();
  }

  std::string dir_;
  std::string path_;
};
