// The definition lists of the dataset layer and the converters between table descriptions.
#include "dbengine/sql/ACRDefinitions.h"

#include <algorithm>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRComponentShared.h"
#include "platform/rtl/Arith.h"

using namespace acrcomponents;

// Empty and null both become the engine's null, and integers widen to varInt64. An array, or any
// kind not listed, raises EVariantError.
TACRVarValue ToEngineValue(const TVariant &V) {
  switch (V.Kind) {
  case TVariant::vkEmpty:
  case TVariant::vkNull: return TACRVarValue::Null();
  case TVariant::vkInteger: return {varInt64, V.Int};
  case TVariant::vkFloat: return {varDouble, V.Float};
  case TVariant::vkDate: return {varDate, V.Float};
  case TVariant::vkBoolean: return {varBoolean, V.Bool};
  case TVariant::vkString: return {varString, V.Str};
  case TVariant::vkWideString: return {varOleStr, V.WStr};
  case TVariant::vkArray: break;
  }
  throw EVariantError("Could not convert variant");
}

// ---- definition lists ---------------------------------------------------------------------------

TACRAdvFieldDef::TACRAdvFieldDef()
    : DefaultValue(std::make_unique<TACRVariant>()), MinValue(std::make_unique<TACRVariant>()),
      MaxValue(std::make_unique<TACRVariant>()) {}

// The three variants are assigned into this def's own TACRVariant objects, so two defs never hold
// the same one.
void TACRAdvFieldDef::Assign(const TACRAdvFieldDef &S) {
  Name = S.Name, FieldType = S.FieldType, Required = S.Required, Size = S.Size;
  DefaultValue->Assign(*S.DefaultValue, 1);
  MinValue->Assign(*S.MinValue, 1);
  MaxValue->Assign(*S.MaxValue, 1);
  AutoIncIncrement = S.AutoIncIncrement, AutoIncInitialValue = S.AutoIncInitialValue;
  AutoIncMinValue = S.AutoIncMinValue, AutoIncMaxValue = S.AutoIncMaxValue, AutoIncCycle = S.AutoIncCycle;
  BLOBCompressionAlgorithm = S.BLOBCompressionAlgorithm, BLOBCompressionMode = S.BLOBCompressionMode;
  BLOBBlockSize = S.BLOBBlockSize;
}

void TACRAdvFieldDefs::Assign(const TACRAdvFieldDefs &Source) {
  // Without this guard, Clear would empty the source before its items were copied.
  if (&Source == this) return;
  Clear();
  for (const auto &D : Source.FItems) AddFieldDef()->Assign(*D);
}

TACRAdvFieldDef *TACRAdvFieldDefs::GetItem(int32_t Index) const {
  // An index outside 0..Count-1 goes to plat::CheckIndex, whereas TACRForeignKeyDefs::Items
  // answers nullptr.
  plat::CheckIndex(Index, FItems.size());
  return FItems[static_cast<size_t>(Index)].get();
}

TACRAdvFieldDef *TACRAdvFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TACRAdvFieldDef>());
  return FItems.back().get();
}

// Names compare with SameName; only the first match is removed, and 30349 is raised when none
// matches.
void TACRAdvFieldDefs::DeleteFieldDef(const std::string &Name) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (SameName((*It)->Name, Name)) {
      FItems.erase(It);
      return;
    }
  RaiseACRFmt(30349, {Name}, "Field '%s' not found");
}

// Answers nullptr when no def has the name.
TACRAdvFieldDef *TACRAdvFieldDefs::FindFieldDef(const std::string &Name) const {
  for (const auto &D : FItems)
    if (SameName(D->Name, Name)) return D.get();
  return nullptr;
}

bool TACRAdvFieldDefs::HasVarStringField() const {
  // True as soon as one field is aftVarchar or aftWideVarchar; false for an empty list.
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const auto &D) { return D->FieldType == aftVarchar || D->FieldType == aftWideVarchar; });
}

void TACRForeignKeyDefs::Assign(const TACRForeignKeyDefs &Source) {
  if (&Source == this) return;
  Clear();
  // Each key is copied by the def's own assignment into a fresh item.
  for (const auto &D : Source.FItems) *Add() = *D;
}

TACRForeignKeyDef *TACRForeignKeyDefs::Add() {
  FItems.push_back(std::make_unique<TACRForeignKeyDef>());
  return FItems.back().get();
}

TACRForeignKeyDef *TACRForeignKeyDefs::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

