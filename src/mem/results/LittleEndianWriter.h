#pragma once
// Buffered writing of 32-bit integers and single-precision numbers in
// little-endian byte order, whatever the processor's order: the densities
// file must read the same on every machine.
//
// The buffer is a small array of the writer itself, not the heap's: the
// densities are saved also when memory has run out. The stream's own buffer
// gathers the chunks into large writes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(FILE* f) : f_(f) {}
  ~LittleEndianWriter() { Flush(); }
  LittleEndianWriter(const LittleEndianWriter&) = delete;
  LittleEndianWriter& operator=(const LittleEndianWriter&) = delete;

  void Int32(std::int32_t v) { Word(static_cast<std::uint32_t>(v)); }
  void Float32(float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    Word(w);
  }
  // The bytes as they stand (text fields).
  void Bytes(const void* p, std::size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    while (n > 0) {
      if (used_ == kChunk) Flush();
      const std::size_t take = std::min(n, kChunk - used_);
      std::memcpy(buf_ + used_, c, take);
      used_ += take;
      c += take;
      n -= take;
    }
  }
  // Hands the buffer to the file; false once any write has failed.
  bool Flush() {
    if (used_ > 0 && std::fwrite(buf_, 1, used_, f_) != used_) failed_ = true;
    used_ = 0;
    return !failed_;
  }

 private:
  // Small enough for the frame of a thread with the least stack a run
  // allows.
  static constexpr std::size_t kChunk = 1024;

  void Word(std::uint32_t w) {
    const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
    Bytes(b, 4);
  }

  FILE* f_;
  unsigned char buf_[kChunk];
  std::size_t used_ = 0;
  bool failed_ = false;
};
