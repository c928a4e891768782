// The dataset base that the engine's dataset components derive from: the state machine, the
// record buffers, fields and their typed values, definitions, parameters and events.
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

using namespace plat;

namespace {
// Milliseconds in a day: a stored time of 43200000 divides to 0.5, which is noon.
constexpr double MsPerDay = 86400000.0;
constexpr int32_t DateDelta = 693594; // day number of 1899-12-30 counted from 0001-01-01 as day 1

} // namespace

// ---- TVariant ---------------------------------------------------------------------------------

std::string TVariant::AsString() const {
  // Dates print as their raw day-number float, like any float; an array has no text form and falls
  // through to the error.
  switch (Kind) {
  case vkEmpty:
  case vkNull: return "";
  case vkInteger: return IntToStr(Int);
  case vkFloat:
  case vkDate: return FloatToStr(Float);
  case vkBoolean: return Bool ? "True" : "False";
  case vkString: return Str;
  case vkWideString: return Utf16ToUtf8(WStr);
  case vkArray: break;
  }
  throw EVariantError("Could not convert variant");
}

int64_t TVariant::AsInt64() const {
  switch (Kind) {
  case vkInteger: return Int;
  case vkFloat:
  // Floats and dates round half away from zero through llround: 2.5 gives 3 and -2.5 gives -3.
  case vkDate: return static_cast<int64_t>(std::llround(Float));
  // True converts to -1, the all-bits-set integer, and false to 0.
  case vkBoolean: return Bool ? -1 : 0;
  case vkString:
  // A text is trimmed and parsed; a failed parse is swallowed here, so the caller sees the same
  // EVariantError as for any other kind that cannot convert.
  case vkWideString: try { return StrToInt64(Trim(AsString()));
    } catch (const Exception &) {
    }
    break;
  default: break;
  }
  throw EVariantError("Could not convert variant");
}

double TVariant::AsFloat() const {
  switch (Kind) {
  case vkInteger: return static_cast<double>(Int);
  case vkFloat:
  case vkDate: return Float;
  case vkBoolean: return Bool ? -1 : 0;
  case vkString:
  case vkWideString: {
    // The text must be non-empty and strtod must use every character of it: " 1.5 " trims to 1.5,
    // while "1.5x" or an empty text ends in EVariantError.
    const std::string S = Trim(AsString());
    char *End = nullptr;
    const double V = std::strtod(S.c_str(), &End);
    if (!S.empty() && End && *End == 0) return V;
    break;
  }
  default: break;
  }
  throw EVariantError("Could not convert variant");
}

bool TVariant::AsBool() const {
  if (Kind == vkBoolean) return Bool;
  // Only TRUE and FALSE, in any letter case, count as words here; any other text goes through
  // AsFloat, so "0" is false, "2" is true and "yes" raises EVariantError.
  if (Kind == vkString || Kind == vkWideString) {
    const std::string S = AsciiUpper(Trim(AsString()));
    if (S == "TRUE") return true;
    if (S == "FALSE") return false;
  }
  // Empty and Null reach AsFloat too and raise there.
  return AsFloat() != 0;
}

bool operator==(const TVariant &A, const TVariant &B) {
  // Kinds must match before values are compared, so Integer 1 and Float 1.0 are unequal; two Empty
  // or two Null variants fall to the default and are equal.
  if (A.Kind != B.Kind) return false;
  switch (A.Kind) {
  case TVariant::vkInteger: return A.Int == B.Int;
  case TVariant::vkFloat:
  case TVariant::vkDate: return A.Float == B.Float;
  case TVariant::vkBoolean: return A.Bool == B.Bool;
  case TVariant::vkString: return A.Str == B.Str;
  case TVariant::vkWideString: return A.WStr == B.WStr;
  case TVariant::vkArray: return A.Items == B.Items;
  default: return true;
  }
}

// ---- TField -----------------------------------------------------------------------------------

TField::TField(TDataSet *DataSet, TFieldType DataType) : FDataSet(DataSet), FDataType(DataType) {}

// The base has no value of its own; with 0 here, IsNull still reads into a buffer of 9 bytes.
int32_t TField::DataSize() const { return 0; }

// Without a dataset there is nothing to read and the field counts as NULL; otherwise the dataset
// fills Buffer and reports whether a value was there.
bool TField::GetData(void *Buffer) const { return FDataSet && FDataSet->GetFieldData(*this, Buffer); }

void TField::SetData(const void *Buffer) {
  if (!FDataSet) DatabaseError("Field '" + FieldName + "' has no dataset");
  FDataSet->SetFieldData(*this, Buffer);
}

bool TField::IsNull() const {
  // A blob has no fixed-size value to fetch, so it counts as NULL exactly when its content is
  // empty.
  if (IsBlob()) return AsString().empty();
  // A value of up to 256 bytes is read into the stack, a longer one into a block of its size.
  const size_t Size = static_cast<size_t>(std::max(DataSize(), 1)) + 8;
  // DataSize 256 gives Size 264, which still fits here; 257 gives 265 and takes the heap path
  // below.
  alignas(8) uint8_t Small[264] = {};
  if (Size <= sizeof Small) return !GetData(Small);
  std::vector<uint8_t> B(Size, 0);
  return !GetData(B.data());
}

// Each As and SetAs of the base that has no conversion of its own raises through here, so a typed
// field answers only the conversions it overrides.
void TField::ConvertError(const char *To) const {
  DatabaseError("Cannot access field '" + FieldName + "' as type " + To);
}

