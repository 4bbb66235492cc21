// Form-factor coefficients from the table "asfdc": the record rules on a
// hand-written table, and the shipped table against independent truth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Element.h"
#include "element_output_capture.h"

using element_test::FixtureDir;
using element_test::MakeElement;
using element_test::PrintedErr;
using element_test::PrintedOut;
using element_test::TableScope;

namespace {

struct Coefficients {
  double a[5], b[5], c, bc;
};

Coefficients Of(const Element& e) {
  return {{e.a1_, e.a2_, e.a3_, e.a4_, e.a5_}, {e.b1_, e.b2_, e.b3_, e.b4_, e.b5_}, e.c_, e.bc_};
}

void ExpectCoefficients(const Element& e, const Coefficients& want) {
  const Coefficients got = Of(e);
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(got.a[i], want.a[i]) << "a" << i + 1;
    EXPECT_DOUBLE_EQ(got.b[i], want.b[i]) << "b" << i + 1;
  }
  EXPECT_DOUBLE_EQ(got.c, want.c);
  EXPECT_DOUBLE_EQ(got.bc, want.bc);
}

// f0(s) = sum of a_i exp(-b_i s^2) + c.
double F0(const Element& e, double s) {
  const Coefficients k = Of(e);
  double f = k.c;
  for (int i = 0; i < 5; ++i) f += k.a[i] * std::exp(-k.b[i] * s * s);
  return f;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenFixtureTable() {
  File f(std::fopen((FixtureDir() + "asfdc").c_str(), "r"));
  EXPECT_NE(f, nullptr);
  return f;
}

TEST(FormFactorRecords, AtomAfterItsIonOverwritesAndEndsTheScan) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  std::unique_ptr<Element> fe(MakeElement("Fe", 26));
  // Fe2+ applies (key Fe), then Fe overwrites it and stops before Fe3+.
  EXPECT_EQ(fe->SetFormFactor(table.get()), 1);
  ExpectCoefficients(*fe, {{5.1, 4.1, 3.1, 2.1, 1.1}, {1.2, 2.2, 3.2, 4.2, 5.2}, 0.6, 9.45});
  EXPECT_DOUBLE_EQ(fe->recordValue_, 55.845);
  EXPECT_EQ(PrintedOut(),
            "  Fe:  5.100000   4.100000   3.100000   2.100000   1.100000   0.600000\n"
            "       1.200000   2.200000   3.200000   4.200000   5.200000   9.450000\n");
}

TEST(FormFactorRecords, IonWithEmptyFiveTermLineKeepsItsFourTermSet) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  std::unique_ptr<Element> o(MakeElement("O", 8));
  // O1- has the key O; its third line is empty.
  EXPECT_EQ(o->SetFormFactor(table.get()), 1);
  ExpectCoefficients(*o, {{3, 2, 1.5, 0.8, 0}, {13, 5.5, 0.3, 32.5, 0}, 0.25, 5.803});
  EXPECT_EQ(PrintedOut(),
            " O1-:  3.000000   2.000000   1.500000   0.800000   0.000000   0.250000\n"
            "      13.000000   5.500000   0.300000  32.500000   0.000000   5.803000\n");
}

TEST(FormFactorRecords, RecordsApplyOnlyWithTheSameAtomicNumber) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  std::unique_ptr<Element> o(MakeElement("O", 16));  // O1- is for atomic number 8
  EXPECT_EQ(o->SetFormFactor(table.get()), 0);
  ExpectCoefficients(*o, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0});
  std::unique_ptr<Element> co(MakeElement("Co", 8));  // the key is case-sensitive
  EXPECT_EQ(co->SetFormFactor(table.get()), 0);
  EXPECT_EQ(co->bc_, 0.0);
}

TEST(FormFactorRecords, AtomicNumberZeroNeedsARecordThatReadsZero) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  // "X 1.5 abc" has no readable atomic number and must not apply; "X 7.25 0" does.
  std::unique_ptr<Element> x(MakeElement("X", 0));
  EXPECT_EQ(x->SetFormFactor(table.get()), 0);
  EXPECT_DOUBLE_EQ(x->recordValue_, 7.25);
  ExpectCoefficients(*x, {{0.1, 0.2, 0.3, 0.4, 0}, {1, 2, 3, 4, 0}, 0.5, 0});

  PrintedOut().clear();
  std::unique_ptr<Element> y(MakeElement("Y", 0));
  EXPECT_EQ(y->SetFormFactor(table.get()), 0);
  EXPECT_EQ(PrintedOut(),
            "   Y:  0.000000   0.000000   0.000000   0.000000   0.000000   0.000000\n"
            "       0.000000   0.000000   0.000000   0.000000   0.000000   0.000000\n");
}

