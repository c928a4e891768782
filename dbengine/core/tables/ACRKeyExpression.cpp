// Conditions the engine builds for itself (field equalities joined by AND) for Locate and the
// foreign-key checks, so that these searches can use an index without going through SQL.
#include "dbengine/core/tables/ACRKeyExpression.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRTableData.h"

// Builds an AND-joined list of equality comparisons between record fields and owned constants, and
// tests a record against it. BuildLocateCondition fills the list from a ';'-separated name list
// and key values; BuildParentKeyFilter and BuildChildKeyFilter fill it from a foreign key's
// columns and one record's values. ExtractIndexConditions turns comparisons that an index's first
// column can answer into equality scan records and marks them Extracted, so EvaluateBoolean skips
// them until RestoreIndexConditions clears the marks. FFields, set by every build, is the field
// set that each FieldNo refers to. A Locate condition over physical field names only is remembered
// per cursor and name text, so a later Locate of the same shape refills its constants instead of
// rebuilding.
void SplitFieldNames(std::vector<std::string> &Names, const std::string &Text) {
  Names.clear();
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find(';', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Piece = Text.substr(Start, End - Start);
    const size_t A = Piece.find_first_not_of(" \t\r\n");
    const size_t B = Piece.find_last_not_of(" \t\r\n");
    // A blank piece becomes an empty name rather than being dropped, so the name count
    // BuildLocateCondition checks against the key values still includes it.
    Names.push_back(A == std::string::npos ? std::string() : ACRUpperName(Piece.substr(A, B - A + 1)));
    // Stepping past the ';' means a trailing one adds no name: "A;" gives {"A"}, while "A;;B"
    // keeps an empty middle name.
    Start = End + 1;
  }
}

TACRKeyExpression::~TACRKeyExpression() = default;

// Dropping the remembered Locate shape here makes ReuseLocateCondition fail until a build over
// physical names sets it again.
void TACRKeyExpression::Clear() {
  FComparisons.clear();
  FLocateCursor = nullptr;
  FLocateNames.clear();
  FLocateUpperNames.clear();
  FFields = nullptr;
  FRecord = nullptr;
}

void TACRKeyExpression::AddComparison(const TACRFieldDefs &Fields, int32_t FieldNo,
                                      std::unique_ptr<TACRVariant> Constant, bool NullMode, bool Partial,
                                      bool CaseInsensitive) {
  // A BLOB slot holds a handle, not the value: it cannot be compared.
  const TACRFieldDef &F = *Fields.GetFieldDef(FieldNo);
  if (IsBLOBBaseType(F.BaseType))
    RaiseACRFmt(30044, {BaseFieldTypeName(F.BaseType), BaseFieldTypeName(Constant->DataType())},
                "Cannot compare Incompatible DataTypes: '%s' and '%s'");
  // Every comparison's FieldNo indexes this set, and each call overwrites it, so all comparisons
  // of one condition must come from the same set.
  FFields = &Fields;
  TComparison C;
  C.FieldNo = FieldNo;
  C.Constant = std::move(Constant);
  C.NullMode = NullMode;
  C.Partial = Partial;
  C.CaseInsensitive = CaseInsensitive;
  FComparisons.push_back(std::move(C));
}

namespace {

// The field of the record as a value pointing into the record (NULL when its bit is set).
void FieldValue(TACRVariant &V, const TACRFieldDefs &Fields, int32_t FieldNo, const uint8_t *Record) {
  const TACRFieldDef &F = *Fields.GetFieldDef(FieldNo);
  V.Clear(F.BaseType);
  if (IsFieldNull(Record, FieldNo)) {
    V.SetNull();
    return;
  }
  const uint8_t *Slot = Record + F.MemoryOffset;
  int32_t Size = F.MemorySize;
  // A text's size is its own length with the terminator (partial comparisons use it).
  if (IsWideBaseType(F.BaseType)) {
    // Counts 2-byte units up to a zero pair: a 10-byte slot holding "AB" then 00 00 gives N=2 and
    // Size 6; with no terminator Size is capped at MemorySize.
    int32_t N = 0;
    while (2 * N + 1 < F.MemorySize && (Slot[2 * N] | Slot[2 * N + 1]) != 0) ++N;
    Size = std::min(2 * N + 2, F.MemorySize);
  } else if (IsTextBaseType(F.BaseType)) {
    // Length up to the first zero byte plus one: "ABC" then 0 in a 20-byte slot gives 4; without a
    // zero byte the whole slot is used.
    const void *End = std::memchr(Slot, 0, static_cast<size_t>(F.MemorySize));
    Size = End ? static_cast<int32_t>(static_cast<const uint8_t *>(End) - Slot) + 1 : F.MemorySize;
  }
  V.SetData(Slot, Size, 0, F.BaseType);
}

// Returns a new variant of the field's base type, NULL when the field's null bit is set and
// otherwise assigned from the field value.
std::unique_ptr<TACRVariant> CopyOfField(const TACRFieldDefs &Fields, int32_t FieldNo, const uint8_t *Record) {
  TACRVariant V;
  FieldValue(V, Fields, FieldNo, Record);
  auto Copy = std::make_unique<TACRVariant>(Fields.GetFieldDef(FieldNo)->BaseType);
  if (V.IsNull()) Copy->SetNull();
  else Copy->Assign(V, 1);
  return Copy;
}

[[noreturn]] void FieldNotFound(const std::string &Name) { RaiseACRFmt(30115, {Name}, "Field '%s' not found"); }

} // namespace