std::string TField::AsString() const { ConvertError("String"); }
void TField::SetAsString(const std::string &) { ConvertError("String"); }
int32_t TField::AsInteger() const {
  // The value is read through AsLargeint and narrowed: 2147483648 raises ERangeError instead of
  // wrapping.
  const int64_t V = AsLargeint();
  if (V < INT32_MIN || V > INT32_MAX) throw ERangeError(SRangeError);
  return static_cast<int32_t>(V);
}
int64_t TField::AsLargeint() const { ConvertError("Largeint"); }
void TField::SetAsLargeint(int64_t) { ConvertError("Largeint"); }
double TField::AsFloat() const { ConvertError("Float"); }
void TField::SetAsFloat(double) { ConvertError("Float"); }
bool TField::AsBoolean() const { ConvertError("Boolean"); }
void TField::SetAsBoolean(bool) { ConvertError("Boolean"); }
TDateTime TField::AsDateTime() const { ConvertError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { ConvertError("DateTime"); }
// The base builds its value from its text; the typed fields below replace this with a value of
// their own kind.
TVariant TField::Value() const { return IsNull() ? TVariant::Null() : TVariant::FromString(AsString()); }

void TField::SetValue(const TVariant &V) {
  // Each variant kind goes to the setter of the matching type, so the field itself decides how to
  // store or refuse it; a date arrives as its day-number float.
  switch (V.Kind) {
  case TVariant::vkEmpty:
  case TVariant::vkNull: Clear(); return;
  case TVariant::vkInteger: SetAsLargeint(V.Int); return;
  case TVariant::vkFloat: SetAsFloat(V.Float); return;
  case TVariant::vkDate: SetAsDateTime(V.Float); return;
  case TVariant::vkBoolean: SetAsBoolean(V.Bool); return;
  case TVariant::vkString:
  case TVariant::vkWideString: SetAsString(V.AsString()); return;
  case TVariant::vkArray: break;
  }
  throw EVariantError("Could not convert variant");
}

void TField::Assign(const TField &Source) {
  // A NULL source clears the target; otherwise the source's typed value is copied, so an integer
  // field passes an integer, not text.
  if (Source.IsNull()) Clear();
  else SetValue(Source.Value());
}

// ---- typed fields -----------------------------------------------------------------------------

int64_t TTextField::AsLargeint() const { return TVariant::FromString(AsString()).AsInt64(); }
// Numeric and boolean reads of a text field parse its text with the TVariant rules above, so " 42
// " reads as 42 and "abc" raises EVariantError.
double TTextField::AsFloat() const { return TVariant::FromString(AsString()).AsFloat(); }
void TTextField::SetAsFloat(double V) { SetAsString(FloatToStr(V)); }
bool TTextField::AsBoolean() const { return TVariant::FromString(AsString()).AsBool(); }

std::string TStringField::AsString() const {
  // Two spare zero bytes past Size keep the copy terminated even when the dataset fills all Size
  // bytes; the text ends at its first zero byte.
  std::vector<char> B(static_cast<size_t>(Size) + 2, 0);
  if (!GetData(B.data())) return "";
  return std::string(B.data());
}

void TStringField::SetAsString(const std::string &V) {
  // Cut to the field's size; the dataset stores an empty text as NULL.
  std::string S = V.substr(0, static_cast<size_t>(std::max(Size, 0)));
  SetData(S.c_str());
}

TVariant TStringField::Value() const {
  std::vector<char> B(static_cast<size_t>(Size) + 2, 0);
  // A missing value gives Null here, while AsString gives an empty text for the same record.
  if (!GetData(B.data())) return TVariant::Null();
  return TVariant::FromString(B.data());
}

namespace {
// A wide text handed out as a pointer into a record buffer, where it need not be aligned.
std::u16string CopyWideText(const char16_t *P) {
  std::u16string Out;
  const auto *B = reinterpret_cast<const unsigned char *>(P);
  for (;; B += 2) {
    char16_t C;
    // Each two-byte unit is read with memcpy, which assumes no alignment; the loop stops at the
    // first zero unit.
    std::memcpy(&C, B, 2);
    if (C == 0) break;
    Out += C;
  }
  return Out;
}
} // namespace

std::u16string TWideStringField::AsWideString() const {
  const char16_t *P = nullptr;
  // The dataset hands out a pointer to the text, not the text; a failed read and a null pointer
  // both read as an empty text.
  if (!GetData(&P) || !P) return u"";
  return CopyWideText(P);
}

void TWideStringField::SetAsWideString(const std::u16string &V) {
  // The cut counts UTF-16 units. Only a pointer to S reaches the dataset, and S lives until this
  // method returns, so the pointer is valid only during the SetData call.
  const std::u16string S = V.substr(0, static_cast<size_t>(std::max(Size, 0)));
  const char16_t *P = S.c_str();
  SetData(&P);
}

std::string TWideStringField::AsString() const { return Utf16ToUtf8(AsWideString()); }
// UTF-8 text is converted to UTF-16 before the same cut, so the limit counts UTF-16 units, not
// bytes.
void TWideStringField::SetAsString(const std::string &V) { SetAsWideString(Utf8ToUtf16(V)); }
TVariant TWideStringField::Value() const {
  const char16_t *P = nullptr;
  if (!GetData(&P) || !P) return TVariant::Null();
  return TVariant::FromWide(CopyWideText(P));
}
void TWideStringField::SetValue(const TVariant &V) {
  // A wide variant is stored directly instead of passing through UTF-8 in TField::SetValue.
  if (V.Kind == TVariant::vkWideString) SetAsWideString(V.WStr);
  else TField::SetValue(V);
}

TNumericField::TNumericField(TDataSet *D, TFieldType T, int32_t Bytes, bool Signed)
    : TField(D, T), FBytes(Bytes), FSigned(Signed) {}

int64_t TNumericField::AsLargeint() const {
  uint8_t B[8] = {};
  // A NULL reads as 0; IsNull tells the two apart.
  if (!GetData(B)) return 0;
  // Only the low FBytes of the eight bytes are read, and they are sign-extended for signed fields:
  // bytes FF FF give -1 for a signed two-byte field and 65535 for an unsigned one.
  switch (FBytes) {
  case 2: {
    uint16_t U;
    std::memcpy(&U, B, 2);
    return FSigned ? static_cast<int64_t>(static_cast<int16_t>(U)) : static_cast<int64_t>(U);
  }
  case 4: {
    uint32_t U;
    std::memcpy(&U, B, 4);
    return FSigned ? static_cast<int64_t>(static_cast<int32_t>(U)) : static_cast<int64_t>(U);
  }
  default: {
    int64_t V;
    std::memcpy(&V, B, 8);
    return V;
  }
  }
}

void TNumericField::SetAsLargeint(int64_t V) {
  // The range follows from the width: 2 signed bytes give -32768 to 32767 and 2 unsigned bytes
  // give 0 to 65535, while 8 bytes take the whole int64 range, signed or not.
  const int64_t Min = FBytes == 8 ? INT64_MIN : FSigned ? -(int64_t{1} << (FBytes * 8 - 1)) : 0;
  const int64_t Max = FBytes == 8 ? INT64_MAX
                      : FSigned   ? (int64_t{1} << (FBytes * 8 - 1)) - 1
                                  : (int64_t{1} << (FBytes * 8)) - 1;
  // A value out of range is refused, not wrapped: 70000 into a signed two-byte field raises, and
  // the message gives the range -32768 to 32767.
  if (V < Min || V > Max)
    DatabaseError(
        Format("%d is not a valid value for field '%s'. The allowed range is %d to %d", {V, FieldName, Min, Max}));
  uint8_t B[8];
  std::memcpy(B, &V, 8); // little-endian: the low bytes come first
  // All eight bytes are handed over; after the range check, the bytes beyond FBytes hold only sign
  // or zero fill.
  SetData(B);
}

// NULL prints as an empty text, not as 0, although AsLargeint reads it as 0.
std::string TNumericField::AsString() const { return IsNull() ? "" : IntToStr(AsLargeint()); }
void TNumericField::SetAsString(const std::string &V) {
  // A blank text clears the field; any other text must parse as an integer, so "12.5" raises,
  // while 12.5 through SetAsFloat rounds to 13.
  if (Trim(V).empty()) Clear();
  else SetAsLargeint(TVariant::FromString(V).AsInt64());
}
void TNumericField::SetAsFloat(double V) { SetAsLargeint(static_cast<int64_t>(std::llround(V))); }
TVariant TNumericField::Value() const { return IsNull() ? TVariant::Null() : TVariant::FromInt(AsLargeint()); }

double TFloatField::AsFloat() const {
  double V = 0;
  // A NULL reads as 0.
  return GetData(&V) ? V : 0;
}
void TFloatField::SetAsFloat(double V) { SetData(&V); }
int64_t TFloatField::AsLargeint() const { return static_cast<int64_t>(std::llround(AsFloat())); }
std::string TFloatField::AsString() const { return IsNull() ? "" : FloatToStr(AsFloat()); }
void TFloatField::SetAsString(const std::string &V) {
  if (Trim(V).empty()) Clear();
  else SetAsFloat(TVariant::FromString(V).AsFloat());
}
TVariant TFloatField::Value() const { return IsNull() ? TVariant::Null() : TVariant::FromFloat(AsFloat()); }

bool TBooleanField::AsBoolean() const {
  // The value is kept as a 16-bit word: any non-zero word reads as true, and the setter writes 1
  // or 0.
  uint16_t V = 0;
  return GetData(&V) && V != 0;
}
void TBooleanField::SetAsBoolean(bool V) {
  const uint16_t W = V ? 1 : 0;
  SetData(&W);
}
std::string TBooleanField::AsString() const { return IsNull() ? "" : AsBoolean() ? "True" : "False"; }
void TBooleanField::SetAsString(const std::string &V) {
  // A non-blank text follows TVariant::AsBool: "true" in any letter case is true, "0" is false and
  // other numbers are true.
  if (Trim(V).empty()) Clear();
  else SetAsBoolean(TVariant::FromString(V).AsBool());
}
TVariant TBooleanField::Value() const { return IsNull() ? TVariant::Null() : TVariant::FromBool(AsBoolean()); }

TDateTime TDateTimeField::AsDateTime() const {
  // Date and time fields hold an int32: a date as a day number counted from 0001-01-01, a time as
  // milliseconds since midnight. The other kinds hold a double of milliseconds on the same day
  // scale.
  if (DataType() == ftDate || DataType() == ftTime) {
    int32_t V = 0;
    if (!GetData(&V)) return 0;
    // A stored day of 693594 gives 0, the TDateTime base day; 43200000 ms gives 0.5.
    return DataType() == ftDate ? static_cast<double>(V - DateDelta) : V / MsPerDay;
  }
  double Ms = 0;
  if (!GetData(&Ms)) return 0;
  // The inverse of the conversion in SetAsDateTime.
  return Ms / MsPerDay - DateDelta;
}

void TDateTimeField::SetAsDateTime(TDateTime V) {
  if (DataType() == ftDate) {
    // Only whole days are kept: 1.75 stores 693595 and reads back as 1.0.
    const int32_t D = static_cast<int32_t>(std::trunc(V)) + DateDelta;
    SetData(&D);
  } else if (DataType() == ftTime) {
    // Only the fraction is kept, rounded to the millisecond: 1.75 stores 64800000 and reads back
    // as 0.75.
    const int32_t T = static_cast<int32_t>(std::llround((V - std::trunc(V)) * MsPerDay));
    SetData(&T);
  } else {
    // The whole value moves onto the 0001-01-01 scale, so 1.5 stores 59926651200000, which is
    // 693595.5 days.
    const double Ms = (V + DateDelta) * MsPerDay;
    SetData(&Ms);
  }
}

std::string TDateTimeField::AsString() const { return IsNull() ? "" : FloatToStr(AsDateTime()); }
void TDateTimeField::SetAsString(const std::string &V) {
  if (Trim(V).empty()) Clear();
  else SetAsDateTime(TVariant::FromString(V).AsFloat());
}
TVariant TDateTimeField::Value() const { return IsNull() ? TVariant::Null() : TVariant::FromDate(AsDateTime()); }

std::string TBytesField::AsString() const {
  std::vector<uint8_t> B(static_cast<size_t>(DataSize()) + 2, 0);
  if (!GetData(B.data())) return "";
  if (DataType() == ftVarBytes) {
    // The first two bytes are a little-endian length, capped at Size: the bytes 03 00 61 62 63
    // give a three-byte text.
    const uint16_t N = static_cast<uint16_t>(B[0] | (B[1] << 8));
    return std::string(reinterpret_cast<char *>(B.data() + 2), std::min<size_t>(N, static_cast<size_t>(Size)));
  }
  // Fixed bytes always give exactly Size bytes, zeros included.
  return std::string(reinterpret_cast<char *>(B.data()), static_cast<size_t>(Size));
}

void TBytesField::SetAsString(const std::string &V) {
  // Unused bytes stay zero, so a short value is padded and a longer one is cut to Size bytes.
  std::vector<uint8_t> B(static_cast<size_t>(DataSize()), 0);
  const size_t N = std::min(V.size(), static_cast<size_t>(Size));
  if (DataType() == ftVarBytes) {
    // The length goes first, low byte then high byte, as AsString reads it back.
    B[0] = static_cast<uint8_t>(N & 0xFF), B[1] = static_cast<uint8_t>(N >> 8);
    std::memcpy(B.data() + 2, V.data(), N);
  } else {
    std::memcpy(B.data(), V.data(), N);
  }
  SetData(B.data());
}

std::string TBlobField::AsString() const {
  // Without a dataset the blob reads as empty; otherwise the whole stream is read from its start.
  if (!FDataSet) return "";
  std::unique_ptr<TStream> S = FDataSet->CreateBlobStream(const_cast<TBlobField &>(*this), bmRead);
  const int64_t Size = S->Size();
  std::string Out(static_cast<size_t>(std::max<int64_t>(Size, 0)), '\0');
  S->SetPosition(0);
  if (!Out.empty()) S->ReadBuffer(Out.data(), Out.size());
  return Out;
}

void TBlobField::SetAsString(const std::string &V) {
  // The stream is opened for writing and released when this method returns; an empty text writes
  // no bytes.
  std::unique_ptr<TStream> S = FDataSet->CreateBlobStream(*this, bmWrite);
  if (!V.empty()) S->WriteBuffer(V.data(), V.size());
}

TVariant TBlobField::Value() const {
  const std::string S = AsString();
  // An empty blob gives Null, in line with IsNull for blob fields.
  return S.empty() ? TVariant::Null() : TVariant::FromString(S);
}

// ---- definitions ------------------------------------------------------------------------------

std::vector<std::string> SplitFieldNames(const std::string &Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  // Start may equal the size, so the piece after the last ';' is still taken; "A; ;B;" gives A and
  // B, and the empty pieces are dropped.
  while (Start <= Text.size()) {
    size_t End = Text.find(';', Start);
    if (End == std::string::npos) End = Text.size();
    std::string N = Trim(Text.substr(Start, End - Start));
    if (!N.empty()) Out.push_back(std::move(N));
    Start = End + 1;
  }
  return Out;
}

TFieldDef &TFieldDefs::Add(const std::string &Name, TFieldType DataType, int32_t Size, bool Required) {
  auto D = std::make_unique<TFieldDef>();
  D->Name = Name, D->DataType = DataType, D->Size = Size, D->Required = Required;
  // Numbers start at 1 and follow the order of adding, so the third def gets FieldNo 3.
  D->FieldNo = Count() + 1;
  if (FItems.empty()) FItems.reserve(8); // a table's list at once rather than growing def by def
  FItems.push_back(std::move(D));
  return *FItems.back();
}

TFieldDef &TFieldDefs::Items(int32_t I) const {
  if (I < 0 || I >= Count()) throw ERangeError(SRangeError);
  return *FItems[static_cast<size_t>(I)];
}

int32_t TFieldDefs::IndexOf(const std::string &Name) const {
  // Names are compared ignoring ASCII case, and the first match wins.
  for (int32_t I = 0; I < Count(); ++I)
    if (SameTextAscii(FItems[static_cast<size_t>(I)]->Name, Name)) return I;
  return -1;
}

TFieldDef *TFieldDefs::Find(const std::string &Name) const {
  const int32_t I = IndexOf(Name);
  // An unknown name gives null here, whereas TIndexDefs::Find raises.
  return I < 0 ? nullptr : FItems[static_cast<size_t>(I)].get();
}

void TFieldDefs::Assign(const TFieldDefs &Source) {
  // Without this check, Clear would empty the source before it is read.
  if (&Source == this) return;
  Clear();
  for (int32_t I = 0; I < Source.Count(); ++I) {
    const TFieldDef &S = Source.Items(I);
    // The definitions are added again, so FieldNo is renumbered in source order.
    Add(S.Name, S.DataType, S.Size, S.Required);
  }
}

void TFieldDefs::Update() {
  // Updated is set only after the dataset has answered, so the defs are fetched once; with no
  // dataset nothing happens and the flag stays clear.
  if (Updated || !FDataSet) return;
  FDataSet->InitFieldDefs();
  Updated = true;
}

TIndexDef &TIndexDefs::Add(const std::string &Name, const std::string &Fields, TIndexOptions Options) {
  auto D = std::make_unique<TIndexDef>();
  D->Name = Name, D->Fields = Fields, D->Options = Options;
  FItems.push_back(std::move(D));
  return *FItems.back();
}

TIndexDef &TIndexDefs::Items(int32_t I) const {
  if (I < 0 || I >= Count()) throw ERangeError(SRangeError);
  return *FItems[static_cast<size_t>(I)];
}

int32_t TIndexDefs::IndexOf(const std::string &Name) const {
  for (int32_t I = 0; I < Count(); ++I)
    if (SameTextAscii(FItems[static_cast<size_t>(I)]->Name, Name)) return I;
  return -1;
}

TIndexDef &TIndexDefs::Find(const std::string &Name) const {
  const int32_t I = IndexOf(Name);
  if (I < 0) DatabaseError("Index '" + Name + "' not found");
  return Items(I);
}

TIndexDef &TIndexDefs::FindIndexForFields(const std::string &Fields) const {
  const std::vector<std::string> Want = SplitFieldNames(Fields);
  for (int32_t I = 0; I < Count(); ++I) {
    const std::vector<std::string> Have = SplitFieldNames(Items(I).Fields);
    // The wanted fields must be a leading run of the index's fields, compared ignoring case: an
    // index on "A;B;C" serves "a;b" but not "B", and an empty list matches no index. The first
    // such index in list order wins.
    if (Want.empty() || Have.size() < Want.size()) continue;
    bool Match = true;
    for (size_t K = 0; K < Want.size() && Match; ++K) Match = SameTextAscii(Want[K], Have[K]);
    if (Match) return Items(I);
  }
  DatabaseError("No index for fields '" + Fields + "'");
}

void TIndexDefs::Assign(const TIndexDefs &Source) {
  if (&Source == this) return;
  Clear();
  // Each def is added blank and then overwritten by copying the whole source def.
  for (int32_t I = 0; I < Source.Count(); ++I) Add("", "", 0) = Source.Items(I);
}

void TIndexDefs::Update() {
  if (Updated || !FDataSet) return;
  FDataSet->UpdateIndexDefs();
  Updated = true;
}

// ---- parameters -------------------------------------------------------------------------------

TParam &TParams::CreateParam(const std::string &Name) {
  // Nothing here checks for an existing name; ParseSQL looks a name up before it creates one.
  FItems.push_back(std::make_unique<TParam>());
  FItems.back()->Name = Name;
  return *FItems.back();
}

TParam &TParams::Items(int32_t I) const {
  if (I < 0 || I >= Count()) throw ERangeError(SRangeError);
  return *FItems[static_cast<size_t>(I)];
}

TParam *TParams::FindParam(const std::string &Name) const {
  for (const auto &P : FItems)
    if (SameTextAscii(P->Name, Name)) return P.get();
  return nullptr;
}

TParam &TParams::ParamByName(const std::string &Name) const {
  TParam *P = FindParam(Name);
  if (!P) DatabaseError("Parameter '" + Name + "' not found");
  return *P;
}

void TParams::AssignValues(const TParams &Source) {
  // Values move by name, ignoring case; source parameters without a match are skipped, and none
  // are created.
  for (const auto &P : Source.FItems)
    if (TParam *D = FindParam(P->Name)) D->Value = P->Value, D->Bound = P->Bound, D->DataType = P->DataType;
}

std::string TParams::ParseSQL(const std::string &SQL, bool DoCreate) {
  // Parameters and the "::" escape both start with a colon: a text without one stays as it is.
  if (SQL.find(':') == std::string::npos) return SQL;
  std::string Out;
  const size_t N = SQL.size();
  size_t I = 0;
  // Bytes from 0x80 up count as name characters, so a UTF-8 name is taken whole.
  auto IsNameChar = [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' ||
           static_cast<unsigned char>(C) >= 0x80;
  };
  // "where a = :a and b = 'x:y' and c::int" becomes "where a = ? and b = 'x:y' and c:int" and,
  // with DoCreate, adds the parameter a. A name used twice gives two ? marks but one parameter.
  while (I < N) {
    const char C = SQL[I];
    if (C == '\'' || C == '"' || C == '[') {
      // Quoted text or a bracketed name runs to its closing mark; a doubled mark stays inside.
      const char Close = C == '[' ? ']' : C;
      size_t J = I + 1;
      while (J < N) {
        if (SQL[J] == Close) {
          if (J + 1 < N && SQL[J + 1] == Close) {
            J += 2;
            continue;
          }
          break;
        }
        ++J;
      }
      // An unclosed quote runs to the end of the text, which is copied unchanged.
      const size_t End = std::min(J + 1, N);
      Out.append(SQL, I, End - I);
      I = End;
    } else if (C == '-' && I + 1 < N && SQL[I + 1] == '-') {
      // A line comment is copied up to its newline; the newline itself goes out on the next pass.
      const size_t J = SQL.find('\n', I);
      const size_t End = J == std::string::npos ? N : J;
      Out.append(SQL, I, End - I);
      I = End;
    } else if (C == '/' && I + 1 < N && SQL[I + 1] == '*') {
      const size_t J = SQL.find("*/", I + 2);
      // An unclosed block comment takes the rest of the text.
      const size_t End = J == std::string::npos ? N : J + 2;
      Out.append(SQL, I, End - I);
      I = End;
    } else if (C == ':' && I + 1 < N && SQL[I + 1] == ':') {
      // The escape writes one colon, so "::" keeps a literal colon before a name.
      Out += ':';
      I += 2;
    } else if (C == ':' && I + 1 < N && IsNameChar(SQL[I + 1])) {
      size_t J = I + 1;
      while (J < N && IsNameChar(SQL[J])) ++J;
      const std::string Name = SQL.substr(I + 1, J - I - 1);
      // Without DoCreate the name is still replaced by ? but is not recorded.
      if (DoCreate && !FindParam(Name)) CreateParam(Name);
      Out += '?';
      I = J;
    } else {
      // A colon that is followed by neither a name character nor another colon is copied as it is.
      Out += C;
      ++I;
    }
  }
  return Out;
}

// ---- TDataSet ---------------------------------------------------------------------------------

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // A derived dataset closes itself first; what is left here is the base's own. The data
  // sources that show it show nothing from now on (their links go inactive untold).
  for (TDataSource *S : FDataSources) {
    S->FDataSet = nullptr;
    for (TDataLink *L : S->FLinks) L->FActive = false;
  }
  FDataSources.clear();
  FFields.clear();
}

