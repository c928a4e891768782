// Column and value type codes and the SQL type-name table with its lookups, value sizes, copies
// of values into engine memory, and the engine's date and time forms.
#include "dbengine/core/values/ACRTypesRoutines.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"

// Lookups scan this table from the top and take the first matching row, so row order settles
// duplicates. Adv 21 is both FLOAT and DOUBLE, so AdvFieldTypeName(21) gives "FLOAT", and base 18
// maps back to adv 31 through the first BLOB row. The array length is fixed by SQLFieldTypeCount
// (58 rows), so an added row needs that constant raised with it.
const TSQLFieldType SQLFieldTypes[SQLFieldTypeCount] = {
    {"CHAR", 1, 1, acrft::ftFixedChar},
    {"FIXEDCHAR", 1, 1, acrft::ftFixedChar},
    {"STRING", 2, 3, acrft::ftString},
    {"VARCHAR", 2, 3, acrft::ftString},
    {"VARCHAR2", 2, 3, acrft::ftString},
    {"WIDECHAR", 3, 2, acrft::ftWideString},
    {"FIXEDWIDECHAR", 3, 2, acrft::ftWideString},
    {"WIDESTRING", 4, 4, acrft::ftWideString},
    {"WIDEVARCHAR", 4, 4, acrft::ftWideString},
    {"SIGNEDINT16", 6, 6, acrft::ftSmallint},
    {"SMALLINT", 6, 6, acrft::ftSmallint},
    {"SIGNEDINT8", 5, 5, acrft::ftSmallint},
    {"SHORTINT", 5, 5, acrft::ftSmallint},
    {"SIGNEDINT32", 7, 7, acrft::ftInteger},
    {"INTEGER", 7, 7, acrft::ftInteger},
    {"SIGNEDINT64", 8, 8, acrft::ftLargeint},
    {"LARGEINT", 8, 8, acrft::ftLargeint},
    {"INT64", 8, 8, acrft::ftLargeint},
    {"UNSIGNEDINT16", 10, 10, acrft::ftWord},
    {"WORD", 10, 10, acrft::ftWord},
    {"UNSIGNEDINT8", 9, 9, acrft::ftWord},
    {"BYTE", 9, 9, acrft::ftWord},
    {"UNSIGNEDINT32", 11, 11, acrft::ftLargeint},
    {"CARDINAL", 11, 11, acrft::ftLargeint},
    {"AUTOINC", 12, 7, acrft::ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, acrft::ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, acrft::ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, acrft::ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, acrft::ftLargeint},
    {"AUTOINCBYTE", 17, 9, acrft::ftAutoInc},
    {"AUTOINCWORD", 18, 10, acrft::ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, acrft::ftAutoInc},
    {"FLOAT", 21, 13, acrft::ftFloat},
    {"SINGLE", 20, 12, acrft::ftFloat},
    {"DOUBLE", 21, 13, acrft::ftFloat},
    {"EXTENDED", 22, 14, acrft::ftFloat},
    {"LOGICAL", 23, 21, acrft::ftBoolean},
    {"BOOLEAN", 23, 21, acrft::ftBoolean},
    {"BOOL", 23, 21, acrft::ftBoolean},
    {"BIT", 23, 21, acrft::ftBoolean},
    {"CURRENCY", 24, 22, acrft::ftCurrency},
    {"MONEY", 24, 22, acrft::ftCurrency},
    {"DATE", 25, 15, acrft::ftDate},
    {"TIME", 26, 16, acrft::ftTime},
    {"DATETIME", 27, 17, acrft::ftDateTime},
    {"TIMESTAMP", 28, 17, acrft::ftTimeStamp},
    {"BYTES", 29, 23, acrft::ftBytes},
    {"VARBYTES", 30, 24, acrft::ftVarBytes},
    {"BLOB", 31, 18, acrft::ftBlob},
    {"BLOB", 31, 18, acrft::ftParadoxOle},
    {"BLOB", 31, 18, acrft::ftTypedBinary},
    {"BLOB", 31, 18, acrft::ftDBaseOle},
    {"GRAPHIC", 32, 18, acrft::ftGraphic},
    {"MEMO", 33, 19, acrft::ftMemo},
    {"CLOB", 33, 19, acrft::ftMemo},
    {"FORMATTEDMEMO", 34, 19, acrft::ftFmtMemo},
    {"WIDEMEMO", 35, 20, acrft::ftMemo},
    {"WIDECLOB", 35, 20, acrft::ftMemo},
};