bool TACRKeyExpression::ReuseLocateCondition(TACRCursor &Cursor, const std::string &FieldNames,
                                             const std::vector<TACRVarValue> &KeyValues, bool Partial,
                                             bool CaseInsensitive) {
  // The name text is compared exactly, so "A;B" and "a;b" do not reuse each other's condition even
  // though they resolve to the same fields.
  if (FLocateCursor != &Cursor || FFields != &Cursor.FieldDefs || FieldNames != FLocateNames ||
      KeyValues.size() != FComparisons.size())
    return false;
  // Names are unique among the physical fields: the field still carrying the name is the one a
  // lookup would find.
  for (size_t I = 0; I < FComparisons.size(); ++I) {
    const int32_t No = FComparisons[I].FieldNo;
    // A stored field number that is out of range or now carries another name sends the caller back
    // to a full rebuild.
    if (No < 0 || No >= Cursor.FieldDefs.GetCount() ||
        !ACRSameName(Cursor.FieldDefs.GetFieldDef(No)->Name, FLocateUpperNames[I]))
      return false;
  }
  for (size_t I = 0; I < FComparisons.size(); ++I) {
    TComparison &C = FComparisons[I];
    const TACRFieldDef &F = *Cursor.FieldDefs.GetFieldDef(C.FieldNo);
    C.Constant->Clear();
    C.Constant->SetAsVariant(KeyValues[I]);
    // Both varNull and varEmpty become a NULL constant, which ExtractIndexConditions always leaves
    // to evaluation.
    if (KeyValues[I].VType == varNull || KeyValues[I].VType == varEmpty) C.Constant->SetNull();
    if (IsBLOBBaseType(F.BaseType))
      RaiseACRFmt(30044, {BaseFieldTypeName(F.BaseType), BaseFieldTypeName(C.Constant->DataType())},
                  "Cannot compare Incompatible DataTypes: '%s' and '%s'");
    C.Partial = Partial;
    C.CaseInsensitive = CaseInsensitive;
    // Marks from an earlier extraction are cleared so the new constants are evaluated or extracted
    // afresh.
    C.Extracted = false;
  }
  // With no record set, EvaluateBoolean returns false until the caller supplies one.
  FRecord = nullptr;
  return true;
}

