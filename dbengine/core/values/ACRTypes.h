#pragma once
// The engine's record ids, scan conditions and their list, NULL-bitmap bit access and unique
// names; its arrays of integers, record ids and bits are in ACRArrays.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TACRExpression; // the SQL layer's expression tree

// A record's address: int32 then int16, stored as 6 bytes with no gap. Disk tables keep the
// page number and the item on the page; memory tables keep the row index and 0.
struct TACRRecordID {
  int32_t PageNo = 0;
  int16_t PageItemNo = 0;

  static constexpr int32_t StoredSize = 6;
  // Little-endian, alignment-free access to the 6 stored bytes.
  static TACRRecordID Load(const void *P);
  void Store(void *P) const;
  friend bool operator==(const TACRRecordID &, const TACRRecordID &) = default;
};

// Bit i of a buffer is bit (i mod 8) of byte (i div 8), least significant first.
bool IsBitSet(int32_t I, const void *Buffer);
// Sets the bit when Flag is non-zero, clears it otherwise.
void SetBit(int32_t Flag, int32_t I, void *Buffer);

// Name followed by the decimal text of a pseudo-random number in 0..2147483646.
std::string AppendRandomNumber(const std::string &Name);
// Seeds the engine's source of those numbers (generated table, index and column names), so that
// a run makes the same names again; it starts seeded from the system's random device.
void SeedRandomNumbers(uint32_t Seed);

// What a scan condition asks of a record: its expression's verdict, or the comparison of the
// record's index key with the condition's key (in the index's key order). Held in memory only.
enum class TACRScanConditionKind : uint8_t {
  Expression = 0,   // the expression decides; an index seek by this kind takes every entry
  Equal = 1,        // key =
  Less = 2,         // key <
  Greater = 3,      // key >
  LessEqual = 4,    // key <=
  GreaterEqual = 5, // key >=
};

class TACRScanSearchCondition {
public:
  TACRScanSearchCondition() = default;
  void CopyFrom(const TACRScanSearchCondition &Other);

  TACRScanConditionKind Kind = TACRScanConditionKind::Expression;
  const void *KeyBuffer = nullptr; // not owned
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  TACRExpression *Expression = nullptr; // not owned
};

class TACRScanSearchConditionArray {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TACRScanSearchCondition *Items(int32_t I) const;
  void AddExpression(TACRExpression *Expression);
  // Appends a copy; a condition with neither expression nor index raises 10388.
  void AddCondition(const TACRScanSearchCondition &Condition);
  // 10413 for a position outside 0..Count-1, 10414 for an empty slot.
  void Delete(int32_t I);

private:
  std::vector<std::unique_ptr<TACRScanSearchCondition>> FItems;
};
