#include "base/MergeSort.h"

// Top-down merge sort. The right run is copied into scratch in reverse, so the
// two runs form one rising-then-falling sequence and the merge takes from
// either end without end tests. The resulting order of equal elements is part
// of the reflection lists' fixed order, so it must not change.
void MergeSort(void** a, void** scratch, long lo, long hi, bool (*less)(void*, void*), int level) {
  if (lo >= hi) return;
  long mid = (lo + hi) / 2;
  MergeSort(a, scratch, lo, mid, less, level + 1);
  MergeSort(a, scratch, mid + 1, hi, less, level + 1);
  for (long k = lo; k <= mid; ++k) scratch[k] = a[k];
  for (long k = mid + 1; k <= hi; ++k) scratch[k] = a[hi + mid + 1 - k];
  long i = lo;
  long j = hi;
  for (long k = lo; k <= hi; ++k) {
    if (less(scratch[i], scratch[j])) {
      a[k] = scratch[i++];
    } else {
      a[k] = scratch[j--];
    }
  }
}
