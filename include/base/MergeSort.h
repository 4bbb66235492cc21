#pragma once
// Merge sort of pointer arrays, used to order reflection lists.

// Sorts the pointers a[lo..hi] (both ends inclusive) so that they ascend by
// less, using scratch (at least hi+1 entries) as work space. Elements that
// compare equal do not keep their input order, but their order is fixed and
// reproducible: on a tie the element of the right run is taken first. level
// has no effect (callers pass 1).
void MergeSort(void** a, void** scratch, long lo, long hi, bool (*less)(void*, void*), int level);
