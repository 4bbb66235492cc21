// The densities file: its byte layout read field by field by a reader of the
// test's own, the round trip through the restart and prior readers, and every
// file that the readers refuse (the run then keeps its flat densities).

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mem/engine/VoxelGrid.h"
#include "result_data.h"
#include "symmetry_groups.h"

namespace {

using namespace result_test;

const float kTriclinic[6] = {4.0f, 4.4f, 4.8f, 88.0f, 95.0f, 92.0f};
const float kHexagonal[6] = {5.0f, 5.0f, 7.5f, 90.0f, 90.0f, 120.0f};

class DensitiesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureOutput();
    d_.param_.pgrid_path_ = dir_.Path("run.pgrid");
    d_.param_.data_path_ = dir_.Path("run.mem");
  }

  // A P1 run on a 6 x 6 x 6 grid with the given reflections, each observed
  // as 0 with weight 1, ready for MakeThreadData.
  void PrepareP1Run(MEMData3D& d, const std::vector<std::array<int, 3>>& hkl) {
    d.param_.pgrid_path_ = dir_.Path("run.pgrid");
    d.param_.data_path_ = dir_.Path("run.mem");
    for (int i = 0; i < 3; ++i) d.grid_[i] = 6;
    SetCell(d, kTriclinic);
    SetOperators(d.cell_, {"x,y,z"});
    d.f000_pos_ = 14.0;
    for (const auto& h : hkl) AddEntry(d, h[0], h[1], h[2], 0.0, 0.0);
    d.nref1_ = static_cast<int>(hkl.size());
    d.AllocateMemory();
    for (int i = 0; i < d.nref1_; ++i) d.weight_[i] = d.adhoc_weight_[i] = 1.0, d.fobs_re_[i] = d.fobs_im_[i] = 0.0;
  }

  // P1 on a 4 x 5 x 6 grid: every grid point is a voxel of the asymmetric unit.
  void MakeP1(double qpos, double qneg, int nslices = 3) {
    d_.grid_[0] = 4, d_.grid_[1] = 5, d_.grid_[2] = 6;
    SetCell(d_, kTriclinic);
    SetOperators(d_.cell_, {"x,y,z"});
    d_.f000_pos_ = qpos;
    d_.f000_neg_ = qneg;
    MakeSlices(d_, WholeGrid(d_.grid_), nslices);
  }

  // P6_1 on a 6 x 6 x 12 grid, two channels: the voxel list here is any list
  // of grid points (the writer and readers follow the list they are given).
  void MakeP61() {
    d_.grid_[0] = 6, d_.grid_[1] = 6, d_.grid_[2] = 12;
    SetCell(d_, kHexagonal);
    SetOperators(d_.cell_, kP61);
    d_.f000_pos_ = 30.0;
    d_.f000_neg_ = -6.0;
    std::vector<int> xyz;
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) xyz.insert(xyz.end(), {x, y, z});
    MakeSlices(d_, xyz, 4);
  }

  // Densities that differ from voxel to voxel, with the channels' signs.
  void FillDistinct() {
    ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
      s.rho_pos_new_[i] = d_.voxel_volume_ * (0.25 + 0.01 * k + 1e-7 * k * k);
      if (s.HasNegative()) s.rho_neg_new_[i] = -d_.voxel_volume_ * (0.125 + 0.003 * k);
    });
  }

  // The densities the file should hold per cubic angstrom, to single precision.
  std::vector<float> Expected(bool neg) {
    std::vector<float> v;
    ForEachVoxel(d_, [&](ThreadData& s, int i, int) {
      v.push_back(static_cast<float>(s.rho_pos_new_[i] / d_.voxel_volume_));
      if (neg) v.push_back(static_cast<float>(s.rho_neg_new_[i] / d_.voxel_volume_));
    });
    return v;
  }

  // The slices' densities put back to flat, as the grid step leaves them.
  void Flatten() {
    const double p = d_.f000_pos_ / d_.nvox_, n = d_.f000_neg_ / d_.nvox_;
    ForEachVoxel(d_, [&](ThreadData& s, int i, int) {
      s.rho_pos_[i] = s.rho_pos_new_[i] = s.prior_pos_[i] = p;
      if (s.HasNegative()) s.rho_neg_[i] = s.rho_neg_new_[i] = s.prior_neg_[i] = n;
      s.rho_total_[i] = p + n;
    });
  }

  bool AllFlat() {
    const double p = d_.f000_pos_ / d_.nvox_, n = d_.f000_neg_ / d_.nvox_;
    bool flat = true;
    ForEachVoxel(d_, [&](ThreadData& s, int i, int) {
      flat = flat && s.rho_pos_[i] == p && s.rho_pos_new_[i] == p && s.prior_pos_[i] == p && s.rho_total_[i] == p + n;
      if (s.HasNegative()) flat = flat && s.rho_neg_[i] == n && s.rho_neg_new_[i] == n && s.prior_neg_[i] == n;
    });
    return flat;
  }

  std::string PriorPath() const { return dir_.Path("run_prior.pgrid"); }

  ScratchDir dir_;
  MEMData3D d_;
};

