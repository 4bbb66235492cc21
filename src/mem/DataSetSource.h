#pragma once
// Where a data set's readers found what they stored, so that the checks that
// judge every data set alike (whatever its format) can name the file and the
// line of what they refuse.

#include <string>
#include <vector>

// A file and a line of it; line 0 when the line is not known.
struct SourcePlace {
  std::string path;
  int line = 0;
};

struct DataSetSource {
  SourcePlace cell;   // the cell parameters
  // Each cell parameter (a, b, c, alpha, beta, gamma) where the format gives
  // it on a line of its own ("fcf"); line 0 where it stands on the cell's.
  SourcePlace cell_items[6];
  SourcePlace group;  // the space group or its operators
  SourcePlace f000;   // F000
  // The data-set line of each reflection, in the order of the reflection
  // list as read (singles, group members, unobserved).
  std::vector<int> reflection_lines;
  // The format may list a reflection and its Friedel mate as rows of their
  // own ("fcf", where they carry anomalous differences); in the others a
  // Friedel mate repeats its reflection.
  bool friedel_rows = false;
  // The weight is E / sigma^2 (every format but "fos", whose weight is the
  // inverse variance itself).
  bool weight_has_e = true;
};
