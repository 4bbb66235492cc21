// The element table "elements.ini": loading, look-up by atomic number and the
// properties an element takes from it by its symbol.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Element.h"
#include "element_output_capture.h"

using element_test::FixtureDir;
using element_test::PrintedErr;
using element_test::PrintedOut;
using element_test::TableScope;

namespace {

// Expected contents of one parsed row. r1, r2 and r3 stand for radius_[0] to radius_[2] in that
// order, and the colours are the stored bytes, not the fractions written in the table.
struct RowCase {
  int atomicNumber;
  const char* symbol;
  float r1, r2, r3;
  int red, green, blue;
};

// The rows of the fixture table, in file order. Fe's colour 0.7 0.4 0.1 gives
// 178 102 25 (single-precision truncation of component*255); "010" is octal,
// "0x0E" hexadecimal; F's components 2.0 and -0.5 are kept modulo 256.
const RowCase kFixtureRows[] = {
    {26, "Fe", 1.24f, 0.61f, 2.0f, 178, 102, 25},
    {8, "Ne", 0.38f, 0.38f, 1.54f, 178, 226, 244},
    {14, "Si", 1.1f, 0.54f, 2.1f, 239, 198, 160},
    {8, "O", 0.6f, 1.26f, 1.52f, 255, 12, 12},
    {12, "Mg", 1.5f, 0.72f, 1.73f, 137, 255, 0},
    {1, "H", 0.25f, 0.25f, 1.1f, 255, 255, 255},
    {9, "F", 0.5f, 1.19f, 1.47f, 254, 129, 255},
    {99, "Xx", 9.9f, 8.8f, 7.7f, 127, 127, 127},
};
// Taken from the array, so a row added to the fixture table needs its entry above at the same
// position, or the size and order checks fail.
const size_t kFixtureRowCount = sizeof kFixtureRows / sizeof kFixtureRows[0];

// Compares one loaded row with its expectation. The fourth colour byte has no column in RowCase
// because it must be 255 for each row.
void ExpectRow(const ElementData& row, const RowCase& want) {
  SCOPED_TRACE(want.symbol);
  EXPECT_EQ(row.atomicNumber_, want.atomicNumber);
  EXPECT_STREQ(row.symbol_, want.symbol);
  EXPECT_FLOAT_EQ(row.radius_[0], want.r1);
  EXPECT_FLOAT_EQ(row.radius_[1], want.r2);
  EXPECT_FLOAT_EQ(row.radius_[2], want.r3);
  EXPECT_EQ(row.color_[0], want.red);
  EXPECT_EQ(row.color_[1], want.green);
  EXPECT_EQ(row.color_[2], want.blue);
  EXPECT_EQ(row.color_[3], 255);
}

TEST(ElementTable, ReadsEveryRowAndSkipsOtherLines) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  // Comments, the blank line, the seven-field line and the cut-off tail of
  // the over-long comment line (which would read as a row "Zz") give nothing.
  ASSERT_EQ(Element::dPar.size(), kFixtureRowCount);
  for (size_t i = 0; i < kFixtureRowCount; ++i) ExpectRow(*Element::dPar[i], kFixtureRows[i]);
  // After loading, the table holds exactly one reference to each row.
  for (size_t i = 0; i < kFixtureRowCount; ++i) EXPECT_EQ(Element::dPar[i]->refcount_, 1);
  // Skipped lines are passed over silently, on both output hooks.
  EXPECT_EQ(PrintedOut() + PrintedErr(), "");
}

// Loading does not clear dPar: two loads give 16 rows, and index 8 holds Fe again. A caller that
// wants a fresh table has to empty it first, as TableScope does.
TEST(ElementTable, SecondLoadAppendsTheRowsAgain) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  ASSERT_EQ(Element::loadDefPar(), 1);
  ASSERT_EQ(Element::dPar.size(), 2 * kFixtureRowCount);
  ExpectRow(*Element::dPar[kFixtureRowCount], kFixtureRows[0]);
}

// The message names two places: progvar itself, then share/korvane/ beside the last folder of
// progvar. With progvar ending in no-such-dir/, the second lies directly under the fixture folder.
TEST(ElementTable, MissingTableIsReportedWithItsPath) {
  const std::string dir = FixtureDir() + "no-such-dir/";
  TableScope scope(dir);
  EXPECT_EQ(Element::loadDefPar(), 0);
  EXPECT_EQ(Element::dPar.size(), 0u);
  EXPECT_EQ(PrintedErr(), "The file (" + dir + "elements.ini) was not opened.\n"
                          "Looked for it at " + dir + "elements.ini and " + FixtureDir() +
                          "share/korvane/elements.ini.\n");
}