// ------------------------------------------------------------- byte layout

TEST_F(DensitiesFile, P1FileHasNoSymmetryBlockAndNoIndices) {
  MakeP1(14.0, 0.0);
  FillDistinct();
  // A shorter title over the default one: the bytes behind its end are
  // still those of the longer text in memory.
  std::snprintf(d_.title_, sizeof d_.title_, "%s", "Short");
  ASSERT_EQ(0, d_.WritePgrid());
  const std::string b = ReadFile(d_.param_.pgrid_path_);
  const int nasym = 4 * 5 * 6;
  ASSERT_EQ(b.size(), 152u + 4u * nasym);
  EXPECT_EQ(I32(b, 0), 3);
  EXPECT_EQ(I32(b, 4), 0);
  EXPECT_EQ(I32(b, 8), 0);
  EXPECT_EQ(I32(b, 12), 0);
  EXPECT_EQ(b.substr(16, 5), "Short");
  for (int i = 21; i < 96; ++i) EXPECT_EQ(b[i], '\0') << "title byte " << i;
  EXPECT_EQ(I32(b, 96), 1);
  EXPECT_EQ(I32(b, 100), 0);  // one operator: no symmetry block
  EXPECT_EQ(I32(b, 104), 1);  // one density set
  EXPECT_EQ(I32(b, 108), 3);
  EXPECT_EQ(I32(b, 112), 4);
  EXPECT_EQ(I32(b, 116), 5);
  EXPECT_EQ(I32(b, 120), 6);
  EXPECT_EQ(I32(b, 124), nasym);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(F32(b, 128 + 4 * i), kTriclinic[i]);
  const std::vector<float> want = Expected(false);
  for (int k = 0; k < nasym; ++k) EXPECT_EQ(F32(b, 152 + 4 * k), want[k]) << "voxel " << k;
}

TEST_F(DensitiesFile, OperatorsGiveASymmetryBlockAndIndexedRecords) {
  MakeP61();
  FillDistinct();
  ASSERT_EQ(0, d_.WritePgrid());
  const std::string b = ReadFile(d_.param_.pgrid_path_);
  const int nsym = 6, nasym = d_.nasym_;
  const std::size_t header = 152 + 12 + 48 * nsym + 12;
  ASSERT_EQ(b.size(), header + 12u * nasym);
  EXPECT_EQ(I32(b, 96), 1);
  EXPECT_EQ(I32(b, 100), 1);
  EXPECT_EQ(I32(b, 104), 2);
  EXPECT_EQ(I32(b, 124), nasym);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(F32(b, 128 + 4 * i), kHexagonal[i]);
  EXPECT_EQ(I32(b, 152), nsym);
  EXPECT_EQ(I32(b, 156), 0);
  EXPECT_EQ(I32(b, 160), 1);
  // P6_1 from the tables, R column by column (R11, R21, R31, R12, ...),
  // then the translation in grid steps of the 6 x 6 x 12 grid.
  const std::int32_t ops[6][12] = {
      {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},    // x,y,z
      {0, 1, 0, -1, -1, 0, 0, 0, 1, 0, 0, 4},  // -y,x-y,z+1/3
      {-1, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 8},  // -x+y,-x,z+2/3
      {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 6},  // -x,-y,z+1/2
      {0, -1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 10},  // y,-x+y,z+5/6
      {1, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2},   // x-y,x,z+1/6
  };
  for (int s = 0; s < nsym; ++s)
    for (int j = 0; j < 12; ++j) EXPECT_EQ(I32(b, 164 + 48 * s + 4 * j), ops[s][j]) << "operator " << s << " word " << j;
  for (int j = 0; j < 3; ++j) EXPECT_EQ(I32(b, 164 + 48 * nsym + 4 * j), 0);

  const std::vector<float> want = Expected(true);
  int k = 0;
  ForEachVoxel(d_, [&](ThreadData& s, int i, int) {
    const std::size_t off = header + 12 * static_cast<std::size_t>(k);
    int x[3];
    s.Coordinates(i, x);
    EXPECT_EQ(I32(b, off), 7 * (7 * x[2] + x[1]) + x[0]) << "voxel " << k;
    EXPECT_EQ(F32(b, off + 4), want[2 * k]);
    EXPECT_EQ(F32(b, off + 8), want[2 * k + 1]);
    EXPECT_LT(F32(b, off + 8), 0.0f);
    ++k;
  });
  EXPECT_EQ(k, nasym);
}

