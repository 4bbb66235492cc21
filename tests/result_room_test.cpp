// The room that result files take, held before the analysis against what
// their file systems have free: the figures read as the process may use
// them, the sequence of replacing writes counted on small file systems made
// for the test (the verdict must be what the writes then meet), and whole
// runs that such a file system cannot take, refused before their first
// cycle with nothing touched. Cases that mount a file system need root and
// are skipped without it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/FileSystemRoom.h"
#include "base/ReplacingFile.h"
#include "base/ReplacingRoom.h"
#include "program_run.h"
#include "tmpfs_mount.h"
#include "test_files.h"

namespace {

using test_files::ReadFile;
using test_files::WriteFile;

using tmpfs_mount::kPage;
using tmpfs_mount::Tmpfs;

// ------------------------------------------------------------- the figures

struct statvfs Figures(unsigned long blocks, unsigned long bfree, unsigned long bavail, unsigned long files,
                       unsigned long ffree, unsigned long favail) {
  struct statvfs f {};
  f.f_frsize = 4096;
  f.f_bsize = 4096;
  f.f_blocks = blocks;
  f.f_bfree = bfree;
  f.f_bavail = bavail;
  f.f_files = files;
  f.f_ffree = ffree;
  f.f_favail = favail;
  return f;
}

TEST(FileSystemRoomFigures, AsTheProcessMayUseThem) {
  constexpr unsigned long kExt4 = 0xEF53, kTmpfs = 0x01021994, kBtrfs = 0x9123683E, kNfs = 0x6969;
  const struct {
    const char* name;
    struct statvfs figures;
    bool root;
    unsigned long type;
    bool known;
    unsigned long long free_blocks;
    bool inodes_known;
    unsigned long long free_inodes;
  } cases[] = {
      // Blocks and inodes kept back for root are not for an ordinary user.
      {"user", Figures(1000, 300, 250, 100, 40, 30), false, kExt4, true, 250, true, 30},
      {"root", Figures(1000, 300, 250, 100, 40, 30), true, kExt4, true, 300, true, 40},
      {"tmpfs full", Figures(16, 0, 0, 50, 45, 45), false, kTmpfs, true, 0, true, 45},
      // No fixed number of inodes: none counted.
      {"no inode count", Figures(1000, 300, 300, 0, 0, 0), false, kExt4, true, 300, false, 0},
      // A file system that tells no blocks tells nothing.
      {"no blocks told", Figures(0, 0, 0, 0, 0, 0), false, kTmpfs, false, 0, false, 0},
      // One that may keep a file in fewer blocks than its size is not
      // counted: it compresses, or its block is the unit of a network
      // file system's figures.
      {"compressing", Figures(1000, 0, 0, 0, 0, 0), false, kBtrfs, false, 0, false, 0},
      {"network", Figures(1000, 0, 0, 100, 0, 0), false, kNfs, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileSystemRoom room = RoomFromFigures(c.figures, c.root, c.type);
    EXPECT_EQ(room.known, c.known);
    if (c.known) {
      EXPECT_EQ(room.block, 4096u);
      EXPECT_EQ(room.free_blocks, c.free_blocks);
    }
    EXPECT_EQ(room.inodes_known, c.inodes_known);
    if (c.inodes_known) {
      EXPECT_EQ(room.free_inodes, c.free_inodes);
    }
  }
}

TEST(FileSystemRoomFigures, ShortfallInPlainUnits) {
  RoomShortfall bytes;
  bytes.need = 1105920;
  bytes.free = 462848;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 1.11 MB, its file system has 0.46 MB free");
  bytes.with_earlier = true;
  bytes.need = 8192;
  bytes.free = 0;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 8 KB with the files written before it, its file system is full");
  // Below a megabyte in whole kilobytes: the need rounded up, what is free
  // down.
  bytes.with_earlier = false;
  bytes.need = 462849;
  bytes.free = 462848 - 1;
  EXPECT_EQ(RoomShortfallText(bytes), "it needs 453 KB, its file system has 451 KB free");
  RoomShortfall inodes;
  inodes.inodes = true;
  inodes.need = 1;
  EXPECT_EQ(RoomShortfallText(inodes), "it needs 1 new file, its file system has no free inodes");
  inodes.need = 3;
  inodes.free = 2;
  inodes.with_earlier = true;
  EXPECT_EQ(RoomShortfallText(inodes),
            "it needs 3 new files with the files written before it, its file system has 2 free inodes");
}

// A file system nothing is known of refuses nothing, however large the files.
TEST(FileSystemRoomFigures, UnknownRoomRefusesNothing) {
  const std::string dir = test_files::MakeTempDir("korvane_room");
  ASSERT_FALSE(dir.empty());
  RoomShortfall s;
  EXPECT_FALSE(FindRoomShortfall({{dir + "/a", 1ULL << 50}}, s, [](const std::string&) { return FileSystemRoom(); }));
  test_files::RemoveDir(dir);
}

// ------------------------------------------------------- small file systems

// Writes `bytes` bytes at path as a result file is written; false when the
// write failed.
bool WriteReplacing(const std::string& path, unsigned long long bytes) {
  ReplacingFile file(path);
  FILE* f = file.Open();
  if (f == nullptr) return false;
  const std::string chunk(kPage, 'x');
  for (unsigned long long left = bytes; left > 0;) {
    const std::size_t n = left < kPage ? static_cast<std::size_t>(left) : chunk.size();
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  return file.Commit();
}

// What a case sets up on its file systems (`fs` 0 or 1) and the files it
// then writes in order, with the first that does not fit (-1: all fit).
struct Named {
  int fs;
  const char* name;
  unsigned long long bytes;
};

struct RoomCase {
  const char* name;
  unsigned long long pages[2];  // a second file system where not 0
  int inodes;                   // of the first file system; 0: the default
  std::vector<Named> existing;
  std::vector<const char*> second_names;  // existing files of the first that another name keeps too
  std::vector<Named> written;
  int short_at;
  bool short_of_inodes;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

// The result files of a run, in their order and sizes: a report, a
// histogram, densities and feedback.
const std::vector<Named> kRun = {{0, "a.out", 3 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 4 * kPage - 100},
                                 {0, "a.fba", 1}};

const RoomCase kRoomCases[] = {
    {"FitsExactly", {8, 0}, 0, {}, {}, kRun, -1, false},
    {"OneBlockShort", {7, 0}, 0, {}, {}, kRun, 3, false},
    // The first of the root folder's inodes is taken: three are free.
    {"FullInodes", {16, 0}, 4, {}, {}, kRun, 3, true},
    // Two earlier files give their inodes back once replaced, but a file
    // takes a new inode while it is written.
    {"InodesOfEarlierResultsAreReused", {16, 0}, 6, {{0, "a.out", 1}, {0, "a.fba", 1}}, {}, kRun, -1, false},
    {"InodesOfEarlierResultsOneShort", {16, 0}, 5, {{0, "a.out", 1}, {0, "a.fba", 1}}, {}, kRun, 3, true},
    // The earlier files give back their blocks once replaced: 7 of 9 pages
    // are taken, and the new files fit into the two left.
    {"EarlierResultsCredited",
     {9, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", kPage}},
     -1,
     false},
    {"EarlierResultsCreditedOneBlockShort",
     {8, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", kPage}},
     0,
     false},
    // An earlier file that another name keeps gives nothing back.
    {"EarlierFileKeptByAnotherName",
     {10, 0},
     0,
     {{0, "a.out", 3 * kPage}, {0, "a.pgrid", 4 * kPage}},
     {"a.pgrid"},
     {{0, "a.out", 2 * kPage}, {0, "a_eps.raw", 0}, {0, "a.pgrid", 3 * kPage}, {0, "a.fba", 2 * kPage}},
     3,
     false},
    // A name written twice: the second write replaces the first one's file.
    {"OneNameWrittenTwice", {6, 0}, 0, {}, {}, {{0, "a.out", 3 * kPage}, {0, "a.out", 3 * kPage}}, -1, false},
    {"OneNameWrittenTwiceOneBlockShort", {5, 0}, 0, {}, {}, {{0, "a.out", 3 * kPage}, {0, "a.out", 3 * kPage}}, 1,
     false},
    // Each file system counts its own files.
    {"TwoFileSystems",
     {4, 4},
     0,
     {},
     {},
     {{0, "a.out", 3 * kPage}, {1, "a_eps.raw", 3 * kPage}, {0, "a.pgrid", kPage}, {1, "a.fba", 2 * kPage}},
     3,
     false},
};

class RoomOnFileSystems : public ::testing::TestWithParam<RoomCase> {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_room");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    for (Tmpfs& fs : fs_) fs.Unmount();
    test_files::RemoveDir(dir_);
  }

  std::string dir_;
  Tmpfs fs_[2];
};

TEST_P(RoomOnFileSystems, VerdictIsWhatTheWritesMeet) {
  const RoomCase& c = GetParam();
  for (int i = 0; i < 2; ++i) {
    if (c.pages[i] == 0) continue;
    const std::string why = fs_[i].Mount(dir_, c.pages[i], i == 0 ? c.inodes : 0);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  auto path = [&](const Named& n) { return fs_[n.fs].Dir() + "/" + n.name; };
  for (const Named& n : c.existing) ASSERT_TRUE(WriteReplacing(path(n), n.bytes)) << n.name;
  for (const char* name : c.second_names) {
    const std::string p = fs_[0].Dir() + "/" + name;
    ASSERT_EQ(0, link(p.c_str(), (p + ".kept").c_str()));
  }
  std::vector<PlannedFile> planned;
  for (const Named& n : c.written) planned.push_back({path(n), n.bytes});

  RoomShortfall shortfall;
  const bool found = FindRoomShortfall(planned, shortfall);
  EXPECT_EQ(found ? static_cast<int>(shortfall.file) : -1, c.short_at);
  if (found) {
    EXPECT_EQ(shortfall.inodes, c.short_of_inodes);
  }

  // The writes themselves, in order, up to the first that fails.
  int failed = -1;
  for (std::size_t k = 0; k < c.written.size() && failed < 0; ++k)
    if (!WriteReplacing(planned[k].path, planned[k].bytes)) failed = static_cast<int>(k);
  EXPECT_EQ(failed, c.short_at);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomOnFileSystems, ::testing::ValuesIn(kRoomCases),
                         [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ whole runs

// Runs of the built program whose result folder is a small tmpfs; the
// program runs from the scratch folder above it, where its screen and its
// plan cache go.
class RoomProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_files::MakeTempDir("korvane_room_run");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    fs_.Unmount();
    test_files::RemoveDir(dir_);
  }

  // Mounts the file system and copies the example into it, with the grid
  // line `grid` in place of its own where one is given; "" or why the case
  // cannot run.
  std::string Prepare(unsigned long long pages, const std::string& example, const std::string& grid = "") {
    const std::string why = fs_.Mount(dir_, pages);
    if (!why.empty()) return why;
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + example + "/" + example;
    std::string data = ReadFile(src + ".mem");
    const std::string own = "\n1 1 24 24 24\n";
    if (!grid.empty()) {
      const std::size_t at = data.find(own);
      if (at == std::string::npos) return "no grid line in the example";
      data.replace(at + 1, own.size() - 2, grid);
    }
    WriteFile(Fs() + "/" + example + ".mem", data);
    WriteFile(Fs() + "/" + example + ".prf", ReadFile(src + ".prf"));
    return "";
  }
  // Fills the file system with a file of its own until `free_pages` blocks
  // are free.
  void FillTo(unsigned long long free_pages) {
    struct statvfs st {};
    ASSERT_EQ(0, statvfs(Fs().c_str(), &st));
    ASSERT_GE(st.f_bavail, free_pages);
    ASSERT_TRUE(WriteReplacing(Fs() + "/fill" + std::to_string(++fills_), (st.f_bavail - free_pages) * kPage));
  }
  int Run(const std::string& example, std::string& out) {
    return program_run::Korvane(dir_, "'" + Fs() + "/" + example + ".prf'", out);
  }
  std::string Listing() {
    std::system(("ls -l --time-style=full-iso '" + Fs() + "' > '" + dir_ + "/listing'").c_str());
    return ReadFile(dir_ + "/listing");
  }
  const std::string& Fs() const { return fs_.Dir(); }

  std::string dir_;
  Tmpfs fs_;
  int fills_ = 0;
};

// A full file system: refused before the first cycle, the report named
// first, nothing in the folder touched.
TEST_F(RoomProgram, FullFileSystemRefusesTheRunAtOnce) {
  const std::string why = Prepare(16, "silicon");
  if (!why.empty()) GTEST_SKIP() << why;
  FillTo(0);
  const std::string before = Listing();
  std::string out;
  EXPECT_EQ(1, Run("silicon", out));
  EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/silicon.out (it needs "), std::string::npos) << out;
  EXPECT_NE(out.find(", its file system is full); the analysis is not started.\n"), std::string::npos)
      << out;
  EXPECT_EQ(Listing(), before);
}

// Room for the report but not for the densities of a 64^3 grid (1 MB).
TEST_F(RoomProgram, DensitiesBeyondTheFreeRoomAreFoundBeforeTheRun) {
  const std::string why = Prepare(256, "p1-two-atoms", "1 1 64 64 64");
  if (!why.empty()) GTEST_SKIP() << why;
  FillTo(112);
  const std::string before = Listing();
  std::string out;
  EXPECT_EQ(1, Run("p1-two-atoms", out));
  EXPECT_EQ(out.find("CYCLE"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot write the result file " + Fs() + "/p1-two-atoms.pgrid (it needs 1.1 MB with the files "
                     "written before it, its file system has 0.4 MB free); the analysis is not started.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Listing(), before);
}

// The results of an earlier run are replaced one by one: a file system with
// room for the largest of them alone takes the run again.
TEST_F(RoomProgram, EarlierResultsMakeRoomForTheirReplacements) {
  const std::string why = Prepare(256, "p1-two-atoms");
  if (!why.empty()) GTEST_SKIP() << why;
  std::string out;
  ASSERT_EQ(0, Run("p1-two-atoms", out)) << out;
  unsigned long long largest = 0;
  for (const char* suffix : {".out", "_eps.raw", ".pgrid", ".fba"}) {
    struct stat st {};
    ASSERT_EQ(0, stat((Fs() + "/p1-two-atoms" + suffix).c_str(), &st));
    largest = std::max(largest, static_cast<unsigned long long>(st.st_blocks) * 512 / kPage);
  }
  FillTo(largest);
  EXPECT_EQ(0, Run("p1-two-atoms", out)) << out;
  EXPECT_NE(out.find("Result files:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Not written"), std::string::npos) << out;
}

}  // namespace
