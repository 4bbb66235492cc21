// Line readers: the byte-level behaviour of line ends, over-long lines,
// comment and blank skipping, and reading from a stream that cannot seek.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ReadLE.h"
#include "base/StrToken.h"
#include "base/TextRead.h"

namespace {

// A temporary file holding exactly the given bytes, positioned at its start.
FILE* fileWith(const std::string& bytes) {
  // tmpfile opens in binary update mode, so CR and NUL bytes reach the readers unchanged. The file
  // vanishes when it is closed, which is left to the caller.
  FILE* f = std::tmpfile();
  EXPECT_NE(nullptr, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // A stream open for update needs a reposition between writing and reading.
  std::rewind(f);
  return f;
}

// Every line of the file by get_line_mb, read until feof.
std::vector<std::string> linesMb(FILE* f) {
  // The end-of-file indicator is set only once a read meets the end, so text that closes with a
  // line end yields one more, empty line: "a\nb\n" gives "a", "b" and "".
  std::vector<std::string> lines;
  std::string s;
  while (!std::feof(f)) {
    get_line_mb(s, f);
    lines.push_back(s);
  }
  return lines;
}

// Each result is copied into a string before the next call reuses the buffer. The copy stops at
// the first NUL, so bytes of a line after one are lost here.
std::vector<std::string> linesFixed(FILE* f, int size) {
  std::vector<std::string> lines;
  std::vector<char> buf(size);
  while (!std::feof(f)) lines.push_back(get_line(buf.data(), size, f));
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // every call until feof, the empty last call included
};

// LF, CR and CRLF each end one line, but LF followed by CR ends two. In "a\r\rb" the first CR is
// not followed by LF, so it ends "a" alone, and the second CR ends an empty line. The case with a
// NUL gives its length explicitly, since the literal would otherwise be cut there.
std::vector<LineCase> lineCases() {
  return {
      {"LF", "a\nb\n", {"a", "b", ""}},
      {"CR", std::string("a\rb\r"), {"a", "b", ""}},
      {"CRLF", "a\r\nb\r\n", {"a", "b", ""}},
      {"LFCR is two ends", "a\n\rb", {"a", "", "b"}},
      {"lone CR then text", "a\rb", {"a", "b"}},
      {"CR CR is an empty line", "a\r\rb", {"a", "", "b"}},
      {"CR at the very end", "a\r", {"a", ""}},
      {"no final line end", "x", {"x"}},
      {"empty file", "", {""}},
      {"high bytes are characters", "\xe9t\xc3\xa9\n", {"\xe9t\xc3\xa9", ""}},
      {"NUL is a character", std::string("a\0b\n", 4), {std::string("a\0b", 3), ""}},
      {"mixed ends", "1\r\n2\n3\r4", {"1", "2", "3", "4"}},
  };
}

TEST(LineRule, StringAndBufferReadersSplitAlike) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.name);
    FILE* f = fileWith(c.bytes);
    EXPECT_EQ(c.lines, linesMb(f));
    std::fclose(f);

    // The fixed buffer ends at a NUL, so compare the C-string view.
    f = fileWith(c.bytes);
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(l.c_str());
    EXPECT_EQ(expected, linesFixed(f, 64));
    std::fclose(f);
  }
}

// These overloads fill a std::string and return the length without the line end, so "one\r\n"
// counts 3. A read at the end of the file returns 0 and no error value.
TEST(LineRule, OtherNamesReadTheSameLine) {
  FILE* f = fileWith("one\r\ntwo\rthree");
  std::string s;
  EXPECT_EQ(3, get_line(s, f));
  EXPECT_EQ("one", s);
  EXPECT_EQ(3, fgets(s, f));
  EXPECT_EQ("two", s);
  EXPECT_EQ(5, get_line_mb(s, f));
  EXPECT_EQ("three", s);
  EXPECT_TRUE(std::feof(f));
  EXPECT_EQ(0, get_line_mb(s, f));
  std::fclose(f);
}