// Eight operators and two channels: 560 bytes before the first record.
TEST_F(DensitiesFile, EightOperatorsTwoChannelsHeaderSize) {
  d_.grid_[0] = d_.grid_[1] = d_.grid_[2] = 4;
  SetCell(d_, kTriclinic);
  SetOperators(d_.cell_, {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x,-y,-z", "x,y,-z", "x,-y,z", "-x,y,z"});
  d_.f000_pos_ = 5.0;
  d_.f000_neg_ = -1.0;
  MakeSlices(d_, {0, 0, 0, 1, 0, 0, 2, 1, 0}, 2);
  ASSERT_EQ(0, d_.WritePgrid());
  const std::string b = ReadFile(d_.param_.pgrid_path_);
  EXPECT_EQ(b.size(), 560u + 12u * 3);
  EXPECT_EQ(I32(b, 560 + 24), 5 * (5 * 0 + 1) + 2);
}

// -------------------------------------------------------------- round trip

TEST_F(DensitiesFile, RestartReadsBackTheWrittenDensitiesP1) {
  MakeP1(14.0, 0.0);
  FillDistinct();
  const std::vector<float> want = Expected(false);
  ASSERT_EQ(0, d_.WritePgrid());
  Flatten();
  d_.param_.start_ = 1;
  EXPECT_EQ(0, d_.ReadRho2());
  EXPECT_EQ(d_.param_.start_, 1);
  EXPECT_EQ(Printed(), "The run starts from the densities of " + d_.param_.pgrid_path_ + "\n");
  const double p = d_.f000_pos_ / d_.nvox_;
  ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
    const double v = static_cast<float>(want[k] * d_.voxel_volume_);
    EXPECT_EQ(s.rho_pos_[i], v);
    EXPECT_EQ(s.rho_pos_new_[i], v);
    EXPECT_EQ(s.rho_total_[i], v);
    EXPECT_NEAR(s.rho_pos_[i], d_.voxel_volume_ * (0.25 + 0.01 * k + 1e-7 * k * k), 1e-6 * s.rho_pos_[i]);
    EXPECT_EQ(s.prior_pos_[i], p);  // the prior stays flat
  });
}

TEST_F(DensitiesFile, RestartReadsBackBothChannelsWithOperators) {
  MakeP61();
  FillDistinct();
  const std::vector<float> want = Expected(true);
  ASSERT_EQ(0, d_.WritePgrid());
  Flatten();
  d_.param_.start_ = 1;
  EXPECT_EQ(0, d_.ReadRho2());
  ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
    const double vp = static_cast<float>(want[2 * k] * d_.voxel_volume_);
    const double vn = static_cast<float>(want[2 * k + 1] * d_.voxel_volume_);
    EXPECT_EQ(s.rho_pos_[i], vp);
    EXPECT_EQ(s.rho_pos_new_[i], vp);
    EXPECT_EQ(s.rho_neg_[i], vn);
    EXPECT_EQ(s.rho_neg_new_[i], vn);
    EXPECT_EQ(s.rho_total_[i], vp + vn);
    EXPECT_NEAR(vn, -d_.voxel_volume_ * (0.125 + 0.003 * k), 1e-6 * std::fabs(vn));
  });
}

