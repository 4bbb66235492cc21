// The whole program: the run order from the command line to the elapsed-time
// report, and every fatal end with its messages, its prompts and status 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IO.h"
#include "mem/MEMParam.h"
#include "mem/input/ConditionsText.h"
#include "once_writer.h"
#include "program_run.h"
#include "test_files.h"

namespace {

const char kPrompt[] = "Press Enter key to exit.\n";

// A P1 data set small enough for a whole analysis in a moment.
const char kTinyMem[] =
    "Tiny P1 data set\n"
    "4.0 4.0 4.0 90 90 90\n"
    "P 1\n"
    "1 1 8 8 8\n"
    "10.0 0\n"
    "3\n"
    "1 0 0 3.0 0.0 0.1\n"
    "0 1 0 2.0 1.0 0.1\n"
    "0 0 1 1.0 -1.0 0.1\n"
    "0\n"
    "0\n";

using test_files::Count;
using test_files::ReadFile;
using test_files::WriteFile;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::Init(KORVANE_EXE);
    dir_ = test_files::MakeTempDir("korvane_program");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { test_files::RemoveDir(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs korvane in the test directory with the given arguments and standard
  // input (closed unless given); returns the exit status, output in out_.
  int Run(const std::string& args, const std::string& input = "</dev/null") {
    return program_run::Korvane(dir_, args, out_, input);
  }

  // A conditions file next to the data set, written by the program's own
  // writer, with a short run.
  std::string WriteConditionsFor(const std::string& data_name) {
    MEMParam p;
    p.data_path_ = Path(data_name);
    p.max_cycles_ = 5;
    EXPECT_TRUE(p.WriteConditions());
    return p.prf_path_;
  }

  std::string dir_;
  std::string out_;
};

// ---------------------------------------------------------------- usage

// A run reads one file. "--help" or "-h" alone answers with the usage on
// standard output and 0; any other argument beginning with '-', anywhere,
// and any second argument get the usage on standard error and 1 before
// anything is read: no question, no result file, never a whole analysis.
TEST_F(Program, ArgumentsOtherThanOneFileGetTheUsage) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  const std::string prf = WriteConditionsFor("tiny.mem");
  ASSERT_FALSE(prf.empty());
  struct Case {
    std::string args;
    int status;
    bool on_stdout;
    std::string first_line;  // of standard error
  } cases[] = {
      {"--help", 0, true, ""},
      {"-h", 0, true, ""},
      {"-x", 1, false, "korvane: unknown option: -x"},
      {"--version", 1, false, "korvane: unknown option: --version"},
      {"-", 1, false, "korvane: unknown option: -"},
      {"tiny.prf --bogus", 1, false, "korvane: unknown option: --bogus"},
      {"--bogus tiny.prf", 1, false, "korvane: unknown option: --bogus"},
      {"tiny.prf -h", 1, false, "korvane: a run reads one file; further argument: -h"},
      {"--help tiny.prf", 1, false, "korvane: a run reads one file; further argument: tiny.prf"},
      {"tiny.prf tiny.mem", 1, false, "korvane: a run reads one file; further argument: tiny.mem"},
      {"tiny.prf tiny.prf", 1, false, "korvane: a run reads one file; further argument: tiny.prf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard output and standard error apart.
    const std::string cmd = "cd '" + dir_ + "' && LC_ALL=C OMP_NUM_THREADS=1 XDG_CACHE_HOME='" + dir_ + "/cache' '" +
                            std::string(KORVANE_EXE) + "' " + c.args + " </dev/null >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(c.status, WEXITSTATUS(rc));
    const std::string out = ReadFile(Path("out.txt"));
    const std::string err = ReadFile(Path("err.txt"));
    const std::string& usage = c.on_stdout ? out : err;
    EXPECT_TRUE(c.on_stdout ? err.empty() : out.empty()) << out << err;
    EXPECT_EQ(usage.find("Usage: korvane [FILE]\n"), c.on_stdout ? 0u : usage.find("Usage:")) << usage;
    EXPECT_NE(usage.find("  130, 143, 129  the run was stopped by SIGINT, SIGTERM or SIGHUP; its results are saved\n"
                         "                 (a second signal stops it at once and saves nothing)\n"),
              std::string::npos)
        << usage;
    // Status 1 for every fatal end: refused input, memory, any other failure.
    EXPECT_NE(usage.find("  1              the input was refused; the run does not fit into memory (\"The grid\n"
                         "                 ... does not fit into memory\", \"Not enough memory ...\") or into the\n"
                         "                 stack limit (\"The stack limit ...\"); a result file cannot be written\n"
                         "                 (\"Cannot write the result file ...\"), checked before the analysis; or\n"
                         "                 it cannot go on (\"The run cannot go on: ...\"); each after its message\n"
                         "                 and \"Press Enter key to exit.\"\n"),
              std::string::npos)
        << usage;
    EXPECT_NE(usage.find("  2              the run completed, but its results could not be saved at its end\n"),
              std::string::npos);
    EXPECT_NE(usage.find("docs/README.md"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("not supported"), std::string::npos) << usage;
    EXPECT_EQ(usage.find(kPrompt), std::string::npos) << usage;
    if (!c.on_stdout) {
      EXPECT_EQ(err.rfind(c.first_line + "\n\n", 0), 0u) << err;
    }
    EXPECT_FALSE(IO::FileExists(Path("tiny.out").c_str())) << "the analysis ran";
  }
  // A file whose name begins with '-' is named as ./-name.
  WriteFile(Path("-tiny.mem"), kTinyMem);
  ASSERT_FALSE(WriteConditionsFor("-tiny.mem").empty());
  EXPECT_EQ(0, Run("./-tiny.prf")) << out_;
  EXPECT_TRUE(IO::FileExists(Path("-tiny.out").c_str()));
}

// ----------------------------------------------------------- fatal ends

TEST_F(Program, UnknownFileTypeEndsWithoutQuestions) {
  EXPECT_EQ(1, Run("data.txt"));
  EXPECT_EQ(out_, "The file type is not supported:\n" + Path("data.txt") + "\n" + kPrompt);
}

TEST_F(Program, NoArgumentAndNoAnswerSaysNoDataSetWasNamed) {
  EXPECT_EQ(1, Run(""));
  EXPECT_EQ(out_.rfind("# The name of the MEM data set file", 0), 0u) << out_;
  EXPECT_NE(out_.find("\nNo data set was named.\n" + std::string(kPrompt)), std::string::npos) << out_;
  EXPECT_EQ(out_.find("not supported"), std::string::npos) << out_;
  EXPECT_EQ(Count(out_, kPrompt), 1);
}

TEST_F(Program, MissingConditionsFile) {
  EXPECT_EQ(1, Run("missing.prf"));
  const std::string p = Path("missing.prf");
  EXPECT_EQ(out_, "Input file could not be opened.\n" + p + "\nFailed to read condition file:\n" + p + "\n" + kPrompt);
}

// A data set named on the command line that cannot be read ends the run
// before the first question, with one message and one key.
TEST_F(Program, UnreadableNamedDataSetEndsBeforeTheQuestions) {
  WriteFile(Path("x.hkl"), "1 0 0 10.0 1.0\n");
  // A reflection file without phases (the columns of a LIST 4 file).
  WriteFile(Path("list4.fcf"),
            "data_x\n_cell_length_a 5.0\n_cell_length_b 5.0\n_cell_length_c 5.0\n_cell_angle_alpha 90\n"
            "_cell_angle_beta 90\n_cell_angle_gamma 90\n_exptl_crystal_F_000 10\n"
            "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
            " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_observed_status\n"
            "1 0 0 100.0 98.0 2.0 o\n");
  WriteFile(Path("alone.ffo"), "1 0 0 10.0 1.0\n");
  ASSERT_EQ(0, mkdir(Path("folder.mem").c_str(), 0755));
  struct Case {
    const char* name;
    std::string message;  // the whole output before the prompt
  } cases[] = {
      {"absent.mem", "Input file could not be opened.\n" + Path("absent.mem") + "\n"},
      {"absent.fcf", "Input file could not be opened.\n" + Path("absent.fcf") + "\n"},
      {"absent.mep", "Input file could not be opened.\n" + Path("absent.mep") + "\n"},
      {"folder.mem", "Input file could not be opened.\n" + Path("folder.mem") + "\n"},
      {"x.hkl",
       "\"hkl\" files are not read as data sets. Korvane reads \"mem\", \"mep\", \"fos\", \"fcf\" and \"baymem\" "
       "data sets, and \"ffo\" data sets named by an \"alb\" file.\nFailed to read input file:\n" +
           Path("x.hkl") + "\n"},
      {"list4.fcf", "Error in " + Path("list4.fcf") + ", line 9: the reflection loop has no phases: "},
      {"alone.ffo", "Error in " + Path("alone.ffo") + ": an \"ffo\" data set holds reflections only; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(1, Run(c.name));
    EXPECT_EQ(out_.rfind(c.message, 0), 0u) << out_;
    EXPECT_EQ(out_.find("\n# "), std::string::npos) << "a question was asked:\n" << out_;
    const std::string tail = (c.message.back() == '\n' ? "" : "Failed to read input file:\n" + Path(c.name) + "\n") +
                             std::string(kPrompt);
    ASSERT_GE(out_.size(), tail.size());
    EXPECT_EQ(out_.substr(out_.size() - tail.size()), tail);
    EXPECT_EQ(Count(out_, kPrompt), 1);
    EXPECT_EQ(Count(out_, Path(c.name)), c.message.back() == '\n' ? 1 : 2) << out_;
  }
}

// Answering the questions of a readable data set, the run reads it as the
// answers say, and its messages are printed once.
TEST_F(Program, ReadableNamedDataSetGoesOnToTheQuestions) {
  // A reflection without a calculated amplitude draws a warning when read.
  WriteFile(Path("tiny.fcf"),
            "data_x\n_cell_length_a 4.0\n_cell_length_b 4.0\n_cell_length_c 4.0\n_cell_angle_alpha 90\n"
            "_cell_angle_beta 90\n_cell_angle_gamma 90\n_exptl_crystal_F_000 10\n"
            "loop_\n _space_group_symop_operation_xyz\n x,y,z\n"
            "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_meas\n _refln_F_sigma\n"
            " _refln_A_calc\n _refln_B_calc\n"
            "1 0 0 3.0 0.1 3.0 0.0\n0 1 0 2.0 0.1 0.0 2.0\n0 0 1 1.0 0.1 0.0 0.0\n");
  // Uniform start, ZSPA, the computed lambda, defaults, no conditions file, 5 cycles.
  WriteFile(Path("answers.txt"), "0\n0\n1\n\n\n\n\n\n\n0\n5\n");
  EXPECT_EQ(0, Run("tiny.fcf", "< answers.txt")) << out_;
  EXPECT_EQ(out_.rfind("\n# From which densities will you start?", 0), 0u) << out_;
  EXPECT_NE(out_.find("  Elapsed times:"), std::string::npos) << out_;
  EXPECT_EQ(Count(out_, "Warning: 1 reflection(s) of " + Path("tiny.fcf") + " have a calculated amplitude of 0"), 1)
      << out_;
}

// A data set that is a pipe, filled once by its writer, is opened once and
// read once, whether a conditions file or the command line names it: the
// run ends as the run of a regular file with the same bytes does, with the
// same densities and feedback files.
TEST_F(Program, PipeDataSetIsReadOnceAsTheFileWouldBe) {
  const std::string fos = ReadFile(std::string(KORVANE_SOURCE_DIR) + "/docs/examples/cscl-type.fos");
  ASSERT_FALSE(fos.empty());
  struct Case {
    const char* name;
    const char* text;
    bool by_conditions;
  } cases[] = {
      {"tiny.mem", kTinyMem, true},
      {"tiny.mem", kTinyMem, false},
      {"cscl.fos", fos.c_str(), true},
      {"cscl.fos", fos.c_str(), false},
  };
  // A run that waits for a second writer is ended after a minute (status 124).
  const auto run = [this](const std::string& args) {
    const std::string cmd = "cd '" + dir_ + "' && XDG_CACHE_HOME='" + program_run::CacheFolder(dir_) +
                            "' LC_ALL=C OMP_NUM_THREADS=2 timeout 60 '" + std::string(KORVANE_EXE) + "' " + args +
                            " </dev/null >'" + dir_ + "/output.txt' 2>&1";
    const int rc = std::system(cmd.c_str());
    out_ = ReadFile(Path("output.txt"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.by_conditions ? " named by a conditions file" : " on the command line"));
    const std::string data = Path(c.name);
    const std::string stem = data.substr(0, data.rfind('.'));
    WriteFile(data, c.text);
    std::string args = "'" + data + "'";
    // Without a conditions file, the dialogue's defaults (standard input
    // closed) run the data set.
    if (c.by_conditions) args = "'" + WriteConditionsFor(c.name) + "'";
    ASSERT_EQ(0, run(args)) << out_;
    const std::string pgrid = ReadFile(stem + ".pgrid"), fba = ReadFile(stem + ".fba");
    ASSERT_FALSE(pgrid.empty());
    for (const char* ext : {".pgrid", ".fba", ".out", "_eps.raw"}) std::remove((stem + ext).c_str());

    ASSERT_EQ(0, std::remove(data.c_str()));
    ASSERT_EQ(0, mkfifo(data.c_str(), 0600));
    {
      OnceWriter writer(data, c.text);
      EXPECT_EQ(0, run(args)) << out_;
    }
    // Binary contents: compared whole, not printed.
    EXPECT_TRUE(pgrid == ReadFile(stem + ".pgrid")) << "the densities differ";
    EXPECT_TRUE(fba == ReadFile(stem + ".fba")) << "the feedback differs";
    ASSERT_EQ(0, std::remove(data.c_str()));
  }
}

// The output of a run without its elapsed times, which differ between runs.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  int skip = 0;
  for (const std::string& line : test_files::Lines(text)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    if (line == "  Elapsed times:") skip = 4;
    out += line + "\n";
  }
  return out;
}

// Empty when a and b are the same text; else the first line where they
// differ, as a failure should show it (runs print thousands of lines).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  const std::vector<std::string> la = test_files::Lines(a), lb = test_files::Lines(b);
  std::size_t i = 0;
  while (i < la.size() && i < lb.size() && la[i] == lb[i]) ++i;
  return "line " + std::to_string(i + 1) + ":\n  " + (i < la.size() ? la[i] : "(end)") + "\n  " +
         (i < lb.size() ? lb[i] : "(end)");
}

// A conditions file or an "alb" file that is a pipe, filled once by its
// writer, is opened once, and the names in it are taken from its own folder:
// the run ends as the run of the regular file with the same bytes does, with
// the same messages (refusals and their line numbers too) and the same
// result files. Every run is ended after half a minute.
TEST_F(Program, PipeNamedAsConditionsOrAlbFileGivesWhatTheFileGives) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  const std::string prf = ReadFile(WriteConditionsFor("tiny.mem"));
  std::string bad_prf = prf;
  const std::string type_line = "negative bc value.\n0\n";
  ASSERT_NE(bad_prf.find(type_line), std::string::npos) << bad_prf;
  bad_prf.replace(bad_prf.find(type_line), type_line.size(), "negative bc value.\n2\n");
  ASSERT_EQ(0, std::system(("cp -r '" + std::string(KORVANE_SOURCE_DIR) + "/examples/nacl' '" + dir_ + "/'").c_str()));
  const std::string alb = ReadFile(Path("nacl/nacl.alb"));
  ASSERT_FALSE(alb.empty());
  struct Case {
    const char* name;  // relative to the test folder, as named on the command line
    std::string text;
    const char* results;  // the stem of the result files; empty for a refused file
    int status;
  } cases[] = {
      {"tiny.prf", prf, "tiny", 0},
      {"bad.prf", bad_prf, "", 1},
      {"nacl/nacl.alb", alb, "nacl/NaCl", 0},
      {"nacl/bad.alb", "title\n4 4.4 4.8 88 95 92\n1\n", "", 1},
  };
  const char* const kResults[] = {".pgrid", ".fba", "_eps.raw", ".out"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name), stem = Path(c.results);
    WriteFile(file, c.text);
    std::string regular_out;
    ASSERT_EQ(c.status, program_run::KorvaneWithin(30, dir_, c.name, regular_out)) << regular_out;
    std::vector<std::string> results;
    for (const char* ext : kResults) {
      results.push_back(c.results[0] != '\0' ? ReadFile(stem + ext) : "");
      std::remove((stem + ext).c_str());
    }
    if (c.results[0] != '\0') {
      ASSERT_FALSE(results[0].empty());
    }

    ASSERT_EQ(0, std::remove(file.c_str()));
    ASSERT_EQ(0, mkfifo(file.c_str(), 0600));
    {
      OnceWriter writer(file, c.text, 30);
      EXPECT_EQ(c.status, program_run::KorvaneWithin(30, dir_, c.name, out_)) << out_;
    }
    EXPECT_EQ("", FirstDifference(WithoutTimes(regular_out), WithoutTimes(out_))) << "the output differs";
    for (std::size_t i = 0; i < results.size(); ++i) {
      const std::string got = c.results[0] != '\0' ? ReadFile(stem + kResults[i]) : "";
      if (i + 1 < results.size()) {
        // Binary contents: compared whole, not printed.
        EXPECT_TRUE(results[i] == got) << kResults[i] << " differs";
      } else {
        EXPECT_EQ("", FirstDifference(WithoutTimes(results[i]), WithoutTimes(got))) << "the report differs";
      }
    }
    ASSERT_EQ(0, std::remove(file.c_str()));
  }
}

