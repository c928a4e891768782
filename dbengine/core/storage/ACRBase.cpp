// Table metadata: column, index, constraint and sequence definitions and their lists, the record
// buffer layout, and their stream form, which table streams store byte by byte.
#include "dbengine/core/storage/ACRBase.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"

namespace {

// Exact little-endian transfers; a short transfer raises with the field's code.
void W8(TStream &S, uint8_t V, int32_t Code) { WriteLEChecked<uint8_t>(S, V, Code); }
void W32(TStream &S, int32_t V, int32_t Code) { WriteLEChecked<int32_t>(S, V, Code); }
void W64(TStream &S, int64_t V, int32_t Code) { WriteLEChecked<int64_t>(S, V, Code); }
void WBytes(TStream &S, const std::string &V, int32_t Code) {
  WriteStreamChecked(V.data(), static_cast<int32_t>(V.size()), S, Code);
}
uint8_t R8(TStream &S, int32_t Code) { return ReadLEChecked<uint8_t>(S, Code); }
int32_t R32(TStream &S, int32_t Code) { return ReadLEChecked<int32_t>(S, Code); }
int64_t R64(TStream &S, int32_t Code) { return ReadLEChecked<int64_t>(S, Code); }

// A length or count read from a stream must be non-negative, within Max, and (each unit taking
// at least MinUnit bytes) within what the stream still holds.
// A value that cannot be valid raises with Code; one that only exceeds the bytes left raises
// with ShortCode (the code of the field that would come short).
void CheckStreamCount(TStream &S, int64_t N, int64_t Max, int64_t MinUnit, int32_t Code, int32_t ShortCode = 0) {
  // Example: N = 10 columns of at least 3 bytes with 20 bytes left gives 10 * 3 = 30 > 20, so the
  // call raises with ShortCode when one is given, else with Code. N is at most INT32_MAX and
  // MinUnit is small, so the product stays inside int64.
  const int64_t Left = S.Remaining();
  if (N < 0 || N > Max) RaiseACRFmt(Code, {N, Left}, "Invalid count or length in stream = %d, bytes left = %d");
  if (N * MinUnit > Left)
    RaiseACRFmt(ShortCode ? ShortCode : Code, {N, Left}, "Invalid count or length in stream = %d, bytes left = %d");
}

// Reads L bytes of a name whose length was already checked.
std::string RBytes(TStream &S, int32_t L, int32_t Code) {
  // The string is sized first so the read fills it in place; with L = 0 no read is made and the
  // result is empty.
  std::string V(static_cast<size_t>(L), '\0');
  if (L > 0) ReadStreamChecked(V.data(), L, S, Code);
  return V;
}

// A name written as a u8 length and the characters.
void WShortName(TStream &S, const std::string &Name, int32_t LenCode, int32_t BytesCode) {
  // Checked before the length byte is written, so a refused name leaves nothing of itself in the
  // stream; 255 is the largest length a u8 holds.
  if (Name.size() > 255) throw ERangeError("Name is longer than 255 characters");
  W8(S, static_cast<uint8_t>(Name.size()), LenCode);
  WBytes(S, Name, BytesCode);
}
std::string RShortName(TStream &S, int32_t LenCode, int32_t BytesCode) {
  // A u8 length cannot exceed 255, so no count check is needed; a stream holding fewer than L
  // bytes raises in the checked read.
  const uint8_t L = R8(S, LenCode);
  return RBytes(S, L, BytesCode);
}

// The columns of a constraint: a count, then each column's ID and its name in the record's own
// name form. MinUnit is the least a column takes in the stream.
struct TColumnCodes {
  // The error codes of one column list: the count, each column's ID, and the two codes handed on
  // to the name writer or reader.
  int32_t Count, ID, NameLen, NameBytes;
};
void WColumns(TStream &S, const std::vector<TACRNamedID> &Columns, TColumnCodes C,
              void (*WName)(TStream &, const std::string &, int32_t, int32_t)) {
  // Layout: an int32 count, then each column as an int32 ID followed by its name in the form WName
  // writes; RColumns must be given the reader of that same form.
  W32(S, static_cast<int32_t>(Columns.size()), C.Count);
  for (const auto &Col : Columns) {
    W32(S, Col.ID, C.ID);
    WName(S, Col.Name, C.NameLen, C.NameBytes);
  }
}
std::vector<TACRNamedID> RColumns(TStream &S, TColumnCodes C, int64_t MinUnit,
                                  std::string (*RName)(TStream &, int32_t, int32_t)) {
  const int32_t N = R32(S, C.Count);
  // The count is checked against the bytes left before any column is built, so a corrupt count
  // raises at once.
  CheckStreamCount(S, N, INT32_MAX, MinUnit, C.Count);
  std::vector<TACRNamedID> Columns;
  for (int32_t I = 0; I < N; ++I) {
    TACRNamedID Col;
    Col.ID = R32(S, C.ID);
    Col.Name = RName(S, C.NameLen, C.NameBytes);
    Columns.push_back(std::move(Col));
  }
  return Columns;
}

void CopyVariant(std::unique_ptr<TACRVariant> &Dest, const std::unique_ptr<TACRVariant> &Source) {
  // Dest is created when absent, so it holds a variant afterwards; a missing Source leaves Dest
  // cleared.
  if (!Dest) Dest = std::make_unique<TACRVariant>();
  if (Source) Dest->Assign(*Source, 1);
  else Dest->Clear();
}

template <class T>
const T &SameClass(const TACRMetaObjectDef &Source) {
  // The usual case, a definition of exactly this class, needs no search of the class tree.
  if (typeid(Source) == typeid(T)) return static_cast<const T &>(Source);
  // Subclasses pass this test: TACRConstraintDefCheck::Assign hands itself to
  // TACRConstraintDefNotNull::Assign, whose typeid test fails while the dynamic_cast succeeds. Any
  // unrelated class raises EConvertError before a field of the target is changed.
  const T *P = dynamic_cast<const T *>(&Source);
  if (!P) throw EConvertError("Cannot assign a definition of another class");
  return *P;
}

} // namespace

// Locale-independent upper-casing: ASCII and the Latin-1 letters of code page 1252.
namespace {
// The upper case of one byte of a name (ANSI letters included).
inline char UpperNameByte(char C) {
  const uint8_t B = static_cast<uint8_t>(C);
  // Example: 'q' (0x71) becomes 'Q' (0x51). Bytes from 0xE0 to 0xFE drop by 32, except 0xF7, which
  // is returned unchanged.
  if (B >= 'a' && B <= 'z') return static_cast<char>(B - 32);
  if (B >= 0xE0 && B <= 0xFE && B != 0xF7) return static_cast<char>(B - 32);
  // These letters have no shared distance to their upper case, so each is mapped on its own.
  if (B == 0x9A || B == 0x9C || B == 0x9E) return static_cast<char>(B - 16);
  if (B == 0xFF) return static_cast<char>(0x9F);
  return C;
}
} // namespace

