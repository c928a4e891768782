// The millisecond tick count, with a replaceable source so that tests drive time by hand.
#include "platform/rtl/Ticks.h"

#include <chrono>
#include <mutex>

namespace plat {

namespace {

std::mutex &SourceMutex() {
  static std::mutex m;
  return m;
}

std::function<uint64_t()> &Source() {
  static std::function<uint64_t()> source;
  return source;
}

uint64_t SystemTicks() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

uint64_t GetTickCount64() {
  std::function<uint64_t()> source;
  {
    std::lock_guard<std::mutex> lock(SourceMutex());
    source = Source();
  }
  // The source is copied under the lock and called outside it, so a call never holds the lock and
  // a concurrent SetTickSource cannot destroy the function mid-call.
  return source ? source() : SystemTicks();
}

// Keeps the low 32 bits, so the count wraps to 0 after 2^32 - 1 ms.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void SetTickSource(std::function<uint64_t()> NewSource) {
  std::lock_guard<std::mutex> lock(SourceMutex());
  Source() = std::move(NewSource);
}

TManualTicks::TManualTicks(uint64_t Start) : FNow(Start) {
  // The source reads this guard's FNow, so it must not outlive the guard; the destructor restores
  // the system clock.
  SetTickSource([this] { return FNow; });
}

TManualTicks::~TManualTicks() { SetTickSource({}); }

} // namespace plat