// A file that exists but that no stream can be opened on (a socket), named
// as the data set, the conditions file or the "alb" file, or named by one of
// these, is refused before any question with one message and one key.
TEST_F(Program, SocketNamedAnywhereIsRefusedOnceBeforeTheQuestions) {
  for (const char* name : {"x.mem", "x.fos", "s.prf", "s.alb"})
    ASSERT_TRUE(test_files::MakeSocketFile(Path(name))) << name;
  ASSERT_FALSE(WriteConditionsFor("x.mem").empty());  // x.prf
  WriteFile(Path("x-names.alb"), "title\n4 4 4 90 90 90\n1 1 8 8 8\n-\n1\nC 1\nx.mem\n");
  struct Case {
    const char* args;
    const char* socket;
  } cases[] = {
      {"x.mem", "x.mem"}, {"x.fos", "x.fos"}, {"s.prf", "s.prf"},
      {"s.alb", "s.alb"}, {"x.prf", "x.mem"}, {"x-names.alb", "x.mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(1, program_run::KorvaneWithin(30, dir_, c.args, out_));
    EXPECT_EQ("Input file could not be opened.\n" + Path(c.socket) + "\n" + kPrompt, out_);
  }
}

// An empty name names no data set, on the command line as in the dialogue:
// the same message and the same ending, and no question after it.
TEST_F(Program, EmptyNameSaysNoDataSetWasNamed) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  WriteFile(Path("empty-line.txt"), "\n");
  // Answers that would run an analysis of tiny.mem.
  WriteFile(Path("answers.txt"), "tiny.mem\n0\n0\n0\n");
  const std::string said = std::string("No data set was named.\n") + kPrompt;
  struct Case {
    const char* args;
    const char* input;
    std::string output;
  } cases[] = {
      {"''", "</dev/null", said},
      {"\"\"", "< answers.txt", said},
      {"", "< empty-line.txt", std::string(option_text[0]) + "\n" + said},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.input);
    EXPECT_EQ(1, program_run::KorvaneWithin(30, dir_, c.args, out_, c.input));
    EXPECT_EQ(c.output, out_);
    EXPECT_FALSE(IO::FileExists(Path("tiny.out").c_str())) << "the analysis ran";
  }
}

