#pragma once
// The stretch of cycles over which a Cambridge run's CONSTR has kept one
// value. The Cambridge algorithm can come to a standstill short of its own
// convergence test: every step large enough to change the densities lowers
// Q, so the damping keeps the steps too small to change anything, and the
// run repeats the same progress block up to any cycle limit. Its last lines
// then must not advise a higher limit. Recorded only: nothing in the run
// depends on it.

class ConstrStretch {
 public:
  // Cycles of an unchanged CONSTR at the end that make a run still. After a
  // run of rejected trials the damping falls by 5 % per accepted cycle, so a
  // run that recovers keeps its CONSTR for some tens of cycles (23 at most
  // measured on the Patterson example); 200 cycles means a damping about
  // e^10 times above the level at which its steps change CONSTR, held there
  // by trials that keep lowering Q: a still run, not a slow one.
  static constexpr int kStillCycles = 200;

  // Before the first cycle of a Cambridge run.
  void Clear();
  // CONSTR of an accepted cycle.
  void Note(int cycle, double constr);
  // The first cycle of the stretch that reaches the last one noted; 0 when
  // nothing has been noted.
  int Since() const { return since_; }
  // Whether a run that ends after `cycles` cycles has kept its CONSTR for
  // the last kStillCycles of them.
  bool StillAt(int cycles) const;

 private:
  int since_ = 0;
  double value_ = 0.0;
};