TEST(ElementTable, UnreadableTableEndsWithoutRows) {
  // A directory opens for reading but every read fails: the loader must stop.
  TableScope scope(FixtureDir() + "directories/");
  // The result reports that the file was opened, not that rows were found, so 1 can come with an
  // empty table.
  EXPECT_EQ(Element::loadDefPar(), 1);
  EXPECT_EQ(Element::dPar.size(), 0u);
}

TEST(ElementTable, GetDataFindsTheFirstRowOrFallsBackToTheLast) {
  TableScope scope(FixtureDir());
  EXPECT_EQ(Element::GetData(26), nullptr);  // empty table
  ASSERT_EQ(Element::loadDefPar(), 1);
  EXPECT_STREQ(Element::GetData(26)->symbol_, "Fe");
  EXPECT_STREQ(Element::GetData(8)->symbol_, "Ne");  // the octal row comes first
  // Neither 50 nor 0 occurs in the table, so both get the last row, Xx. The order of rows
  // therefore matters: whatever stands last serves as the default.
  EXPECT_STREQ(Element::GetData(50)->symbol_, "Xx");
  EXPECT_STREQ(Element::GetData(0)->symbol_, "Xx");
}

TEST(ElementProperties, ConstructorTakesTheRowOfTheSymbol) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  // Letter case is normalised before the look-up, so "fE" matches the row Fe. This constructor
  // takes the first radius of the row.
  Element fe("fE");
  EXPECT_STREQ(fe.symbol_, "Fe");
  EXPECT_EQ(fe.atomicNumber_, 26);
  EXPECT_FLOAT_EQ(fe.radius_, 1.24f);
  const unsigned char rgb[3] = {178, 102, 25};
  EXPECT_EQ(std::memcmp(fe.color1_, rgb, 3), 0);
  EXPECT_EQ(std::memcmp(fe.color2_, rgb, 3), 0);
  EXPECT_EQ(fe.color2_[3], 255);
  EXPECT_EQ(fe.setting1_, 1);
  EXPECT_EQ(fe.setting2_, 2);

  Element mg("Mgxyz");  // only two characters make the symbol
  EXPECT_STREQ(mg.symbol_, "Mg");
  EXPECT_EQ(mg.atomicNumber_, 12);
  Element h("h");
  EXPECT_STREQ(h.symbol_, "H");
  EXPECT_EQ(h.atomicNumber_, 1);
}

// Kinds do not follow the column order: kind 1 takes radius_[2] (2.0 for Fe) and kind 2 takes
// radius_[1] (0.61).
TEST(ElementProperties, KindSelectsTheRadius) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  const struct {
    int kind;
    float radius;
  } cases[] = {{0, 1.24f}, {1, 2.0f}, {2, 0.61f}, {3, 9.9f}, {-1, 9.9f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Element fe;
    fe.SetProperty("Fe", c.kind, 17);
    EXPECT_FLOAT_EQ(fe.radius_, c.radius);  // other kinds keep the last row's radius 1
    // An unlisted kind changes only where the radius comes from; the number is still that of Fe
    // and the third argument still becomes the last byte of color2_.
    EXPECT_EQ(fe.atomicNumber_, 26);
    EXPECT_EQ(fe.color2_[3], 17);
  }
}

TEST(ElementProperties, UnknownSymbolTakesTheLastRowAndKeepsItsNumber) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  Element e;
  // Set beforehand to show that the fallback row, whose number is 99, does not overwrite it.
  e.atomicNumber_ = 42;
  e.SetProperty("QQ", 2, 9);
  EXPECT_STREQ(e.symbol_, "Qq");
  EXPECT_EQ(e.atomicNumber_, 42);
  // Kind 2 would select 8.8 from the row Xx, but an unknown symbol gets that row's first radius
  // whatever the kind.
  EXPECT_FLOAT_EQ(e.radius_, 9.9f);
  EXPECT_EQ(e.color1_[0], 127);
  EXPECT_EQ(e.color2_[2], 127);
  EXPECT_EQ(e.color2_[3], 9);

  Element fromText("Zz");  // the tail of the over-long line never became a row
  EXPECT_EQ(fromText.atomicNumber_, 0);
}