// ---- converters ---------------------------------------------------------------------------------

namespace {
// Names handed to the engine are cut to their first 255 characters.
std::string EngineName(const std::string &N) { return N.substr(0, 255); }

// Joins with ';': {"A","B","C"} gives "A;B;C", and an empty list gives "".
std::string JoinNames(const std::vector<std::string> &Names) {
  std::string Out;
  for (const std::string &N : Names) Out += (Out.empty() ? "" : ";") + N;
  return Out;
}

// Membership is tested by ASCII case-insensitive comparison.
bool ListHas(const std::vector<std::string> &L, const std::string &N) {
  return std::any_of(L.begin(), L.end(), [&](const std::string &X) { return plat::SameTextAscii(X, N); });
}
} // namespace

std::vector<std::string> SplitColumnList(const std::string &Text) {
  std::string T = Text;
  // Commas become semicolons so both separators work: "A,B;C" is split as "A;B;C".
  std::replace(T.begin(), T.end(), ',', ';');
  return SplitFieldNames(T);
}

bool FieldDefsHasName(const TFieldDefs &Defs, const std::string &Name) {
  for (int32_t I = 0; I < Defs.Count(); ++I)
    if (SameName(Defs.Items(I).Name, Name)) return true;
  return false;
}

// Only name, type and size reach the engine defs; Required is not carried here.
void FieldDefsToEngineFieldDefs(const TFieldDefs &Defs, TACRFieldDefs &Engine) {
  Engine.Clear();
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    const TFieldDef &D = Defs.Items(I);
    TACRFieldDef *E = Engine.AddFieldDef();
    E->Name = EngineName(D.Name);
    E->SetFieldType(FieldTypeToAdvFieldType(D.DataType), D.Size);
  }
}

void FieldDefsToAdvFieldDefs(const TFieldDefs &Defs, TACRAdvFieldDefs &Adv) {
  Adv.Clear();
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    const TFieldDef &D = Defs.Items(I);
    TACRAdvFieldDef *A = Adv.AddFieldDef();
    A->Name = D.Name, A->FieldType = FieldTypeToAdvFieldType(D.DataType), A->Size = D.Size, A->Required = D.Required;
  }
}

// The engine type is converted back and cast to TFieldType; size and Required come from the adv
// def.
void AdvFieldDefsToFieldDefs(const TACRAdvFieldDefs &Adv, TFieldDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Adv.GetCount(); ++I) {
    const TACRAdvFieldDef &A = *Adv.GetItem(I);
    Defs.Add(A.Name, static_cast<TFieldType>(AdvFieldTypeToFieldType(A.FieldType)), A.Size, A.Required);
  }
}

// Values past caPPM are not passed through: they become 0 for the engine and caNone on the way
// back.
uint8_t CompressionAlgorithmToEngine(TCompressionAlgorithm A) { return A <= caPPM ? A : 0; }
TCompressionAlgorithm EngineToCompressionAlgorithm(uint8_t A) {
  return A <= caPPM ? static_cast<TCompressionAlgorithm>(A) : caNone;
}

// The adv def's initial auto-increment value becomes the engine field's current value. The default
// value is set only when the adv default is not null; otherwise the engine field's default is left
// as it was.
TACRFieldDef *AddEngineFieldDef(TACRFieldDefs &Fields, const TACRAdvFieldDef &A, const std::string &Name,
                                TACRAdvFieldType Type, int32_t Size) {
  TACRFieldDef *F = Fields.AddFieldDef();
  F->Name = EngineName(Name);
  F->SetFieldType(Type, Size);
  F->AutoIncIncrement = A.AutoIncIncrement;
  F->AutoIncCurrentValue = A.AutoIncInitialValue;
  F->AutoIncMinValue = A.AutoIncMinValue;
  F->AutoIncMaxValue = A.AutoIncMaxValue;
  F->AutoIncCycle = A.AutoIncCycle ? 1 : 0;
  if (!A.DefaultValue->IsNull()) {
    F->DefaultValue = std::make_unique<TACRVariant>();
    F->DefaultValue->Assign(*A.DefaultValue, 1);
  }
  F->BLOBCompressionAlgorithm = CompressionAlgorithmToEngine(A.BLOBCompressionAlgorithm);
  F->BLOBCompressionMode = A.BLOBCompressionMode;
  F->BLOBBlockSize = A.BLOBBlockSize;
  return F;
}