// Without a restart the run starts from the prior, and the total density
// that the first structure factors are computed from is the prior's too.
TEST_F(DensitiesFile, PriorWithoutRestartBecomesTheStartDensities) {
  MakeP61();
  FillDistinct();
  const std::vector<float> want = Expected(true);
  d_.param_.pgrid_path_ = PriorPath();
  ASSERT_EQ(0, d_.WritePgrid());
  d_.param_.pgrid_path_ = dir_.Path("run.pgrid");
  Flatten();
  d_.param_.prior_ = 1;
  EXPECT_EQ(0, d_.ReadPrior2());
  EXPECT_EQ(d_.param_.prior_, 1);
  ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
    const double vp = static_cast<float>(want[2 * k] * d_.voxel_volume_);
    const double vn = static_cast<float>(want[2 * k + 1] * d_.voxel_volume_);
    EXPECT_EQ(s.prior_pos_[i], vp);
    EXPECT_EQ(s.prior_neg_[i], vn);
    EXPECT_EQ(s.rho_pos_[i], vp);
    EXPECT_EQ(s.rho_pos_new_[i], vp);
    EXPECT_EQ(s.rho_neg_[i], vn);
    EXPECT_EQ(s.rho_neg_new_[i], vn);
    EXPECT_EQ(s.rho_total_[i], vp + vn);
  });
}

TEST_F(DensitiesFile, PriorAfterRestartLeavesTheStartDensities) {
  MakeP1(14.0, 0.0);
  FillDistinct();
  const std::vector<float> want = Expected(false);
  d_.param_.pgrid_path_ = PriorPath();
  ASSERT_EQ(0, d_.WritePgrid());
  d_.param_.pgrid_path_ = dir_.Path("run.pgrid");
  Flatten();
  d_.param_.start_ = 1;
  d_.param_.prior_ = 1;
  d_.run_.restarted = true;  // the start densities were read
  const double p = d_.f000_pos_ / d_.nvox_;
  EXPECT_EQ(0, d_.ReadPrior2());
  ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
    EXPECT_EQ(s.prior_pos_[i], static_cast<double>(static_cast<float>(want[k] * d_.voxel_volume_)));
    EXPECT_EQ(s.rho_pos_new_[i], p);
    EXPECT_EQ(s.rho_total_[i], p);
  });
}

// The file's cell must be the data set's: a file of another data set (or a
// NaN cell) is refused, and the data set's cell stays.
TEST_F(DensitiesFile, FileOfAnotherCellIsRefused) {
  MakeP1(14.0, 0.0);
  ASSERT_EQ(0, d_.WritePgrid());
  d_.cell_.latticeParam_[0] = 9.0f;
  d_.param_.start_ = 1;
  EXPECT_EQ(1, d_.ReadRho2());
  EXPECT_EQ(d_.cell_.latticeParam_[0], 9.0f);
  EXPECT_NE(Printed().find("Error! The cell of the voxel data file is not the cell of the MEM data set.\n"
                           "MEM input file: 9 "),
            std::string::npos)
      << Printed();
}

// A file written with another origin choice has the same grid and NASYM but
// other voxels: its indices tell, and it is refused as a restart.
TEST_F(DensitiesFile, VoxelIndicesOfAnotherOriginAreRefused) {
  MakeP61();
  FillDistinct();
  ASSERT_EQ(0, d_.WritePgrid());
  std::string b = ReadFile(d_.param_.pgrid_path_);
  const std::size_t first_record = 152 + 12 + 48 * 6 + 12;
  PutI32(b, first_record + 12 * 3, 12345);
  WriteFile(d_.param_.pgrid_path_, b);
  Flatten();
  d_.param_.start_ = 1;
  EXPECT_EQ(1, d_.ReadRho2());
  EXPECT_TRUE(AllFlat());
  EXPECT_NE(Printed().find("voxel 4 has the index 12345, this run expects 3"), std::string::npos) << Printed();
}

