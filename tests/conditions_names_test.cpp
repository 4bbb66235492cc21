// Data-set names in the conditions: the name line of a conditions file (a
// word, or a quoted name that holds blanks), and a dialogue that gets no name.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/IO.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "print_capture.h"
#include "program_run.h"
#include "test_files.h"

namespace {

std::string& g_printed = print_capture::Text();

using test_files::ReadFile;
using test_files::WriteFile;

class DataSetNames : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Printf = print_capture::Capture;
    IO::PrintError = print_capture::Capture;
    g_printed.clear();
    dir_ = test_files::MakeTempDir("korvane_names");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The name line of a conditions file is read as one word, as conditions files
// have always been read, so that text after the name does not become part of
// it; a name with blanks stands between quotes.
TEST_F(DataSetNames, ConditionsFileNameLineIsAWordOrAQuotedName) {
  const struct {
    const char* line;
    const char* name;  // null: refused
    int type;
  } cases[] = {
      {"x.mem", "x.mem", 3},
      {"x.mem   extra words", "x.mem", 3},
      {"  x.fos\t# the data set", "x.fos", 5},
      {"sub/x.BayMEM 2024", "sub/x.BayMEM", 7},
      {"'my data.mem'", "my data.mem", 3},
      {"  \"my data.fcf\"  ", "my data.fcf", 6},
      {"data set.mem", nullptr, -1},  // the word "data" names no data-set type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    g_printed.clear();
    WriteFile(Path("c.prf"), std::string("$PREFERENCES\n") + c.line + "\na.out\n");
    MEMParam p;
    EXPECT_EQ(c.name != nullptr, p.ReadConditions(Path("c.prf"))) << g_printed;
    EXPECT_EQ(c.type, static_cast<int>(p.type_));
    if (c.name != nullptr) {
      EXPECT_EQ(Path(c.name), p.data_path_);
    }
  }
}

// A name that a word would cut is written between quotes and reads back whole.
TEST_F(DataSetNames, NameWithBlanksIsWrittenQuotedAndReadBack) {
  for (const char* name : {"my data.mem", "a\tb.fos", "x y z.mep"}) {
    SCOPED_TRACE(name);
    MEMParam p;
    p.data_path_ = Path(name);
    p.type_ = check_format(name);
    ASSERT_TRUE(p.WriteConditions()) << g_printed;
    const std::string text = ReadFile(p.prf_path_);
    EXPECT_NE(std::string::npos, text.find("(*.prf).\n\"" + std::string(name) + "\"\n")) << text;
    MEMParam q;
    ASSERT_TRUE(q.ReadConditions(p.prf_path_)) << g_printed;
    EXPECT_EQ(p.data_path_, q.data_path_);
    EXPECT_EQ(p.type_, q.type_);
  }
}

// Without a name (an empty answer, blanks, the end of the input) the dialogue
// says that no data set was named and asks nothing more; the program ends
// with that message and its prompt, never blaming the current folder's type.
TEST_F(DataSetNames, DialogueWithoutANameSaysSo) {
  for (const char* answer : {"", "\n", "  ''  \n"}) {
    SCOPED_TRACE(answer);
    FILE* in = fmemopen(const_cast<char*>(answer), std::string(answer).size() + 1, "r");
    ASSERT_NE(nullptr, in);
    if (std::string(answer).empty()) std::fgetc(in);  // at the end of the input at once
    char* said = nullptr;
    size_t said_size = 0;
    FILE* out = open_memstream(&said, &said_size);
    ASSERT_NE(nullptr, out);
    MEMParam p;
    p.base_dir_ = dir_;
    EXPECT_FALSE(p.InputConditions(nullptr, in, out));
    std::fclose(in);
    std::fclose(out);
    const std::string text(said, said_size);
    std::free(said);
    EXPECT_EQ(DataSetType::kNone, p.type_);
    EXPECT_TRUE(p.refused_);
    EXPECT_EQ(std::string(option_text[0]) + "\nNo data set was named.\n", text);
  }

  IO::Init(KORVANE_EXE);
  std::string out;
  EXPECT_EQ(1, program_run::Korvane(dir_, "", out));
  EXPECT_EQ(std::string(option_text[0]) + "\nNo data set was named.\nPress Enter key to exit.\n",
            ReadFile(Path("output.txt")));
}

}  // namespace
