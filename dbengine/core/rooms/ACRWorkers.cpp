/*
 * Sizes a worker pool from the CPUs this thread may run on: its affinity mask, or the first
 * hardware_concurrency CPUs (at least 1, at most CPU_SETSIZE) when that mask cannot be read.
 */
#include "dbengine/core/rooms/ACRWorkers.h"

#include <algorithm>
#include <thread>

int32_t ACRWorkersFor(const cpu_set_t &Allowed, int32_t Max) {
  // The upper bound is at least 1, so Max 0 with 8 CPUs gives 1.
  return std::clamp<int32_t>(CPU_COUNT(&Allowed), 1, std::max<int32_t>(Max, 1));
}

namespace {

cpu_set_t AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return allowed;
  const auto n = static_cast<int>(std::min<unsigned>(std::max(std::thread::hardware_concurrency(), 1u), CPU_SETSIZE));
  for (int c = 0; c < n; ++c) CPU_SET(c, &allowed);
  return allowed;
}

} // namespace

int32_t ACRWorkers(int32_t Max) { return ACRWorkersFor(AllowedCpus(), Max); }
