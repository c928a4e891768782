#pragma once
// Millisecond tick count (monotonic, wraps at 2^32 like the system's). Tests can replace the
// source to drive time by hand.
#include <cstdint>
#include <functional>

namespace plat {

uint32_t GetTickCount();
uint64_t GetTickCount64();
// Replaces the tick source; an empty function restores the system clock.
void SetTickSource(std::function<uint64_t()> Source);

// RAII helper for tests: a manual clock installed for the guard's lifetime.
class TManualTicks {
public:
  explicit TManualTicks(uint64_t Start = 1000);
  ~TManualTicks();
  void Advance(uint64_t Ms) { FNow += Ms; }
  void Set(uint64_t Ms) { FNow = Ms; }
  uint64_t Now() const { return FNow; }

private:
  uint64_t FNow;
};

} // namespace plat
