#pragma once
// Conditions the engine builds for itself: equalities of fields with values joined by AND.
// Locate and the foreign-key checks search with them; an index whose first column is one of
// the fields serves that comparison.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRExpression.h"
#include "dbengine/core/values/ACRVariant.h"

class TACRCursor;
class TACRFieldDefs;
class TACRIndexDef;
class TACRConstraintDefForeignKeyAction;

class TACRKeyExpression : public TACRExpression {
public:
  TACRKeyExpression() = default;
  ~TACRKeyExpression() override;

  // One equality per name of the ";"-separated list with the value of the same position; NULL
  // equals NULL. Names are looked up among the cursor's physical fields, then its visible ones.
  // 30112 when the counts differ, 30115 for an unknown field. Built again with the same names
  // for the same cursor, the names resolved last time and the comparisons are reused (a name
  // is looked up again when its field no longer carries it).
  void BuildLocateCondition(TACRCursor &Cursor, const std::string &FieldNames,
                            const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CaseInsensitive);
  // The row of the referenced table that the referencing record's key names: each non-NULL
  // key column equals the referenced key column at its position (texts with their case).
  void BuildParentKeyFilter(const TACRFieldDefs &ParentFields, const TACRIndexDef &ParentKey,
                            const TACRFieldDefs &ReferencingFields, const uint8_t *ReferencingRecord,
                            const TACRConstraintDefForeignKeyAction &ForeignKey);
  // The referencing rows of the parent record's key: every key column equals the referencing
  // column at its position (texts with their case); a NULL key value matches no row.
  void BuildChildKeyFilter(const TACRFieldDefs &ChildFields, const TACRIndexDef &ParentKey,
                           const TACRFieldDefs &ParentFields, const uint8_t *ParentRecord,
                           const TACRConstraintDefForeignKeyAction &ForeignKey);

  void BindRecord(const uint8_t *Record) override { FRecord = Record; }
  bool EvaluateBoolean() override;
  void ExtractIndexConditions(TACRTableData &Table, std::vector<TACRExtractedCondition> &Out) override;
  void RestoreIndexConditions() override;
  bool HasOverlongStringConstant() override;

  int32_t ComparisonCount() const { return static_cast<int32_t>(FComparisons.size()); }
  // How many comparisons an index serves at the moment (taken out of the evaluation).
  int32_t ExtractedCount() const;

private:
  struct TComparison {
    int32_t FieldNo = -1;
    std::unique_ptr<TACRVariant> Constant;
    bool NullMode = false; // on: a comparison with NULL is false
    bool Partial = false;
    bool CaseInsensitive = false;
    bool Extracted = false;
  };
  void Clear();
  void AddComparison(const TACRFieldDefs &Fields, int32_t FieldNo, std::unique_ptr<TACRVariant> Constant, bool NullMode,
                     bool Partial, bool CaseInsensitive);
  bool Holds(const TComparison &C, const uint8_t *Record) const;

  // Rebuilds the last locate condition for new values when the names are those of the last
  // build and still name the same physical fields; false when a full build is needed.
  bool ReuseLocateCondition(TACRCursor &Cursor, const std::string &FieldNames,
                            const std::vector<TACRVarValue> &KeyValues, bool Partial, bool CaseInsensitive);

  const TACRFieldDefs *FFields = nullptr;
  const uint8_t *FRecord = nullptr;
  std::vector<TComparison> FComparisons;
  // What the last locate condition was built from (empty names when it cannot be reused).
  const TACRCursor *FLocateCursor = nullptr;
  std::string FLocateNames;
  std::vector<std::string> FLocateUpperNames;
};

// The pieces of a ";"-separated name list, trimmed and upper-cased; an empty piece stays, a
// trailing ";" adds none.
void SplitFieldNames(std::vector<std::string> &Names, const std::string &Text);
