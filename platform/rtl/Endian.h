#pragma once
// Explicit little-endian access to byte buffers (never cast structs over file bytes).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace plat {

template <class T>
inline T GetLE(const void *p) {
  const auto *b = static_cast<const uint8_t *>(p);
  using U = std::make_unsigned_t<
      std::conditional_t<std::is_floating_point_v<T>, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>, T>>;
  U v = 0;
  // On a little-endian host the bytes are the value: one load (the loop below is not always
  // merged into one by the compiler, and these reads are on the B-tree's hottest paths).
  if constexpr (std::endian::native == std::endian::little) std::memcpy(&v, b, sizeof(T));
  else
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
  T out;
  std::memcpy(&out, &v, sizeof(T));
  return out;
}

template <class T>
inline void PutLE(void *p, T value) {
  using U = std::make_unsigned_t<
      std::conditional_t<std::is_floating_point_v<T>, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>, T>>;
  U v;
  std::memcpy(&v, &value, sizeof(T));
  auto *b = static_cast<uint8_t *>(p);
  if constexpr (std::endian::native == std::endian::little) std::memcpy(b, &v, sizeof(T));
  else
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <class T>
inline void AppendLE(std::string &out, T value) {
  char buf[sizeof(T)];
  PutLE<T>(buf, value);
  out.append(buf, sizeof(T));
}

} // namespace plat