// A fourth version word of 8: eight more header bytes before the title.
TEST_F(DensitiesFile, FourthVersionWordSkipsFurtherHeaderBytes) {
  MakeP1(14.0, 0.0);
  FillDistinct();
  const std::vector<float> want = Expected(false);
  ASSERT_EQ(0, d_.WritePgrid());
  std::string b = ReadFile(d_.param_.pgrid_path_);
  b.insert(16, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
  PutI32(b, 12, 8);
  WriteFile(d_.param_.pgrid_path_, b);
  Flatten();
  d_.param_.start_ = 1;
  ASSERT_EQ(0, d_.ReadRho2());
  ForEachVoxel(d_, [&](ThreadData& s, int i, int k) {
    EXPECT_EQ(s.rho_pos_[i], static_cast<double>(static_cast<float>(want[k] * d_.voxel_volume_)));
  });
}

// Densities of 0 or of the wrong sign would reach a logarithm: they are
// floored at the smallest normal single-precision density, with a warning.
TEST_F(DensitiesFile, ZeroAndWrongSignDensitiesAreFloored) {
  MakeP61();
  FillDistinct();
  ASSERT_EQ(0, d_.WritePgrid());
  std::string b = ReadFile(d_.param_.pgrid_path_);
  const std::size_t first = 152 + 12 + 48 * 6 + 12;
  PutF32(b, first + 4, 0.0f);            // voxel 0, positive channel: 0
  PutF32(b, first + 12 + 4, -1.5f);      // voxel 1, positive channel: negative
  PutF32(b, first + 24 + 8, 2.0f);       // voxel 2, negative channel: positive
  PutF32(b, first + 36 + 4, 1e-45f);     // voxel 3: a subnormal, which the run may flush to 0
  WriteFile(d_.param_.pgrid_path_, b);
  Flatten();
  d_.param_.start_ = 1;
  ASSERT_EQ(0, d_.ReadRho2());
  const double tiny = FLT_MIN * d_.voxel_volume_;
  ThreadData& s = *d_.threads_[0];
  EXPECT_EQ(s.rho_pos_[0], tiny);
  EXPECT_EQ(s.rho_pos_new_[1], tiny);
  EXPECT_EQ(s.rho_neg_[2], -tiny);
  EXPECT_GT(s.rho_pos_[3], 0.0);
  EXPECT_GT(s.rho_pos_[4], 0.0);
  EXPECT_LT(s.rho_neg_[4], 0.0);
  EXPECT_NE(Printed().find("densities of " + d_.param_.pgrid_path_ + " are 0 or of the wrong sign"),
            std::string::npos)
      << Printed();
}

// ----------------------------------------------------------------- refusals

struct Refusal {
  const char* what;
  // Changes the written file (or removes it); the run's shape stays.
  std::function<void(std::string&)> spoil;
  const char* message;  // the line that names the reason
};

std::vector<Refusal> Refusals() {
  return {
      {"missing file", [](std::string& b) { b.clear(); }, "Failed to read density data of previous run: "},
      {"other Nx", [](std::string& b) { PutI32(b, 112, 8); }, "Error! Number of voxels are inconsistent.\n"},
      {"other Nz", [](std::string& b) { PutI32(b, 120, 5); }, "Error! Number of voxels are inconsistent.\n"},
      {"other NASYM", [](std::string& b) { PutI32(b, 124, 119); }, "Error! Number of voxels are inconsistent.\n"},
      {"two density sets", [](std::string& b) { PutI32(b, 104, 2); }, "Error! Number of density sets are inconsistent.\n"},
      {"cut in the header", [](std::string& b) { b.resize(100); }, "ends before its last voxel"},
      {"cut in the records", [](std::string& b) { b.resize(b.size() - 4); }, "ends before its last voxel"},
      {"cut in a record", [](std::string& b) { b.resize(b.size() - 2); }, "ends before its last voxel"},
      {"skip beyond the end", [](std::string& b) { PutI32(b, 12, 1 << 30); }, "ends before its last voxel"},
      {"negative skip", [](std::string& b) { PutI32(b, 12, -4); }, "has a broken header"},
      {"version 2", [](std::string& b) { PutI32(b, 0, 2); }, "has a broken header"},
      {"version 0", [](std::string& b) { PutI32(b, 0, 0); }, "has a broken header"},
      {"flag 7", [](std::string& b) { PutI32(b, 100, 7); }, "has a broken header"},
      {"not a number", [](std::string& b) { PutF32(b, 152 + 40, std::nanf("")); }, "not numbers"},
      {"infinite", [](std::string& b) { PutF32(b, 152, INFINITY); }, "not numbers"},
      {"cell NaN", [](std::string& b) { PutF32(b, 132, std::nanf("")); }, "is not the cell of the MEM data set"},
      {"other angle", [](std::string& b) { PutF32(b, 148, 91.0f); }, "is not the cell of the MEM data set"},
  };
}

TEST_F(DensitiesFile, RestartRefusalsLeaveFlatDensities) {
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.what);
    MakeP1(14.0, 0.0);
    FillDistinct();
    ASSERT_EQ(0, d_.WritePgrid());
    std::string b = ReadFile(d_.param_.pgrid_path_);
    r.spoil(b);
    if (b.empty())
      std::remove(d_.param_.pgrid_path_.c_str());
    else
      WriteFile(d_.param_.pgrid_path_, b);
    Flatten();
    const float cell0 = d_.cell_.latticeParam_[0];
    d_.param_.start_ = 1;
    Printed().clear();
    EXPECT_EQ(1, d_.ReadRho2());
    EXPECT_EQ(d_.param_.start_, 1);  // the conditions keep what they asked
    EXPECT_TRUE(AllFlat());
    EXPECT_EQ(d_.cell_.latticeParam_[0], cell0);  // the data set's cell stays
    const std::string& out = Printed();
    EXPECT_NE(out.find(r.message), std::string::npos) << out;
    const std::string tail = "The calculation will be started from flat densities.\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

TEST_F(DensitiesFile, GridRefusalNamesBothGrids) {
  MakeP1(14.0, 0.0);
  ASSERT_EQ(0, d_.WritePgrid());
  std::string b = ReadFile(d_.param_.pgrid_path_);
  PutI32(b, 116, 7);
  PutI32(b, 124, 168);
  WriteFile(d_.param_.pgrid_path_, b);
  d_.param_.start_ = 1;
  EXPECT_EQ(1, d_.ReadRho2());
  EXPECT_EQ(Printed(), "Error! Number of voxels are inconsistent.\n"
                       "MEM input file: 4 x 5 x 6, (NASYM=120): (" + d_.param_.data_path_ + ")\n"
                       "Voxel data file: 4 x 7 x 6, (NASYM=168): (" + d_.param_.pgrid_path_ + ")\n"
                       "The calculation will be started from flat densities.\n");
}

// A two-channel file in a one-channel run would fill a channel the run does
// not have, and a one-channel file leaves the second channel undefined.
TEST_F(DensitiesFile, ChannelCountMustMatchTheRun) {
  MakeP1(14.0, -2.0);
  FillDistinct();
  ASSERT_EQ(0, d_.WritePgrid());  // two sets
  d_.f000_neg_ = 0.0;
  MakeSlices(d_, WholeGrid(d_.grid_), 3);
  d_.param_.start_ = 1;
  EXPECT_EQ(1, d_.ReadRho2());
  EXPECT_TRUE(AllFlat());
  EXPECT_NE(Printed().find("MEM input file: 1 density set(s): "), std::string::npos) << Printed();
  EXPECT_NE(Printed().find("Voxel data file: 2 density set(s): "), std::string::npos) << Printed();

  ASSERT_EQ(0, d_.WritePgrid());  // one set
  d_.f000_neg_ = -2.0;
  MakeSlices(d_, WholeGrid(d_.grid_), 3);
  d_.param_.start_ = 1;
  EXPECT_EQ(1, d_.ReadRho2());
  EXPECT_TRUE(AllFlat());
}

TEST_F(DensitiesFile, PriorRefusalsKeepTheFlatPrior) {
  MakeP61();
  FillDistinct();
  d_.param_.prior_ = 1;
  EXPECT_EQ(1, d_.ReadPrior2());
  EXPECT_EQ(d_.param_.prior_, 1);
  EXPECT_EQ(Printed(), "Failed to read prior data " + PriorPath() + "\nFlat prior will be used.\n");

  d_.param_.pgrid_path_ = PriorPath();
  ASSERT_EQ(0, d_.WritePgrid());
  d_.param_.pgrid_path_ = dir_.Path("run.pgrid");
  std::string b = ReadFile(PriorPath());
  b.resize(b.size() - 12);
  WriteFile(PriorPath(), b);
  Flatten();
  Printed().clear();
  d_.param_.prior_ = 1;
  EXPECT_EQ(1, d_.ReadPrior2());
  EXPECT_EQ(d_.param_.prior_, 1);
  EXPECT_TRUE(AllFlat());
  EXPECT_NE(Printed().find("Flat prior will be used.\n"), std::string::npos);

  PutI32(b, 124, 5);
  WriteFile(PriorPath(), b);
  Printed().clear();
  d_.param_.prior_ = 1;
  EXPECT_EQ(1, d_.ReadPrior2());
  EXPECT_EQ(Printed().rfind("Error! Number of voxels are inconsistent.\n", 0), 0u) << Printed();
  EXPECT_NE(Printed().find("(NASYM=5): (" + PriorPath() + ")\n"), std::string::npos);
  EXPECT_TRUE(AllFlat());
}

// ------------------------------------------- densities read into the run

// A P1 densities file written by the test itself: one float per voxel, x
// fastest, per cubic angstrom.
std::string P1File(const int* grid, const float* cell, const std::vector<float>& v) {
  std::string b(152, '\0');
  PutI32(b, 0, 3);
  b.replace(16, 6, "prior!");
  PutI32(b, 96, 1);
  PutI32(b, 104, 1);
  PutI32(b, 108, 3);
  for (int i = 0; i < 3; ++i) PutI32(b, 112 + 4 * i, grid[i]);
  PutI32(b, 124, static_cast<std::int32_t>(v.size()));
  for (int i = 0; i < 6; ++i) PutF32(b, 128 + 4 * i, cell[i]);
  for (std::size_t k = 0; k < v.size(); ++k) {
    b.resize(b.size() + 4);
    PutF32(b, 152 + 4 * k, v[k]);
  }
  return b;
}

// The structure factors of the first cycle come from the densities that were
// read, whether the run computes them by FFT or by direct summation: checked
// against the brute-force sum over the grid.
TEST_F(DensitiesFile, FirstStructureFactorsComeFromTheDensitiesRead) {
  const std::array<int, 3> hkl[6] = {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 2}}, {{1, 1, 0}}, {{1, -1, 2}}, {{2, 1, -1}}};
  const int g[3] = {6, 6, 6};
  std::vector<float> v;  // per cubic angstrom
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        v.push_back(static_cast<float>(0.05 + 0.002 * ((37 * (x + 6 * y + 36 * z)) % 11) + 0.001 * x * y));
  for (const bool restart : {false, true}) {
    for (const int mode : {1, 2}) {  // FFT, direct summation
      SCOPED_TRACE(std::string(restart ? "restart" : "prior") + (mode == 1 ? " FFT" : " DFT"));
      MEMData3D d;
      PrepareP1Run(d, {hkl, hkl + 6});
      WriteFile(restart ? d.param_.pgrid_path_ : PriorPath(), P1File(g, kTriclinic, v));
      (restart ? d.param_.start_ : d.param_.prior_) = 1;
      d.transform_choice_ = mode;
      d.MakeThreadData();
      ASSERT_EQ(d.use_fft_, mode == 1);
      EXPECT_TRUE(restart ? d.run_.restarted : d.run_.prior_read) << Printed();
      d.CalcFcalc(0);
      for (int r = 0; r < 6; ++r) {
        double a = 0.0, b = 0.0;
        for (int k = 0; k < 216; ++k) {
          const int x = k % 6, y = (k / 6) % 6, z = k / 36;
          const double rho = static_cast<float>(static_cast<double>(v[k]) * d.voxel_volume_);
          const double phi = 2 * M_PI * (hkl[r][0] * x + hkl[r][1] * y + hkl[r][2] * z) / 6.0;
          a += rho * std::cos(phi);
          b += rho * std::sin(phi);
        }
        EXPECT_NEAR(d.reflections_[r]->fcalcA_, a, 1e-9) << "reflection " << r;
        EXPECT_NEAR(d.reflections_[r]->fcalcB_, b, 1e-9) << "reflection " << r;
        EXPECT_GT(std::hypot(a, b), 1e-3);  // far from the flat density's 0
      }
    }
  }
}