void TACRKeyExpression::BuildLocateCondition(TACRCursor &Cursor, const std::string &FieldNames,
                                             const std::vector<TACRVarValue> &KeyValues, bool Partial,
                                             bool CaseInsensitive) {
  if (ReuseLocateCondition(Cursor, FieldNames, KeyValues, Partial, CaseInsensitive)) return;
  Clear();
  std::vector<std::string> Names;
  SplitFieldNames(Names, FieldNames);
  // For example "A;B" with three key values raises 30112 with the counts 2 and 3.
  if (Names.size() != KeyValues.size())
    RaiseACRFmt(30112, {int64_t(Names.size()), int64_t(KeyValues.size())},
                "Count of FieldNames (%d) not equal counts of KeyValues (%d)");
  bool AllPhysical = true;
  for (size_t I = 0; I < Names.size(); ++I) {
    // Physical names are tried first; a name found only among the visible fields maps through
    // VisiblePhysical to its physical number.
    int32_t No = Cursor.FieldDefs.IndexOfName(Names[I]);
    if (No < 0) {
      const int32_t Visible = Cursor.VisibleFieldDefs.IndexOfName(Names[I]);
      if (Visible < 0 || static_cast<size_t>(Visible) >= Cursor.VisiblePhysical.size()) FieldNotFound(Names[I]);
      No = Cursor.VisiblePhysical[static_cast<size_t>(Visible)];
      AllPhysical = false;
    }
    auto Constant = std::make_unique<TACRVariant>();
    Constant->SetAsVariant(KeyValues[I]);
    if (KeyValues[I].VType == varNull || KeyValues[I].VType == varEmpty) Constant->SetNull();
    // Locate comparisons use NullMode false, unlike the child key filter.
    AddComparison(Cursor.FieldDefs, No, std::move(Constant), false, Partial, CaseInsensitive);
  }
  FFields = &Cursor.FieldDefs;
  // A name found among the visible fields only (an alias) is looked up on every build.
  if (AllPhysical && !Names.empty()) {
    FLocateCursor = &Cursor;
    FLocateNames = FieldNames;
    FLocateUpperNames = std::move(Names);
  }
}

// Builds the condition on the parent fields that finds the row a referencing record points to,
// pairing the i-th foreign-key column with the i-th parent key column.
void TACRKeyExpression::BuildParentKeyFilter(const TACRFieldDefs &ParentFields, const TACRIndexDef &ParentKey,
                                             const TACRFieldDefs &ReferencingFields, const uint8_t *ReferencingRecord,
                                             const TACRConstraintDefForeignKeyAction &ForeignKey) {
  Clear();
  FFields = &ParentFields;
  for (size_t I = 0; I < ForeignKey.Columns.size(); ++I) {
    // The column by its field id; by its name when the id is not (yet) assigned.
    int32_t Here = ReferencingFields.IndexOfObjectID(ForeignKey.Columns[I].ID);
    if (Here < 0) Here = ReferencingFields.IndexOfName(ForeignKey.Columns[I].Name);
    if (Here < 0) FieldNotFound(ForeignKey.Columns[I].Name);
    // A NULL referencing column adds no comparison, so the remaining columns alone are matched; if
    // all are NULL the list is empty and EvaluateBoolean accepts any record once FRecord is set.
    if (IsFieldNull(ReferencingRecord, Here)) continue;
    const TACRIndexColumn &Col = *ParentKey.GetColumn(static_cast<int32_t>(I));
    const int32_t There = ParentFields.IndexOfName(Col.Name);
    if (There < 0) FieldNotFound(Col.Name);
    AddComparison(ParentFields, There, CopyOfField(ReferencingFields, Here, ReferencingRecord), false, false, false);
  }
}

// Builds the condition on the child fields that finds rows referencing one parent record, pairing
// the i-th parent key column with the i-th foreign-key column by name.
void TACRKeyExpression::BuildChildKeyFilter(const TACRFieldDefs &ChildFields, const TACRIndexDef &ParentKey,
                                            const TACRFieldDefs &ParentFields, const uint8_t *ParentRecord,
                                            const TACRConstraintDefForeignKeyAction &ForeignKey) {
  Clear();
  FFields = &ChildFields;
  for (size_t I = 0; I < ForeignKey.Columns.size(); ++I) {
    const TACRIndexColumn &Col = *ParentKey.GetColumn(static_cast<int32_t>(I));
    const int32_t Here = ParentFields.IndexOfName(Col.Name);
    if (Here < 0) FieldNotFound(Col.Name);
    const int32_t There = ChildFields.IndexOfName(ForeignKey.Columns[I].Name);
    if (There < 0) FieldNotFound(ForeignKey.Columns[I].Name);
    // A NULL key value stays in the condition and matches no row.
    AddComparison(ChildFields, There, CopyOfField(ParentFields, Here, ParentRecord), true, false, false);
  }
}

// A comparison holds only when Compare reports crEqual, with its own NullMode, case and partial
// flags.
bool TACRKeyExpression::Holds(const TComparison &C, const uint8_t *Record) const {
  TACRVariant V;
  FieldValue(V, *FFields, C.FieldNo, Record);
  return V.Compare(*C.Constant, C.NullMode, C.CaseInsensitive, C.Partial) == crEqual;
}

bool TACRKeyExpression::EvaluateBoolean() {
  // Without a record nothing matches, whatever the comparisons are.
  if (!FRecord) return false;
  for (const TComparison &C : FComparisons)
    if (!C.Extracted && !Holds(C, FRecord)) return false;
  return true;
}

