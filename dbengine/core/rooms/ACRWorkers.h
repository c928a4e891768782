#pragma once
// The number of worker threads for work that splits well over the CPUs the process may run on.
#include <sched.h>

#include <cstdint>

// Workers for work that splits well over Allowed's CPUs: their count, at least 1 and at most Max.
int32_t ACRWorkersFor(const cpu_set_t &Allowed, int32_t Max);
// ACRWorkersFor the CPUs this thread may run on (its affinity; the processors online when that
// cannot be read).
int32_t ACRWorkers(int32_t Max);