TACRFieldDef *AddPlainEngineFieldDef(TACRFieldDefs &Fields, const std::string &Name, TACRAdvFieldType Type,
                                     int32_t Size) {
  // A function-local static default def, built once, supplies the auto-increment, default-value
  // and BLOB settings for a field that has no adv def of its own.
  static const TACRAdvFieldDef Plain;
  return AddEngineFieldDef(Fields, Plain, Name, Type, Size);
}

void AdvFieldDefsToEngineDefs(const TACRAdvFieldDefs &Adv, TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                              bool FieldsOnly, TACRConstraintDefs &Constraints) {
  // Both outputs are cleared first. With FieldsOnly, only the fields are built. Otherwise each
  // field may add a NOT NULL and a CHECK constraint, and after all fields every primary or unique
  // index adds a key constraint.
  Fields.Clear();
  Constraints.Clear();
  for (int32_t I = 0; I < Adv.GetCount(); ++I) {
    const TACRAdvFieldDef &A = *Adv.GetItem(I);
    TACRFieldDef *F = AddEngineFieldDef(Fields, A, A.Name, A.FieldType, A.Size);
    if (FieldsOnly) continue;
    // The constraint records the engine-side name, so a name longer than 255 characters is stored
    // truncated.
    if (A.Required) Constraints.AddNotNull()->Pairs[2].Name = F->Name;
    // One CHECK carries both bounds; a field with only a minimum still copies its null maximum.
    if (!A.MinValue->IsNull() || !A.MaxValue->IsNull()) {
      TACRConstraintDefCheck *C = Constraints.AddCheck();
      C->Pairs[2].Name = F->Name;
      C->MinValue->Assign(*A.MinValue, 1);
      C->MaxValue->Assign(*A.MaxValue, 1);
    }
  }
  if (FieldsOnly) return;
  for (int32_t I = 0; I < Indexes.GetCount(); ++I) AddKeyConstraintFromIndex(*Indexes.GetIndexDef(I), Constraints);
}

TACRConstraintDef *AddKeyConstraintFromIndex(const TACRIndexDef &Index, TACRConstraintDefs &Constraints) {
  TACRConstraintDefUnique *U = nullptr;
  // Primary wins over Unique; an index that is neither adds nothing and answers nullptr.
  if (Index.Primary) U = Constraints.AddPrimaryKey();
  else if (Index.Unique) U = Constraints.AddUnique();
  else return nullptr;
  U->Name = Index.Name;
  U->Pairs[2].Name = Index.Name;
  U->Pairs[2].ID = Index.ObjectID;
  // Key columns are recorded by index column name with ID -1.
  for (int32_t I = 0; I < Index.GetColumnCount(); ++I) U->Columns.push_back({Index.GetColumn(I)->Name, -1});
  return U;
}

void ForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs &Keys, TACRConstraintDefs &Constraints) {
  // Appends to Constraints without clearing what is already there. Each key's Columns text is
  // split, and an empty list raises 11418 naming the key and its referenced table.
  for (int32_t I = 0; I < Keys.Count(); ++I) {
    const TACRForeignKeyDef &K = *Keys.Items(I);
    const std::vector<std::string> Columns = SplitColumnList(K.Columns);
    if (Columns.empty())
      RaiseACRFmt(11418, {K.Name, K.ReferencedTable},
                  "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s");
    TACRConstraintDefForeignKey *F = Constraints.AddForeignKey();
    F->Name = EngineName(K.Name);
    // New keys and each of their columns carry ID -1.
    F->ObjectID = -1;
    F->Table.Name = EngineName(K.ReferencedTable);
    F->Match = K.Match, F->OnDelete = K.OnDelete, F->OnUpdate = K.OnUpdate;
    for (const std::string &C : Columns) F->Columns.push_back({EngineName(C), -1});
  }
}

// Clears Keys, then converts only foreign-key constraints, joining their column names back with
// ';' into the Columns text.
void ConstraintDefsToForeignKeyDefs(const TACRConstraintDefs &Constraints, TACRForeignKeyDefs &Keys) {
  Keys.Clear();
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    if (C->ConstraintType != ctForeignKey) continue;
    const auto &F = static_cast<const TACRConstraintDefForeignKey &>(*C);
    TACRForeignKeyDef *K = Keys.Add();
    K->Name = F.Name, K->ReferencedTable = F.Table.Name, K->Match = F.Match, K->OnDelete = F.OnDelete;
    K->OnUpdate = F.OnUpdate;
    std::vector<std::string> Names;
    for (const TACRNamedID &Col : F.Columns) Names.push_back(Col.Name);
    K->Columns = JoinNames(Names);
  }
}

