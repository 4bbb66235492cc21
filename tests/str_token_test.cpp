// The tokenizer: the words it returns and the string it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/StrToken.h"

namespace {

// Checks the tokenizer on writable char arrays, looking at both the tokens and the bytes left
// behind. A token is cut in place by a NUL over the delimiter after it, and the tests end the
// scan, call close or newToken, or destroy the object to see that delimiter return. allTokens
// takes the first token from its caller, then pulls until null, copying each word at once because
// a later call may undo the cut that ends it.
std::vector<std::string> allTokens(StrToken& t, char* first) {
  std::vector<std::string> out;
  for (char* w = first; w; w = t.nextToken()) out.push_back(w);
  return out;
}

struct TokenCase {
  const char* text;
  const char* delims;
  std::vector<std::string> tokens;
};

TEST(StrToken, TokensAndRestoredString) {
  const std::vector<TokenCase> cases = {
      {",a,,b ,", " ,", {"a", "b"}},
      {"x,y,z", ",", {"x", "y", "z"}},
      {"  lead and trail  ", " ", {"lead", "and", "trail"}},
      {"single", " ", {"single"}},
      {"", " ", {}},
      {" , ,", " ,", {}},
      {"_cell_length_a 5.4321(12)", " ,\t\n", {"_cell_length_a", "5.4321(12)"}},
      {"tab\tand\nnewline", " ,\t\n", {"tab", "and", "newline"}},
      {"no delimiters given", "", {"no delimiters given"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // The tokenizer writes into its text, so it gets a mutable copy with its own terminating NUL.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    {
      StrToken t(buf.data(), c.delims);
      EXPECT_EQ(c.tokens, allTokens(t, t.nextToken()));
      EXPECT_EQ(nullptr, t.nextToken());
      EXPECT_EQ(text, std::string(buf.data()));  // whole again after the last token
    }
    // Checked outside the inner scope, so the destructor has run too.
    EXPECT_EQ(text, std::string(buf.data()));
  }
}

TEST(StrToken, DestructorRestoresAfterPartialUse) {
  char s[] = ",a,,b ,";
  {
    StrToken t(s, " ,");
    EXPECT_STREQ("a", t.nextToken());
    EXPECT_STREQ("a", s + 1);  // the comma after a is cut for now
  }
  EXPECT_STREQ(",a,,b ,", s);
}

TEST(StrToken, PermanentSplitKeepsTheCuts) {
  char s[] = ",a,,b ,";
  {
    StrToken t(s, " ,");
    t.splitParmanently(true);
    EXPECT_STREQ("a", t.nextToken());
    EXPECT_STREQ("b", t.nextToken());
    EXPECT_EQ(nullptr, t.nextToken());
  }
  // memcmp over all 8 bytes, since a string compare would stop at the first NUL. Only the
  // delimiter right after each token is cut: the second comma stays.
  EXPECT_EQ(0, std::memcmp(s, ",a\0,b\0,", 8));
}

TEST(StrToken, NewTokenRestoresTheOldStringAndCanKeepDelimiters) {
  char first[] = "p q r";
  char second[] = "1;2 3";
  StrToken t(first, " ");
  EXPECT_STREQ("p", t.nextToken());
  EXPECT_STREQ("1;2", t.newToken(second, nullptr));  // old delimiters kept
  EXPECT_STREQ("p q r", first);
  EXPECT_STREQ("3", t.nextToken());
  EXPECT_STREQ("1", t.newToken(second, ";"));
  // Getting "2 3" whole shows that the space cut during the previous scan is back.
  EXPECT_STREQ("2 3", t.nextToken());
  EXPECT_EQ(nullptr, t.nextToken());
  EXPECT_STREQ("1;2 3", second);
}

TEST(StrToken, NewTokenOnDelimitersOnlyOrNull) {
  char d[] = " ,, ";
  StrToken t(nullptr, " ,");
  EXPECT_EQ(nullptr, t.nextToken());
  EXPECT_EQ(nullptr, t.newToken(d, nullptr));
  EXPECT_STREQ(" ,, ", d);
  EXPECT_EQ(nullptr, t.newToken(nullptr, nullptr));
}

TEST(StrToken, CloseRestoresAndEnds) {
  char s[] = "u v w";
  StrToken t(s, " ");
  EXPECT_STREQ("u", t.nextToken());
  t.close();
  EXPECT_STREQ("u v w", s);
  EXPECT_EQ(nullptr, t.nextToken());
  // s + 2 skips "u ", so the scan starts at "v".
  EXPECT_STREQ("v", t.newToken(s + 2, nullptr));  // delimiters survive close
}

TEST(StrToken, TwoTokenizersInterleave) {
  // Unlike strtok, each object keeps its own place.
  char a[] = "1 2 3";
  char b[] = "x,y";
  StrToken ta(a, " ");
  StrToken tb(b, ",");
  std::string seen;
  // Five calls for five tokens: appending a null result to a std::string would be undefined.
  seen += ta.nextToken();
  seen += tb.nextToken();
  seen += ta.nextToken();
  seen += tb.nextToken();
  seen += ta.nextToken();
  EXPECT_EQ("1x2y3", seen);
}

}  // namespace
