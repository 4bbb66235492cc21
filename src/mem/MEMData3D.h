#pragma once
// The three-dimensional MEM data object: the engine of MEMData with the unit
// cell of the data set, the data-set readers, the grid set-up, the Fourier
// steps and the result writers.

#include <string>
#include <vector>

#include "base/ReplacingRoom.h"
#include "core/UnitCell.h"
#include "mem/MEMData.h"
#include "mem/DataSetSource.h"

class TextLines;
struct GridMemoryUse;

class MEMData3D : public MEMData {
 public:
  MEMData3D();
  ~MEMData3D() override;

  bool ReadFobs() override;
  void CalcFcalc_impl(int all) override;
  int WriteOutputFiles() override;
  void CalcFlnR() override;
  void DFT_Derivatives() override;
  std::string MakeThreadData() override;
  // Variant of DFT_Derivatives with a scale factor and the zero-frequency
  // terms of the F000 multipliers.
  virtual void Calc_dCdR_QUIB(double x);

  // Data-set readers: true after the file was read, false when it cannot be
  // opened or its contents are refused.
  bool ReadMEM(const std::string& path);
  bool ReadFOS(const std::string& path);
  bool ReadFCF(const std::string& path);
  bool ReadBayMEM(const std::string& path);
  bool ReadFFO(const std::string& path);
  // Body of an "alb" file, read on from its head in the same reading (a
  // pipe gives its contents once); cell holds the six cell numbers of the
  // head.
  bool ReadAlb3D(TextLines& in, float* cell);
  // Patterson completion of the reflection list; false, after a message,
  // when the data set's group has no tabulated Patterson group.
  bool CreateHKL0();

  // Result files: 0 on success, 1 on failure. Each notes what became of its
  // files (the report also of the residual histogram beside it).
  int WriteOut();
  int WriteFba();
  int WritePgrid();
  // Notes a result file as written (why empty: 0) or not written, with why
  // and what the file of that name still holds (1).
  int NoteResult(const std::string& path, const std::string& why);
  // Start and prior densities from densities files: 0 after reading, 1
  // after the messages of a refusal and of the fallback to flat densities
  // (the caller then asks for a key).
  int ReadRho2();
  int ReadPrior2();

  // Shared steps of the readers.
  // Cell parameters a, b, c, alpha, beta, gamma into the cell, with the
  // orthogonalisation matrix and its inverse.
  void SetCellParameters(const float* p);
  // The suggested grid when the data set gave none (product below 1), then
  // the voxel volume. False when the grid spacing of the conditions suggests
  // no grid.
  bool SettleGrid();
  // "" when the grid fits the operators, the reflections and the memory
  // this process may take; otherwise the message that says why not.
  std::string GridProblem();
  // What the run's memory depends on: the operators the grid is mapped
  // with, the reflections of the list (leading, observed and all) and
  // whether every structure factor is real (centro as CentroOfOperators).
  struct ListShape {
    const ObjVector<MatrixD>* ops = nullptr;
    long long nlead = 0, nobs = 0, nlist = 0;
    int centro = 0;
  };
  // The shape of the run as the data set now stands.
  ListShape CurrentShape() const;
  // What a run of this shape needs of memory, with the asymmetric unit's
  // own size (its voxels on special positions included), counted without
  // mapping it.
  GridMemoryUse MemoryUse(const ListShape& shape) const;
  // The rule between the FFT and direct summation (transform_choice_, else
  // the cheaper one) for nasym voxels and nlist reflections.
  bool TransformByFFT(long long nasym, int centro, long long nlist) const;
  // 2 when every structure factor is real (the inversion at the origin
  // among the operators ops, in a centrosymmetric cell), else centro_ as
  // it stands.
  int CentroOfOperators(const ObjVector<MatrixD>& ops) const;
  // The steps of MakeThreadData, in their order.
  // The asymmetric unit of the grid: the operator table, the voxels with
  // their multiplicities, and the map from grid points to voxels.
  struct VoxelMap {
    std::vector<int> table, xyz, mult, map;
  };
  void MapAsymmetricUnit(VoxelMap& m);
  // FFT or direct summation (transform_choice_, else the cheaper one).
  void ChooseTransform();
  // The thread count that fits the run's size (from nthreads_ available).
  int FittedThreads() const;
  // The transform plans and the thread slices; releases m.map.
  void MakeSlices(VoxelMap& m);
  // Weight factors of the observed reflections; "" or the problem.
  std::string WeighObservations();
  // The data summary on the screen.
  void PrintDataSummary() const;
  // "" when every weight factor is finite and their mean positive,
  // otherwise the message that says which is not.
  std::string UnusableWeightsProblem(double mean) const;
  // Appends a reflection read as real indices: each index is rounded to the
  // nearest integer, floor(x + 0.5).
  void AddReflection(double h, double k, double l);
  // Appends a reflection with integer indices.
  void AddReflection(int h, int k, int l);

  UnitCell cell_;
  // Set when the data set has been read but the run it asks for does not fit
  // into memory: the message that says what it needs.
  std::string memory_refusal_;
  // Where the readers found the cell, the group, F000 and each reflection.
  DataSetSource source_;
  // Set when the run's own densities file was refused as its start
  // densities: it is moved aside before the first densities are written,
  // so the refusal never destroys it.
  bool pgrid_refused_ = false;
  // The result files with the room they take, as checked before the
  // analysis: a plan cache that shares their file system leaves them that
  // room.
  std::vector<PlannedFile> planned_results_;
  double voxel_volume_ = 0.0;
};