std::string ACRUpperName(const std::string &S) {
  // The input is left unchanged; each byte is mapped on its own, so the result has the same
  // length.
  std::string R = S;
  for (char &C : R) C = UpperNameByte(C);
  return R;
}

bool ACRSameName(const std::string &A, const std::string &B) {
  // Case mapping keeps one byte per byte, so names of different length cannot match. Example:
  // "Name" and "NAME" pass the length test; 'a' and 'A' differ as bytes but agree once
  // upper-cased.
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I] && UpperNameByte(A[I]) != UpperNameByte(B[I])) return false;
  return true;
}

// ---- TACRMetaObjectDef -----------------------------------------------------------------------

void TACRMetaObjectDef::Assign(const TACRMetaObjectDef &Source) {
  // Copies only the shared part; each subclass's Assign runs this and then copies its own fields.
  Name = Source.Name;
  ObjectID = Source.ObjectID;
}

void TACRMetaObjectDef::SaveToStream(TStream &Stream) const {
  // The head of every definition record: the name as u8 length and characters, then the int32
  // ObjectID. Subclasses write their fields after it, so loading reads the head first.
  WShortName(Stream, Name, 10164, 10165);
  W32(Stream, ObjectID, 10168);
}

void TACRMetaObjectDef::LoadFromStream(TStream &Stream) {
  // Read in the order SaveToStream wrote: the name, then ObjectID.
  Name = RShortName(Stream, 10166, 10167);
  ObjectID = R32(Stream, 10169);
}

// ---- TACRSequenceDef -------------------------------------------------------------------------

void TACRSequenceDef::Assign(const TACRMetaObjectDef &Source) {
  // Raises when Source is neither a sequence definition nor derived from one, before any field
  // here is overwritten.
  const auto &S = SameClass<TACRSequenceDef>(Source);
  TACRMetaObjectDef::Assign(S);
  ValueType = S.ValueType;
  MinValue = S.MinValue;
  MaxValue = S.MaxValue;
  CurrentValue = S.CurrentValue;
  Increment = S.Increment;
  Cycle = S.Cycle;
}

void TACRSequenceDef::SaveToStream(TStream &Stream) const {
  TACRMetaObjectDef::SaveToStream(Stream);
  // The order here must match LoadFromStream exactly, since nothing in the stream marks where one
  // field ends.
  W8(Stream, ValueType, 10206);
  W64(Stream, MinValue, 10207);
  W64(Stream, MaxValue, 10208);
  W64(Stream, CurrentValue, 10209);
  W64(Stream, Increment, 10210);
  W8(Stream, Cycle, 10211);
}

void TACRSequenceDef::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  ValueType = R8(Stream, 10212);
  MinValue = R64(Stream, 10213);
  MaxValue = R64(Stream, 10214);
  CurrentValue = R64(Stream, 10215);
  Increment = R64(Stream, 10216);
  Cycle = R8(Stream, 10217);
}

int64_t TACRSequenceDef::NextValue() {
  int64_t Next = 0;
  // A step past the int64 range is past the maximum as well.
  const bool Overflow = __builtin_add_overflow(CurrentValue, Increment, &Next);
  // Example: CurrentValue 9, Increment 1, MaxValue 10 gives 10; the next call computes 11 > 10, so
  // with Cycle set the value restarts at MinValue, and without it the call raises and CurrentValue
  // stays 10.
  if (Overflow || Next > MaxValue) {
    if (!Cycle) RaiseACRFmt(30009, {Name}, "Sequence '%s' overflow");
    Next = MinValue;
  }
  // Stored before returning, so the value handed out is also the base of the next call.
  CurrentValue = Next;
  return CurrentValue;
}

// ---- TACRFieldDef ----------------------------------------------------------------------------

TACRFieldDef::TACRFieldDef() : DefaultValue(std::make_unique<TACRVariant>()) {}

void TACRFieldDef::Assign(const TACRMetaObjectDef &Source) {
  // The computed sizes and offsets are copied too, so the copy matches the source's layout without
  // RecalcSizes or a record layout pass.
  const auto &S = SameClass<TACRFieldDef>(Source);
  TACRMetaObjectDef::Assign(S);
  BaseType = S.BaseType;
  AdvType = S.AdvType;
  Size = S.Size;
  StoredSize = S.StoredSize;
  MemorySize = S.MemorySize;
  StoredOffset = S.StoredOffset;
  MemoryOffset = S.MemoryOffset;
  SequenceID = S.SequenceID;
  // The default is copied into this definition's own variant, so the two definitions do not share
  // one variant.
  CopyVariant(DefaultValue, S.DefaultValue);
  BLOBCompressionAlgorithm = S.BLOBCompressionAlgorithm;
  BLOBCompressionMode = S.BLOBCompressionMode;
  BLOBBlockSize = S.BLOBBlockSize;
  AutoIncIncrement = S.AutoIncIncrement;
  AutoIncCurrentValue = S.AutoIncCurrentValue;
  AutoIncMinValue = S.AutoIncMinValue;
  AutoIncMaxValue = S.AutoIncMaxValue;
  AutoIncCycle = S.AutoIncCycle;
  // FormatVersion decides whether VarChar columns carry BLOB settings in the stream.
  FormatVersion = S.FormatVersion;
}

namespace {
// One limit for defining, writing and reading a column, so whatever is saved loads again.
void CheckColumnSize(int32_t Size, int32_t Code) {
  // SetFieldType, SaveToStream and LoadFromStream all use this, each passing its own error code.
  if (Size < 0 || Size > ACRMaxColumnSize) RaiseACRFmt(Code, {Size}, "Invalid column size %d");
}
} // namespace

void TACRFieldDef::SetFieldType(TACRAdvFieldType Adv, int32_t NewSize) {
  // The type and the size are both validated before any field changes, so a refused call leaves
  // the definition as it was.
  const TACRBaseFieldType Base = AdvFieldTypeToBaseFieldType(Adv);
  if (Base == bftNone) RaiseACRFmt(30007, {AdvFieldTypeName(Adv)}, "Unsuported data type '%s'");
  CheckColumnSize(NewSize, 30008);
  AdvType = Adv;
  BaseType = Base;
  Size = NewSize;
  // A NULL default is stored with the column's type.
  if (DefaultValue->IsNull()) DefaultValue->Clear(Base);
  // Rebuilds the memory and stored sizes for the new type; the offsets are set later by the field
  // list's CalculateRecordLayout.
  RecalcSizes();
}

