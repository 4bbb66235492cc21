#pragma once
// The size of a Patterson completion, counted before the first of its
// reflections is made: a grid of 128^3 points completes about a million
// reflections, which hold more memory than the rest of the run, and a run
// that cannot hold them must be refused before it takes them.

#include "base/MatrixD.h"
#include "base/StructureFactor.h"
#include "base/Vector.h"

// Whether every equivalent R^T h of h under ops lies within |h_i| <= hmax_i.
bool OrbitInBox(const int* h, const ObjVector<MatrixD>& ops, const int* hmax);

// What the completion of the box |h_i| <= hmax_i adds to the reflection
// list, and the memory it takes.
struct CompletionSize {
  long long reflections = 0;  // whole orbits of the Patterson group in the box
  long long leading = 0;      // of them, those absent in the data set's own group
  long long covered = 0;      // of them, those the data set holds (and are not absent)
  double kept = 0.0;          // bytes the reflections hold: objects, index tuples, phase entries
  double building = 0.0;      // bytes beyond those while the lists are made, sorted and pruned
};

// Counts, without making them, the reflections that the completion makes
// with the Patterson group's operators (patterson), finds absent with the
// data set's own (own) and finds among the data set's reflections (data,
// each with its representative first; a Friedel mate in a row of its own
// covers the orbit its mate covers); B is the inverse orthogonalisation
// matrix.
CompletionSize CountCompletion(const ObjVector<MatrixD>& patterson, const ObjVector<MatrixD>& own, const MatrixD& B,
                               const int* hmax, const ObjVector<StructureFactor>& data);
