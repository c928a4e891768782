#pragma once
// Helpers shared by the sources of the dataset layer's components (not part of its interface):
// name comparison, the process's engine objects and the record-key layout.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/dataset/DB.h"

class TACRDataSet;

namespace acrcomponents {

inline bool SameName(const std::string &A, const std::string &B) { return ACRSameName(A, B); }

struct TEngineObjects {
  TThreadList<TACRDataSet *> DataSets;
  std::vector<std::unique_ptr<TACRDatabaseData>> DatabaseDatas;
};
inline std::unique_ptr<TEngineObjects> GEngine;

inline void RegisterDataSet(TACRDataSet *D, bool Add) {
  if (!GEngine) return;
  if (Add) GEngine->DataSets.Add(D);
  else GEngine->DataSets.Remove(D);
}

[[noreturn]] inline void NilPointer(int32_t Code) { RaiseACR(Code, "Nil pointer occured"); }

inline uint8_t *KeyHeader(uint8_t *Key, int32_t DataSize) { return Key + DataSize; }
inline int32_t KeyFieldCountOf(const uint8_t *Key, int32_t DataSize) {
  int32_t N;
  std::memcpy(&N, Key + DataSize + 2, 4);
  return N;
}

} // namespace acrcomponents