void TACRFieldDef::RecalcSizes() {
  // The memory size is the full data size for the type and size; variable text and BLOB columns
  // take only 6 bytes in the stored record, whatever their declared size.
  MemorySize = StoredSize = GetBaseTypeDataSize(BaseType, Size);
  if (IsVarTextBaseType(BaseType) || IsBLOBBaseType(BaseType)) StoredSize = 6;
}

namespace {
// BLOB columns always carry compression settings; VarChar and WideVarChar columns carry them only
// when FormatVersion reaches the threshold compared below. Save and load both call this, so they
// agree on whether the settings are there.
bool HasBLOBSettings(const TACRFieldDef &F) {
  return IsBLOBBaseType(F.BaseType) ||
         ((F.BaseType == bftVarChar || F.BaseType == bftWideVarChar) && F.FormatVersion >= 2.099);
}
} // namespace

void TACRFieldDef::SaveToStream(TStream &Stream) const {
  TACRMetaObjectDef::SaveToStream(Stream);
  // Written in the order LoadFromStream reads: the type pair, the size, the optional BLOB
  // settings, then either the auto-increment state or the default value.
  W8(Stream, BaseType, 10170);
  W8(Stream, AdvType, 10171);
  // The size is checked on save with the same limit as on load, so whatever is written can be read
  // back.
  CheckColumnSize(Size, 10172);
  W32(Stream, Size, 10172);
  if (HasBLOBSettings(*this)) {
    W8(Stream, BLOBCompressionAlgorithm, 10175);
    W8(Stream, BLOBCompressionMode, 10176);
    W32(Stream, BLOBBlockSize, 10177);
  }
  // Auto-increment columns store their sequence state in place of a default value; only one of the
  // two is written for a column.
  if (IsAutoIncAdvFieldType(AdvType)) {
    W32(Stream, SequenceID, 10178);
    W64(Stream, AutoIncIncrement, 10685);
    W64(Stream, AutoIncCurrentValue, 10686);
    W64(Stream, AutoIncMinValue, 10687);
    W64(Stream, AutoIncMaxValue, 10688);
    W8(Stream, AutoIncCycle, 10689);
  } else {
    DefaultValue->SaveToStream(Stream);
  }
}

void TACRFieldDef::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  // BaseType and AdvType are read before the optional parts because HasBLOBSettings and
  // IsAutoIncAdvFieldType decide which fields follow.
  BaseType = R8(Stream, 10187);
  AdvType = R8(Stream, 10188);
  Size = R32(Stream, 10189);
  // The type pair and the size decide the record layout: refuse what no column can be.
  if (BaseType < bftFixedChar || BaseType > bftLast || AdvType < aftChar || AdvType > aftLast ||
      AdvFieldTypeToBaseFieldType(AdvType) != BaseType)
    RaiseACRFmt(10188, {int(BaseType), int(AdvType)}, "Invalid column type %d / %d");
  CheckColumnSize(Size, 10189);
  // FormatVersion comes from the owning list, which copied it in when it created this definition,
  // so the list's version must be set before loading.
  if (HasBLOBSettings(*this)) {
    BLOBCompressionAlgorithm = R8(Stream, 10192);
    BLOBCompressionMode = R8(Stream, 10193);
    BLOBBlockSize = R32(Stream, 10194);
  }
  if (IsAutoIncAdvFieldType(AdvType)) {
    SequenceID = R32(Stream, 10195);
    AutoIncIncrement = R64(Stream, 10690);
    AutoIncCurrentValue = R64(Stream, 10691);
    AutoIncMinValue = R64(Stream, 10692);
    AutoIncMaxValue = R64(Stream, 10693);
    AutoIncCycle = R8(Stream, 10694);
  } else {
    // The default is cleared to the column's base type first, so the variant loads into that type.
    DefaultValue->Clear(BaseType);
    DefaultValue->LoadFromStream(Stream);
  }
  // The derived sizes are not in the stream; they are rebuilt from the loaded type and size.
  RecalcSizes();
}

// ---- TACRIndexDef ----------------------------------------------------------------------------

void TACRIndexDef::Assign(const TACRMetaObjectDef &Source) {
  const auto &S = SameClass<TACRIndexDef>(Source);
  TACRMetaObjectDef::Assign(S);
  IndexKind = S.IndexKind;
  // Each column is copied into a new object, so the two indexes share no column objects.
  Columns.clear();
  for (const auto &C : S.Columns) Columns.push_back(std::make_unique<TACRIndexColumn>(*C));
  Unique = S.Unique;
  Primary = S.Primary;
  IndexHandle = S.IndexHandle;
  Temporary = S.Temporary;
}

TACRIndexColumn *TACRIndexDef::GetColumn(int32_t I) const {
  // Raises for an index outside 0 to count - 1.
  plat::CheckIndex(I, Columns.size());
  return Columns[static_cast<size_t>(I)].get();
}

void TACRIndexDef::SetColumnCount(int32_t N) {
  // Shrinking drops columns from the end and growing appends default columns, so existing columns
  // keep their positions.
  if (N < 0) throw ERangeError("Negative column count");
  while (GetColumnCount() > N) Columns.pop_back();
  while (GetColumnCount() < N) Columns.push_back(std::make_unique<TACRIndexColumn>());
}

void TACRIndexDef::SaveToStream(TStream &Stream) const {
  TACRMetaObjectDef::SaveToStream(Stream);
  // Layout: the head, the kind, the unique and primary flags, an int32 column count, an int32
  // handle, then each column as a short name and two flag bytes. LoadFromStream reads the count
  // before the handle in the same way.
  W8(Stream, IndexKind, 10344);
  W8(Stream, Unique, 10345);
  W8(Stream, Primary, 10346);
  W32(Stream, GetColumnCount(), 10347);
  W32(Stream, IndexHandle, 10348);
  for (const auto &C : Columns) {
    WShortName(Stream, C->Name, 10354, 10355);
    W8(Stream, C->Descending, 10356);
    W8(Stream, C->CaseInsensitive, 10357);
  }
}

void TACRIndexDef::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  IndexKind = R8(Stream, 10349);
  Unique = R8(Stream, 10350);
  Primary = R8(Stream, 10351);
  // The count is checked against the bytes left before the handle is read.
  const int32_t C = R32(Stream, 10352);
  // Each column takes at least 3 bytes (empty name, two flags).
  CheckStreamCount(Stream, C, INT32_MAX, 3, 10352);
  IndexHandle = R32(Stream, 10353);
  // -1 is accepted; any lower value is refused.
  if (IndexHandle < -1) RaiseACRFmt(10353, {IndexHandle}, "Invalid index handle %d");
  // The old columns are dropped only after the count and the handle have passed their checks.
  Columns.clear();
  for (int32_t I = 0; I < C; ++I) {
    auto Col = std::make_unique<TACRIndexColumn>();
    Col->Name = RShortName(Stream, 10358, 10359);
    Col->Descending = R8(Stream, 10360);
    Col->CaseInsensitive = R8(Stream, 10361);
    Columns.push_back(std::move(Col));
  }
  // Temporary is not in the stream, so every loaded index is marked as not temporary.
  Temporary = 0;
}