// At the end of the file the buffer reader returns an empty string, not NULL as the C library's
// fgets does, so callers must check feof to stop.
TEST(LineRule, LastLineWithoutEndThenEmptyAtEof) {
  FILE* f = fileWith("x");
  char buf[16];
  EXPECT_STREQ("x", get_line(buf, sizeof buf, f));
  EXPECT_STREQ("", get_line(buf, sizeof buf, f));
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);
}

TEST(LineRule, LineEndBeforeEofLeavesEofClear) {
  // After a complete last line the end-of-file indicator is not yet set, so a
  // caller that checks feof after each line does not lose that line.
  for (const char* bytes : {"a\n", "a\r", "a\r\n"}) {
    SCOPED_TRACE(bytes);
    FILE* f = fileWith(bytes);
    char buf[8];
    EXPECT_STREQ("a", get_line(buf, sizeof buf, f));
    // "a\r" is the delicate case: looking past the CR for an LF meets the end of the file, yet the
    // indicator must be clear on return.
    EXPECT_FALSE(std::feof(f));
    std::fclose(f);
  }
}

TEST(LineRule, OverLongLineIsCutAndTheRestDropped) {
  std::string longLine(200, 'q');
  // Varying letters make a line cut at the wrong offset show up, which a run of equal characters
  // would hide.
  for (int i = 0; i < 200; ++i) longLine[i] = static_cast<char>('a' + i % 26);
  for (const char* end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\n' ? "LF" : (end[1] ? "CRLF" : "CR"));
    FILE* f = fileWith(longLine + end + "next" + end);
    // A buffer of 120 holds 119 characters and the terminator. The other 81 and the line end must
    // be consumed too, or the next call would return the remainder instead of "next".
    std::vector<char> buf(120, '#');
    get_line(buf.data(), 120, f);
    EXPECT_EQ(longLine.substr(0, 119), std::string(buf.data()));
    EXPECT_STREQ("next", get_line(buf.data(), 120, f));
    std::fclose(f);
  }
}

// Five bytes just fit "abcd" and its NUL, and the line end must still be consumed. The one-byte
// read then uses up all of "ef", so the third call finds only the end of the file.
TEST(LineRule, BufferOfExactFitAndTinyBuffers) {
  FILE* f = fileWith("abcd\nef\n");
  char buf[5] = {'#', '#', '#', '#', '#'};
  EXPECT_STREQ("abcd", get_line(buf, 5, f));
  char one[1] = {'#'};
  EXPECT_STREQ("", get_line(one, 1, f));  // holds no character, still terminated
  EXPECT_STREQ("", get_line(buf, 5, f));
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);
}

TEST(LineRule, StringReaderHasNoLengthLimit) {
  std::string big(100000, 'z');
  FILE* f = fileWith(big + "\r\nend");
  std::string s;
  EXPECT_EQ(100000, get_line_mb(s, f));
  EXPECT_EQ(big, s);
  EXPECT_EQ(3, get_line_mb(s, f));
  std::fclose(f);
}

TEST(LineRule, WorksOnAPipe) {
  // A pipe cannot seek: the CR look-ahead must push back, not rewind.
  int fd[2];
  ASSERT_EQ(0, ::pipe(fd));
  const char bytes[] = "a\rb\r\nc\n\rd";
  // The count leaves out the literal's closing NUL, which would otherwise be read as a character
  // after "d".
  ASSERT_EQ(static_cast<ssize_t>(sizeof bytes - 1), ::write(fd[1], bytes, sizeof bytes - 1));
  ::close(fd[1]);
  // The write end is closed by now, so the reader meets end of file after "d" instead of blocking
  // for more data.
  FILE* f = ::fdopen(fd[0], "r");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "", "d"}), linesMb(f));
  std::fclose(f);
}

// The three skipped lines end in CR, CRLF and LF, each counting once. Asking for more lines than
// remain must return, not loop.
TEST(SkipLines, DropsLinesAndStopsAtEof) {
  FILE* f = fileWith("1\r2\r\n3\n4");
  skipLines(f, 3);
  std::string s;
  get_line_mb(s, f);
  EXPECT_EQ("4", s);
  skipLines(f, 5);
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);
}

struct SkipCase {
  const char* name;
  std::string bytes;
  const char* comments;
  std::vector<std::string> content;  // every non-NULL result, in order
};

