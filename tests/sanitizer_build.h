#pragma once
// Whether this test program, and with it the program it runs, is built with
// AddressSanitizer or ThreadSanitizer. Their runtimes reserve terabytes of
// address space, which a limit on the address space does not leave them (a
// program started under one ends before main), and a limit on the file size
// cuts the reports they write into files (log_path), and with them what a
// run found.
// The tests that set such limits skip themselves in such a build, so that it
// runs the rest of the suite.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANE_TEST_SANITIZED 1
#endif
#endif

namespace sanitizer_build {

#ifdef KORVANE_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The reasons a test gives for its skip.
constexpr char kNoAddressSpaceLimit[] =
    "the sanitizer runtime reserves terabytes of address space, which an address-space limit does not leave it";
constexpr char kNoFileSizeLimit[] = "a file-size limit would cut the sanitizer runtime's report files";

}  // namespace sanitizer_build
