#pragma once
// Data shaped like table bodies, for the bzip2 tests and benchmarks.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// N bytes of sorted 11-byte records of small numbers (a key counting up, an id, a position), as
// occurrence rows and index pages hold them.
inline std::vector<uint8_t> BZipSortedRecords(std::size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v;
  uint32_t key = 0;
  while (v.size() < N) {
    key += rng() % 3;
    const uint32_t id = rng() % 20000, pos = rng() % 500;
    const uint8_t r[11] = {uint8_t(key >> 24),
                           uint8_t(key >> 16),
                           uint8_t(key >> 8),
                           uint8_t(key),
                           uint8_t(id >> 8),
                           uint8_t(id),
                           0,
                           uint8_t(pos >> 8),
                           uint8_t(pos),
                           1,
                           0};
    v.insert(v.end(), r, r + 11);
  }
  v.resize(N);
  return v;
}

// Count fixed-size records of small ints in ascending order (three to a key), mostly zero bytes.
inline std::string BZipSmallIntRecords(std::size_t Count, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s;
  for (std::size_t i = 0; i < Count; ++i) {
    const auto key = static_cast<uint32_t>(i / 3);
    char rec[11] = {};
    rec[2] = static_cast<char>(key >> 8);
    rec[3] = static_cast<char>(key);
    rec[7] = static_cast<char>(rng() % 4);
    rec[9] = static_cast<char>(rng() % 200);
    rec[10] = 1;
    s.append(rec, 11);
  }
  return s;
}
