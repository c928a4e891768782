#pragma once
// The database engine running for an object's life: started when it was not, and shut down at
// the end only then. An engine the test program keeps running for all its tests stays running
// (shutting it down would leave every later test without one).
#include "dbengine/sql/ACRSessionComponent.h"

struct TEngineRunning {
  bool StartedHere = !ACREngineStarted();
  TEngineRunning() { ACREngineStartup(); }
  ~TEngineRunning() {
    if (StartedHere) ACREngineShutdown();
  }
  TEngineRunning(const TEngineRunning &) = delete;
  TEngineRunning &operator=(const TEngineRunning &) = delete;
};
