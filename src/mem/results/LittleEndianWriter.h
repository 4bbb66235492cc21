#pragma once
// Buffered writing of 32-bit integers and single-precision numbers in
// little-endian byte order, whatever the processor's order: the densities
// file must read the same on every machine.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(FILE* f) : f_(f) { buf_.reserve(kChunk); }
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
    buf_.insert(buf_.end(), c, c + n);
    if (buf_.size() >= kChunk) Flush();
  }
  // Hands the buffer to the file; false once any write has failed.
  bool Flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
    buf_.clear();
    return !failed_;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void Word(std::uint32_t w) {
    const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
    Bytes(b, 4);
  }

  FILE* f_;
  std::vector<unsigned char> buf_;
  bool failed_ = false;
};