// ---- Constraints -----------------------------------------------------------------------------

void TACRConstraintDef::Assign(const TACRMetaObjectDef &Source) {
  TACRMetaObjectDef::Assign(Source);
  // Subclass Assign methods reach this after their own SameClass check, so the type comes from a
  // Source that has already been accepted.
  ConstraintType = SameClass<TACRConstraintDef>(Source).ConstraintType;
}

const TACRConstraintDefNotNull::TCodes &TACRConstraintDefNotNull::Codes() const {
  // The error codes used by SavePairs and LoadPairs; each name takes two codes, one for its length
  // byte and one for its bytes, hence the six-entry groups.
  static const TCodes C{{10240, 10241, 10242},
                        {10249, 10250, 10251},
                        {10243, 10244, 10245, 10246, 10247, 10248},
                        {10252, 10253, 10254, 10255, 10256, 10257}};
  return C;
}

const TACRConstraintDefNotNull::TCodes &TACRConstraintDefCheck::Codes() const {
  // The same shape as the not-null codes but with the check constraint's own codes, so the shared
  // SavePairs and LoadPairs report which kind of record failed.
  static const TCodes C{{10227, 10228, 10229},
                        {10230, 10231, 10232},
                        {10221, 10222, 10223, 10224, 10225, 10226},
                        {10233, 10234, 10235, 10236, 10237, 10238}};
  return C;
}

void TACRConstraintDefNotNull::SavePairs(TStream &Stream) const {
  const TCodes &C = Codes();
  // A name of 255 characters has no N = L + 1 in one byte: refuse before writing anything.
  for (const auto &P : Pairs)
    if (P.Name.size() >= 255) throw ERangeError("Constraint name is longer than 254 characters");
  // All three IDs are written first, then the three names.
  for (int I = 0; I < 3; ++I) W32(Stream, Pairs[I].ID, C.WriteIDs[I]);
  for (int I = 0; I < 3; ++I) {
    const std::string &N = Pairs[I].Name;
    // Example: the name "PK" is written as N = 3, then the length byte 2 and 'P', 'K'; N counts
    // the length byte as well.
    W8(Stream, static_cast<uint8_t>(N.size() + 1), C.WriteNames[2 * I]);
    WBytes(Stream, std::string(1, static_cast<char>(N.size())) + N, C.WriteNames[2 * I + 1]);
  }
}

void TACRConstraintDefNotNull::LoadPairs(TStream &Stream) {
  const TCodes &C = Codes();
  for (int I = 0; I < 3; ++I) Pairs[I].ID = R32(Stream, C.ReadIDs[I]);
  for (int I = 0; I < 3; ++I) {
    // N is a u8 and needs no count check; a stream holding fewer than N bytes raises in the
    // checked read.
    const uint8_t N = R8(Stream, C.ReadNames[2 * I]);
    const std::string Bytes = RBytes(Stream, N, C.ReadNames[2 * I + 1]);
    // The embedded length byte must agree with N.
    if (N == 0 || static_cast<uint8_t>(Bytes[0]) != N - 1)
      RaiseACRFmt(C.ReadNames[2 * I + 1], {int(N)}, "Invalid name length %d");
    // Drops the embedded length byte, leaving the N - 1 characters of the name.
    Pairs[I].Name = Bytes.substr(1);
  }
}

void TACRConstraintDefNotNull::Assign(const TACRMetaObjectDef &Source) {
  // A check constraint is accepted as Source as well, since SameClass passes subclasses; its
  // MinValue and MaxValue are not copied here.
  const auto &S = SameClass<TACRConstraintDefNotNull>(Source);
  TACRConstraintDef::Assign(S);
  for (int I = 0; I < 3; ++I) Pairs[I] = S.Pairs[I];
}

void TACRConstraintDefNotNull::SaveToStream(TStream &Stream) const {
  // Checked before the head is written, so an over-long constraint name leaves no partial record.
  for (const auto &P : Pairs)
    if (P.Name.size() >= 255) throw ERangeError("Constraint name is longer than 254 characters");
  // The constraint type byte is not written here; TACRConstraintDefs::SaveToStream writes it
  // before calling this.
  TACRMetaObjectDef::SaveToStream(Stream);
  SavePairs(Stream);
}

void TACRConstraintDefNotNull::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  LoadPairs(Stream);
}

TACRConstraintDefCheck::TACRConstraintDefCheck()
    : MinValue(std::make_unique<TACRVariant>()), MaxValue(std::make_unique<TACRVariant>()) {
  // Set at construction, since the constraint list writes this type before each record and uses it
  // on load to pick the class.
  ConstraintType = ctCheck;
}

void TACRConstraintDefCheck::Assign(const TACRMetaObjectDef &Source) {
  const auto &S = SameClass<TACRConstraintDefCheck>(Source);
  // The not-null Assign copies the head and the pairs first; then the two bounds are copied.
  TACRConstraintDefNotNull::Assign(S);
  CopyVariant(MinValue, S.MinValue);
  CopyVariant(MaxValue, S.MaxValue);
}

void TACRConstraintDefCheck::SaveToStream(TStream &Stream) const {
  TACRConstraintDefNotNull::SaveToStream(Stream);
  // The bounds follow the not-null part, in the order LoadFromStream reads them.
  MinValue->SaveToStream(Stream);
  MaxValue->SaveToStream(Stream);
}

void TACRConstraintDefCheck::LoadFromStream(TStream &Stream) {
  TACRConstraintDefNotNull::LoadFromStream(Stream);
  MinValue->LoadFromStream(Stream);
  MaxValue->LoadFromStream(Stream);
}

