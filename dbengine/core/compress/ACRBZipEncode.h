#pragma once
// bzip2 compression of input that fits one block, done here rather than in libbz2 because
// libbz2's move-to-front step searches and shifts its list a byte at a time: on table bodies,
// whose bytes take many places of the list, that step is half of its time. The stream written is
// the one libbz2 writes for the same input and block size digit, byte for byte (the same run
// coding, rotation order, move-to-front values, Huffman tables and selectors); input this
// encoder does not take is left to libbz2.
#include <cstddef>
#include <cstdint>
#include <memory>

class TBZipBlockEncoder {
public:
  TBZipBlockEncoder();
  ~TBZipBlockEncoder();
  TBZipBlockEncoder(const TBZipBlockEncoder &) = delete;
  TBZipBlockEncoder &operator=(const TBZipBlockEncoder &) = delete;

  // Writes the N bytes at In as one bzip2 stream with block size digit Level (1 to 9) into Out
  // (Capacity bytes); the size written. 0 when this encoder does not take the input: it is
  // empty, it does not fit one block, its rotations cannot be sorted here (a periodic block, or
  // one too repetitive for the sort's budget), or Out is too small. The caller then compresses
  // the input with libbz2.
  std::size_t Encode(uint8_t Level, const uint8_t *In, std::size_t N, uint8_t *Out, std::size_t Capacity);

private:
  struct TWork;
  std::unique_ptr<TWork> F;
};

// The bzip2 CRC (big-endian CRC-32) of N bytes, continued from Crc (start with 0xFFFFFFFF,
// the final value is its complement).
uint32_t BZipCrcUpdate(uint32_t Crc, const uint8_t *P, std::size_t N);