TEST(FormFactorRecords, ShortFiveTermLines) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  // Five numbers are no five-term set: the four-term set of line 2 stands whole.
  std::unique_ptr<Element> ne(MakeElement("Ne", 10));
  ne->SetFormFactor(table.get());
  ExpectCoefficients(*ne, {{1, 2, 3, 4, 0}, {5, 6, 7, 8, 0}, 0.5, 4.566});
  // Ten numbers are a five-term set without b5, which is then 0.
  std::unique_ptr<Element> na(MakeElement("Na", 11));
  na->SetFormFactor(table.get());
  ExpectCoefficients(*na, {{2, 3, 4, 5, 6}, {7, 8, 9, 10, 0}, 0.5, 3.63});
}

TEST(FormFactorRecords, LongLinesAreCutWithoutLosingTheRecordAlignment) {
  TableScope scope(FixtureDir());
  File table = OpenFixtureTable();
  // The Mg record has a 102-character name and a 200-character line 2.
  std::unique_ptr<Element> mg(MakeElement("Mg", 12));
  EXPECT_EQ(mg->SetFormFactor(table.get()), 1);
  ExpectCoefficients(*mg, {{5.4, 2.1, 1.2, 0.9, 0}, {2.8, 79.3, 0.4, 7.2, 0}, 0.8, 5.375});
  EXPECT_EQ(PrintedOut().substr(0, 6), "Mgxxx:");
  std::unique_ptr<Element> al(MakeElement("Al", 13));
  EXPECT_EQ(al->SetFormFactor(table.get()), 0);
  ExpectCoefficients(*al, {{6.4, 1.9, 1.6, 2.0, 0}, {3.0, 0.7, 31.5, 85.1, 0}, 1.1, 3.449});
}

TEST(FormFactorTable, PrintsHeaderAndEveryElementInListOrder) {
  TableScope scope(FixtureDir());
  ObjVector<Element> list;
  list.add(MakeElement("Fe", 26));
  list.add(MakeElement("O", 8));
  EXPECT_EQ(Element::GetFormFactor(list), 0);
  EXPECT_EQ(PrintedOut(),
            "         a1         a2         a3         a4         a5         c         \n"
            "         b1         b2         b3         b4         b5         bc        \n"
            "  Fe:  5.100000   4.100000   3.100000   2.100000   1.100000   0.600000\n"
            "       1.200000   2.200000   3.200000   4.200000   5.200000   9.450000\n"
            " O1-:  3.000000   2.000000   1.500000   0.800000   0.000000   0.250000\n"
            "      13.000000   5.500000   0.300000  32.500000   0.000000   5.803000\n"
            "\n");
  EXPECT_EQ(PrintedErr(), "");
}

TEST(FormFactorTable, MissingTableGivesMinusTheElementCount) {
  TableScope scope(FixtureDir() + "no-such-dir/");
  ObjVector<Element> list;
  list.add(MakeElement("Fe", 26));
  list.add(MakeElement("O", 8));
  list.add(MakeElement("Si", 14));
  EXPECT_EQ(Element::GetFormFactor(list), -3);
  EXPECT_EQ(PrintedErr(), "Failed to open (asfdc).\nLooked for it at " + FixtureDir() + "no-such-dir/asfdc and " +
                              FixtureDir() + "share/korvane/asfdc.\n");
  EXPECT_EQ(PrintedOut(), "");
}

TEST(FormFactorTable, UnreadableTableEndsEachScan) {
  TableScope scope(FixtureDir() + "directories/");
  ObjVector<Element> list;
  list.add(MakeElement("Fe", 26));
  EXPECT_EQ(Element::GetFormFactor(list), 0);  // must return, with zeros
  EXPECT_EQ(list[0]->a1_, 0.0);
}