namespace {
// Unique and primary records: a name as int32 N = L + 1, then the length byte and characters.
void WLongName(TStream &S, const std::string &Name, int32_t NCode, int32_t BytesCode) {
  if (Name.size() >= 255) throw ERangeError("Constraint name is longer than 254 characters");
  // Example: "UQ1" is written as N = 4, then the byte 3 and 'U', 'Q', '1'.
  W32(S, static_cast<int32_t>(Name.size() + 1), NCode);
  WBytes(S, std::string(1, static_cast<char>(Name.size())) + Name, BytesCode);
}
std::string RLongName(TStream &S, int32_t NCode, int32_t BytesCode) {
  const int32_t N = R32(S, NCode);
  // N may be at most 256 and must fit in the bytes left; only then is it tested for 0 and the
  // bytes read.
  CheckStreamCount(S, N, 256, 1, NCode, BytesCode);
  if (N == 0) RaiseACRFmt(NCode, {N}, "Invalid name length %d");
  const std::string Bytes = RBytes(S, N, BytesCode);
  // The embedded length byte must agree with N, else the record is refused.
  if (static_cast<uint8_t>(Bytes[0]) != N - 1) RaiseACRFmt(BytesCode, {N}, "Invalid name length %d");
  return Bytes.substr(1);
}
void SaveUniquePairsCheck(const TACRNamedID (&Pairs)[3], const std::vector<TACRNamedID> &Columns) {
  // Every name is checked before anything is written, so a refused record leaves nothing in the
  // stream.
  for (const auto &P : Pairs)
    if (P.Name.size() >= 255) throw ERangeError("Constraint name is longer than 254 characters");
  for (const auto &C : Columns)
    if (C.Name.size() >= 255) throw ERangeError("Column name is longer than 254 characters");
}
} // namespace

void TACRConstraintDefUnique::Assign(const TACRMetaObjectDef &Source) {
  const auto &S = SameClass<TACRConstraintDefUnique>(Source);
  TACRConstraintDef::Assign(S);
  for (int I = 0; I < 3; ++I) Pairs[I] = S.Pairs[I];
  // Columns holds plain values, so assignment copies them.
  Columns = S.Columns;
}

void TACRConstraintDefUnique::SaveToStream(TStream &Stream) const {
  SaveUniquePairsCheck(Pairs, Columns);
  TACRMetaObjectDef::SaveToStream(Stream);
  // Layout: the head, the three IDs, the three names in the long form, then the column list with
  // each column name in the same long form.
  W32(Stream, Pairs[0].ID, 30313);
  W32(Stream, Pairs[1].ID, 30314);
  W32(Stream, Pairs[2].ID, 30318);
  WLongName(Stream, Pairs[0].Name, 30315, 30316);
  WLongName(Stream, Pairs[1].Name, 30317, 30318);
  WLongName(Stream, Pairs[2].Name, 30323, 30324);
  WColumns(Stream, Columns, {30319, 30320, 30321, 30322}, WLongName);
}

void TACRConstraintDefUnique::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  // Read in the order written: the three IDs, the three names, then the columns.
  Pairs[0].ID = R32(Stream, 30303);
  Pairs[1].ID = R32(Stream, 30304);
  Pairs[2].ID = R32(Stream, 30317);
  Pairs[0].Name = RLongName(Stream, 30305, 30306);
  Pairs[1].Name = RLongName(Stream, 30307, 30308);
  Pairs[2].Name = RLongName(Stream, 30321, 30322);
  Columns = RColumns(Stream, {30309, 30310, 30311, 30312}, 9, RLongName); // id, N and the length byte at least
}

void TACRConstraintDefForeignKeyAction::Assign(const TACRMetaObjectDef &Source) {
  const auto &S = SameClass<TACRConstraintDefForeignKeyAction>(Source);
  TACRConstraintDef::Assign(S);
  // Table and ForeignKey are copied with both their names and their IDs.
  Table = S.Table;
  ForeignKey = S.ForeignKey;
  OnDelete = S.OnDelete;
  OnUpdate = S.OnUpdate;
  Match = S.Match;
  Columns = S.Columns;
}

namespace {
// Foreign-key records: a name as int32 L and the L characters.
void WIntName(TStream &S, const std::string &Name, int32_t LCode, int32_t BytesCode) {
  // Lengths up to 255 are accepted in this form, while the long form stops at 254.
  if (Name.size() > 255) throw ERangeError("Name is longer than 255 characters");
  W32(S, static_cast<int32_t>(Name.size()), LCode);
  WBytes(S, Name, BytesCode);
}
std::string RIntName(TStream &S, int32_t LCode, int32_t BytesCode) {
  const int32_t L = R32(S, LCode);
  // A negative length, one above 255, or one longer than the bytes left raises; the last case uses
  // BytesCode.
  CheckStreamCount(S, L, 255, 1, LCode, BytesCode);
  return RBytes(S, L, BytesCode);
}
} // namespace

void TACRConstraintDefForeignKeyAction::SaveToStream(TStream &Stream) const {
  TACRMetaObjectDef::SaveToStream(Stream);
  // Layout: the head, the referenced table's name and ID, the foreign key's name and ID, the
  // delete, update and match rules, then the column list with int32-length names.
  WIntName(Stream, Table.Name, 11408, 11409);
  W32(Stream, Table.ID, 11410);
  WIntName(Stream, ForeignKey.Name, 11436, 11437);
  W32(Stream, ForeignKey.ID, 11438);
  W8(Stream, OnDelete, 11412);
  W8(Stream, OnUpdate, 11413);
  // Match is written after OnDelete and OnUpdate, and LoadFromStream reads it at the same place.
  W8(Stream, Match, 11411);
  WColumns(Stream, Columns, {11414, 11415, 11416, 11417}, WIntName);
}

void TACRConstraintDefForeignKeyAction::LoadFromStream(TStream &Stream) {
  TACRMetaObjectDef::LoadFromStream(Stream);
  Table.Name = RIntName(Stream, 11398, 11399);
  Table.ID = R32(Stream, 11400);
  ForeignKey.Name = RIntName(Stream, 11439, 11440);
  ForeignKey.ID = R32(Stream, 11441);
  OnDelete = R8(Stream, 11402);
  OnUpdate = R8(Stream, 11403);
  Match = R8(Stream, 11401);
  // 8 is the least one column takes: its int32 ID and the int32 length of an empty name.
  Columns = RColumns(Stream, {11404, 11405, 11406, 11407}, 8, RIntName);
}

// ---- TACRMetaObjectDefs ----------------------------------------------------------------------

TACRMetaObjectDef *TACRMetaObjectDefs::AddDef(std::unique_ptr<TACRMetaObjectDef> Def) {
  // The list takes ownership; the returned pointer stays valid while the definition stays in the
  // list.
  FItems.push_back(std::move(Def));
  return FItems.back().get();
}

TACRMetaObjectDef *TACRMetaObjectDefs::InternalAddCreated() {
  // The base list has no definition class to create; each concrete list supplies one, and
  // LoadItems and Assign depend on that.
  RaiseACRFmt(30339, {"InternalAddCreated", "TACRMetaObjectDefs"}, "The method '%s' not overrided in class '%s'");
}

void TACRMetaObjectDefs::SaveItems(TStream &Stream, int32_t CountCode) const {
  // The count first, then each definition in list order.
  W32(Stream, GetCount(), CountCode);
  for (const auto &D : FItems) D->SaveToStream(Stream);
}