// Refused start and prior files leave the run on flat densities after one
// prompt each; the conditions keep what they asked for.
TEST_F(DensitiesFile, RefusedFilesInTheRunPromptOnceEachAndKeepTheConditions) {
  MEMData3D d;
  PrepareP1Run(d, {{{1, 0, 0}}});
  WriteFile(d.param_.pgrid_path_, "not a densities file");  // the prior file is missing
  d.param_.start_ = 1;
  d.param_.prior_ = 1;
  Printed().clear();
  ASSERT_EQ(d.MakeThreadData(), "");
  EXPECT_FALSE(d.run_.restarted);
  EXPECT_FALSE(d.run_.prior_read);
  EXPECT_EQ(d.param_.start_, 1);
  EXPECT_EQ(d.param_.prior_, 1);
  const std::string& out = Printed();
  const std::string start_tail = "The calculation will be started from flat densities.\nPress Enter key to continue.\n";
  const std::string prior_tail = "Flat prior will be used.\nPress Enter key to continue.\n";
  EXPECT_NE(out.find(start_tail), std::string::npos) << out;
  EXPECT_NE(out.find(prior_tail), std::string::npos) << out;
  std::size_t prompts = 0;
  for (std::size_t at = out.find("Press Enter"); at != std::string::npos; at = out.find("Press Enter", at + 1)) ++prompts;
  EXPECT_EQ(prompts, 2u) << out;
}

