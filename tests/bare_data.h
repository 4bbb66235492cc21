#pragma once
// A MEM data object that only holds state: the engine's own operations are
// pure virtual, and the tests of the bookkeeping around them need none.

#include "mem/MEMData.h"

class BareData : public MEMData {
 public:
  bool ReadFobs() override { return false; }
  void CalcFcalc_impl(int) override {}
  int WriteOutputFiles() override { return 0; }
  void CalcFlnR() override {}
  void DFT_Derivatives() override {}
  std::string MakeThreadData() override { return {}; }
};