void TDataSet::CheckActive() const {
  // These checks put the dataset's name before the message.
  if (FState == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  // dsOpening counts as inactive, so steps that need a closed dataset still run while it opens.
  if (FState != dsInactive && FState != dsOpening)
    DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::SetState(TDataSetState Value) {
  // Only a real change resets FModified and tells the links with deUpdateState.
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  // Unlike SetState, this neither notifies nor resets FModified; GetCalcFields pairs it with
  // RestoreState on every path.
  const TDataSetState Old = FState;
  FState = Value;
  return Old;
}

void TDataSet::RestoreState(TDataSetState Value) { FState = Value; }

void TDataSet::DataEvent(TDataEvent Event, const TField *Info) {
  // Any field change while editing, inserting or entering a key marks the record as modified, and
  // CheckBrowseMode uses that to choose between Post and Cancel.
  if (Event == deFieldChange && (FState == dsEdit || FState == dsInsert || FState == dsSetKey)) FModified = true;
  // A changed data field of the record being edited recalculates its calculated fields.
  if (Event == deFieldChange && (FState == dsEdit || FState == dsInsert) && AutoCalcFields && FCalcFieldsSize > 0 &&
      Info && Info->FieldKind == fkData && FActiveBuffer) {
    ClearCalcFields(FActiveBuffer);
    GetCalcFields(FActiveBuffer);
  }
  // A copy: a link's handler may change the lists.
  const std::vector<TDataSource *> Sources = FDataSources;
  // A source that an earlier handler removed during this loop is skipped.
  for (TDataSource *S : Sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), S) != FDataSources.end()) S->NotifyLinks(Event, Info);
}