// Fields are added in Visible's order with Required false. Then each NOT NULL constraint is
// matched by object ID to a visible field and by name to the new def, which becomes Required.
// Constraints on fields outside Visible are skipped silently.
void EngineDefsToFieldDefs(const TACRFieldDefs &Visible, const TACRConstraintDefs &Constraints, TFieldDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Visible.GetCount(); ++I) {
    const TACRFieldDef &F = *Visible.GetFieldDef(I);
    Defs.Add(F.Name, static_cast<TFieldType>(AdvFieldTypeToFieldType(F.AdvType)), F.Size, false);
  }
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    if (C->ConstraintType != ctNotNull) continue;
    const auto *F = Visible.FindByObjectID(static_cast<const TACRConstraintDefNotNull &>(*C).Pairs[2].ID);
    if (!F) continue;
    if (TFieldDef *D = Defs.Find(F->Name)) D->Required = true;
  }
}

namespace {
// Calls Column(constraint, physical field) for each NOT NULL and CHECK constraint, in order;
// 30032 / 30031 for one on an unknown column, 30039 for an unknown constraint type.
template <class F>
void ForEachColumnConstraint(const TACRFieldDefs &Physical, const TACRConstraintDefs &Constraints, F &&Column) {
  for (int32_t I = 0; I < Constraints.GetCount(); ++I) {
    const TACRConstraintDef *C = Constraints.GetConstraintDef(I);
    switch (C->ConstraintType) {
    case ctPrimaryKey:
    case ctForeignKey:
    case ctUnique:
    case ctForeignKeyAction: break;
    case ctNotNull:
    case ctCheck: {
      const int32_t ID = static_cast<const TACRConstraintDefNotNull &>(*C).Pairs[2].ID;
      const int32_t P = Physical.IndexOfObjectID(ID);
      if (P < 0) {
        if (C->ConstraintType == ctNotNull) RaiseACRFmt(30032, {ID}, "Field #%d not found");
        RaiseACRFmt(30031, {ID}, "Field #%d not found");
      }
      Column(*C, *Physical.GetFieldDef(P));
      break;
    }
    default: RaiseACR(30039, "Not implemented yet");
    }
  }
}
} // namespace

// Runs the constraint walk with an empty callback, so it only checks that every NOT NULL and CHECK
// constraint names an existing physical field and that every constraint type is known.
void CheckEngineDefsForAdvFieldDefs(const TACRFieldDefs &Physical, const TACRConstraintDefs &Constraints) {
  ForEachColumnConstraint(Physical, Constraints, [](const TACRConstraintDef &, const TACRFieldDef &) {});
}

// Adv defs are built in Visible's order, so a visible index V is also the adv position.
// Constraints are found by physical object ID and mapped back to a visible field by name; those on
// fields that are not visible are skipped.
void EngineDefsToAdvFieldDefs(const TACRFieldDefs &Visible, const TACRFieldDefs &Physical,
                              const TACRConstraintDefs &Constraints, TACRAdvFieldDefs &Adv) {
  Adv.Clear();
  for (int32_t I = 0; I < Visible.GetCount(); ++I) {
    const TACRFieldDef &F = *Visible.GetFieldDef(I);
    TACRAdvFieldDef *A = Adv.AddFieldDef();
    A->Name = F.Name, A->FieldType = F.AdvType, A->Size = F.Size;
    A->AutoIncIncrement = F.AutoIncIncrement, A->AutoIncInitialValue = F.AutoIncCurrentValue;
    A->AutoIncMinValue = F.AutoIncMinValue, A->AutoIncMaxValue = F.AutoIncMaxValue;
    A->AutoIncCycle = F.AutoIncCycle != 0;
    A->BLOBCompressionAlgorithm = EngineToCompressionAlgorithm(F.BLOBCompressionAlgorithm);
    A->BLOBCompressionMode = F.BLOBCompressionMode, A->BLOBBlockSize = F.BLOBBlockSize;
    // An engine field without a default leaves the adv default as the variant newly created with
    // the def.
    if (F.DefaultValue) A->DefaultValue->Assign(*F.DefaultValue, 1);
  }
  ForEachColumnConstraint(Physical, Constraints, [&](const TACRConstraintDef &C, const TACRFieldDef &Field) {
    const int32_t V = Visible.IndexOfName(Field.Name);
    if (V < 0 || V >= Adv.GetCount()) return;
    TACRAdvFieldDef &A = *Adv.GetItem(V);
    // NOT NULL marks the field Required, while a CHECK replaces both bounds.
    if (C.ConstraintType == ctNotNull) {
      A.Required = true;
    } else {
      const auto &K = static_cast<const TACRConstraintDefCheck &>(C);
      A.MinValue->Assign(*K.MinValue, 1);
      A.MaxValue->Assign(*K.MaxValue, 1);
    }
  });
}

