// The bzip2 block encoder on arbitrary bytes: whatever it takes, it writes exactly the stream
// libbz2 writes for the same input and block size digit.
#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/core/compress/ACRBZipEncode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) return 0;
  const int level = 1 + Data[0] % 9;
  // Each byte repeated 1 to 8 times: runs across the run coding's limits.
  const int repeat = 1 + Data[1] % 8;
  std::vector<uint8_t> in;
  for (std::size_t i = 2; i < Size; ++i) in.insert(in.end(), static_cast<std::size_t>(repeat), Data[i]);
  static TBZipBlockEncoder encoder;
  std::vector<uint8_t> ours(in.size() + in.size() / 100 + 1000), theirs(ours.size());
  const std::size_t n = encoder.Encode(static_cast<uint8_t>(level), in.data(), in.size(), ours.data(), ours.size());
  if (n == 0) return 0;
  auto size = static_cast<unsigned>(theirs.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(theirs.data()), &size, reinterpret_cast<char *>(in.data()),
                               static_cast<unsigned>(in.size()), level, 0, 0) != BZ_OK)
    __builtin_trap();
  if (size != n || std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(n), theirs.begin()) == false)
    __builtin_trap();
  return 0;
}
