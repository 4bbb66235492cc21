#pragma once
// KORVANE_AVX2_CLONES before a function gives it a second version for
// processors with AVX2, chosen when the program loads: twice the values per
// instruction in a vectorised loop. Neither target has a fused multiply-add,
// so a loop that adds in the order its code gives yields the same bits in
// both versions.
//
// Only with GCC, and not in a ThreadSanitizer build: the sanitizer instruments
// the function that chooses the version, which runs before its runtime is
// ready; and clang (the fuzzing builds) does not emit such functions under
// their plain names. Those builds take the one version, with the same bits.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KORVANE_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORVANE_AVX2_CLONES
#endif
