#pragma once
// The dataset layer's definition lists (advanced field defs, foreign keys) and the converters
// between the three descriptions of a table: the platform's defs, these lists and the engine's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/dataset/DataSet.h"

// ---- definition lists of the dataset layer ----------------------------------------------------

// A column as the dataset layer describes it beyond the platform's field defs: the declared
// type, AutoInc sequence settings, default, minimum and maximum, and BLOB compression.
class TACRAdvFieldDef {
public:
  TACRAdvFieldDef();
  void Assign(const TACRAdvFieldDef &Source); // the three values are copied

  std::string Name;
  TACRAdvFieldType FieldType = 0;
  bool Required = false;
  int32_t Size = 0;
  std::unique_ptr<TACRVariant> DefaultValue, MinValue, MaxValue;
  int64_t AutoIncIncrement = 1;
  int64_t AutoIncInitialValue = 0;
  int64_t AutoIncMinValue = 0;
  int64_t AutoIncMaxValue = INT64_MAX;
  bool AutoIncCycle = false;
  TCompressionAlgorithm BLOBCompressionAlgorithm = caNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 102400;
};

class TACRAdvFieldDefs {
public:
  void Assign(const TACRAdvFieldDefs &Source);
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TACRAdvFieldDef *GetItem(int32_t Index) const; // ERangeError outside 0..count-1
  TACRAdvFieldDef *AddFieldDef();
  // Case-insensitive; 30349 "Field '%s' not found" when none.
  void DeleteFieldDef(const std::string &Name);
  TACRAdvFieldDef *FindFieldDef(const std::string &Name) const;
  bool HasVarStringField() const;
  void Clear() { FItems.clear(); }
  // Takes Source's definitions over (Source is left empty); the list's own go.
  void TakeFrom(TACRAdvFieldDefs &Source) {
    if (&Source == this) return;
    FItems = std::move(Source.FItems);
    Source.FItems.clear();
  }

private:
  std::vector<std::unique_ptr<TACRAdvFieldDef>> FItems;
};

struct TACRForeignKeyDef {
  std::string Name;
  uint8_t Match = 0;    // TACRForeignKeyMatch
  uint8_t OnDelete = 0; // TACRReferentialRule
  uint8_t OnUpdate = 0;
  std::string ReferencedTable;
  std::string Columns; // ";"-separated
};

class TACRForeignKeyDefs {
public:
  void Assign(const TACRForeignKeyDefs &Source);
  TACRForeignKeyDef *Add();
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TACRForeignKeyDef *Items(int32_t Index) const; // nullptr outside 0..count-1

private:
  std::vector<std::unique_ptr<TACRForeignKeyDef>> FItems;
};

// ---- converters between the three descriptions of a table -------------------------------------

// A dataset value as the engine's tagged value, as Locate and Lookup search with it.
TACRVarValue ToEngineValue(const TVariant &V);
// "," and ";" separate names; blanks around names are trimmed.
std::vector<std::string> SplitColumnList(const std::string &Text);
bool FieldDefsHasName(const TFieldDefs &Defs, const std::string &Name);
void FieldDefsToEngineFieldDefs(const TFieldDefs &Defs, TACRFieldDefs &Engine);
void FieldDefsToAdvFieldDefs(const TFieldDefs &Defs, TACRAdvFieldDefs &Adv);
void AdvFieldDefsToFieldDefs(const TACRAdvFieldDefs &Adv, TFieldDefs &Defs);
uint8_t CompressionAlgorithmToEngine(TCompressionAlgorithm A);
TCompressionAlgorithm EngineToCompressionAlgorithm(uint8_t A);
// A field definition made from A's settings under Name, Type and Size, as AdvFieldDefsToEngineDefs
// makes each field.
TACRFieldDef *AddEngineFieldDef(TACRFieldDefs &Fields, const TACRAdvFieldDef &A, const std::string &Name,
                                TACRAdvFieldType Type, int32_t Size);
// The same with the settings of a new advanced field definition (no default, no AutoInc).
TACRFieldDef *AddPlainEngineFieldDef(TACRFieldDefs &Fields, const std::string &Name, TACRAdvFieldType Type,
                                     int32_t Size);
void AdvFieldDefsToEngineDefs(const TACRAdvFieldDefs &Adv, TACRFieldDefs &Fields, const TACRIndexDefs &Indexes,
                              bool FieldsOnly, TACRConstraintDefs &Constraints);
TACRConstraintDef *AddKeyConstraintFromIndex(const TACRIndexDef &Index, TACRConstraintDefs &Constraints);
// 11418 for a definition without columns. The list is not cleared.
void ForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs &Keys, TACRConstraintDefs &Constraints);
void ConstraintDefsToForeignKeyDefs(const TACRConstraintDefs &Constraints, TACRForeignKeyDefs &Keys);
void EngineDefsToFieldDefs(const TACRFieldDefs &Visible, const TACRConstraintDefs &Constraints, TFieldDefs &Defs);
// 30032 / 30031 "Field #%d not found" for a NOT NULL / CHECK constraint on an unknown column;
// 30039 "Not implemented yet" for an unknown constraint type.
void EngineDefsToAdvFieldDefs(const TACRFieldDefs &Visible, const TACRFieldDefs &Physical,
                              const TACRConstraintDefs &Constraints, TACRAdvFieldDefs &Adv);
// Raises what EngineDefsToAdvFieldDefs raises for these definitions, without building anything.
void CheckEngineDefsForAdvFieldDefs(const TACRFieldDefs &Physical, const TACRConstraintDefs &Constraints);
// 20048 / 20049 for an empty name or field list, 20050 for a field that Defs lacks.
void BuildEngineIndexDef(TACRIndexDef &Index, const std::string &Name, const std::string &Fields,
                         const TFieldDefs &Defs, const std::string &CaseInsFields, const std::string &DescFields,
                         TIndexOptions Options);
void IndexDefToEngineIndexDef(const TIndexDef &Def, TACRIndexDef &Index, const TFieldDefs &Defs);
void IndexDefsToEngineIndexDefs(const TIndexDefs &Defs, TACRIndexDefs &Indexes, const TFieldDefs &Fields);
void EngineIndexDefsToIndexDefs(const TACRIndexDefs &Indexes, TIndexDefs &Defs);