// A file that is not read as a data set, named where a data set is named
// (a conditions file's data-set line, the dialogue's first question), is
// refused there with the reason and the name, once: no question follows, no
// data set is read and the earlier result files stay as they were.
TEST_F(Program, FileNotReadAsDataSetIsRefusedWhereItIsNamed) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  WriteFile(Path("tiny.txt"), kTinyMem);
  WriteFile(Path("run.alb"), "title\n4 4 4 90 90 90\n1 1 8 8 8\n-\n1\nC 1\ntiny.mem\n");
  // The program's own conditions file with its data-set line (line 4)
  // naming another file.
  const std::string prf = ReadFile(WriteConditionsFor("tiny.mem"));
  const auto naming = [&prf](const std::string& name) {
    std::string text = prf;
    text.replace(text.find("\ntiny.mem\n"), 10, "\n" + name + "\n");
    return text;
  };
  WriteFile(Path("txt.prf"), naming("tiny.txt"));
  WriteFile(Path("txt.quib"), naming("tiny.txt"));
  WriteFile(Path("alb.prf"), naming("run.alb"));
  WriteFile(Path("prf.prf"), naming("tiny.prf"));
  WriteFile(Path("empty.prf"), "$PREFERENCES\n");
  const std::string txt = "The file type is not supported:\n" + Path("tiny.txt") + "\n";
  const std::string alb =
      "An \"alb\" file is read only when it is named on the command line, not as a data set:\n" + Path("run.alb") + "\n";
  const std::string conditions = "A conditions file names a data set, not another conditions file:\n" + Path("tiny.prf") + "\n";
  const auto named_in = [this](const std::string& file) {
    return "It is named in line 4 of the conditions file:\n" + Path(file) + "\n";
  };
  const auto failed = [this](const std::string& file) { return "Failed to read condition file:\n" + Path(file) + "\n"; };
  const std::string asked = std::string(option_text[0]) + "\n";
  const struct {
    const char* args;
    const char* typed;  // the answer to the first question, then answers that would run tiny.mem
    std::string output;  // before the prompt
  } cases[] = {
      {"txt.prf", "", txt + named_in("txt.prf") + failed("txt.prf")},
      {"alb.prf", "", alb + named_in("alb.prf") + failed("alb.prf")},
      {"prf.prf", "", conditions + named_in("prf.prf") + failed("prf.prf")},
      {"", "txt.prf", asked + txt + named_in("txt.prf")},
      {"", "txt.quib", asked + txt + named_in("txt.quib")},
      {"", "run.alb", asked + alb},
      // A conditions file refused at the dialogue is named once, and never
      // blamed on a file type.
      {"", "missing.prf", asked + "Input file could not be opened.\n" + Path("missing.prf") + "\n"},
      {"", "empty.prf", asked + "The conditions file names no MEM data set file:\n" + Path("empty.prf") + "\n"},
  };
  const char* const kResults[] = {"tiny.out", "tiny.pgrid", "tiny.fba", "tiny_eps.raw"};
  for (const char* name : kResults) WriteFile(Path(name), std::string("earlier ") + name + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + c.typed);
    WriteFile(Path("answers.txt"), std::string(c.typed) + "\n0\n0\n0\n");
    EXPECT_EQ(1, program_run::KorvaneWithin(30, dir_, c.args, out_, c.args[0] ? "</dev/null" : "< answers.txt"));
    EXPECT_EQ(c.output + kPrompt, out_);
    for (const char* name : kResults) EXPECT_EQ(std::string("earlier ") + name + "\n", ReadFile(Path(name))) << name;
  }
}