namespace {
template <class Pred>
const TSQLFieldType *FindRow(Pred P) {
  for (const auto &Row : SQLFieldTypes)
    if (P(Row)) return &Row;
  return nullptr;
}
} // namespace

// Example: aftAutoIncShortInt (13) finds the AUTOINCSHORTINT row and gives base 5. A code missing
// from the table gives bftNone rather than an error.
TACRBaseFieldType AdvFieldTypeToBaseFieldType(TACRAdvFieldType Adv) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.AdvType == Adv; });
  return R ? R->BaseType : bftNone;
}

TACRAdvFieldType BaseFieldTypeToAdvFieldType(TACRBaseFieldType Base) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.BaseType == Base; });
  return R ? R->AdvType : aftNone;
}

// Several rows share a dataset ordinal, so the first one wins: ftLargeint (25) gives adv 8 from
// SIGNEDINT64, and ftWord (4) gives adv 10 from UNSIGNEDINT16.
TACRAdvFieldType FieldTypeToAdvFieldType(int32_t FieldType) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.FieldType == FieldType; });
  if (!R) RaiseACRFmt(30289, {std::to_string(FieldType)}, "Unknown DataType: '%s'");
  return R->AdvType;
}

int32_t AdvFieldTypeToFieldType(TACRAdvFieldType Adv) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.AdvType == Adv; });
  return R ? R->FieldType : 0;
}

std::string AdvFieldTypeName(TACRAdvFieldType Adv) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.AdvType == Adv; });
  return R ? R->Name : "Unknown";
}

std::string BaseFieldTypeName(TACRBaseFieldType Base) {
  auto *R = FindRow([&](const TSQLFieldType &Row) { return Row.BaseType == Base; });
  return R ? R->Name : "Unknown";
}

// These range tests depend on the code numbering in the header: base 18-20 are Blob, Memo and
// WideMemo, and adv 31-35 are the BLOB column types. Renumbering a code changes their answers.
bool IsBLOBBaseType(TACRBaseFieldType T) { return T >= bftBlob && T <= bftWideMemo; }
bool IsBLOBAdvFieldType(TACRAdvFieldType T) { return T >= aftBLOB && T <= aftWideMemo; }
bool IsVarTextBaseType(TACRBaseFieldType T) { return T == bftVarChar || T == bftWideVarChar; }
bool IsVarStringAdvFieldType(TACRAdvFieldType T) { return T == aftVarchar || T == aftWideVarchar; }
bool IsTextBaseType(TACRBaseFieldType T) {
  return (T >= bftFixedChar && T <= bftWideVarChar) || T == bftMemo || T == bftWideMemo;
}
// The four text types have the same codes in both sets.
bool IsStringAdvFieldType(uint8_t T) { return T >= aftChar && T <= aftWideVarchar; }
bool IsWideBaseType(TACRBaseFieldType T) { return T == bftFixedWideChar || T == bftWideVarChar || T == bftWideMemo; }
bool IsWideAdvFieldType(TACRAdvFieldType T) { return T == aftWideChar || T == aftWideVarchar || T == aftWideMemo; }
bool IsBytesAdvFieldType(TACRAdvFieldType T) { return T == aftBytes || T == aftVarBytes; }
// Covers adv 12-19, which are all the AUTOINC rows of the table.
bool IsAutoIncAdvFieldType(TACRAdvFieldType T) { return T >= aftAutoInc && T <= aftAutoIncCardinal; }
bool IsNumericBaseType(TACRBaseFieldType T) { return (T >= bftInt8 && T <= bftExtended) || T == bftCurrency; }
bool IsDateTimeBaseType(TACRBaseFieldType T) { return T >= bftDate && T <= bftTimeStamp; }
// True for adv 1-12 and 20-28. The sized AUTOINC variants 13-19, the byte types 29-30 and the BLOB
// types 31-35 are left out.
bool IsScalarAdvFieldType(TACRAdvFieldType T) {
  return (T >= aftChar && T <= aftAutoInc) || (T >= aftSingle && T <= aftTimeStamp);
}

