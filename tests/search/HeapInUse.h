#pragma once
// The heap this test program holds: it replaces the global operator new and delete and keeps
// the bytes its blocks hold (every thread) and the most they held since the mark was last set,
// so that a test can see what a piece of work holds at its peak.
#include <cstdint>

// Bytes held now.
int64_t HeapInUse();
// Sets the peak to what is held now; answers it.
int64_t ResetHeapPeak();
// The most held since ResetHeapPeak.
int64_t HeapPeak();