// ---- data sources and data links -----------------------------------------------------------

TDataSource::~TDataSource() {
  // The source leaves the dataset first, so the dataset stops notifying it; its links then lose
  // the source and go inactive without ActiveChanged.
  SetDataSet(nullptr);
  for (TDataLink *L : FLinks) {
    L->FDataSource = nullptr;
    L->FActive = false;
  }
}

void TDataSource::SetDataSet(TDataSet *Value) {
  if (Value == FDataSet) return;
  if (FDataSet) {
    auto &L = FDataSet->FDataSources;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
  }
  FDataSet = Value;
  if (Value) Value->FDataSources.push_back(this);
  // The links are copied because UpdateActive may run handlers that change FLinks; each one
  // re-evaluates whether it is active under the new dataset.
  const std::vector<TDataLink *> Links = FLinks;
  for (TDataLink *L : Links) L->UpdateActive();
}

bool TDataSource::IsLinkedTo(const TDataSet *DataSet) const {
  // Bounded by the number of steps a chain without a cycle can take through distinct sources.
  std::vector<const TDataSource *> Seen;
  // The chain runs from source to dataset to that dataset's own source, and a source met twice
  // counts as linked: S1 shows D1, whose source S2 shows D2, so S1 is linked to D2.
  for (const TDataSource *S = this; S;) {
    if (std::find(Seen.begin(), Seen.end(), S) != Seen.end()) return true;
    Seen.push_back(S);
    const TDataSet *D = S->FDataSet;
    if (!D) break;
    if (D == DataSet) return true;
    S = D->GetDataSource();
  }
  return false;
}