// Text sizes include the terminator: VarChar of Length 10 takes 11 bytes, and WideVarChar of
// Length 10 takes (10 + 1) x 2 = 22. Blob, Memo and WideMemo take an 8-byte slot. Bytes and
// VarBytes take exactly Length, so a Length of 0 gives 0.
int32_t GetBaseTypeDataSize(TACRBaseFieldType Base, int32_t Length) {
  switch (Base) {
  case bftFixedChar:
  case bftVarChar: return plat::CheckedAdd<int32_t>(Length, 1);
  case bftFixedWideChar:
  case bftWideVarChar: return plat::CheckedMul<int32_t>(plat::CheckedAdd<int32_t>(Length, 1), 2);
  case bftInt8:
  case bftUInt8: return 1;
  case bftInt16:
  case bftUInt16:
  case bftBoolean: return 2;
  case bftInt32:
  case bftUInt32:
  case bftSingle:
  case bftDate:
  case bftTime: return 4;
  case bftInt64:
  case bftDouble:
  case bftTimeStamp:
  case bftBlob:
  case bftMemo:
  case bftWideMemo:
  case bftCurrency: return 8;
  case bftExtended: return 10;
  case bftBytes:
  case bftVarBytes: return Length;
  default: RaiseACRFmt(30050, {BaseFieldTypeName(Base)}, "Unknown DataType: '%s'");
  }
}

namespace {
int32_t AnsiLength(const void *Text) {
  return plat::CheckedCast<int32_t>(std::strlen(static_cast<const char *>(Text)));
}
int32_t WideLength(const void *Text) {
  // Read unit by unit: the text may sit at any address.
  const auto *P = static_cast<const uint8_t *>(Text);
  int64_t N = 0;
  while (P[N * 2] != 0 || P[N * 2 + 1] != 0) ++N;
  return plat::CheckedCast<int32_t>(N);
}
} // namespace

// The size comes from the type. Text is measured up to its terminator and sized with it; every
// other type uses its fixed size from GetBaseTypeDataSize with Length 0. Example: ansi "ab" gives
// N = 3, and the block holds 'a', 'b', 0. Block and Size are reset first, so every early return
// leaves the caller with nullptr and 0.
void CopyValueToNewMemory(TACRBaseFieldType Base, const void *Source, void *&Block, int32_t &Size) {
  Block = nullptr;
  Size = 0;
  int32_t N = 0;
  try {
    if (Base == bftFixedChar || Base == bftVarChar) N = GetBaseTypeDataSize(Base, AnsiLength(Source));
    else if (Base == bftFixedWideChar || Base == bftWideVarChar) N = GetBaseTypeDataSize(Base, WideLength(Source));
    else N = GetBaseTypeDataSize(Base, 0);
    // A text whose size equals that of an empty text (1 byte ansi, 2 bytes wide) has no
    // characters, so N is set to 0 and no block is made.
    if ((Base >= bftFixedChar && Base <= bftWideVarChar) && N == GetBaseTypeDataSize(Base, 0)) N = 0; // empty text
  } catch (const Exception &) {
    return; // nothing was allocated: no block, no error
  }
  // Bytes and VarBytes, sized with Length 0, arrive here with N = 0 and, like empty text, get no
  // block.
  if (N <= 0) return;
  void *P = MemoryManager.GetMem(N);
  try {
    std::memcpy(P, Source, static_cast<std::size_t>(N));
  } catch (...) {
    // The block is released before the error is raised, so the caller never receives a block from
    // a failed copy.
    MemoryManager.FreeAndNillMem(P);
    RaiseACR(30054, "Cannot copy data into new memory");
  }
  Block = P;
  Size = N;
}

int32_t TextByteLength(const void *Text, TACRAdvFieldType Adv) {
  // Wide kinds count two bytes per character, so a 5-character wide text gives 10; ansi text gives
  // its byte count.
  return IsWideAdvFieldType(Adv) ? plat::CheckedMul<int32_t>(WideLength(Text), 2) : AnsiLength(Text);
}

TACRTimeStamp TACRTimeStamp::Load(const void *P) {
  const auto *B = static_cast<const uint8_t *>(P);
  // Stored form: Date as a little-endian int32 in bytes 0-3 and Time in bytes 4-7, read byte by
  // byte so P needs no alignment.
  return {plat::GetLE<int32_t>(B), plat::GetLE<int32_t>(B + 4)};
}

void TACRTimeStamp::Store(void *P) const {
  auto *B = static_cast<uint8_t *>(P);
  plat::PutLE<int32_t>(B, Date);
  plat::PutLE<int32_t>(B + 4, Time);
}

TDateTime ACRDateToDateTime(int32_t Days) {
  // Engine day 693594 gives TDateTime 0.0, and day 693595 gives 1.0.
  return static_cast<TDateTime>(plat::CheckedSub<int32_t>(Days, ACRDateDelta));
}

