#pragma once
// Space-group operators written out by hand from the International Tables for
// Crystallography, Vol. A (general positions; centring translations listed
// separately), shared by the operator-text and reflection-list tests.

#include <string>
#include <vector>

// P6_1 (No. 169).
const std::vector<std::string> kP61 = {
    "x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-x,-y,z+1/2", "y,-x+y,z+5/6", "x-y,x,z+1/6",
};

// P2_1/c (No. 14), unique axis b, cell choice 1.
const std::vector<std::string> kP21c = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};

// P2_12_12_1 (No. 19).
const std::vector<std::string> kP212121 = {"x,y,z", "-x+1/2,-y,z+1/2", "-x,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z"};

// Fd-3m (No. 227), origin choice 2, without the F-centring copies.
const std::vector<std::string> kFd3m = {
    "x,y,z",              "-x+3/4,-y+1/4,z+1/2", "-x+1/4,y+1/2,-z+3/4", "x+1/2,-y+3/4,-z+1/4",
    "z,x,y",              "z+1/2,-x+3/4,-y+1/4", "-z+3/4,-x+1/4,y+1/2", "-z+1/4,x+1/2,-y+3/4",
    "y,z,x",              "-y+1/4,z+1/2,-x+3/4", "y+1/2,-z+3/4,-x+1/4", "-y+3/4,-z+1/4,x+1/2",
    "y+3/4,x+1/4,-z+1/2", "-y,-x,-z",            "y+1/4,-x+1/2,z+3/4",  "-y+1/2,x+3/4,z+1/4",
    "x+3/4,z+1/4,-y+1/2", "-x+1/2,z+3/4,y+1/4",  "-x,-z,-y",            "x+1/4,-z+1/2,y+3/4",
    "z+3/4,y+1/4,-x+1/2", "z+1/4,-y+1/2,x+3/4",  "-z+1/2,y+3/4,x+1/4",  "-z,-y,-x",
    "-x,-y,-z",           "x+1/4,y+3/4,-z+1/2",  "x+3/4,-y+1/2,z+1/4",  "-x+1/2,y+1/4,z+3/4",
    "-z,-x,-y",           "-z+1/2,x+1/4,y+3/4",  "z+1/4,x+3/4,-y+1/2",  "z+3/4,-x+1/2,y+1/4",
    "-y,-z,-x",           "y+3/4,-z+1/2,x+1/4",  "-y+1/2,z+1/4,x+3/4",  "y+1/4,z+3/4,-x+1/2",
    "-y+1/4,-x+3/4,z+1/2", "y,x,z",              "-y+3/4,x+1/2,-z+1/4", "y+1/2,-x+1/4,-z+3/4",
    "-x+1/4,-z+3/4,y+1/2", "x+1/2,-z+1/4,-y+3/4", "x,z,y",              "-x+3/4,z+1/2,-y+1/4",
    "-z+1/4,-y+3/4,x+1/2", "-z+3/4,y+1/2,-x+1/4", "z+1/2,-y+1/4,-x+3/4", "z,y,x",
};

// Centring translations (the identity's first).
const std::vector<std::vector<double>> kCentringP = {{0, 0, 0}};
const std::vector<std::vector<double>> kCentringI = {{0, 0, 0}, {0.5, 0.5, 0.5}};
const std::vector<std::vector<double>> kCentringF = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
