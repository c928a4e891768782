#pragma once
// Helpers shared by the engine's tests.
#include <cstdint>

#include "dbengine/core/base/ACRExcept.h"

// The native code of the EACRException that Fn raises; 0 when it raises none.
template <class F>
int32_t CodeOf(F &&Fn) {
  try {
    Fn();
  } catch (const EACRException &E) {
    return E.NativeError;
  }
  return 0;
}
