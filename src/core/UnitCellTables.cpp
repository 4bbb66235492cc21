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