// A line is dropped when it is blank or its first non-blank character is in the comment set; a
// kept line keeps its leading spaces and any later comment. Unlike get_line, the reader signals
// the end with NULL, so no empty last line appears. A null comment set turns comment skipping off.
TEST(GetLineSkipBlank, SkipsBlankAndCommentLines) {
  const std::vector<SkipCase> cases = {
      {"comments, blanks and a kept trailing comment", "   # word\n\n \t \n  x # y\nlast", "#",
       {"  x # y", "last"}},
      {"CR line ends", "#c\r\r  \rdata\r#end\r", "#", {"data"}},
      {"CRLF line ends", "#c\r\n\r\n1 2\r\n", "#", {"1 2"}},
      {"only blank and comment lines", "# a\n\n\t\n  #b\n", "#", {}},
      {"empty file", "", "#", {}},
      {"ffo comment set", "<hkl>\n#x\n 1 2 3\n", "<#", {" 1 2 3"}},
      {"comment char after text keeps the line", "a#\n", "#", {"a#"}},
      {"vertical tab and form feed are blank", "\v\f\n z", "#", {" z"}},
      {"no comment set", "#x\n", nullptr, {"#x"}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = fileWith(c.bytes);
    char buf[64];
    std::vector<std::string> got;
    while (char* line = getLineSkipBlank(buf, sizeof buf, f, c.comments)) got.push_back(line);
    EXPECT_EQ(c.content, got);
    EXPECT_EQ(nullptr, getLineSkipBlank(buf, sizeof buf, f, c.comments));
    std::fclose(f);
  }
}

// Reading "x" already meets the end of the file, so NULL has to mean that no content was found,
// not merely that feof is set.
TEST(GetLineSkipBlank, NullAfterLastLineWithoutEnd) {
  FILE* f = fileWith("x");
  char buf[8];
  EXPECT_STREQ("x", getLineSkipBlank(buf, sizeof buf, f, "#"));
  EXPECT_EQ(nullptr, getLineSkipBlank(buf, sizeof buf, f, "#"));
  std::fclose(f);
}

// The line " ,, " is not blank to the line reader but holds only delimiters, so the search must
// move on to the next content line instead of stopping there.
TEST(FindNextWord, WalksWordsAcrossContentLines) {
  FILE* f = fileWith("# head\n a, b\n\n ,, \n#\nc\r\n# tail\n");
  char buf[32];
  StrToken tok(nullptr, " ,");
  std::vector<std::string> words;
  while (char* w = tok.findNextWord(f, buf, sizeof buf, "#")) words.push_back(w);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), words);
  EXPECT_STREQ("", buf);
  std::fclose(f);
}

TEST(FindNextWord, NullOnBlankAndCommentOnlyFile) {
  FILE* f = fileWith("\n# only\n   \n");
  // The old text shows that the buffer is emptied even when no content line was ever found.
  char buf[32] = "stale";
  StrToken tok(nullptr, " ");
  EXPECT_EQ(nullptr, tok.findNextWord(f, buf, sizeof buf, "#"));
  EXPECT_STREQ("", buf);
  std::fclose(f);
}

TEST(ReadLE, ReadsLittleEndianItems) {
  // The length is explicit because the bytes contain NULs. Lowest byte first, they read as the
  // integer 1, then 0x3f800000, which is 1.0f, then 0x0102.
  const std::string bytes("\x01\x00\x00\x00\x00\x00\x80\x3f\x02\x01", 10);
  FILE* f = fileWith(bytes);
  int32_t i = 0;
  float x = 0;
  int16_t pair[2] = {0, 0};
  EXPECT_EQ(1u, fread_LE(&i, 4, 1, f));
  EXPECT_EQ(1, i);
  EXPECT_EQ(1u, fread_LE(&x, 4, 1, f));
  EXPECT_EQ(1.0f, x);
  EXPECT_EQ(1u, fread_LE(pair, 2, 2, f));  // only one whole item is left
  EXPECT_EQ(0x0102, pair[0]);
  std::fclose(f);
}

}  // namespace