// A density that is finite per cubic angstrom but not per voxel of a coarse
// grid in a large cell would enter the run as an infinity: the file is
// refused and the flat prior kept.
TEST_F(DensitiesFile, DensityBeyondTheRangePerVoxelIsRefused) {
  const float big_cell[6] = {40.0f, 44.0f, 48.0f, 88.0f, 95.0f, 92.0f};
  d_.grid_[0] = d_.grid_[1] = d_.grid_[2] = 4;
  SetCell(d_, big_cell);
  SetOperators(d_.cell_, {"x,y,z"});
  d_.f000_pos_ = 14.0;
  d_.f000_neg_ = 0.0;
  MakeSlices(d_, WholeGrid(d_.grid_), 2);
  Flatten();
  ASSERT_GT(d_.voxel_volume_, 1000.0);
  std::vector<float> v(64, 1.0f);
  v[5] = 1e38f;
  WriteFile(PriorPath(), P1File(d_.grid_, big_cell, v));
  d_.param_.prior_ = 1;
  EXPECT_EQ(1, d_.ReadPrior2());
  EXPECT_TRUE(AllFlat());
  EXPECT_NE(Printed().find("The densities file " + PriorPath() + " holds the density 1e+38 per cubic angstrom"),
            std::string::npos)
      << Printed();
  // The same file with values a voxel can hold is read.
  v[5] = 1e30f;
  WriteFile(PriorPath(), P1File(d_.grid_, big_cell, v));
  Printed().clear();
  d_.param_.prior_ = 1;
  EXPECT_EQ(0, d_.ReadPrior2()) << Printed();
}

// ----------------------------------------------------------- write failures

TEST_F(DensitiesFile, UnwritableFileIsReported) {
  MakeP1(14.0, 0.0);
  d_.param_.pgrid_path_ = dir_.Path("no/such/dir/run.pgrid");
  EXPECT_EQ(1, d_.WritePgrid());
  EXPECT_EQ(Printed(), "Failed to write " + d_.param_.pgrid_path_ + "\n");
  // A device that takes nothing: the failure shows when the data is handed over.
  Printed().clear();
  d_.param_.pgrid_path_ = "/dev/full";
  EXPECT_EQ(1, d_.WritePgrid());
  EXPECT_EQ(Printed(), "Failed to write /dev/full\n");
}

}  // namespace
