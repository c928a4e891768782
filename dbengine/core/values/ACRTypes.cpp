// The engine's record ids, NULL-bitmap bits, names made unique with a random number and scan
// conditions.
#include "dbengine/core/values/ACRTypes.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"

namespace {
void CheckPosition(int32_t I, std::size_t Count) {
  if (I < 0 || static_cast<std::size_t>(I) >= Count) throw ERangeError(SRangeError);
}
} // namespace

// ---- record ids and bits --------------------------------------------------------------------

TACRRecordID TACRRecordID::Load(const void *P) {
  const auto *b = static_cast<const uint8_t *>(P);
  return {plat::GetLE<int32_t>(b), plat::GetLE<int16_t>(b + 4)};
}

void TACRRecordID::Store(void *P) const {
  auto *b = static_cast<uint8_t *>(P);
  plat::PutLE<int32_t>(b, PageNo);
  plat::PutLE<int16_t>(b + 4, PageItemNo);
}

bool IsBitSet(int32_t I, const void *Buffer) { return (static_cast<const uint8_t *>(Buffer)[I >> 3] >> (I & 7)) & 1; }

void SetBit(int32_t Flag, int32_t I, void *Buffer) {
  uint8_t &b = static_cast<uint8_t *>(Buffer)[I >> 3];
  const auto mask = static_cast<uint8_t>(1u << (I & 7));
  b = Flag != 0 ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

namespace {
struct TRandomSource {
  std::mutex Lock;
  std::mt19937 Gen{std::random_device{}()};
};
TRandomSource &RandomSource() {
  static TRandomSource S;
  return S;
}
} // namespace

std::string AppendRandomNumber(const std::string &Name) {
  TRandomSource &S = RandomSource();
  std::uniform_int_distribution<int32_t> dist(0, 2147483646);
  int32_t n;
  {
    std::lock_guard<std::mutex> g(S.Lock);
    n = dist(S.Gen);
  }
  return Name + std::to_string(n);
}

void SeedRandomNumbers(uint32_t Seed) {
  TRandomSource &S = RandomSource();
  std::lock_guard<std::mutex> g(S.Lock);
  S.Gen.seed(Seed);
}

// ---- scan conditions ------------------------------------------------------------------------

void TACRScanSearchCondition::CopyFrom(const TACRScanSearchCondition &Other) {
  Kind = Other.Kind;
  KeyBuffer = Other.KeyBuffer;
  KeyFieldCount = Other.KeyFieldCount;
  IndexID = Other.IndexID;
  Expression = Other.Expression;
}

TACRScanSearchCondition *TACRScanSearchConditionArray::Items(int32_t I) const {
  CheckPosition(I, FItems.size());
  return FItems[static_cast<std::size_t>(I)].get();
}

void TACRScanSearchConditionArray::AddExpression(TACRExpression *Expression) {
  auto c = std::make_unique<TACRScanSearchCondition>();
  c->Kind = TACRScanConditionKind::Expression;
  c->KeyFieldCount = 0;
  c->IndexID = -1;
  c->Expression = Expression;
  FItems.push_back(std::move(c));
}

void TACRScanSearchConditionArray::AddCondition(const TACRScanSearchCondition &Condition) {
  if (!Condition.Expression && Condition.IndexID == -1)
    RaiseACRFmt(10388, {Condition.IndexID, Count()}, "Invalid scan condition - indexID = %d, count = %d");
  auto c = std::make_unique<TACRScanSearchCondition>();
  c->CopyFrom(Condition);
  FItems.push_back(std::move(c));
}

void TACRScanSearchConditionArray::Delete(int32_t I) {
  if (I < 0 || I >= Count()) RaiseACRFmt(10413, {I, Count()}, "Invalid item number - ItemNo = %d, ItemCount = %d");
  if (!FItems[static_cast<std::size_t>(I)]) RaiseACR(10414, "Nil pointer occured");
  FItems.erase(FItems.begin() + I);
}