TEST_F(Program, MepDataSetWithTwoChannelsSaysWhy) {
  MEMParam p;
  p.data_path_ = Path("x.mep");
  p.type_ = DataSetType::kMepNegative;
  WriteFile(Path("x.mep"), "no data set is read\n");
  ASSERT_TRUE(p.WriteConditions());
  EXPECT_EQ(1, Run("'" + p.prf_path_ + "'"));
  EXPECT_NE(out_.find("\"mep\" data sets are analysed with one density channel. Set the type of the data set (item 5 "
                      "of the conditions) to 0:\n" +
                      Path("x.mep") + "\nFailed to read input file:\n"),
            std::string::npos)
      << out_;
}

TEST_F(Program, DataSetThatCannotBeOpenedPromptsOnce) {
  const std::string prf = WriteConditionsFor("absent.mem");
  EXPECT_EQ(1, Run("'" + prf + "'"));
  EXPECT_EQ(out_, "Input file could not be opened.\n" + Path("absent.mem") + "\n" + kPrompt);
}

TEST_F(Program, RefusedDataSetNamesTheLine) {
  std::string text = kTinyMem;
  text.replace(text.find("1 1 8 8 8"), 9, "0 1 8 8 8");
  WriteFile(Path("bad.mem"), text);
  const std::string prf = WriteConditionsFor("bad.mem");
  EXPECT_EQ(1, Run("'" + prf + "'"));
  const std::string d = Path("bad.mem");
  EXPECT_EQ(out_, "Error in " + d + ", line 4: space-group number 0 is outside 1 to 230.\nFailed to read input file:\n" +
                      d + "\n" + kPrompt);
}

