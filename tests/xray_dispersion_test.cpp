// Anomalous-dispersion values from the tables "elements/NN.txt", read from a
// hand-written fixture table for iron (26) and two broken ones (27, 28).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/Element.h"
#include "element_output_capture.h"

using element_test::FixtureDir;
using element_test::MakeElement;
using element_test::PrintedErr;
using element_test::PrintedOut;
using element_test::TableScope;

namespace {

const double kHc = 1.23984244;  // keV angstrom: E = kHc / lambda

// The wavelength whose energy is e keV.
float WavelengthOf(double e) { return static_cast<float>(kHc / e); }

struct Values {
  float fp, fpp, mu;
};

Values Read(const Element& e, float wavelength, int expectResult) {
  float out[3] = {9, 9, 9};
  EXPECT_EQ(e.GetXrayDispersionCoefficient(out, wavelength), expectResult);
  return {out[0], out[1], out[2]};
}

// Fixture for Z = 26: frel = -0.25, fNT = -0.007; rows (E, f1, f2, mu/rho)
// (1, 10, 20, 3000), (6, 24, 3, 101), (7, 22, 4, 150), (8, 25, 3.5, 100).
// f' = frel - Z + f1 (+ fNT in the returned value).
TEST(XrayDispersion, InterpolatesBetweenRows) {
  TableScope scope(FixtureDir());
  std::unique_ptr<Element> fe(MakeElement("Fe", 26));
  const Values v = Read(*fe, WavelengthOf(6.5), 1);  // halfway between 6 and 7 keV
  EXPECT_NEAR(v.fp, -0.25f - 26 + 23 - 0.007f, 1e-4);
  EXPECT_NEAR(v.fpp, 3.5f, 1e-5);
  EXPECT_NEAR(v.mu, 125.5f, 1e-3);
  // The printed f' is before the fNT correction; the comment line inside the
  // table and the over-long header line are passed over.
  EXPECT_EQ(PrintedOut(), "  Fe: -3.25000E+00,   3.50000E+00,  -7.00000E-03,   1.25500E+02\n");
  EXPECT_EQ(PrintedErr(), "");

  const Values w = Read(*fe, WavelengthOf(7.75), 1);  // across the comment line's position
  EXPECT_NEAR(w.fp, -0.25f - 26 + 24.25f - 0.007f, 1e-4);
  EXPECT_NEAR(w.mu, 112.5f, 1e-3);
}

TEST(XrayDispersion, EnergyOfTheFirstRowTakesThatRow) {
  TableScope scope(FixtureDir());
  std::unique_ptr<Element> fe(MakeElement("Fe", 26));
  // 1.23984244 angstrom is exactly 1 keV in single precision.
  const Values v = Read(*fe, static_cast<float>(kHc), 1);
  EXPECT_FLOAT_EQ(v.fp, -0.25f - 26 + 10 - 0.007f);
  EXPECT_FLOAT_EQ(v.fpp, 20.0f);
  EXPECT_FLOAT_EQ(v.mu, 3000.0f);
}

TEST(XrayDispersion, EnergyOutsideTheTableGivesZerosAndAMessage) {
  const struct {
    const char* what;
    float wavelength;
  } cases[] = {{"below", WavelengthOf(0.5)}, {"above", WavelengthOf(9.0)},
               {"negative wavelength", -1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableScope scope(FixtureDir());
    std::unique_ptr<Element> fe(MakeElement("Fe", 26));
    const Values v = Read(*fe, c.wavelength, 0);
    EXPECT_EQ(v.fp, 0.0f);
    EXPECT_EQ(v.fpp, 0.0f);
    EXPECT_EQ(v.mu, 0.0f);
    EXPECT_NE(PrintedErr().find("lies outside the table (" + FixtureDir() + "elements/26.txt)"),
              std::string::npos)
        << PrintedErr();
    EXPECT_EQ(PrintedOut(), "  Fe: 0.00000E+00,  0.00000E+00,  0.00000E+00\n");
  }
}

TEST(XrayDispersion, TableWithoutCorrectionLinesGivesZerosAndAMessage) {
  // 27: rows only; 28: the fNT line without the frel line.
  for (int z : {27, 28}) {
    SCOPED_TRACE(z);
    TableScope scope(FixtureDir());
    std::unique_ptr<Element> e(MakeElement("Xx", z));
    const Values v = Read(*e, WavelengthOf(6.5), 0);
    EXPECT_EQ(v.fp, 0.0f);
    EXPECT_EQ(v.fpp, 0.0f);
    EXPECT_EQ(v.mu, 0.0f);
    EXPECT_EQ(PrintedErr(), "The file (" + FixtureDir() + "elements/" + std::to_string(z) +
                                ".txt) seems to be broken.\n");
    EXPECT_EQ(PrintedOut(), "  Xx: 0.00000E+00,  0.00000E+00,  0.00000E+00\n");
  }
}

TEST(XrayDispersion, MissingOrUnreadableTablePrintsZeros) {
  {
    TableScope scope(FixtureDir());
    std::unique_ptr<Element> o(MakeElement("O", 8));  // elements/08.txt does not exist
    const Values v = Read(*o, WavelengthOf(6.5), 0);
    EXPECT_EQ(v.fp, 0.0f);
    EXPECT_EQ(PrintedOut(), "   O: 0.00000E+00,  0.00000E+00,  0.00000E+00\n");
    EXPECT_EQ(PrintedErr(), "");
  }
  {
    TableScope scope(FixtureDir() + "directories/");  // 26.txt is a directory there
    std::unique_ptr<Element> fe(MakeElement("Fe", 26));
    const Values v = Read(*fe, WavelengthOf(6.5), 0);
    EXPECT_EQ(v.fp, 0.0f);
    EXPECT_EQ(v.mu, 0.0f);
  }
}

TEST(XrayDispersion, FileHandleFormReadsNothing) {
  std::unique_ptr<Element> fe(MakeElement("Fe", 26));
  float out[3] = {1, 2, 3};
  EXPECT_EQ(fe->GetXrayDispersionCoefficient(out, stdin, 0), 0);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(XrayDispersionList, ResizesToOneTuplePerElementAndFillsThem) {
  TableScope scope(FixtureDir());
  ObjVector<Element> list;
  list.add(MakeElement("Fe", 26));
  list.add(MakeElement("O", 8));
  ArrVector<float> out(4);
  const float first[4] = {9, 9, 9, 7};
  out.add(first);
  EXPECT_EQ(Element::GetXrayDispersionCoefficient(list, out, 0, WavelengthOf(6.5)), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0][0], -3.257f, 1e-4);
  EXPECT_NEAR(out[0][2], 125.5f, 1e-3);
  EXPECT_EQ(out[0][3], 7.0f);  // only the first three values of a tuple are written
  EXPECT_EQ(out[1][0], 0.0f);
  EXPECT_EQ(out[1][3], 0.0f);
  EXPECT_EQ(PrintedOut(),
            "       f'             f''            f_NT           \xce\xbc/\xcf\x81 (cm^2/g)\n"
            "  Fe: -3.25000E+00,   3.50000E+00,  -7.00000E-03,   1.25500E+02\n"
            "   O: 0.00000E+00,  0.00000E+00,  0.00000E+00\n"
            "\n");
}

TEST(XrayDispersionList, WavelengthZeroClearsTheTuplesAndPrintsNothing) {
  TableScope scope(FixtureDir());
  ObjVector<Element> list;
  list.add(MakeElement("Fe", 26));
  ArrVector<float> out(3);
  const float tuples[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 3; ++i) out.add(tuples + 3 * i);
  EXPECT_EQ(Element::GetXrayDispersionCoefficient(list, out, 0, 0.0f), 0);
  ASSERT_EQ(out.size(), 1u);  // the surplus tuples are dropped
  EXPECT_EQ(out[0][0], 0.0f);
  EXPECT_EQ(out[0][1], 0.0f);
  EXPECT_EQ(out[0][2], 0.0f);
  EXPECT_EQ(PrintedOut() + PrintedErr(), "");
}

}  // namespace