void TACRMetaObjectDefs::LoadItems(TStream &Stream) {
  // The list is emptied first, so a load that raises part way leaves only the definitions read so
  // far.
  Clear();
  const int32_t N = R32(Stream, 10159);
  // The shortest definition (an empty name and its id) takes 5 bytes.
  CheckStreamCount(Stream, N, INT32_MAX, 5, 10159);
  LoadedCount = N;
  // Each definition is created by the list's own InternalAddCreated, so it has the list's class
  // and settings before it reads itself.
  for (int32_t I = 0; I < N; ++I) InternalAddCreated()->LoadFromStream(Stream);
}

void TACRMetaObjectDefs::SaveToStream(TStream &Stream) const { SaveItems(Stream, 10158); }
void TACRMetaObjectDefs::LoadFromStream(TStream &Stream) { LoadItems(Stream); }

namespace {
// Position of the first definition whose name (upper-cased) an earlier one already has; the
// count when none. Long lists are checked through a sorted order rather than pair by pair.
size_t RepeatedNameIn(const std::vector<std::unique_ptr<TACRMetaObjectDef>> &Items) {
  const size_t N = Items.size();
  constexpr size_t PairwiseUpTo = 16;
  // Up to 16 items the pairwise test is used; both paths return the same position.
  if (N <= PairwiseUpTo) {
    for (size_t I = 1; I < N; ++I)
      for (size_t J = 0; J < I; ++J)
        if (ACRSameName(Items[J]->Name, Items[I]->Name)) return I;
    return N;
  }
  // Order by length, then upper-cased bytes, then position: equal names sit together, the
  // earliest first, so every later member of a run repeats an earlier name.
  const auto Less = [&](size_t A, size_t B) {
    const std::string &X = Items[A]->Name, &Y = Items[B]->Name;
    if (X.size() != Y.size()) return X.size() < Y.size();
    for (size_t K = 0; K < X.size(); ++K) {
      const auto U = static_cast<uint8_t>(UpperNameByte(X[K])), V = static_cast<uint8_t>(UpperNameByte(Y[K]));
      if (U != V) return U < V;
    }
    // With position as the last key, equal names keep their list order, so the earliest one leads
    // its run.
    return A < B;
  };
  std::vector<size_t> Order(N);
  for (size_t I = 0; I < N; ++I) Order[I] = I;
  std::sort(Order.begin(), Order.end(), Less);
  size_t First = N;
  for (size_t K = 1; K < N; ++K)
    if (ACRSameName(Items[Order[K - 1]]->Name, Items[Order[K]]->Name)) First = std::min(First, Order[K]);
  return First;
}
} // namespace

void TACRMetaObjectDefs::Assign(const TACRMetaObjectDefs &Source) {
  if (&Source == this) return; // a list copied onto itself keeps its definitions
  Clear();
  // One block for the list, whatever its length.
  FItems.reserve(Source.FItems.size());
  // The definitions before the first repeated name are copied, then the repeat is refused.
  const size_t Repeat = RepeatedNameIn(Source.FItems);
  // Each copy is made by this list's InternalAddCreated and then Assign, so a Source definition of
  // an unrelated class raises in SameClass.
  for (size_t I = 0; I < Repeat; ++I) InternalAddCreated()->Assign(*Source.FItems[I]);
  // The definitions copied before the repeat stay in the list when this raises.
  if (Repeat < Source.FItems.size()) RaiseACRFmt(10424, {Source.FItems[Repeat]->Name}, "Duplicate field name %s");
}

// Returns the count when no name repeats.
int32_t TACRMetaObjectDefs::FirstRepeatedName() const { return static_cast<int32_t>(RepeatedNameIn(FItems)); }

void TACRMetaObjectDefs::Delete(int32_t I) {
  plat::CheckIndex(I, FItems.size());
  FItems.erase(FItems.begin() + I);
}

void TACRMetaObjectDefs::Insert(int32_t I, std::unique_ptr<TACRMetaObjectDef> Def) {
  plat::CheckIndex(I, FItems.size() + 1);
  FItems.insert(FItems.begin() + I, std::move(Def));
}

void TACRMetaObjectDefs::Move(int32_t From, int32_t To) {
  plat::CheckIndex(From, FItems.size());
  plat::CheckIndex(To, FItems.size());
  // Example: A, B, C with Move(0, 2) gives B, C, A. To is checked against the size before the
  // removal and is still a valid insert position after it.
  auto D = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(D));
}

void TACRMetaObjectDefs::Clear() { FItems.clear(); }

TACRMetaObjectDef *TACRMetaObjectDefs::GetDef(int32_t I) const {
  plat::CheckIndex(I, FItems.size());
  return FItems[static_cast<size_t>(I)].get();
}

void TACRMetaObjectDefs::SetDef(int32_t I, std::unique_ptr<TACRMetaObjectDef> Def) {
  plat::CheckIndex(I, FItems.size());
  FItems[static_cast<size_t>(I)] = std::move(Def);
}

int32_t TACRMetaObjectDefs::IndexOfName(const std::string &Name) const {
  // A linear, case-insensitive search; the first match wins and -1 means none.
  for (size_t I = 0; I < FItems.size(); ++I)
    if (ACRSameName(FItems[I]->Name, Name)) return static_cast<int32_t>(I);
  return -1;
}

TACRMetaObjectDef *TACRMetaObjectDefs::FindByName(const std::string &Name) const {
  const int32_t I = IndexOfName(Name);
  return I < 0 ? nullptr : FItems[static_cast<size_t>(I)].get();
}

int32_t TACRMetaObjectDefs::IndexOfObjectID(int32_t ID) const {
  // The first definition with this ObjectID; -1 when none. Distinct IDs are not checked here.
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I]->ObjectID == ID) return static_cast<int32_t>(I);
  return -1;
}

TACRMetaObjectDef *TACRMetaObjectDefs::FindByObjectID(int32_t ID) const {
  const int32_t I = IndexOfObjectID(ID);
  return I < 0 ? nullptr : FItems[static_cast<size_t>(I)].get();
}

// ---- Sequence, field and index lists ----------------------------------------------------------

TACRMetaObjectDef *TACRSequenceDefs::InternalAddCreated() { return AddDef(std::make_unique<TACRSequenceDef>()); }
// The cast relies on the list holding sequence definitions, which its InternalAddCreated creates.
TACRSequenceDef *TACRSequenceDefs::AddSequenceDef() { return static_cast<TACRSequenceDef *>(InternalAddCreated()); }
TACRSequenceDef *TACRSequenceDefs::GetSequenceDef(int32_t I) const { return static_cast<TACRSequenceDef *>(GetDef(I)); }

