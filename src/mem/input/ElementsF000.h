#pragma once
// F000 of a data set that gives none, from the elements of its "alb" file.

#include <string>

class MEMData;

// Sets F000+ to the F000 of the Patterson function of the elements' cell, the
// square of their electron count (sum of atoms times atomic number), since an
// "alb" run analyses squared amplitudes. False, after naming the data set
// `path`, when there are no elements to count.
bool TakeF000FromElements(MEMData& d, const std::string& path);