// A closed standard input (not merely an empty one) ends the waits too.
TEST_F(Program, ClosedStandardInputDoesNotBlock) {
  EXPECT_EQ(1, Run("data.txt", "<&-"));
  EXPECT_EQ(Count(out_, kPrompt), 1);
}

// The wait takes exactly one key: without it the program is still waiting;
// the key ends it with status 1.
TEST_F(Program, EachPromptWaitsForOneKey) {
  const std::string prf = WriteConditionsFor("absent.mem");
  int in[2];
  ASSERT_EQ(0, pipe(in));
  const std::string exe = KORVANE_EXE;
  const std::string out = Path("waits.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (f == nullptr) _exit(100);
    dup2(1, 2);
    setenv("LC_ALL", "C", 1);
    setenv("OMP_NUM_THREADS", "2", 1);
    execl(exe.c_str(), exe.c_str(), prf.c_str(), static_cast<char*>(nullptr));
    _exit(101);
  }
  close(in[0]);
  auto exited = [&](int seconds, int& status) {
    for (int i = 0; i < seconds * 50; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  int status = 0;
  EXPECT_FALSE(exited(1, status)) << "ended without a key";
  ASSERT_EQ(1, write(in[1], "\n", 1));
  const bool done = exited(60, status);
  if (!done) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  close(in[1]);
  ASSERT_TRUE(done) << "still waiting after the key";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Count(ReadFile(out), kPrompt), 1);
}

// --------------------------------------------------------- complete runs

TEST_F(Program, ConditionsFileReachesTheAnalysis) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  const std::string prf = WriteConditionsFor("tiny.mem");
  // A completed run ends with 0, converged or not (5 cycles do not converge
  // here); the screen's last lines say how it ended and what it wrote.
  EXPECT_EQ(0, Run("'" + prf + "'")) << out_;
  EXPECT_NE(out_.find("  Elapsed times:\n     Preparations for MEM analysis = "), std::string::npos) << out_;
  EXPECT_NE(out_.find("                Total Elapsed time = "), std::string::npos) << out_;
  const std::size_t end = out_.find("  The constraints have not been satisfied: CONSTR = ");
  ASSERT_NE(end, std::string::npos) << out_;
  EXPECT_GT(end, out_.find("  Elapsed times:"));
  EXPECT_NE(out_.find(" after 5 cycles.\n"
                      "  The run stopped at the maximum number of cycles (5) before its own convergence test was\n"
                      "  met: the entropy may not be at its maximum. To let it go further, raise \"Maximum number of\n"
                      "  cycles\" in the conditions file, or restart from the densities file (\"From which densities\n"
                      "  will you start?\" 1).\n"
                      "  Result files:\n    " +
                          Path("tiny.out") + "\n    " + Path("tiny_eps.raw") + "\n    " + Path("tiny.pgrid") +
                          "\n    " + Path("tiny.fba") + "\n\n",
                      end),
            std::string::npos)
      << out_.substr(end);
}