// f0(s) of the five-Gaussian sets (Waasmaier and Kirfel 1995) as evaluated by
// cctbx for s = sin(theta)/lambda = 0, 0.25, 0.5, 1 and 2 1/angstrom; printed
// by tools/make_element_tables.py --reference Si O Fe.
const struct {
  const char* symbol;
  int z;
  double f0[5];
} kReferenceF0[] = {
    {"Si", 14, {13.9989169, 8.85950316, 6.23962261, 2.70032671, 1.26126397}},
    {"O", 8, {7.99970595, 4.80813451, 2.33790732, 1.3770202, 0.673263361}},
    {"Fe", 26, {25.9946029, 18.3594448, 11.5084845, 6.5594576, 3.21048826}},
};
const double kStol[5] = {0.0, 0.25, 0.5, 1.0, 2.0};

TEST(ShippedFormFactors, ReproduceTheSourceLibrary) {
  TableScope scope(KORVANE_DATA_DIR);
  ASSERT_EQ(Element::loadDefPar(), 1);
  ObjVector<Element> list;
  for (const auto& ref : kReferenceF0) list.add(new Element(ref.symbol));
  ASSERT_EQ(Element::GetFormFactor(list), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& ref = kReferenceF0[i];
    SCOPED_TRACE(ref.symbol);
    EXPECT_EQ(list[i]->atomicNumber_, ref.z);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(F0(*list[i], kStol[k]), ref.f0[k], 5e-6) << kStol[k];
  }
  // Bound coherent neutron scattering lengths (Sears, Neutron News 1992).
  EXPECT_DOUBLE_EQ(list[0]->bc_, 4.1491);
  EXPECT_DOUBLE_EQ(list[1]->bc_, 5.803);
  EXPECT_EQ(PrintedErr(), "");
}

// The shipped table read on its own: well-formed records, each atom before
// its ions, and f0(0) close to the number of electrons of the atom or ion.
struct Record {
  std::string name;
  int z;
  std::vector<double> four, five;
};

std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::vector<Record> ReadShippedTable() {
  std::ifstream in(std::string(KORVANE_DATA_DIR) + "asfdc");
  std::vector<Record> records;
  std::string l1, l2, l3, l4;
  while (std::getline(in, l1)) {
    std::getline(in, l2);
    std::getline(in, l3);
    std::getline(in, l4);
    for (const std::string* l : {&l1, &l2, &l3, &l4}) EXPECT_LT(l->size(), 120u) << *l;
    Record r;
    double mass;
    std::istringstream head(l1);
    EXPECT_TRUE(head >> r.name >> mass >> r.z) << l1;
    r.four = Numbers(l2);
    r.five = Numbers(l3);
    EXPECT_EQ(r.four.size(), 10u) << r.name;
    EXPECT_EQ(r.five.size(), 11u) << r.name;
    records.push_back(r);
  }
  return records;
}

// The charge of an ion label such as "Fe2+" or "O1-"; 0 for atoms and for
// the variants Hiso, Cval and Sival.
int Charge(const std::string& name) {
  const char sign = name.back();
  if (sign != '+' && sign != '-') return 0;
  const int n = name[name.size() - 2] - '0';
  return sign == '+' ? n : -n;
}

TEST(ShippedFormFactors, ScatteringAtZeroAngleCountsTheElectrons) {
  const std::vector<Record> records = ReadShippedTable();
  ASSERT_GT(records.size(), 200u);
  int ions = 0;
  for (const Record& r : records) {
    if (r.four.size() != 10 || r.five.size() != 11) continue;
    const double electrons = r.z - Charge(r.name);
    ions += Charge(r.name) != 0;
    double f4 = r.four[4], f5 = r.five[5];
    for (int i = 0; i < 4; ++i) f4 += r.four[i];
    for (int i = 0; i < 5; ++i) f5 += r.five[i];
    // The four-Gaussian fits of heavy atoms are within 0.06 electrons at s = 0.
    EXPECT_NEAR(f4, electrons, 0.1) << r.name;
    EXPECT_NEAR(f5, electrons, 0.05) << r.name;
  }
  EXPECT_GT(ions, 100);
}

TEST(ShippedFormFactors, EachAtomComesBeforeItsIons) {
  const std::vector<Record> records = ReadShippedTable();
  int lastZ = 0;
  for (const Record& r : records) {
    ASSERT_GE(r.z, lastZ) << r.name;
    if (r.z != lastZ) {
      EXPECT_EQ(Charge(r.name), 0) << r.name;  // the first record of an element is the atom
      EXPECT_EQ(r.name.size(), r.name[1] >= 'a' && r.name[1] <= 'z' ? 2u : 1u) << r.name;
    }
    lastZ = r.z;
  }
  EXPECT_EQ(lastZ, 98);
}

}  // namespace