void BuildEngineIndexDef(TACRIndexDef &Index, const std::string &Name, const std::string &Fields,
                         const TFieldDefs &Defs, const std::string &CaseInsFields, const std::string &DescFields,
                         TIndexOptions Options) {
  // An empty name raises 20048 and an empty field list raises 20049, both before Index is changed.
  if (Name.empty()) RaiseACRFmt(20048, {std::string()}, "Invalid index name '%s'");
  if (Fields.empty()) RaiseACRFmt(20049, {std::string()}, "Cannot find index field '%s'");
  Index.Name = EngineName(Name);
  Index.IndexKind = 0;
  Index.Unique = (Options & ixUnique) ? 1 : 0;
  Index.Primary = (Options & ixPrimary) ? 1 : 0;
  const std::vector<std::string> Names = SplitColumnList(Fields), NoCase = SplitColumnList(CaseInsFields),
                                 Desc = SplitColumnList(DescFields);
  Index.SetColumnCount(static_cast<int32_t>(Names.size()));
  for (size_t I = 0; I < Names.size(); ++I) {
    // Each listed column must exist in Defs, or 20050 names the missing one.
    if (Defs.IndexOf(Names[I]) == -1) RaiseACRFmt(20050, {Names[I]}, "Cannot find index field '%s'");
    TACRIndexColumn &C = *Index.GetColumn(static_cast<int32_t>(I));
    C.Name = EngineName(Names[I]);
    // Per-column lists and whole-index options combine: with Fields "A;B", DescFields "B" and no
    // ixDescending, A is ascending and B descending, while ixDescending makes both descending.
    C.Descending = (ListHas(Desc, Names[I]) || (Options & ixDescending)) ? 1 : 0;
    C.CaseInsensitive = (ListHas(NoCase, Names[I]) || (Options & ixCaseInsensitive)) ? 1 : 0;
  }
}

void IndexDefToEngineIndexDef(const TIndexDef &Def, TACRIndexDef &Index, const TFieldDefs &Defs) {
  BuildEngineIndexDef(Index, Def.Name, Def.Fields, Defs, Def.CaseInsFields, Def.DescFields, Def.Options);
}

void IndexDefsToEngineIndexDefs(const TIndexDefs &Defs, TACRIndexDefs &Indexes, const TFieldDefs &Fields) {
  Indexes.Clear();
  // Clears first, then adds one engine index per def, each checked against Fields.
  for (int32_t I = 0; I < Defs.Count(); ++I) IndexDefToEngineIndexDef(Defs.Items(I), *Indexes.AddIndexDef(), Fields);
}

void EngineIndexDefsToIndexDefs(const TACRIndexDefs &Indexes, TIndexDefs &Defs) {
  Defs.Clear();
  for (int32_t I = 0; I < Indexes.GetCount(); ++I) {
    const TACRIndexDef &X = *Indexes.GetIndexDef(I);
    std::vector<std::string> All, Desc, NoCase;
    for (int32_t C = 0; C < X.GetColumnCount(); ++C) {
      const TACRIndexColumn &Col = *X.GetColumn(C);
      All.push_back(Col.Name);
      if (Col.Descending) Desc.push_back(Col.Name);
      if (Col.CaseInsensitive) NoCase.push_back(Col.Name);
    }
    // Only ixUnique and ixPrimary are rebuilt as options. Descending and case-insensitive columns
    // come back as the DescFields and CaseInsFields lists, never as ixDescending or
    // ixCaseInsensitive.
    TIndexOptions O = 0;
    if (X.Unique) O |= ixUnique;
    if (X.Primary) O |= ixPrimary;
    TIndexDef &D = Defs.Add(X.Name, JoinNames(All), O);
    D.DescFields = JoinNames(Desc);
    D.CaseInsFields = JoinNames(NoCase);
  }
}
