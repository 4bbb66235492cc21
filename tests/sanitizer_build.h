#pragma once
// Whether this test program, and with it the program it runs, is built with
// AddressSanitizer or ThreadSanitizer. Their runtimes reserve terabytes of
// address space, which a limit on the address space does not leave them (a
// program started under one ends before main); the tests that set such a
// limit skip themselves in such a build, so that it runs the rest of the
// suite. ThreadSanitizer's runtime also writes into files that a limit on
// the file size cuts; AddressSanitizer's runs under one as the program does
// (its reports go to standard error), so the tests that set a file-size
// limit skip only under ThreadSanitizer.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KORVANE_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_TEST_THREAD_SANITIZED 1
#endif
#endif

namespace sanitizer_build {

#ifdef KORVANE_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#ifdef KORVANE_TEST_THREAD_SANITIZED
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif

// The reasons a test gives for its skip.
constexpr char kNoAddressSpaceLimit[] =
    "the sanitizer runtime reserves terabytes of address space, which an address-space limit does not leave it";
constexpr char kNoFileSizeLimit[] = "a file-size limit would cut the thread sanitizer runtime's files";

}  // namespace sanitizer_build