TEST_F(Program, DataSetWithDialogueDefaultsReachesTheAnalysis) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  EXPECT_EQ(0, Run("tiny.mem")) << out_;
  EXPECT_NE(out_.find("  Elapsed times:"), std::string::npos) << out_;
  // The report names the lambda the run started from, the default.
  const std::string report = ReadFile(Path("tiny.out"));
  EXPECT_NE(report.find("                   Initial lambda1 = 1.000000E-03\n"), std::string::npos) << report;
}

// Saving the conditions from the dialogue is said in one line; a failed save
// is reported instead, and the run goes on.
TEST_F(Program, SavedConditionsAreNamed) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  // Type 0, uniform start, ZSPA, the computed lambda, defaults, save, 5 cycles.
  WriteFile(Path("answers.txt"), "0\n0\n0\n1\n\n\n\n\n\n\n1\n5\n");
  const std::string saved = "The conditions have been saved to " + Path("tiny.prf") + "\n";
  EXPECT_EQ(0, Run("tiny.mem", "< answers.txt")) << out_;
  EXPECT_EQ(Count(out_, saved), 1) << out_;
  EXPECT_NE(ReadFile(Path("tiny.prf")).find("$PREFERENCES"), std::string::npos);

  // A folder in the way of the file.
  ASSERT_EQ(0, std::remove(Path("tiny.prf").c_str()));
  ASSERT_EQ(0, mkdir(Path("tiny.prf").c_str(), 0755));
  EXPECT_EQ(0, Run("tiny.mem", "< answers.txt")) << out_;
  EXPECT_EQ(Count(out_, saved), 0) << out_;
  EXPECT_NE(out_.find("Failed to write in " + Path("tiny.prf") + "\n"), std::string::npos) << out_;

  // Not asked for: nothing said.
  WriteFile(Path("answers.txt"), "0\n0\n0\n1\n\n\n\n\n\n\n0\n5\n");
  EXPECT_EQ(0, Run("tiny.mem", "< answers.txt")) << out_;
  EXPECT_EQ(out_.find("saved"), std::string::npos) << out_;
}