int32_t TACRKeyExpression::ExtractedCount() const {
  return static_cast<int32_t>(
      std::count_if(FComparisons.begin(), FComparisons.end(), [](const TComparison &C) { return C.Extracted; }));
}

void TACRKeyExpression::ExtractIndexConditions(TACRTableData &Table, std::vector<TACRExtractedCondition> &Out) {
  // Without a field set or index manager nothing is extracted and every comparison stays with
  // evaluation.
  if (!FFields || !Table.IndexManager()) return;
  TACRIndexDefs &Defs = Table.IndexManager()->IndexDefs();
  for (TComparison &C : FComparisons) {
    // A NULL constant (NULL equals NULL here) and a partial comparison stay with the
    // evaluation: the index cannot serve them.
    if (C.Extracted || C.Partial || C.Constant->IsNull()) continue;
    const TACRFieldDef &F = *FFields->GetFieldDef(C.FieldNo);
    // A text constant longer than the field's Size cannot be stored in a key slot;
    // HasOverlongStringConstant reports the same case.
    if (IsTextBaseType(F.BaseType) && C.Constant->GetStringLength() > F.Size) continue;
    // The constant in the field's own type; only an exact conversion can stand for it.
    const TACRVariant *Key = C.Constant.get();
    TACRVariant Converted(F.BaseType);
    if (C.Constant->DataType() != F.BaseType) {
      try {
        Converted.Assign(*C.Constant, 1);
        Converted.CastTo(F.BaseType);
      } catch (const EACRException &) {
        continue;
      }
      // The cast must compare equal to the original; a constant whose cast changes its value, such
      // as one that loses a fraction, is left to evaluation.
      if (Converted.IsNull() || Converted.Compare(*C.Constant, true, false, false) != crEqual) continue;
      Key = &Converted;
    }
    // The first index whose first column is this field serves it; at most one scan condition is
    // produced per comparison.
    for (int32_t I = 0; I < Defs.GetCount(); ++I) {
      const TACRIndexDef &D = *Defs.GetIndexDef(I);
      if (D.GetColumnCount() == 0) continue;
      const TACRIndexColumn &Col = *D.GetColumn(0);
      if (!ACRSameName(Col.Name, F.Name)) continue;
      // For text, the index column's case-insensitivity must match the comparison's, or the index
      // would order or match keys differently.
      if (IsTextBaseType(F.BaseType) && (Col.CaseInsensitive != 0) != C.CaseInsensitive) continue;
      TACRExtractedCondition X;
      X.IndexID = D.ObjectID;
      X.Kind = TACRScanConditionKind::Equal;
      // The key is a full zeroed record with only this field's slot filled; the copy is capped at
      // the slot size.
      X.Record.assign(static_cast<size_t>(FFields->RecordMemorySize()), 0);
      uint8_t *Slot = X.Record.data() + F.MemoryOffset;
      std::memcpy(Slot, Key->Data(), static_cast<size_t>(std::min(Key->DataSize(), F.MemorySize)));
      if (IsTextBaseType(F.BaseType)) {
        const int32_t Term = IsWideBaseType(F.BaseType) ? 2 : 1;
        // The last one or two bytes are forced to zero so a copy that filled the slot still ends
        // terminated.
        std::memset(Slot + F.MemorySize - Term, 0, static_cast<size_t>(Term));
      }
      // Clearing the null bit marks the key field as holding a value.
      SetFieldNull(X.Record.data(), C.FieldNo, false);
      Out.push_back(std::move(X));
      C.Extracted = true;
      break;
    }
  }
}

// Returns every comparison to evaluation, for example after the extracted scan conditions are no
// longer used.
void TACRKeyExpression::RestoreIndexConditions() {
  for (TComparison &C : FComparisons) C.Extracted = false;
}

// True when any non-NULL text constant is longer than its field's Size, the same test
// ExtractIndexConditions uses to skip a comparison.
bool TACRKeyExpression::HasOverlongStringConstant() {
  if (!FFields) return false;
  for (const TComparison &C : FComparisons) {
    const TACRFieldDef &F = *FFields->GetFieldDef(C.FieldNo);
    if (IsTextBaseType(F.BaseType) && !C.Constant->IsNull() && C.Constant->GetStringLength() > F.Size) return true;
  }
  return false;
}
