#pragma once
// What the storage layer asks of an expression of the SQL layer: evaluation on a record, and
// the comparisons "field op constant" that an index can serve instead.
#include <cstdint>
#include <vector>

#include "dbengine/core/values/ACRTypes.h"

class TACRTableData;

// One comparison taken out of an expression for an index: the index, the condition kind in the
// index's key order and a record buffer holding the constant in the field's slot (the
// comparison is on the index's first column).
struct TACRExtractedCondition {
  int32_t IndexID = -1;
  TACRScanConditionKind Kind = TACRScanConditionKind::Equal;
  std::vector<uint8_t> Record;
};

class TACRExpression {
public:
  virtual ~TACRExpression() = default;
  // Field values are read from this record buffer from now on.
  virtual void BindRecord(const uint8_t *Record) = 0;
  // The value on the bound record as a condition: NULL counts as false.
  virtual bool EvaluateBoolean() = 0;
  // Hands over the top-level comparisons that an index of the table can serve and leaves them
  // out of the evaluation until they are restored.
  virtual void ExtractIndexConditions(TACRTableData &Table, std::vector<TACRExtractedCondition> &Out) = 0;
  virtual void RestoreIndexConditions() = 0;
  // Whether the comparisons taken out for an index are the whole condition: while they are out,
  // every record passes what is left.
  virtual bool ServedByIndex() { return false; }
  // A top-level equality of a text field with a constant longer (in characters) than the field:
  // nothing can match.
  virtual bool HasOverlongStringConstant() = 0;
};