// A run that starts from the densities file of an earlier run says so.
TEST_F(Program, RestartIsNamed) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  MEMParam p;
  p.data_path_ = Path("tiny.mem");
  p.max_cycles_ = 5;
  ASSERT_TRUE(p.WriteConditions());
  const std::string said = "The run starts from the densities of " + Path("tiny.pgrid") + "\n";
  EXPECT_EQ(0, Run("'" + p.prf_path_ + "'")) << out_;
  EXPECT_EQ(out_.find(said), std::string::npos) << out_;
  p.start_ = 1;
  ASSERT_TRUE(p.WriteConditions());
  EXPECT_EQ(0, Run("'" + p.prf_path_ + "'")) << out_;
  EXPECT_EQ(Count(out_, said), 1) << out_;
  // Said before the cycles begin.
  EXPECT_LT(out_.find(said), out_.find(" CYCLE 0:")) << out_;
}

TEST_F(Program, PipedAnswersReachTheAnalysis) {
  WriteFile(Path("tiny.mem"), kTinyMem);
  // The name, the data-set type, uniform start, ZSPA; the rest by default.
  WriteFile(Path("answers.txt"), "tiny.mem\n0\n0\n0\n");
  EXPECT_EQ(0, Run("", "< answers.txt")) << out_;
  EXPECT_NE(out_.find("  Elapsed times:"), std::string::npos) << out_;
}