TACRMetaObjectDef *TACRFieldDefs::InternalAddCreated() {
  auto D = std::make_unique<TACRFieldDef>();
  // New fields take the list's FormatVersion, which decides whether their BLOB settings are read
  // and written.
  D->FormatVersion = FormatVersion;
  return AddDef(std::move(D));
}
TACRFieldDef *TACRFieldDefs::AddFieldDef() { return static_cast<TACRFieldDef *>(InternalAddCreated()); }
TACRFieldDef *TACRFieldDefs::GetFieldDef(int32_t I) const { return static_cast<TACRFieldDef *>(GetDef(I)); }
TACRFieldDef *TACRFieldDefs::FindFieldDef(const std::string &Name) const {
  return static_cast<TACRFieldDef *>(FindByName(Name));
}

void TACRFieldDefs::SaveToStream(TStream &Stream) const {
  // Every field takes the list's version before it is written, so all fields of one stream follow
  // one format.
  for (const auto &D : FItems) static_cast<TACRFieldDef &>(*D).FormatVersion = FormatVersion;
  SaveItems(Stream, 10158);
}

// New fields created by LoadItems take the list's FormatVersion through InternalAddCreated.
void TACRFieldDefs::LoadFromStream(TStream &Stream) { LoadItems(Stream); }

void ACRCheckRecordBufferSize(int64_t Size, int32_t Columns) {
  // Sizes at or below ACRMaxRecordBufferSize pass; a larger one raises with the column count and
  // the size.
  if (Size > ACRMaxRecordBufferSize)
    RaiseACRFmt(30393, {Columns, Size, ACRMaxRecordBufferSize},
                "Row too wide: its %d columns take %d bytes, more than the %d bytes a row can hold");
}

void TACRFieldDefs::CalculateRecordLayout() {
  // The record summed wide first: one whose buffer no 32-bit size reaches is refused as too
  // wide before anything is set.
  int64_t Wide = NullBitmapSize();
  // The sum is taken in int64, so it cannot wrap however many large columns there are.
  for (const auto &P : FItems) Wide += static_cast<const TACRFieldDef &>(*P).MemorySize;
  // Only a sum near the 32-bit limit is checked here, with TACRRecordID::StoredSize and one more
  // byte added; smaller sums go on to the 32-bit loop below.
  if (Wide > INT32_MAX - TACRRecordID::StoredSize - 1)
    ACRCheckRecordBufferSize(Wide + TACRRecordID::StoredSize + 1, GetCount());
  // The flags are reset and rebuilt from the current fields on each call.
  HasVariableData = HasAutoInc = HasDefaults = false;
  // Both layouts start after the null bitmap. Example: a 1-byte bitmap and columns with memory
  // sizes 4 and 8 give memory offsets 1 and 5 and a memory record size of 13.
  int32_t Mem = NullBitmapSize(), Stored = NullBitmapSize();
  for (const auto &P : FItems) {
    auto &F = static_cast<TACRFieldDef &>(*P);
    F.MemoryOffset = Mem;
    F.StoredOffset = Stored;
    Mem = plat::CheckedAdd(Mem, F.MemorySize);
    Stored = plat::CheckedAdd(Stored, F.StoredSize);
    if (IsVarTextBaseType(F.BaseType) || IsBLOBBaseType(F.BaseType)) HasVariableData = true;
    if (IsAutoIncAdvFieldType(F.AdvType)) HasAutoInc = true;
    // A NULL default does not count as a default.
    if (F.DefaultValue && !F.DefaultValue->IsNull()) HasDefaults = true;
  }
  FRecordMemorySize = Mem;
  FRecordStoredSize = Stored;
}

void TACRFieldDefs::CheckRecordBufferSize() {
  // The layout is recalculated first, so the checked size reflects the current fields.
  CalculateRecordLayout();
  ACRCheckRecordBufferSize(RecordBufferSize(), GetCount());
}

TACRMetaObjectDef *TACRIndexDefs::InternalAddCreated() { return AddDef(std::make_unique<TACRIndexDef>()); }
TACRIndexDef *TACRIndexDefs::AddIndexDef() { return static_cast<TACRIndexDef *>(InternalAddCreated()); }
TACRIndexDef *TACRIndexDefs::GetIndexDef(int32_t I) const { return static_cast<TACRIndexDef *>(GetDef(I)); }
void TACRIndexDefs::SetIndexDef(int32_t I, std::unique_ptr<TACRIndexDef> Def) { SetDef(I, std::move(Def)); }
TACRIndexDef *TACRIndexDefs::FindIndexDef(const std::string &Name) const {
  return static_cast<TACRIndexDef *>(FindByName(Name));
}

TACRIndexDef *TACRIndexDefs::FindPrimaryIndex() const {
  // The first index marked Primary is returned; nullptr when none is.
  for (const auto &D : FItems)
    if (static_cast<TACRIndexDef &>(*D).Primary) return static_cast<TACRIndexDef *>(D.get());
  return nullptr;
}

void TACRIndexDefs::SaveToStream(TStream &Stream) const {
  // Temporary indexes are left out of the count, so it matches the records that follow.
  int32_t N = 0;
  for (const auto &D : FItems)
    if (!static_cast<TACRIndexDef &>(*D).Temporary) ++N;
  W32(Stream, N, 10343);
  for (const auto &D : FItems)
    if (!static_cast<TACRIndexDef &>(*D).Temporary) D->SaveToStream(Stream);
}

int32_t TACRIndexDefs::FindIndexForColumns(const std::vector<std::string> *Names,
                                           const std::vector<std::string> *Directions,
                                           const std::vector<std::string> *CaseOptions) const {
  if (!Names) RaiseACR(10389, "Nil pointer occured");
  if (!Directions) RaiseACR(10390, "Nil pointer occured");
  if (!CaseOptions) RaiseACR(10391, "Nil pointer occured");
  const int32_t N = static_cast<int32_t>(Names->size());
  // The three lists must have the same length; Directions[K] and CaseOptions[K] apply to Names[K].
  if (Directions->size() != Names->size())
    RaiseACRFmt(10276, {N, int32_t(Directions->size())}, "Error - different lists length. L1 = %d, L2 = %d");
  if (CaseOptions->size() != Names->size())
    RaiseACRFmt(10277, {N, int32_t(CaseOptions->size())}, "Error - different lists length. L1 = %d, L2 = %d");
  for (const auto &P : FItems) {
    const auto &D = static_cast<const TACRIndexDef &>(*P);
    // An index with fewer columns than asked is skipped; one with more matches when its leading
    // columns match, so the lists act as a prefix.
    if (D.GetColumnCount() < N) continue;
    bool Ok = true;
    for (int32_t K = 0; K < N && Ok; ++K) {
      const TACRIndexColumn &C = *D.Columns[static_cast<size_t>(K)];
      const std::string Dir = ACRUpperName((*Directions)[static_cast<size_t>(K)]);
      const std::string Cs = ACRUpperName((*CaseOptions)[static_cast<size_t>(K)]);
      // Names compare case-insensitively. A direction of "ASC" or "DESC" and a case option of
      // "CASE" or "NO_CASE" must match the column; any other text matches either setting.
      Ok = ACRUpperName(C.Name) == ACRUpperName((*Names)[static_cast<size_t>(K)]) && !(Dir == "ASC" && C.Descending) &&
           !(Dir == "DESC" && !C.Descending) && !(Cs == "CASE" && C.CaseInsensitive) &&
           !(Cs == "NO_CASE" && !C.CaseInsensitive);
    }
    // The index's ObjectID is returned, not its position; an empty Names list matches the first
    // index, and -1 means that no index fits.
    if (Ok) return D.ObjectID;
  }
  return -1;
}

