#pragma once
// The per-reflection values a data-set reader collects while it reads, before
// the counts are final: MEMData::StoreColumns sizes the arrays of the data
// object from the counts and copies these lists into them.

#include <vector>

struct ReflectionColumns {
  std::vector<double> fobs_re;       // observed A of each single reflection
  std::vector<double> fobs_im;       // observed B of each single reflection
  std::vector<double> weight;        // statistical weight, singles then group members
  std::vector<double> adhoc_weight;  // weight factor W, singles then group members
  std::vector<double> gobs;          // observed G of each group
  std::vector<double> gweight;       // weight of each G
};
