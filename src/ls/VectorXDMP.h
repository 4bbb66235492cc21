#pragma once
// A long double vector held as a list of blocks, so that each thread of a
// parallel region works on the memory of its own slice.
//
// The vector operations start no threads. Every thread of the caller's
// parallel region calls them with the same arguments; thread t of T handles
// blocks t, t+T, t+2T, ... Outside a region the calling thread handles every
// block. Because block i always goes to thread i mod T, consecutive operations
// on the same vectors inside one region need no barrier between them.
//
// Sums over the blocks (dot products, norms) are added up in block order by
// one thread, so their bits do not depend on the timing of the threads or on
// the size of the team.

#include <omp.h>

#include <vector>

#include "base/Vector.h"
#include "base/VectorD.h"

class VectorXDMP : public Object {
 public:
  VectorXDMP() = default;
  // Deep copy: new owning blocks with the source's values; the offsets are
  // recomputed from the block lengths rather than copied.
  VectorXDMP(const VectorXDMP& V);
  VectorXDMP& operator=(const VectorXDMP&) = delete;
  ~VectorXDMP() override;

  // Structure (single-threaded).
  // Gives this vector V's block structure with new owning blocks whose values
  // are left unset; blocks shared with other owners are only released.
  void Resize(const VectorXDMP& V);
  // Appends a block owned elsewhere; its reference count is raised.
  void AddBlock(VectorXD* b);
  // Exchanges the blocks of two vectors (no data is copied).
  void Swap(VectorXDMP& V);

  int NumBlocks() const { return static_cast<int>(offsets_.size()); }
  VectorXD& Block(int i) { return *blocks_[i]; }
  const VectorXD& Block(int i) const { return *blocks_[i]; }
  // Global index of the first element of block i.
  int Offset(int i) const { return offsets_[i]; }
  // Global length: the sum of the block lengths.
  long long Size() const;

  // Work-shared operations (see the header comment).
  void Init(const VectorXDMP& V);                         // this = V
  void nInit(const VectorXDMP& V);                        // this = -V
  void Diff(const VectorXDMP& A, const VectorXDMP& B);    // this = A - B
  void Add(const VectorXDMP& V, double a);                // this += a*V
  // this = B + a*V in one pass over memory: the copy and the update go
  // through the block in cache-sized pieces, with the values Init then Add
  // would give.
  void InitAdd(const VectorXDMP& B, const VectorXDMP& V, double a);
  VectorXDMP& operator*=(double a);                       // this *= a
  // The dot product of block i with V's block i (of the same length), in
  // the fixed order of BlockDotProduct.
  double DotOfBlock(int i, const VectorXDMP& V) const;
  // Adds this.V to *out. Every thread of the region must call it (it holds
  // barriers); the sum is complete on every thread when it returns.
  void Dot(double* out, const VectorXDMP& V) const;
  // *out becomes the Euclidean norm (or its reciprocal) of this vector plus
  // the *out it had, which the caller zeroes first. Every thread of the region
  // must call them, also threads without blocks; the value is final on every
  // thread when they return.
  void Norm2(double* out) const;
  void Norm2inv(double* out) const;

  // The sum over blocks i of part(i) in block order, handed to finish(sum)
  // on one thread. part(i) runs on the thread that owns block i. Every thread
  // of the region must call it; all have passed finish when it returns.
  template <class Part, class Finish>
  void BlockSum(Part part, Finish finish) const {
    const int T = omp_get_num_threads();
    for (int i = omp_get_thread_num(); i < NumBlocks(); i += T) partial_[static_cast<std::size_t>(i)] = part(i);
#pragma omp barrier
#pragma omp single
    {
      double sum = 0.0;
      for (double p : partial_) sum += p;
      finish(sum);
    }
  }

 private:
  // The block list, with an exchange of contents that moves no reference.
  class BlockList : public ObjVector<VectorXD> {
   public:
    void swap(BlockList& other) { v.swap(other.v); }
  };

  BlockList blocks_;
  std::vector<int> offsets_;
  mutable std::vector<double> partial_;  // one value per block, for BlockSum
};