int32_t DateTimeToACRDate(TDateTime DT) {
  // The time part is dropped by truncation toward zero. So 1.75 gives 1 + 693594 = 693595, and
  // -0.5 gives 0 + 693594, the same day as 0.5.
  double Days = std::trunc(DT);
  if (!std::isfinite(Days)) plat::RaiseRangeError();
  Days += ACRDateDelta;
  if (Days < INT32_MIN || Days > INT32_MAX) plat::RaiseRangeError();
  return static_cast<int32_t>(Days);
}

TDateTime ACRTimeToDateTime(int32_t MSecs) {
  // Only the fraction of a day is kept. 43200000 ms gives 0.5, and 90000000 ms, more than a day,
  // gives about 1.0417 - 1 = 0.0417. A negative count keeps a negative fraction.
  double V = static_cast<double>(MSecs) / ACRMSecsPerDay;
  return V - std::trunc(V);
}

int32_t DateTimeToACRTime(TDateTime DT) {
  if (!std::isfinite(DT)) plat::RaiseRangeError();
  // The fraction keeps the sign of DT: 1.75 gives 0.75 x 86400000 = 64800000, while -1.25 gives
  // -0.25 and so -21600000.
  double Frac = DT - std::trunc(DT);
  return static_cast<int32_t>(plat::Round(Frac * ACRMSecsPerDay));
}

TDateTime ACRTimeStampToDateTime(const TACRTimeStamp &TS) {
  return ACRDateToDateTime(TS.Date) + ACRTimeToDateTime(TS.Time);
}

TACRTimeStamp DateTimeToACRTimeStamp(TDateTime DT) { return {DateTimeToACRDate(DT), DateTimeToACRTime(DT)}; }

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
// Where long double is the 80-bit x87 type, its first 10 bytes in memory already are the stored
// form and are copied as they are.
long double LoadExtended(const void *P) {
  long double V = 0;
  std::memcpy(&V, P, ExtendedSize);
  return V;
}
void StoreExtended(void *P, long double V) { std::memcpy(P, &V, ExtendedSize); }
#else
// Soft form of the x87 layout: 64-bit mantissa with explicit integer bit, 15-bit exponent
// (bias 16383) and the sign in the top bit of the last two bytes.
long double LoadExtended(const void *P) {
  const auto *B = static_cast<const uint8_t *>(P);
  uint64_t Mant = plat::GetLE<uint64_t>(B);
  uint16_t SE = plat::GetLE<uint16_t>(B + 8);
  bool Neg = SE & 0x8000;
  int Exp = SE & 0x7FFF;
  long double V;
  // An all-ones exponent is infinity when the mantissa below the integer bit is zero, and NaN
  // otherwise.
  if (Exp == 0x7FFF) V = (Mant << 1) ? NAN : INFINITY;
  else V = std::ldexp(static_cast<long double>(Mant), (Exp ? Exp : 1) - 16383 - 63);
  return Neg ? -V : V;
}
void StoreExtended(void *P, long double V) {
  auto *B = static_cast<uint8_t *>(P);
  uint16_t SE = std::signbit(V) ? 0x8000 : 0;
  uint64_t Mant = 0;
  if (std::isnan(V)) {
    SE |= 0x7FFF;
    Mant = 0xC000000000000000ull;
  } else if (std::isinf(V)) {
    SE |= 0x7FFF;
    Mant = 0x8000000000000000ull;
  } else if (V != 0) {
    int E = 0;
    long double F = std::frexp(std::fabs(V), &E); // 0.5 <= F < 1
    // frexp gives |V| = F x 2^E with F in [0.5, 1), while the stored form wants 1.x x 2^(E-1);
    // hence E - 1 plus the bias. Example: 1.0 gives F = 0.5 and E = 1, so the exponent is 16383.
    int Exp = E - 1 + 16383;
    // Below the smallest normal exponent, the fraction is shifted right by the shortfall and the
    // exponent is stored as 0. LoadExtended reads that back with scale 1, giving the same value.
    if (Exp <= 0) {
      F = std::ldexp(F, Exp - 1);
      Exp = 0;
    }
    // F < 1, so F x 2^64 fits in uint64 and puts the leading one at bit 63 for a normal value (0.5
    // x 2^64 = 2^63 for 1.0).
    Mant = static_cast<uint64_t>(std::ldexp(F, 64));
    SE |= static_cast<uint16_t>(Exp);
  }
  plat::PutLE<uint64_t>(B, Mant);
  plat::PutLE<uint16_t>(B + 8, SE);
}
#endif