// TableScope has emptied the table and nothing is loaded here, so the symbol is stored while
// number and radius stay zero.
TEST(ElementProperties, EmptyTableLeavesDefaults) {
  TableScope scope(FixtureDir());
  Element e("Fe");
  EXPECT_STREQ(e.symbol_, "Fe");
  EXPECT_EQ(e.atomicNumber_, 0);
  EXPECT_EQ(e.radius_, 0.0f);
  EXPECT_EQ(e.color2_[3], 255);
}

TEST(ElementProperties, CloneCopiesEveryFieldWithAFreshCount) {
  TableScope scope(FixtureDir());
  ASSERT_EQ(Element::loadDefPar(), 1);
  ObjVector<Element> list;
  Element* fe = new Element("Fe");
  // Each coefficient gets a different value, so a field that Clone misses or swaps with another
  // shows up below.
  fe->a1_ = 1; fe->b1_ = 2; fe->a2_ = 3; fe->b2_ = 4; fe->a3_ = 5; fe->b3_ = 6;
  fe->a4_ = 7; fe->b4_ = 8; fe->a5_ = 9; fe->b5_ = 10; fe->c_ = 11; fe->bc_ = 12;
  fe->recordValue_ = 13;
  // Differs from the usual 255, so the four-byte comparison also proves that this byte is copied.
  fe->color1_[3] = 77;
  list.add(fe);

  Element* copy = fe->Clone(0);
  ASSERT_NE(copy, fe);
  // The copy belongs to no container yet and starts at 0, while the original keeps the one
  // reference held by the list. That is why the test deletes its copies but not fe.
  EXPECT_EQ(copy->refcount_, 0);
  EXPECT_EQ(fe->refcount_, 1);
  EXPECT_EQ(copy->atomicNumber_, 26);
  EXPECT_STREQ(copy->symbol_, "Fe");
  EXPECT_EQ(copy->radius_, fe->radius_);
  const double want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const double got[] = {copy->a1_, copy->b1_, copy->a2_, copy->b2_, copy->a3_,
                        copy->b3_, copy->a4_, copy->b4_, copy->a5_, copy->b5_,
                        copy->c_,  copy->bc_, copy->recordValue_};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(std::memcmp(copy->color1_, fe->color1_, 4), 0);
  EXPECT_EQ(std::memcmp(copy->color2_, fe->color2_, 4), 0);
  EXPECT_EQ(copy->setting1_, 1);
  EXPECT_EQ(copy->setting2_, 2);

  // Cloning through the base type must still produce a full Element, which the dynamic_cast
  // confirms.
  CloneableObj* viaBase = static_cast<CloneableObj*>(fe)->Clone();
  EXPECT_NE(dynamic_cast<Element*>(viaBase), nullptr);
  delete viaBase;
  delete copy;
}

// The shipped table: every element from H to No, in order, with its Jmol colour.
TEST(ShippedElementTable, HoldsTheElementsInOrderWithJmolColours) {
  TableScope scope(KORVANE_DATA_DIR);
  ASSERT_EQ(Element::loadDefPar(), 1);
  ASSERT_EQ(Element::dPar.size(), 102u);
  for (size_t i = 0; i < Element::dPar.size(); ++i) {
    const ElementData& row = *Element::dPar[i];
    // Index i holds atomic number i + 1, so Fe (26) stands at index 25; a missing, repeated or
    // misplaced row breaks this.
    EXPECT_EQ(row.atomicNumber_, static_cast<int>(i) + 1) << row.symbol_;
    for (int k = 0; k < 3; ++k) EXPECT_GT(row.radius_[k], 0.0f) << row.symbol_;
  }
  // Published Jmol colours and atomic numbers.
  const struct {
    const char* symbol;
    int z, r, g, b;
  } cases[] = {{"H", 1, 255, 255, 255}, {"C", 6, 144, 144, 144}, {"O", 8, 255, 13, 13},
               {"Si", 14, 240, 200, 160}, {"Fe", 26, 224, 102, 51}, {"U", 92, 0, 143, 255},
               {"No", 102, 189, 13, 135}};
  // Goes through the Element constructor rather than dPar, so the symbol look-up is checked on the
  // shipped table as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    Element e(c.symbol);
    EXPECT_EQ(e.atomicNumber_, c.z);
    EXPECT_EQ(e.color1_[0], c.r);
    EXPECT_EQ(e.color1_[1], c.g);
    EXPECT_EQ(e.color1_[2], c.b);
  }
}

}  // namespace