void TDataSource::NotifyLinks(TDataEvent Event, const TField *Info) {
  const std::vector<TDataLink *> Links = FLinks;
  // As in TDataSet::DataEvent, a link removed during the loop is skipped.
  for (TDataLink *L : Links)
    if (std::find(FLinks.begin(), FLinks.end(), L) != FLinks.end()) L->DataEvent(Event, Info);
}

TDataLink::~TDataLink() {
  if (FDataSource) {
    // Unregistering keeps the source from calling a destroyed link.
    auto &L = FDataSource->FLinks;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
  }
}

void TDataLink::SetDataSource(TDataSource *Value) {
  if (Value == FDataSource) return;
  if (FDataSource) {
    auto &L = FDataSource->FLinks;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
  }
  FDataSource = Value;
  if (Value) Value->FLinks.push_back(this);
  // This runs even when Value is null, so a detached link goes inactive and gets ActiveChanged.
  UpdateActive();
}

void TDataLink::UpdateActive() {
  const bool Now = DataSet() && DataSet()->Active();
  // ActiveChanged fires only when the flag actually changes.
  if (Now == FActive) return;
  FActive = Now;
  ActiveChanged();
}

void TDataLink::DataEvent(TDataEvent Event, const TField *Info) {
  const bool Now = DataSet() && DataSet()->Active();
  // When the active flag is stale, the event only brings the flag up to date through ActiveChanged
  // and is not passed on.
  if (Now != FActive) {
    UpdateActive();
    return;
  }
  if (!FActive) return;
  switch (Event) {
  case deDataSetChange:
  // Whole-dataset changes and scrolls report no field; a record change passes the changed field,
  // if any.
  case deDataSetScroll: RecordChanged(nullptr); break;
  case deRecordChange: RecordChanged(Info); break;
  case deCheckBrowseMode: CheckBrowseMode(); break;
  default: break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string &Value) {
  // Setting the same names again does nothing; new names re-resolve the fields at once through
  // ActiveChanged.
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  // GetFieldList raises on a name the master dataset lacks.
  if (Active()) FFields = DataSet()->GetFieldList(FFieldNames);
  // A closed detail hears nothing; an open one is refreshed when the master is active with fields,
  // and disabled otherwise.
  if (!FDetail->Active()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(const TField *Field) {
  // Key entry on the master, a closed detail or an empty list of link fields leaves the detail as
  // it is.
  if (DataSet()->State() == dsSetKey || !FDetail->Active() || FFields.empty()) return;
  // A change to a field that is not a link field does not move the detail; a record-wide change,
  // with a null field, always does.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange();
}

void TDataSet::AllocateBuffers() {
  // Four record buffers: the shown record, a scratch target for reads, the copy that Cancel
  // restores, and the buffer for calculated fields.
  FActiveBuffer = AllocRecordBuffer();
  FTempBuffer = AllocRecordBuffer();
  FSavedBuffer = AllocRecordBuffer();
  FCalcBuffer = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (uint8_t **B : {&FActiveBuffer, &FTempBuffer, &FSavedBuffer, &FCalcBuffer})
    if (*B) FreeRecordBuffer(*B);
  FBufferRecords = 0;
}

void TDataSet::OpenCursor(bool) { InternalOpen(); }
void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) InternalInitFieldDefs();
}

void TDataSet::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    if (BeforeOpen) BeforeOpen(*this);
    // dsOpening lets CheckInactive pass while the cursor opens; the state is written directly, so
    // no deUpdateState goes out before deDataSetChange.
    FState = dsOpening;
    try {
      OpenCursor(false);
      AllocateBuffers();
      FState = dsBrowse;
      FModified = false;
      InternalFirst();
      // Only the first record is buffered; an empty result leaves BOF and EOF both true.
      FBufferRecords = GetRecord(FActiveBuffer, gmNext, true) == grOK ? 1 : 0;
      FBOF = true;
      FEOF = FBufferRecords == 0;
    } catch (...) {
      // On failure the dataset is left closed; errors from the cleanup are swallowed, so the
      // caller sees the original exception.
      FState = dsInactive;
      try {
        FreeBuffers();
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    DataEvent(deDataSetChange);
    if (AfterOpen) AfterOpen(*this);
  } else {
    if (BeforeClose) BeforeClose(*this);
    // The state turns to dsInactive before the buffers and the cursor go, and the links hear
    // deDataSetChange only once all of it is released.
    FState = dsInactive;
    FreeBuffers();
    CloseCursor();
    FBOF = FEOF = true;
    DataEvent(deDataSetChange);
    if (AfterClose) AfterClose(*this);
  }
}

void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(*this);
}
void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}
void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::GetCalcFields(uint8_t *Buffer) {
  if (FCalcFieldsSize == 0 || !Buffer) return;
  // The fields read and write Buffer while the state is dsCalcFields.
  uint8_t *SavedBuffer = FCalcBuffer;
  // FCalcBuffer points at Buffer while this runs, so the fields written by lookups and
  // OnCalcFields land in the record being calculated; both are restored on success and on
  // exception.
  const TDataSetState Saved = SetTempState(dsCalcFields);
  FCalcBuffer = Buffer;
  try {
    for (auto &F : FFields) {
      if (F->FieldKind != fkLookup) continue;
      TDataSet *L = F->LookupDataSet;
      if (!L || !L->Active() || F->KeyFields.empty() || F->LookupKeyFields.empty() || F->LookupResultField.empty())
        continue; // stays NULL
      // The key values come from this dataset's key fields, in order, and are matched against
      // LookupKeyFields in the lookup dataset; the base Lookup raises, so a lookup needs a dataset
      // whose Lookup answers.
      std::vector<TVariant> Keys;
      for (TField *K : GetFieldList(F->KeyFields)) Keys.push_back(K->Value());
      const TVariant V = L->Lookup(F->LookupKeyFields, Keys, F->LookupResultField);
      F->SetValue(V);
    }
    // OnCalcFields runs after the lookups, so it can read their values.
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    FCalcBuffer = SavedBuffer;
    RestoreState(Saved);
    throw;
  }
  FCalcBuffer = SavedBuffer;
  RestoreState(Saved);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
  case dsEdit:
  case dsInsert:
    // An edit with no field change is cancelled rather than posted, so entering and leaving edit
    // mode writes nothing.
    if (FModified) Post();
    else Cancel();
    break;
  case dsSetKey: Post(); break;
  default: break;
  }
}