// ---- TACRConstraintDefs ----------------------------------------------------------------------

TACRConstraintDefs::TACRConstraintDefs() { HasForeignKeys = HasActions = false; }

TACRMetaObjectDef *TACRConstraintDefs::InternalAddCreated() {
  // Constraints are created through AddByType, which picks the class from the type byte.
  RaiseACRFmt(30339, {"InternalAddCreated", "TACRConstraintDefs"}, "The method '%s' not overrided in class '%s'");
}

TACRConstraintDef *TACRConstraintDefs::AddByType(uint8_t Type) {
  // Each type has its own class; the returned definition is already in the list.
  switch (Type) {
  case ctPrimaryKey: return AddPrimaryKey();
  case ctForeignKey: return AddForeignKey();
  case ctUnique: return AddUnique();
  case ctNotNull: return AddNotNull();
  case ctCheck: return AddCheck();
  case ctForeignKeyAction: return AddForeignKeyAction();
  // Any other type raises, and no definition is added.
  default: RaiseACR(30035, "Not implemented yet");
  }
}

template <class T>
static T *AddTyped(TACRConstraintDefs &L) {
  return static_cast<T *>(L.AddDef(std::make_unique<T>()));
}

TACRConstraintDefPrimary *TACRConstraintDefs::AddPrimaryKey() { return AddTyped<TACRConstraintDefPrimary>(*this); }
TACRConstraintDefForeignKey *TACRConstraintDefs::AddForeignKey() {
  // Reset by Clear; HasDeleteActions and HasUpdateActions use HasActions only as a first test
  // before checking the items.
  HasForeignKeys = true;
  return AddTyped<TACRConstraintDefForeignKey>(*this);
}
TACRConstraintDefUnique *TACRConstraintDefs::AddUnique() { return AddTyped<TACRConstraintDefUnique>(*this); }
TACRConstraintDefNotNull *TACRConstraintDefs::AddNotNull() { return AddTyped<TACRConstraintDefNotNull>(*this); }
TACRConstraintDefCheck *TACRConstraintDefs::AddCheck() { return AddTyped<TACRConstraintDefCheck>(*this); }
TACRConstraintDefForeignKeyAction *TACRConstraintDefs::AddForeignKeyAction() {
  HasActions = true;
  return AddTyped<TACRConstraintDefForeignKeyAction>(*this);
}

TACRConstraintDef *TACRConstraintDefs::GetConstraintDef(int32_t I) const {
  return static_cast<TACRConstraintDef *>(GetDef(I));
}

// Both flags describe the list's contents, so they are reset along with it.
void TACRConstraintDefs::Clear() {
  TACRMetaObjectDefs::Clear();
  HasForeignKeys = HasActions = false;
}

void TACRConstraintDefs::Assign(const TACRMetaObjectDefs &Source) {
  if (&Source == this) return;
  Clear();
  FItems.reserve(static_cast<size_t>(Source.GetCount()));
  for (int32_t I = 0; I < Source.GetCount(); ++I) {
    const auto &S = static_cast<const TACRConstraintDef &>(*Source.GetDef(I));
    // AddByType creates the class that matches the source's type, so the following Assign passes
    // SameClass.
    AddByType(S.ConstraintType)->Assign(S);
  }
}

void TACRConstraintDefs::SaveToStream(TStream &Stream) const {
  // Each definition is preceded by its type byte, which LoadFromStream uses to choose the class.
  W32(Stream, GetCount(), 10158);
  for (const auto &D : FItems) {
    W8(Stream, static_cast<const TACRConstraintDef &>(*D).ConstraintType, 10219);
    D->SaveToStream(Stream);
  }
}

void TACRConstraintDefs::LoadFromStream(TStream &Stream) {
  Clear();
  const int32_t N = R32(Stream, 10159);
  // Each constraint takes at least 6 bytes: the type byte plus the shortest head, an empty name
  // and its ID.
  CheckStreamCount(Stream, N, INT32_MAX, 6, 10159);
  LoadedCount = N;
  for (int32_t I = 0; I < N; ++I) {
    const uint8_t Type = R8(Stream, 10220);
    // Types above ctForeignKeyAction raise here; a type in range that AddByType does not handle
    // raises there.
    if (Type > ctForeignKeyAction) RaiseACRFmt(30316, {int(Type)}, "Unknown Constraint Type: '%d'");
    AddByType(Type)->LoadFromStream(Stream);
  }
}

namespace {
// Whether a foreign-key action among the constraints Items has a Rule (its delete or its
// update rule) other than no action.
bool AnyActionRule(const std::vector<std::unique_ptr<TACRMetaObjectDef>> &Items,
                   uint8_t TACRConstraintDefForeignKeyAction::*Rule) {
  // Only foreign-key action constraints are inspected; Rule selects OnDelete or OnUpdate through a
  // member pointer.
  for (const auto &D : Items) {
    const auto &C = static_cast<const TACRConstraintDef &>(*D);
    if (C.ConstraintType == ctForeignKeyAction &&
        static_cast<const TACRConstraintDefForeignKeyAction &>(C).*Rule != rrNoAction)
      return true;
  }
  return false;
}
} // namespace

bool TACRConstraintDefs::HasDeleteActions() const {
  // HasActions passes over lists that never had an action added; otherwise each action's delete
  // rule is tested.
  return HasActions && AnyActionRule(FItems, &TACRConstraintDefForeignKeyAction::OnDelete);
}

bool TACRConstraintDefs::HasUpdateActions() const {
  // As HasDeleteActions, but on the update rule.
  return HasActions && AnyActionRule(FItems, &TACRConstraintDefForeignKeyAction::OnUpdate);
}