// Data sets use '.' as the decimal separator whatever the user's locale.
TEST_F(Program, DecimalPointUnderAnotherLocale) {
  const char* locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      locale = name;
      break;
    }
  }
  std::setlocale(LC_ALL, "C");
  if (locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  WriteFile(Path("tiny.mem"), kTinyMem);
  const std::string prf = WriteConditionsFor("tiny.mem");
  EXPECT_EQ(0, program_run::Korvane(dir_, "'" + prf + "'", out_, "</dev/null", "output.txt", locale)) << out_;
  EXPECT_NE(out_.find("Total Elapsed time = "), std::string::npos) << out_;
}

TEST_F(Program, ExampleDataSetsReachTheAnalysis) {
  for (const char* name : {"silicon/silicon", "p1-two-atoms/p1-two-atoms"}) {
    SCOPED_TRACE(name);
    const std::string src = std::string(KORVANE_SOURCE_DIR) + "/examples/" + name;
    const std::string base = std::string(name).substr(std::string(name).find('/') + 1);
    WriteFile(Path(base + ".mem"), ReadFile(src + ".mem"));
    // The example's own conditions, for a copy of its data set and a short run.
    MEMParam p;
    ASSERT_TRUE(p.ReadConditions(src + ".prf"));
    p.data_path_ = Path(base + ".mem");
    p.max_cycles_ = 5;
    ASSERT_TRUE(p.WriteConditions());
    EXPECT_EQ(0, Run("'" + p.prf_path_ + "'")) << out_;
    EXPECT_NE(out_.find("  Elapsed times:"), std::string::npos) << out_;
  }
}

}  // namespace
