#pragma once
// The last words of a run on standard output: whether the constraints were
// satisfied, with the final CONSTR; ZSPA's restart and hand-over to the
// Cambridge algorithm; the cycle limit, a stall or the signal when one of
// them ended the run; the result files written, and those not written with
// why.

class MEMData;

void PrintRunSummary(const MEMData& d);
