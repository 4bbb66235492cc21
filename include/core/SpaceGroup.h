#pragma once
// The space-group database: every tabulated setting of the 230 space groups
// with its operators and Wyckoff positions, and the magnetic space groups,
// loaded once at start-up from the tables next to the executable
// ("spgro.dat", "spgra.dat", "wyckoff.dat", "mspgr.dat") and only read
// afterwards.
//
// spaceGroup[n - 1] lists the settings of group n: the "spgra.dat" records in
// file order, then (groups 16 to 74) the derived orthorhombic settings, then
// the magnetic groups whose BNS number begins with n. The 1-based position in
// that list is the setting number that data sets use.

#include "base/MatrixD.h"
#include "base/Vector.h"
#include "core/Matrix4D.h"
#include "core/Wyckoff.h"

class _SpaceGroup : public Object {
 public:
  // Bit of flags_ that marks a magnetic space group.
  static constexpr int kMagnetic = 0x20;

  _SpaceGroup();
  // Releases the Wyckoff positions, then the operators.
  ~_SpaceGroup() override;
  // Settings are shared by reference count and never copied.
  _SpaceGroup(const _SpaceGroup&) = delete;
  _SpaceGroup& operator=(const _SpaceGroup&) = delete;

  // Loads the four tables: ReadSpaceGroupData, then, when it succeeded,
  // ReadMagneticData. Returns whether everything was read. A failure is
  // reported (a missing "wyckoff.dat" silently) and keeps what was loaded.
  static bool LoadSpaceGroupStd();
  // "spgro.dat", "spgra.dat", the derived orthorhombic settings,
  // "wyckoff.dat" and the numbering; false after any failure.
  static bool ReadSpaceGroupData();
  // Appends the magnetic groups of "mspgr.dat"; false when it does not open.
  static bool ReadMagneticData();
  // After a load: whether the ordinary settings, in which every data set
  // names its group, are all loaded and numbered. Only a failure of
  // "spgro.dat", "spgra.dat" or "wyckoff.dat" makes it false; without
  // "mspgr.dat" the magnetic settings alone are missing. The loader opens
  // "wyckoff.dat" quietly: when that table is the one that did not open,
  // this names it as the loader names the others, so every failure has its
  // message when the result is false.
  static bool OrdinaryTablesLoaded();

  // CheckLatticeType on this setting's own operators and lattice type, the
  // lattice letter being name_[0].
  void checkLatticeType(int setting);

  char centro_;           // 1: every listed operator followed by its inverted copy
  char name_[24];         // Hermann-Mauguin symbol (parts separated by blanks); BNS symbol
  char ogName_[35];       // magnetic: OG number and OG symbol
  int flags_;             // kMagnetic for a magnetic group
  int magSerial_;         // magnetic: the serial number s of the BNS number n.s
  int laueIndex_;         // Laue class 1..11 (order of crystalLaueID); 0 unnumbered
  int crystalSystemIndex_;  // crystal system 1..7 (order of crystalSystemID); 0 unnumbered
  int latticeType_;       // 1 P (and R on rhombohedral axes), 2 A/B/C/I, 3 R hexagonal, 4 F
  Matrix4D ogToBns_;      // magnetic: OG setting -> BNS setting; else the identity
  ObjVector<MatrixD> symOp_;     // every operator (Matrix4D), centring included
  ObjVector<Wyckoff> wyckoff_;   // Wyckoff positions in file order
};

// Appends to ops the centring copies for the lattice letter (the R centring
// only with setting 1 or 7), sets type (1 P, 2 A/B/C/I, 3 R, 4 F) and reduces
// every translation into [0, 1).
void CheckLatticeType(ObjVector<MatrixD>& ops, int& type, char lattice, int setting);

// The table, index = space-group number - 1.
extern ObjVector<_SpaceGroup> spaceGroup[230];
// Number of ordinary (non-magnetic) settings of each group; 0 until numbered.
extern unsigned char nSpgSetting[230];

// First space-group numbers of the crystal systems (then 231) and of the
// Laue classes -1, 2/m, mmm, 4/m, 4/mmm, -3, -3m, 6/m, 6/mmm, m-3, m-3m.
extern const int crystalSystemID[8];
extern const int crystalLaueID[11];
// Groups with two origin choices.
extern const int spgr_orig_choice[24];
// Older symbols of the settings of the groups whose current symbols hold the
// glide letter e: spgro_itI[i][k] belongs to position k + 1 of group
// spgro_itI_ID[i], for k < spgro_itI_N[i].
extern const char* const spgro_itI39[6];
extern const char* const spgro_itI41[6];
extern const char* const spgro_itI64[6];
extern const char* const spgro_itI67[6];
extern const char* const spgro_itI68[12];
extern const char* const* const spgro_itI[5];
extern const int spgro_itI_ID[5];
extern const int spgro_itI_N[5];
