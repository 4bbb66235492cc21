// Constant tables of the unit cell.
#include "core/UnitCell.h"

// Axis permutations of the orthorhombic settings ba-c, cab, -cba, bca, a-cb
// (settings 2 to 6), row by row. The loader derives those settings from the
// tabulated abc setting with them, so their order fixes the setting numbers.
const double UnitCell::Po[5][3][3] = {
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  // ba-c
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   // cab
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  // -cba
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // bca
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // a-cb
};

// Setting changes between the tabulated settings, row by row; M becomes M P.
// Triclinic cells A, B, C, I, F and R (obverse, hexagonal axes): settings 2
// to 7 of groups 1 and 2. The last is the inverse of Pr1.
const double UnitCell::Pc[6][3][3] = {
    {{1, 0, 0}, {0, 1, -1}, {0, 1, 1}},     // A
    {{1, 0, 1}, {0, 1, 0}, {-1, 0, 1}},     // B
    {{1, -1, 0}, {1, 1, 0}, {0, 0, 1}},     // C
    {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}},      // I
    {{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}},   // F
    {{1, 0, 1}, {-1, 1, 1}, {0, -1, 1}},    // R
};
// Monoclinic: the next cell choice with unique axis b, c or a; the first
// step to unique axis c or a; the second half of the settings (c-ba, ba-c,
// -acb).
const double UnitCell::Pm1[3][3] = {{-1, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
const double UnitCell::Pm1_2[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
const double UnitCell::Pm2[3][3] = {{0, -1, 0}, {1, -1, 0}, {0, 0, 1}};
const double UnitCell::Pm1_3[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
const double UnitCell::Pm3[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, -1}};
const double UnitCell::Pmb[3][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
const double UnitCell::Pmc[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
const double UnitCell::Pma[3][3] = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
// Hexagonal (obverse) to rhombohedral axes.
const double UnitCell::Pr1[3][3] = {
    {2.0 / 3, -1.0 / 3, -1.0 / 3}, {1.0 / 3, 1.0 / 3, -2.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