void TDataSet::UpdateCursorPos() {
  // With no record shown there is nothing to position on.
  if (FBufferRecords) InternalSetToRecord(FActiveBuffer);
}

void TDataSet::ReadCurrent() {
  const int32_t Size = GetRecordSize();
  // Records are read into the scratch buffer, so a failed read leaves the shown one intact. After
  // the last row is deleted, current and next fail, and prior gives the new last row.
  for (TGetMode M : {gmCurrent, gmNext, gmPrior})
    if (GetRecord(FTempBuffer, M, false) == grOK) {
      std::memcpy(FActiveBuffer, FTempBuffer, static_cast<size_t>(Size));
      FBufferRecords = 1;
      FBOF = FEOF = false;
      return;
    }
  // Nothing is left: an empty dataset is at both BOF and EOF.
  FBufferRecords = 0;
  FBOF = FEOF = true;
}

void TDataSet::Resync(TResyncMode Mode) {
  if (Mode & rmExact) {
    // The cursor stands where the caller put it (a bookmark, a key).
    if (GetRecord(FTempBuffer, gmCurrent, false) != grOK) DatabaseError("Record not found", this);
    std::memcpy(FActiveBuffer, FTempBuffer, static_cast<size_t>(GetRecordSize()));
    FBufferRecords = 1;
    FBOF = FEOF = false;
  } else {
    ReadCurrent();
  }
  DataEvent(deDataSetChange);
}

void TDataSet::ShowRecord(const uint8_t *Buffer) {
  std::memcpy(FActiveBuffer, Buffer, static_cast<size_t>(GetRecordSize()));
  FBufferRecords = 1;
  FBOF = FEOF = false;
  DataEvent(deDataSetChange);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  FBufferRecords = GetRecord(FActiveBuffer, gmNext, true) == grOK ? 1 : 0;
  // After First, BOF is true even when there are records, and EOF only when there are none; Last
  // mirrors this.
  FBOF = true;
  FEOF = FBufferRecords == 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  FBufferRecords = GetRecord(FActiveBuffer, gmPrior, true) == grOK ? 1 : 0;
  FEOF = true;
  FBOF = FBufferRecords == 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Next() {
  CheckBrowseMode();
  // At EOF the call returns before any scroll event.
  if (FEOF) return;
  DoBeforeScroll();
  UpdateCursorPos();
  if (GetRecord(FTempBuffer, gmNext, true) == grOK) {
    std::memcpy(FActiveBuffer, FTempBuffer, static_cast<size_t>(GetRecordSize()));
    FBufferRecords = 1;
    FBOF = false;
  } else {
    // A failed step keeps the last record shown and only sets EOF; the links still hear
    // deDataSetScroll.
    FEOF = true;
  }
  DataEvent(deDataSetScroll);
  DoAfterScroll();
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (FBOF) return;
  DoBeforeScroll();
  UpdateCursorPos();
  if (GetRecord(FTempBuffer, gmPrior, true) == grOK) {
    std::memcpy(FActiveBuffer, FTempBuffer, static_cast<size_t>(GetRecordSize()));
    FBufferRecords = 1;
    FEOF = false;
  } else {
    FBOF = true;
  }
  DataEvent(deDataSetScroll);
  DoAfterScroll();
}

void TDataSet::InitRecord(uint8_t *Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // Each new record is flagged as inserted; Append also sets bfEOF.
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::BeginInsertAppend(bool Append) {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
  if (BeforeInsert) BeforeInsert(*this);
  DoBeforeScroll();
  const int32_t Size = GetRecordSize();
  // The shown record and the record count are saved so Cancel can bring them back.
  std::memcpy(FSavedBuffer, FActiveBuffer, static_cast<size_t>(Size));
  FSavedRecords = FBufferRecords;
  InternalInsert();
  InitRecord(FActiveBuffer);
  if (Append) SetBookmarkFlag(FActiveBuffer, bfEOF);
  FBufferRecords = 1;
  FBOF = FEOF = false;
  SetState(dsInsert);
  try {
    // If OnNewRecord fails, the insert is cancelled and the saved record restored before the error
    // goes on.
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so CheckBrowseMode cancels a new record
  // that was left untouched.
  FModified = false;
  DataEvent(deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
  DoAfterScroll();
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckBrowseMode();
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
  // An empty dataset has nothing to edit, so Edit appends a new record instead.
  if (FBufferRecords == 0) {
    Append();
    return;
  }
  if (BeforeEdit) BeforeEdit(*this);
  UpdateCursorPos();
  std::memcpy(FSavedBuffer, FActiveBuffer, static_cast<size_t>(GetRecordSize()));
  FSavedRecords = FBufferRecords;
  InternalEdit();
  SetState(dsEdit);
  DataEvent(deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Post() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError("Dataset not in edit or insert mode", this);
  // The links hear deUpdateRecord before anything is stored, during key entry as well.
  DataEvent(deUpdateRecord);
  if (FState == dsSetKey) return; // a key is posted by the dataset that keeps keys
  if (BeforePost) BeforePost(*this);
  InternalPost();
  SetState(dsBrowse);
  // The record is read back after posting, so the buffer shows what the dataset stored.
  ReadCurrent();
  DataEvent(deDataSetChange);
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  // Outside edit and insert, Cancel does nothing.
  if (FState != dsEdit && FState != dsInsert) return;
  if (BeforeCancel) BeforeCancel(*this);
  InternalCancel();
  std::memcpy(FActiveBuffer, FSavedBuffer, static_cast<size_t>(GetRecordSize()));
  FBufferRecords = FSavedRecords;
  // When nothing was shown before, BOF and EOF are both set again.
  if (!FBufferRecords) FBOF = FEOF = true;
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  // An inserted record has not been stored yet, so deleting it is a cancel.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FBufferRecords == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  // The links are told as in CheckBrowseMode, but nothing is posted; a record in edit is deleted,
  // and the state returns to browse.
  DataEvent(deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(*this);
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  SetState(dsBrowse);
  // ReadCurrent shows the record that took the deleted one's place, or at the end the one before
  // it.
  ReadCurrent();
  DataEvent(deDataSetChange);
  if (AfterDelete) AfterDelete(*this);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  ReadCurrent();
  DataEvent(deDataSetChange);
}

TBookmark TDataSet::GetBookmark() {
  // An empty bookmark stands for no position (a closed or empty dataset, an insert, or a dataset
  // without bookmarks), and GotoBookmark ignores it.
  if (!Active() || FBufferRecords == 0 || FState == dsInsert || FBookmarkSize <= 0) return {};
  TBookmark B(static_cast<size_t>(FBookmarkSize), 0);
  GetBookmarkData(FActiveBuffer, B.data());
  return B;
}

void TDataSet::GotoBookmark(const TBookmark &Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int32_t TDataSet::CompareBookmarks(const uint8_t *B1, const uint8_t *B2) {
  if (!B1 && !B2) return 0;
  return B1 ? -1 : 1;
}

TField &TDataSet::Fields(int32_t I) const {
  if (I < 0 || I >= FieldCount()) throw ERangeError(SRangeError);
  return *FFields[static_cast<size_t>(I)];
}

TField *TDataSet::FindField(const std::string &Name) const {
  // The first name that matches, ignoring ASCII case, wins; when none matches, FieldByName raises
  // and names the dataset.
  for (const auto &F : FFields)
    if (SameTextAscii(F->FieldName, Name)) return F.get();
  return nullptr;
}

TField &TDataSet::FieldByName(const std::string &Name) const {
  TField *F = FindField(Name);
  if (!F) DatabaseError("Field '" + Name + "' not found", this);
  return *F;
}

std::vector<TField *> TDataSet::GetFieldList(const std::string &Names) const {
  std::vector<TField *> Out;
  // The order and any duplicates of the list are kept; a missing name raises before any field is
  // returned.
  for (const std::string &N : SplitFieldNames(Names)) Out.push_back(&FieldByName(N));
  return Out;
}

bool TDataSet::Locate(const std::string &, const std::vector<TVariant> &, TLocateOptions) {
  // The base dataset cannot search or stream blobs: Locate, Lookup and CreateBlobStream raise
  // "Capability not supported", and lookup fields and TBlobField depend on them.
  DatabaseError("Capability not supported", this);
}

TVariant TDataSet::Lookup(const std::string &, const std::vector<TVariant> &, const std::string &) {
  DatabaseError("Capability not supported", this);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField &, TBlobStreamMode) {
  DatabaseError("Capability not supported", this);
}

std::unique_ptr<TField> TDataSet::NewField(TDataSet *DataSet, TFieldType Type, const std::string &Name) {
  std::unique_ptr<TField> F;
  // ftFixedChar shares the string field class, and the date kinds share one class that tells them
  // apart by DataType; an unknown type raises with the dataset's name.
  switch (Type) {
  case ftString:
  case ftFixedChar: F = std::make_unique<TStringField>(DataSet, Type); break;
  case ftWideString: F = std::make_unique<TWideStringField>(DataSet, Type); break;
  case ftSmallint: F = std::make_unique<TSmallintField>(DataSet); break;
  case ftInteger: F = std::make_unique<TIntegerField>(DataSet); break;
  case ftWord: F = std::make_unique<TWordField>(DataSet); break;
  case ftAutoInc: F = std::make_unique<TAutoIncField>(DataSet); break;
  case ftLargeint: F = std::make_unique<TLargeintField>(DataSet); break;
  case ftFloat: F = std::make_unique<TFloatField>(DataSet); break;
  case ftCurrency: F = std::make_unique<TCurrencyField>(DataSet); break;
  case ftBoolean: F = std::make_unique<TBooleanField>(DataSet, Type); break;
  case ftDate:
  case ftTime:
  case ftDateTime:
  case ftTimeStamp: F = std::make_unique<TDateTimeField>(DataSet, Type); break;
  case ftBytes:
  case ftVarBytes: F = std::make_unique<TBytesField>(DataSet, Type); break;
  case ftBlob:
  case ftMemo:
  case ftGraphic:
  case ftFmtMemo:
  case ftParadoxOle:
  case ftDBaseOle:
  case ftTypedBinary: F = std::make_unique<TBlobField>(DataSet, Type); break;
  default: DatabaseError("Field '" + Name + "' is of an unknown type", DataSet);
  }
  return F;
}

void TDataSet::CreateFields() {
  // Data fields come first, in def order, with Index equal to their position; calculated and
  // lookup fields follow.
  FFields.clear();
  FFields.reserve(static_cast<size_t>(FFieldDefs.Count()) + FCalcFieldDefs.size());
  for (int32_t I = 0; I < FFieldDefs.Count(); ++I) {
    const TFieldDef &D = FFieldDefs.Items(I);
    std::unique_ptr<TField> F = NewField(this, D.DataType, D.Name);
    F->FieldName = D.Name;
    F->Size = D.Size;
    F->Required = D.Required;
    F->FieldNo = D.FieldNo;
    F->Index = I;
    FFields.push_back(std::move(F));
  }
  for (const TCalcFieldDef &C : FCalcFieldDefs) {
    // AddCalcField compared only calculated names, so a clash with a data field is caught here.
    if (FindField(C.Name)) DatabaseError(plat::Format("Duplicate field name '%s'", {C.Name}), this);
    std::unique_ptr<TField> F = NewField(this, C.DataType, C.Name);
    F->FieldName = C.Name;
    F->Size = C.Size;
    F->FieldKind = C.Kind;
    F->LookupDataSet = C.LookupDataSet;
    F->KeyFields = C.KeyFields;
    F->LookupKeyFields = C.LookupKeyFields;
    F->LookupResultField = C.LookupResultField;
    F->Index = static_cast<int32_t>(FFields.size());
    FFields.push_back(std::move(F));
  }
  FDefaultFields = true;
}

void TDataSet::AddCalcField(const TCalcFieldDef &Def) {
  // Calculated fields can be added only while the dataset is closed or opening.
  CheckInactive();
  if (Def.Kind != fkCalculated && Def.Kind != fkLookup)
    DatabaseError(plat::Format("Field '%s' is not a calculated or lookup field", {Def.Name}), this);
  for (const TCalcFieldDef &C : FCalcFieldDefs)
    if (SameTextAscii(C.Name, Def.Name)) DatabaseError(plat::Format("Duplicate field name '%s'", {Def.Name}), this);
  // A lookup in the dataset itself would move the record being read.
  if (Def.Kind == fkLookup && Def.LookupDataSet == this) DatabaseError("Circular datalinks are not allowed", this);
  NewField(this, Def.DataType, Def.Name); // refuses an unknown type now
  FCalcFieldDefs.push_back(Def);
}

void TDataSet::DestroyFields() { FFields.clear(); }

void TDataSet::BindFields(bool Binding) {
  // Data fields are made from the field defs, so they stay bound to their columns. Calculated
  // and lookup fields get their places in the calculated area: a flag byte, then the data.
  if (!Binding) return;
  FCalcFieldsSize = 0;
  // Calculated fields of data size 4 and 8 get offsets 0 and 5, and an area of 14 bytes.
  for (auto &F : FFields)
    if (F->FieldKind == fkCalculated || F->FieldKind == fkLookup) {
      F->Offset = FCalcFieldsSize;
      FCalcFieldsSize += 1 + F->DataSize();
    }
}
