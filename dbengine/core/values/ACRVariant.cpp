// The engine's typed value cell, and how values of different storage types meet: the common
// type, conversion, three-way comparison that knows NULL, and LIKE matching.
#include "dbengine/core/values/ACRVariant.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

// ---------------------------------------------------------------------------------------------
// Common type

namespace {
// Left type down (1-24), right type across (1-24).
const uint8_t ResultTypes[24][24] = {
    {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15, 16, 17, 0, 1, 2, 1, 1, 0, 0},               //  1 FixedChar
    {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 15, 16, 17, 0, 1, 2, 2, 2, 0, 0},               //  2 FixedWideChar
    {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 15, 16, 17, 0, 1, 2, 3, 3, 0, 0},               //  3 VarChar
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 16, 17, 0, 1, 2, 4, 4, 0, 0},               //  4 WideVarChar
    {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0},         //  5 Int8
    {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0},         //  6 Int16
    {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},           //  7 Int32
    {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},           //  8 Int64
    {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},         //  9 UInt8
    {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0},       //  10 UInt16
    {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0},       //  11 UInt32
    {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0},   //  12 Single
    {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0},   //  13 Double
    {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0},   //  14 Extended
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0, 0, 0, 0}, //  15 Date
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0, 0, 0, 0}, //  16 Time
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0}, //  17 TimeStamp
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                  //  18 Blob
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 20, 0, 0, 0, 0},                //  19 Memo
    {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0, 0, 0},                //  20 WideMemo
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0},            //  21 Boolean
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0},            //  22 Currency
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                  //  23 Bytes
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                  //  24 VarBytes
};
} // namespace

// Codes outside 1-24, including bftNone, have no common type. The table is read with the left type
// as row and the right type as column, as given, and 0 means the two types cannot meet. Example:
// Int32 (7) with UInt32 (11) gives Int64 (8), Int8 with UInt8 gives Int16, and Date with Time
// gives TimeStamp. A Blob, Bytes or VarBytes on either side gives 0.
TACRBaseFieldType GetResultBaseFieldType(TACRBaseFieldType Left, TACRBaseFieldType Right) {
  if (Left < bftFixedChar || Left > bftLast || Right < bftFixedChar || Right > bftLast) return bftNone;
  return ResultTypes[Left - 1][Right - 1];
}

// The declared type of the side that already has the common storage type is kept, left before
// right, so AutoInc (base 7) with Integer gives AutoInc. When neither side has it, the first table
// row of that base is used: ShortInt with Byte meet at base 6, which maps back to SmallInt.
TACRAdvFieldType GetResultAdvFieldType(TACRAdvFieldType Left, TACRAdvFieldType Right) {
  TACRBaseFieldType L = AdvFieldTypeToBaseFieldType(Left);
  TACRBaseFieldType R = AdvFieldTypeToBaseFieldType(Right);
  TACRBaseFieldType C = GetResultBaseFieldType(L, R);
  if (L == C) return Left;
  if (R == C) return Right;
  return BaseFieldTypeToAdvFieldType(C);
}

// ---------------------------------------------------------------------------------------------
// Conversion

namespace {

enum TGroup { gNone, gAnsi, gWide, gInt, gFloat, gDate, gTime, gStamp, gBool, gCurr };

// Blob and Memo are read as ansi text and WideMemo as wide text. Bytes, VarBytes and unknown codes
// belong to no group and so have no conversion.
TGroup SourceGroup(TACRBaseFieldType T) {
  switch (T) {
  case bftFixedChar:
  case bftVarChar:
  case bftBlob:
  case bftMemo: return gAnsi;
  case bftFixedWideChar:
  case bftWideVarChar:
  case bftWideMemo: return gWide;
  case bftInt8:
  case bftInt16:
  case bftInt32:
  case bftInt64:
  case bftUInt8:
  case bftUInt16:
  case bftUInt32: return gInt;
  case bftSingle:
  case bftDouble:
  case bftExtended: return gFloat;
  case bftDate: return gDate;
  case bftTime: return gTime;
  case bftTimeStamp: return gStamp;
  case bftBoolean: return gBool;
  case bftCurrency: return gCurr;
  default: return gNone;
  }
}

bool IsWideTarget(TACRBaseFieldType T) { return T == bftFixedWideChar || T == bftWideVarChar || T == bftWideMemo; }

// Only admits or refuses a pair; an admitted pair may still fail in ConvertBytes. Blob targets
// (18-20) take only text. A Boolean goes only to text, numbers or Boolean, and a Currency also to
// Currency, so neither reaches the date types. Every other grouped pair passes here.
bool HasConversionRule(TACRBaseFieldType From, TACRBaseFieldType To) {
  TGroup S = SourceGroup(From), D = SourceGroup(To);
  if (S == gNone || D == gNone) return false;
  if (IsBLOBBaseType(To)) return S == gAnsi || S == gWide;
  if (S == gBool) return (To >= bftFixedChar && To <= bftExtended) || To == bftBoolean;
  if (S == gCurr) return (To >= bftFixedChar && To <= bftExtended) || To == bftBoolean || To == bftCurrency;
  return true;
}

// Text bytes from Source: up to the terminator, never past Size bytes when Size >= 0.
std::string ReadAnsiText(const void *P, int32_t Size) {
  const char *C = static_cast<const char *>(P);
  // A negative Size means no bound, and the text is read to its terminator.
  std::size_t N = Size >= 0 ? strnlen(C, static_cast<std::size_t>(Size)) : std::strlen(C);
  return std::string(C, N);
}

std::u16string ReadWideText(const void *P, int32_t Size) {
  const auto *B = static_cast<const uint8_t *>(P);
  std::u16string S;
  // Two bytes form one little-endian unit. The I + 1 < Size test drops an odd last byte, so Size 5
  // reads only the units at 0 and 2.
  for (int64_t I = 0; Size < 0 || I + 1 < Size; I += 2) {
    char16_t U = static_cast<char16_t>(B[I] | (B[I + 1] << 8));
    if (U == 0) break;
    S += U;
  }
  return S;
}

// Fixed-size bytes of Source; missing bytes (a too short Size) read as zero.
template <class T>
T LoadValue(const void *P, int32_t Size) {
  uint8_t Buf[sizeof(T)] = {};
  // A Size shorter than T leaves the high bytes zero, so two stored bytes 0x34 0x12 read as int32
  // 0x1234. The value is not sign-extended from the shorter width.
  std::size_t N = Size < 0 ? sizeof(T) : std::min<std::size_t>(sizeof(T), static_cast<std::size_t>(Size));
  std::memcpy(Buf, P, N);
  return plat::GetLE<T>(Buf);
}

long double LoadExtendedBounded(const void *P, int32_t Size) {
  uint8_t Buf[ExtendedSize] = {};
  std::size_t N = Size < 0 ? ExtendedSize : std::min<std::size_t>(ExtendedSize, static_cast<std::size_t>(Size));
  std::memcpy(Buf, P, N);
  return LoadExtended(Buf);
}

// A stored number (types 5-14) as Decode reads it, without the rest of a decoded value.
struct TNumberValue {
  // Int carries types 5-11 and Float types 12-14; the other member stays 0.
  int64_t Int = 0;
  long double Float = 0;
};
TNumberValue DecodeNumber(const void *P, TACRBaseFieldType T, int32_t Size) {
  TNumberValue V;
  switch (T) {
  case bftInt8: V.Int = LoadValue<int8_t>(P, Size); break;
  case bftInt16: V.Int = LoadValue<int16_t>(P, Size); break;
  case bftInt32: V.Int = LoadValue<int32_t>(P, Size); break;
  case bftInt64: V.Int = LoadValue<int64_t>(P, Size); break;
  case bftUInt8: V.Int = LoadValue<uint8_t>(P, Size); break;
  case bftUInt16: V.Int = LoadValue<uint16_t>(P, Size); break;
  case bftUInt32: V.Int = LoadValue<uint32_t>(P, Size); break;
  case bftSingle: V.Float = LoadValue<float>(P, Size); break;
  case bftDouble: V.Float = LoadValue<double>(P, Size); break;
  // Every other code, Extended included, is read as a 10-byte extended value.
  default: V.Float = LoadExtendedBounded(P, Size); break;
  }
  return V;
}

// A value decoded from its storage form.
struct TValue {
  // Only the members of the value's group are filled: text in Ansi or Wide, integers in Int,
  // floats and Currency in Float, dates and times in Stamp, and Boolean in Bool. BoolRaw keeps the
  // stored int16, so a Boolean-to-Boolean conversion copies it unchanged.
  TGroup Group = gNone;
  std::string Ansi;
  std::u16string Wide;
  int64_t Int = 0;
  long double Float = 0;
  TACRTimeStamp Stamp; // Date and Time use one half
  bool Bool = false;
  int16_t BoolRaw = 0;
};

TValue Decode(const void *P, TACRBaseFieldType T, int32_t Size) {
  TValue V;
  V.Group = SourceGroup(T);
  switch (T) {
  case bftFixedChar:
  case bftVarChar:
  case bftBlob:
  case bftMemo: V.Ansi = ReadAnsiText(P, Size); break;
  case bftFixedWideChar:
  case bftWideVarChar:
  case bftWideMemo: V.Wide = ReadWideText(P, Size); break;
  case bftInt8:
  case bftInt16:
  case bftInt32:
  case bftInt64:
  case bftUInt8:
  case bftUInt16:
  case bftUInt32:
  case bftSingle:
  case bftDouble:
  case bftExtended: {
    const TNumberValue N = DecodeNumber(P, T, Size);
    V.Int = N.Int;
    V.Float = N.Float;
    break;
  }
  case bftDate: V.Stamp.Date = LoadValue<int32_t>(P, Size); break;
  case bftTime: V.Stamp.Time = LoadValue<int32_t>(P, Size); break;
  case bftTimeStamp:
    V.Stamp.Date = LoadValue<int32_t>(P, Size);
    // The time half starts 4 bytes in, so its bound is the rest of Size and never below 0; a
    // 4-byte Size gives Time 0.
    V.Stamp.Time = LoadValue<int32_t>(static_cast<const uint8_t *>(P) + 4, Size < 0 ? -1 : std::max(0, Size - 4));
    break;
  case bftBoolean:
    V.BoolRaw = LoadValue<int16_t>(P, Size);
    V.Bool = V.BoolRaw != 0;
    break;
  // Currency is stored as an 8-byte double and is decoded into Float like the float types.
  case bftCurrency: V.Float = LoadValue<double>(P, Size); break;
  default: break;
  }
  return V;
}

template <class T>
std::string Bytes(T V) {
  // The value's little-endian bytes as a string, whose length is the stored size of T.
  std::string S(sizeof(T), '\0');
  plat::PutLE<T>(S.data(), V);
  return S;
}

// Whole-value range check of an integer target.
std::string IntBytes(int64_t V, TACRBaseFieldType To) {
  switch (To) {
  case bftInt8: return Bytes(plat::CheckedCast<int8_t>(V));
  case bftInt16: return Bytes(plat::CheckedCast<int16_t>(V));
  case bftInt32: return Bytes(plat::CheckedCast<int32_t>(V));
  case bftInt64: return Bytes(V);
  case bftUInt8: return Bytes(plat::CheckedCast<uint8_t>(V));
  case bftUInt16: return Bytes(plat::CheckedCast<uint16_t>(V));
  default: return Bytes(plat::CheckedCast<uint32_t>(V));
  }
}

std::string FloatBytes(long double V, TACRBaseFieldType To) {
  if (To == bftSingle) {
    // Only finite values beyond the type's range raise; infinities and NaN are converted as they
    // are. Extended takes every value without a check.
    if (std::isfinite(V) && std::fabs(V) > FLT_MAX) plat::RaiseRangeError();
    return Bytes(static_cast<float>(V));
  }
  if (To == bftExtended) {
    std::string S(ExtendedSize, '\0');
    StoreExtended(S.data(), V);
    return S;
  }
  if (std::isfinite(V) && std::fabs(V) > DBL_MAX) plat::RaiseRangeError();
  return Bytes(static_cast<double>(V)); // 13 and Currency
}

int64_t TruncToInt64(long double V) {
  long double T = std::trunc(V);
  // The bounds are -2^63 and 2^63, the upper one excluded because it is not an int64. 2.9 gives 2
  // and -2.9 gives -2.
  if (!std::isfinite(T) || T < -9223372036854775808.0L || T >= 9223372036854775808.0L) plat::RaiseRangeError();
  return static_cast<int64_t>(T);
}

// True is stored as -1, with every bit set, and false as 0.
std::string BoolBytes(bool B) { return Bytes<int16_t>(B ? -1 : 0); }

// A number taken as a day number: a day of the calendar (0001-01-01 is day 1, 9999-12-31 day
// 3652059), else the conversion fails; day 0 would read as "0000-00-00".
int32_t CalendarDay(int64_t Day) {
  constexpr int64_t LastDay = 3652059;
  if (Day < 1 || Day > LastDay) throw EConvertError("Not a day of the calendar");
  return static_cast<int32_t>(Day);
}

std::string StampBytes(int64_t Date, int64_t Time) {
  std::string S(8, '\0');
  TACRTimeStamp{plat::CheckedCast<int32_t>(Date), plat::CheckedCast<int32_t>(Time)}.Store(S.data());
  return S;
}

// A text result in the target's form with its terminator; "" for an empty text.
std::string AnsiTextBytes(const std::string &S, TACRBaseFieldType To) {
  // An empty text gives an empty result, which ConvertedBytes reports as error 30052. Ansi text
  // for a wide target goes through the system code page into UTF-16 little-endian and ends in two
  // zero bytes.
  if (S.empty()) return {};
  if (IsWideTarget(To)) return plat::Utf16ToLEBytes(plat::CodePageToUnicode(plat::CP_ACP, S)) + std::string(2, '\0');
  return S + '\0';
}

std::string WideTextBytes(const std::u16string &W, TACRBaseFieldType To) {
  if (W.empty()) return {};
  // A Blob keeps the wide text's own bytes; a Memo holds ansi text.
  if (IsWideTarget(To) || To == bftBlob) return plat::Utf16ToLEBytes(W) + std::string(2, '\0');
  return plat::UnicodeToCodePage(plat::CP_ACP, W) + '\0';
}

int64_t ParseInteger(const std::string &S, TACRBaseFieldType To) {
  // Only an Int64 target is parsed with the 64-bit parser; IntBytes then checks the parsed value
  // against the target's range.
  return To == bftInt64 ? plat::StrToInt64(S) : plat::StrToInt(S);
}

bool TextToBool(const std::string &S) {
  // Compared after upper-casing, so "true", "True" and "1" give true; every other text, "yes"
  // included, gives false.
  std::string U = plat::AnsiUpperCase(S);
  return U == "1" || U == "TRUE";
}

// The conversion proper; an empty result means an empty text.
std::string ConvertBytes(const TValue &V, TACRBaseFieldType To) {
  TGroup S = V.Group;
  // Wide text with a non-text, non-BLOB target is turned into ansi and converted again, so the
  // number, date and Boolean parsers see only ansi text.
  if (S == gWide && !(To >= bftFixedChar && To <= bftWideVarChar) && !IsBLOBBaseType(To)) {
    // Every non-text target reads a wide text as ansi.
    TValue A;
    A.Group = gAnsi;
    A.Ansi = plat::UnicodeToCodePage(plat::CP_ACP, V.Wide);
    return ConvertBytes(A, To);
  }
  // A TimeStamp as a number of days with the time as a fraction: Date 693595 with Time 43200000
  // gives 693595.5. This is the engine's day count, not a TDateTime.
  const long double DaysOfStamp =
      static_cast<long double>(V.Stamp.Date) + static_cast<long double>(V.Stamp.Time) / ACRMSecsPerDay;
  switch (To) {
  case bftFixedChar:
  case bftFixedWideChar:
  case bftVarChar:
  case bftWideVarChar:
  case bftBlob:
  case bftMemo:
  case bftWideMemo:
    switch (S) {
    case gAnsi: return AnsiTextBytes(V.Ansi, To);
    case gWide: return WideTextBytes(V.Wide, To);
    case gInt: return AnsiTextBytes(std::to_string(V.Int), To);
    case gFloat: return AnsiTextBytes(ACRFloatToStr(V.Float), To);
    case gDate: return AnsiTextBytes(ACRDateToStr(ACRDateToDateTime(V.Stamp.Date)), To);
    case gTime:
      // Midnight (Time 0) gives an empty result, which ConvertedBytes reports as error 30052.
      return V.Stamp.Time == 0 ? std::string() : AnsiTextBytes(ACRTimeToStr(ACRTimeToDateTime(V.Stamp.Time)), To);
    case gStamp: return AnsiTextBytes(ACRDateTimeToStr(ACRTimeStampToDateTime(V.Stamp)), To);
    case gBool: return AnsiTextBytes(V.Bool ? "True" : "False", To);
    case gCurr: return AnsiTextBytes(ACRCurrToStr(static_cast<double>(V.Float)), To);
    default: break;
    }
    break;
  case bftInt8:
  case bftInt16:
  case bftInt32:
  case bftInt64:
  case bftUInt8:
  case bftUInt16:
  case bftUInt32:
    switch (S) {
    case gAnsi: return IntBytes(ParseInteger(V.Ansi, To), To);
    case gInt: return IntBytes(V.Int, To);
    case gFloat:
    case gCurr: return IntBytes(TruncToInt64(V.Float), To);
    case gDate: return IntBytes(V.Stamp.Date, To);
    case gTime: return IntBytes(V.Stamp.Time, To);
    // Only the date half of a TimeStamp becomes the integer.
    case gStamp: return IntBytes(V.Stamp.Date, To);
    case gBool: return IntBytes(V.Bool ? 1 : 0, To);
    default: break;
    }
    break;
  case bftSingle:
  case bftDouble:
  case bftExtended:
  case bftCurrency:
    switch (S) {
    case gAnsi: return FloatBytes(To == bftCurrency ? ACRStrToCurr(V.Ansi) : ACRStrToFloat(V.Ansi), To);
    case gInt: return FloatBytes(static_cast<long double>(V.Int), To);
    case gFloat:
    case gCurr: return FloatBytes(V.Float, To);
    case gDate: return FloatBytes(V.Stamp.Date, To);
    case gTime: return FloatBytes(V.Stamp.Time, To);
    case gStamp: return FloatBytes(DaysOfStamp, To);
    case gBool: return FloatBytes(V.Bool ? 1.0L : 0.0L, To);
    default: break;
    }
    break;
  case bftDate:
    switch (S) {
    // Text is parsed as a date, and any time of day it carries is dropped.
    case gAnsi: return Bytes<int32_t>(DateTimeToACRDate(ACRStrToDate(V.Ansi)));
    // Numbers are taken as engine day numbers and must lie within 1-3652059; a Float is first
    // truncated toward zero.
    case gInt: return Bytes(CalendarDay(V.Int));
    case gFloat: return Bytes(CalendarDay(TruncToInt64(V.Float)));
    case gDate:
    case gStamp: return Bytes<int32_t>(V.Stamp.Date);
    case gTime: return Bytes<int32_t>(V.Stamp.Time);
    default: break;
    }
    break;
  case bftTime:
    switch (S) {
    case gAnsi: return Bytes<int32_t>(DateTimeToACRTime(ACRStrToTime(V.Ansi)));
    case gInt: return Bytes(plat::CheckedCast<int32_t>(V.Int));
    // A float is truncated and reduced modulo one day: 90000000.7 gives 90000000 % 86400000 =
    // 3600000.
    case gFloat: return Bytes(static_cast<int32_t>(TruncToInt64(V.Float) % ACRMSecsPerDay));
    case gDate: return Bytes<int32_t>(V.Stamp.Date % ACRMSecsPerDay);
    case gTime:
    case gStamp: return Bytes<int32_t>(V.Stamp.Time);
    default: break;
    }
    break;
  case bftTimeStamp:
    switch (S) {
    case gAnsi: {
      std::string Out(8, '\0');
      DateTimeToACRTimeStamp(ACRStrToDateTime(V.Ansi)).Store(Out.data());
      return Out;
    }
    case gInt: return StampBytes(CalendarDay(V.Int), 0);
    case gFloat: {
      // The whole part is the day and the fraction the time: 693595.25 gives Date 693595 and Time
      // 0.25 x 86400000 = 21600000.
      long double Days = std::trunc(V.Float);
      return StampBytes(CalendarDay(TruncToInt64(Days)), TruncToInt64((V.Float - Days) * ACRMSecsPerDay));
    }
    case gDate: return StampBytes(V.Stamp.Date, 0);
    case gTime: throw EConvertError("A time has no date part");
    case gStamp: return StampBytes(V.Stamp.Date, V.Stamp.Time);
    default: break;
    }
    break;
  case bftBoolean:
    switch (S) {
    case gAnsi: return BoolBytes(TextToBool(V.Ansi));
    case gInt: return BoolBytes(V.Int != 0);
    case gFloat:
    case gCurr: return BoolBytes(V.Float != 0);
    case gDate:
    // Any date or TimeStamp is true, whatever its value.
    case gStamp: return BoolBytes(true);
    case gTime: return BoolBytes(V.Stamp.Time != 0);
    // A Boolean keeps its stored int16, so a true stored as 1 stays 1 rather than becoming -1.
    case gBool: return Bytes<int16_t>(V.BoolRaw);
    default: break;
    }
    break;
  default: break;
  }
  throw EConvertError("No conversion");
}

[[noreturn]] void RaiseCast(int32_t Code, TACRBaseFieldType From, TACRBaseFieldType To) {
  RaiseACRFmt(Code, {BaseFieldTypeName(From), BaseFieldTypeName(To)}, "Cannot cast from '%s' to '%s'");
}

} // namespace

namespace {
// The conversion's bytes (a number's fit in a short string: no heap block); raises as
// ConvertValue does.
std::string ConvertedBytes(const void *Source, TACRBaseFieldType SourceType, TACRBaseFieldType TargetType,
                           int32_t SourceSize) {
  // A null Source or a refused pair raises 30052 before anything is decoded. An exception thrown
  // while decoding or converting becomes 30051 with both type names, and an empty result (an empty
  // text) becomes 30052.
  if (!Source || !HasConversionRule(SourceType, TargetType)) RaiseCast(30052, SourceType, TargetType);
  std::string Out;
  try {
    Out = ConvertBytes(Decode(Source, SourceType, SourceSize), TargetType);
  } catch (const std::exception &) {
    RaiseCast(30051, SourceType, TargetType);
  }
  if (Out.empty()) RaiseCast(30052, SourceType, TargetType);
  return Out;
}

// Storage codes 5-14: the integers and the three float widths, but not Currency.
bool IsFixedNumber(TACRBaseFieldType T) { return T >= bftInt8 && T <= bftExtended; }
} // namespace

void *ConvertValue(const void *Source, TACRBaseFieldType SourceType, TACRBaseFieldType TargetType, int32_t &Size,
                   int32_t SourceSize) {
  // Size is zeroed before the conversion so that a raise leaves it 0. On success it holds the byte
  // count of the returned block, which comes from MemoryManager and belongs to the caller.
  Size = 0;
  const std::string Out = ConvertedBytes(Source, SourceType, TargetType, SourceSize);
  int32_t N = plat::CheckedCast<int32_t>(Out.size());
  // Example: Int32 5 converted to Int64 gives an 8-byte block and Size 8. A text result includes
  // its terminator.
  void *P = MemoryManager.GetMem(N);
  std::memcpy(P, Out.data(), Out.size());
  Size = N;
  return P;
}

void *ConvertValueToNewMemory(const void *Source, TACRBaseFieldType SourceType, TACRBaseFieldType TargetType,
                              int32_t SourceSize) {
  int32_t Size = 0;
  // The same conversion, with the size of the new block discarded.
  return ConvertValue(Source, SourceType, TargetType, Size, SourceSize);
}

// ---------------------------------------------------------------------------------------------
// Comparison

namespace {
template <class T>
int Cmp(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}
TACRCompareResult FromSign(int S) { return S < 0 ? crLess : S > 0 ? crGreater : crEqual; }

// Wide text as ReadWideText reads it, cut to Length characters (when not negative); short
// texts stay in the object instead of the heap.
class TWideText {
public:
  // Reads like ReadWideText but stops at Length characters. The first 128 units go into FLocal;
  // when the 129th arrives, FLocal is copied into FHeap and every later unit is appended there.
  // FView points at whichever buffer holds the text.
  TWideText(const void *P, int32_t Size, int32_t Length) {
    const auto *B = static_cast<const uint8_t *>(P);
    const std::size_t Limit = Length >= 0 ? static_cast<std::size_t>(Length) : SIZE_MAX;
    char16_t *Out = FLocal;
    std::size_t N = 0;
    for (int64_t I = 0; (Size < 0 || I + 1 < Size) && N < Limit; I += 2) {
      const char16_t U = static_cast<char16_t>(B[I] | (B[I + 1] << 8));
      if (U == 0) break;
      if (N == kLocal) {
        FHeap.assign(FLocal, kLocal);
        Out = nullptr;
      }
      if (Out) Out[N] = U;
      else FHeap.push_back(U);
      ++N;
    }
    FView = N > kLocal ? std::u16string_view(FHeap) : std::u16string_view(FLocal, N);
  }
  // Copying is deleted because FView may point into this object's own FLocal, which a copy would
  // leave aimed at the original.
  TWideText(const TWideText &) = delete;
  TWideText &operator=(const TWideText &) = delete;
  std::u16string_view View() const { return FView; }

private:
  static constexpr std::size_t kLocal = 128;
  char16_t FLocal[kLocal];
  std::u16string FHeap;
  std::u16string_view FView;
};

// A view into the caller's bytes, bounded by Size (when not negative) and then by Length
// characters. Nothing is copied, so the data must outlive the view.
std::string_view LimitAnsi(const void *P, int32_t Size, int32_t Length) {
  const char *C = static_cast<const char *>(P);
  std::size_t N = Size >= 0 ? strnlen(C, static_cast<std::size_t>(Size)) : std::strlen(C);
  if (Length >= 0) N = std::min<std::size_t>(N, static_cast<std::size_t>(Length));
  return {C, N};
}
} // namespace

namespace {

// Whether an integer fits the integer type T (the range check of the conversion into T).
bool FitsInteger(int64_t V, TACRBaseFieldType T) {
  // Mirrors the casts of IntBytes, so the in-place comparison refuses exactly the values the
  // conversion would reject. Int64 and every other code always fit.
  switch (T) {
  case bftInt8: return V >= INT8_MIN && V <= INT8_MAX;
  case bftInt16: return V >= INT16_MIN && V <= INT16_MAX;
  case bftInt32: return V >= INT32_MIN && V <= INT32_MAX;
  case bftUInt8: return V >= 0 && V <= UINT8_MAX;
  case bftUInt16: return V >= 0 && V <= UINT16_MAX;
  case bftUInt32: return V >= 0 && V <= UINT32_MAX;
  default: return true;
  }
}

// A number of type From as the float type To holds it after the conversion; false where the
// conversion fails (out of range).
bool AsFloatOf(const TNumberValue &V, TACRBaseFieldType From, TACRBaseFieldType To, long double &Out) {
  // Only types 5-14 reach here, so a From at or below UInt32 means an integer source. The value is
  // rounded to the precision of To, as the conversion would store it: Int64 2^53 + 1 becomes the
  // double 2^53 and then equals a Double 2^53.
  long double X = From <= bftUInt32 ? static_cast<long double>(V.Int) : V.Float;
  if (From == To) {
    Out = X;
    return true;
  }
  switch (To) {
  case bftSingle:
    if (std::isfinite(X) && std::fabs(X) > FLT_MAX) return false;
    Out = static_cast<float>(X);
    return true;
  case bftDouble:
    if (std::isfinite(X) && std::fabs(X) > DBL_MAX) return false;
    Out = static_cast<double>(X);
    return true;
  default: {
    // Extended cannot overflow here; storing and reloading rounds the value to what a stored
    // extended holds.
    uint8_t Buf[ExtendedSize];
    StoreExtended(Buf, X);
    Out = LoadExtended(Buf);
    return true;
  }
  }
}

// Two numbers of different types compared in their common type as the general path converts
// them, without making the converted copies; false when a conversion would fail (the general
// path then raises its error).
bool CompareNumbersInPlace(const void *LeftData, const void *RightData, TACRBaseFieldType LeftType,
                           TACRBaseFieldType RightType, int32_t LeftSize, int32_t RightSize, TACRCompareResult &R) {
  const TACRBaseFieldType Common = GetResultBaseFieldType(LeftType, RightType);
  // The pair is left to the general path when the common type is not a plain number (Currency,
  // text, dates) or either side has no data.
  if (!IsFixedNumber(Common) || !LeftData || !RightData) return false;
  const TNumberValue L = DecodeNumber(LeftData, LeftType, LeftSize), Rt = DecodeNumber(RightData, RightType, RightSize);
  // An integer common type is compared as int64 once both values are known to fit it. Example:
  // Int8 -1 against UInt8 200 meet at Int16 and give crLess without any conversion.
  if (Common <= bftUInt32) {
    // A float source, or a value outside the common type, sends the pair to the general path,
    // which converts it and raises the conversion's error.
    if (LeftType > bftUInt32 || RightType > bftUInt32 || !FitsInteger(L.Int, Common) || !FitsInteger(Rt.Int, Common))
      return false;
    R = L.Int < Rt.Int ? crLess : L.Int > Rt.Int ? crGreater : crEqual;
    return true;
  }
  long double A, B;
  if (!AsFloatOf(L, LeftType, Common, A) || !AsFloatOf(Rt, RightType, Common, B)) return false;
  R = A < B ? crLess : A > B ? crGreater : crEqual;
  return true;
}
} // namespace

TACRCompareResult CompareValues(const void *LeftData, const void *RightData, TACRBaseFieldType LeftType,
                                TACRBaseFieldType RightType, bool LeftNull, bool RightNull, int32_t Length,
                                bool IgnoreCase, int32_t /*Locale*/, int32_t LeftSize, int32_t RightSize) {
  // NULL is decided before the data is looked at, so the data pointer of a NULL side is never
  // read.
  if (LeftNull || RightNull) return LeftNull && RightNull ? crBothNull : LeftNull ? crLeftNull : crRightNull;
  // Mixed number types first try the comparison without converted copies; the general path below
  // converts only when that attempt refuses.
  if (LeftType != RightType && IsFixedNumber(LeftType) && IsFixedNumber(RightType)) {
    TACRCompareResult R;
    if (CompareNumbersInPlace(LeftData, RightData, LeftType, RightType, LeftSize, RightSize, R)) return R;
  }
  TACRBaseFieldType Common = LeftType;
  // LeftTemp and RightTemp hold the converted copies, and LeftData and RightData then point into
  // them until the function returns.
  TACRMemBlock LeftTemp, RightTemp;
  if (LeftType != RightType) {
    Common = GetResultBaseFieldType(LeftType, RightType);
    if (Common == bftNone)
      RaiseACRFmt(30044, {BaseFieldTypeName(LeftType), BaseFieldTypeName(RightType)},
                  "Cannot compare Incompatible DataTypes: '%s' and '%s'");
    if (!LeftData || !RightData) RaiseACR(30140, "Value is Null");
    if (LeftType != Common) {
      // LeftSize is both the out size and, by value, the source size. The value is copied at the
      // call, so ConvertValue zeroing Size does not shorten the read; afterwards LeftSize
      // describes the converted block.
      LeftTemp.reset(static_cast<uint8_t *>(ConvertValue(LeftData, LeftType, Common, LeftSize, LeftSize)));
      LeftData = LeftTemp.get();
    }
    if (RightType != Common) {
      RightTemp.reset(static_cast<uint8_t *>(ConvertValue(RightData, RightType, Common, RightSize, RightSize)));
      RightData = RightTemp.get();
    }
  }
  // Also catches a same-type pair that has no data while not NULL.
  if (!LeftData || !RightData) RaiseACR(30140, "Value is Null");
  switch (Common) {
  case bftFixedChar:
  case bftVarChar:
    // A Length of -1 compares whole texts. A partial comparison passes the shorter text's length,
    // so only a common prefix is compared.
    return FromSign(
        ACRCompareAnsi(LimitAnsi(LeftData, LeftSize, Length), LimitAnsi(RightData, RightSize, Length), IgnoreCase));
  case bftFixedWideChar:
  case bftWideVarChar: {
    // Wide operands are copied into char16_t buffers, since the stored bytes may sit at any
    // address.
    TWideText L(LeftData, LeftSize, Length), R(RightData, RightSize, Length);
    return FromSign(ACRCompareWide(L.View(), R.View(), IgnoreCase));
  }
  case bftInt8:
  case bftInt16:
  case bftInt32:
  case bftUInt8:
  case bftUInt16:
  case bftUInt32:
  case bftInt64:
    // Both sides now have the common type, so each is decoded by that type and compared as int64.
    return FromSign(Cmp(DecodeNumber(LeftData, Common, LeftSize).Int, DecodeNumber(RightData, Common, RightSize).Int));
  case bftDate:
  case bftTime: {
    TValue L = Decode(LeftData, Common, LeftSize), R = Decode(RightData, Common, RightSize);
    if (Common == bftDate) return FromSign(Cmp(L.Stamp.Date, R.Stamp.Date));
    return FromSign(Cmp(L.Stamp.Time, R.Stamp.Time));
  }
  case bftSingle:
  case bftDouble:
  case bftExtended: {
    const long double L = DecodeNumber(LeftData, Common, LeftSize).Float,
                      R = DecodeNumber(RightData, Common, RightSize).Float;
    return L < R ? crLess : L > R ? crGreater : crEqual;
  }
  case bftCurrency: {
    long double L = Decode(LeftData, Common, LeftSize).Float, R = Decode(RightData, Common, RightSize).Float;
    return L < R ? crLess : L > R ? crGreater : crEqual;
  }
  case bftTimeStamp: {
    TValue L = Decode(LeftData, bftTimeStamp, LeftSize), R = Decode(RightData, bftTimeStamp, RightSize);
    int S = Cmp(L.Stamp.Date, R.Stamp.Date);
    // Date first, and time only on equal dates: Date 10 with Time 5 is less than Date 11 with Time
    // 0.
    return FromSign(S ? S : Cmp(L.Stamp.Time, R.Stamp.Time));
  }
  case bftBoolean:
    // False sorts before true, and any non-zero stored int16 counts as true.
    return FromSign(Cmp(Decode(LeftData, bftBoolean, LeftSize).Bool, Decode(RightData, bftBoolean, RightSize).Bool));
  default: RaiseACRFmt(30047, {BaseFieldTypeName(Common)}, "Unknown DataType: '%s'");
  }
}

int CompareValuesSign(const void *LeftData, const void *RightData, TACRBaseFieldType LeftType,
                      TACRBaseFieldType RightType, bool LeftNull, bool RightNull, int32_t Length, bool IgnoreCase,
                      int32_t Locale, int32_t LeftSize, int32_t RightSize) {
  // NULL sorts first: a NULL left gives -1, a NULL right gives 1, and two NULLs give 0.
  switch (CompareValues(LeftData, RightData, LeftType, RightType, LeftNull, RightNull, Length, IgnoreCase, Locale,
                        LeftSize, RightSize)) {
  case crLess:
  case crLeftNull: return -1;
  case crGreater:
  case crRightNull: return 1;
  default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// LIKE

namespace {

// Equality of single characters under the collation, for characters below 256: one row of 256
// answers per pattern character, made on first use and kept per thread until the collation
// locale or the system code page changes.
struct TEqualRow {
  std::array<uint8_t, 256> Eq{};
  bool OnlySelf = true; // no other character equals this one
  bool operator[](unsigned T) const { return Eq[T] != 0; }
};

// Lives per thread (thread_local below), so no locking is needed. A row for character Ch is built
// once by comparing Ch with each of the 256 characters through the collation, the slow step that
// LIKE matching would otherwise repeat for each text character.
class TCharRows {
public:
  // Rows for wide or ansi characters, ignoring case or not.
  const TEqualRow &Row(bool Wide, bool IgnoreCase, unsigned Ch) {
    // Called before each lookup, so a changed collation locale or code page drops every row before
    // one is used.
    Refresh();
    // Indexed by wide or ansi, then by case rule, then by character. A row reference stays valid
    // until Refresh drops the rows.
    std::unique_ptr<TEqualRow> &R = FRows[Wide][IgnoreCase][Ch];
    if (!R) {
      R = std::make_unique<TEqualRow>();
      for (unsigned T = 0; T < 256; ++T) {
        bool Eq = T == Ch;
        if (!Eq) {
          if (Wide) {
            const char16_t A = static_cast<char16_t>(T), B = static_cast<char16_t>(Ch);
            Eq = ACRCompareWide(std::u16string_view(&A, 1), std::u16string_view(&B, 1), IgnoreCase) == 0;
          } else {
            const char A = static_cast<char>(T), B = static_cast<char>(Ch);
            Eq = ACRCompareAnsi(std::string_view(&A, 1), std::string_view(&B, 1), IgnoreCase) == 0;
          }
        }
        R->Eq[T] = Eq;
        // OnlySelf stays true only when no other character compares equal; Find can then use a
        // plain search for the character.
        if (Eq && T != Ch) R->OnlySelf = false;
      }
    }
    return *R;
  }

private:
  void Refresh() {
    // The code page is resolved to its number, so a change of the system code page also changes
    // the key.
    std::string Key = ACRCollationLocale() + '|' + std::to_string(plat::ResolveCodePage(plat::CP_ACP));
    if (Key == FKey) return;
    FKey = std::move(Key);
    for (auto &W : FRows)
      for (auto &C : W)
        for (auto &R : C) R.reset();
  }
  std::string FKey;
  std::unique_ptr<TEqualRow> FRows[2][2][256];
};

thread_local TCharRows CharRows;

// The pattern's shape when it is one run of plain characters with "%" at neither, one or both
// ends; these are matched directly. Anything else goes to the general matcher.
enum class TLikeShape { General, Exact, Prefix, Suffix, Contains };

template <class Ch>
TLikeShape ShapeOf(std::basic_string_view<Ch> P, std::basic_string_view<Ch> &Literal) {
  const bool Lead = !P.empty() && P.front() == Ch('%');
  // Trail needs a character beyond the leading one, so "%" alone is not both leading and trailing.
  // Examples: "abc" is Exact, "abc%" Prefix, "%abc" Suffix and "%abc%" Contains. "%", "%%" and
  // "a_c%" have an empty literal or a wildcard inside, so they are General.
  const bool Trail = P.size() > (Lead ? 1u : 0u) && P.back() == Ch('%');
  Literal = P.substr(Lead ? 1 : 0, P.size() - (Lead ? 1 : 0) - (Trail ? 1 : 0));
  if (Literal.empty()) return TLikeShape::General;
  for (Ch C : Literal)
    if (C == Ch('%') || C == Ch('_')) return TLikeShape::General;
  return Lead ? (Trail ? TLikeShape::Contains : TLikeShape::Suffix) : (Trail ? TLikeShape::Prefix : TLikeShape::Exact);
}

// Whether T[At, At + L.size()) equals L character by character.
template <class Ch, class Eq>
bool SameAt(std::basic_string_view<Ch> T, std::size_t At, std::basic_string_view<Ch> L, Eq &Equal) {
  // The caller has checked that At + L.size() fits in T.
  for (std::size_t K = 0; K < L.size(); ++K)
    if (!Equal(T[At + K], L[K])) return false;
  return true;
}

// The rules of the recursive definition, M(i, j) = "text from i matches pattern from j":
//   1. the rest of the pattern is exactly "%": match;
//   2. text at its end: match only when the pattern is at its end too;
//   3. "%": some split k in i .. n-1 with M(k, j+1) (never the empty rest of the text);
//   4. "_" or an equal character: M(i+1, j+1).
// The four plain shapes follow from them: "abc" needs the whole text equal, "abc%" a prefix,
// "%abc" a suffix (rule 3 reaches the last |abc| characters) and "%abc%" any occurrence.
// Other patterns are computed a pattern column at a time from the end, over bit sets of text
// positions, stopping as soon as a column is empty: no column before it can match then.
// Find(T, From, C) gives the first position at or after From whose character equals C (N when
// there is none).
template <class Ch, class Eq, class TFind>
bool MatchLike(std::basic_string_view<Ch> T, std::basic_string_view<Ch> P, Eq &&Equal, TFind &&Find) {
  const std::size_t N = T.size(), M = P.size();
  std::basic_string_view<Ch> L;
  switch (ShapeOf(P, L)) {
  case TLikeShape::Exact: return N == L.size() && SameAt(T, 0, L, Equal);
  case TLikeShape::Prefix: return N >= L.size() && SameAt(T, 0, L, Equal);
  case TLikeShape::Suffix: return N >= L.size() && SameAt(T, N - L.size(), L, Equal);
  case TLikeShape::Contains:
    if (L.size() > N) return false;
    // Each candidate start comes from Find on the literal's first character. The loop ends once
    // the literal can no longer fit before the end of the text, which also covers Find returning
    // N.
    for (std::size_t I = Find(T, 0, L[0]); I + L.size() <= N; I = Find(T, I + 1, L[0]))
      if (SameAt(T, I, L, Equal)) return true;
    return false;
  case TLikeShape::General: break;
  }

  // Bit I of a column stands for text position I (0 .. N).
  const std::size_t Words = (N + 1 + 63) / 64;
  // Next holds the column of pattern position J + 1 and Cur the column being built. A column has
  // one bit per text position, N + 1 bits rounded up to whole words.
  std::vector<uint64_t> Next(Words, 0), Cur(Words, 0);
  Next[N / 64] = uint64_t{1} << (N % 64);                            // only the empty text matches the empty pattern
  // Used after fills and shifts so that bits beyond the positions a column may hold never count as
  // matches.
  auto ClearFrom = [&](std::vector<uint64_t> &V, std::size_t From) { // bits From and above
    std::size_t W = From / 64;
    if (W >= Words) return;
    V[W] &= (uint64_t{1} << (From % 64)) - 1;
    for (++W; W < Words; ++W) V[W] = 0;
  };
  // Text positions whose character equals a pattern character, one set per distinct character.
  std::vector<std::pair<Ch, std::vector<uint64_t>>> EqualSets;
  // Built on first use for each distinct pattern character by stepping Find through the text, so
  // equality follows the collation; later uses of the same character reuse the set. A returned
  // reference is good only until the next call, which may grow EqualSets and move its entries.
  auto EqualSet = [&](Ch C) -> const std::vector<uint64_t> & {
    for (auto &E : EqualSets)
      if (E.first == C) return E.second;
    std::vector<uint64_t> Set(Words, 0);
    for (std::size_t I = Find(T, 0, C); I < N; I = Find(T, I + 1, C)) Set[I / 64] |= uint64_t{1} << (I % 64);
    EqualSets.emplace_back(C, std::move(Set));
    return EqualSets.back().second;
  };

  for (std::size_t J = M; J-- > 0;) {
    bool Any = false;
    // A trailing "%" matches every text position 0 .. N, the end of the text included (rule 1).
    if (J == M - 1 && P[J] == Ch('%')) {
      std::fill(Cur.begin(), Cur.end(), ~uint64_t{0});
      ClearFrom(Cur, N + 1);
      Any = true;
    } else if (P[J] == Ch('%')) {
      // Every position up to the last match before the end of the text.
      ClearFrom(Next, N);
      std::size_t W = Words;
      while (W > 0 && Next[W - 1] == 0) --W;
      std::fill(Cur.begin(), Cur.end(), 0);
      if (W > 0) {
        // The highest set bit of the last non-zero word is the last match position.
        const std::size_t Last = (W - 1) * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(Next[W - 1]));
        std::fill(Cur.begin(), Cur.begin() + static_cast<std::ptrdiff_t>(W), ~uint64_t{0});
        ClearFrom(Cur, Last + 1);
        Any = true;
      }
    } else {
      // Cur[I] = Next[I + 1], limited to positions whose character fits.
      const std::vector<uint64_t> *Set = P[J] == Ch('_') ? nullptr : &EqualSet(P[J]);
      for (std::size_t W = 0; W < Words; ++W) {
        uint64_t V = Next[W] >> 1;
        if (W + 1 < Words) V |= Next[W + 1] << 63;
        if (Set) V &= (*Set)[W];
        Cur[W] = V;
        Any |= V != 0;
      }
      // Position N is the end of the text, where no character can match. Clearing it may empty the
      // column, so Any is counted again.
      ClearFrom(Cur, N);
      if (Any) {
        Any = false;
        for (uint64_t V : Cur) Any |= V != 0;
      }
    }
    // Every earlier column is built from this one, and an empty column gives an empty one for both
    // "%" and a character, so no match is possible.
    if (!Any) return false;
    std::swap(Next, Cur);
  }
  // Bit 0 of the column for pattern position 0 tells whether the whole text matches. Example: for
  // text "abcab" and pattern "a_c%", the columns are {0..5}, {2}, {1} and {0}, so bit 0 is set and
  // the text matches.
  return (Next[0] & 1) != 0;
}

} // namespace

// CaseSensitive is inverted into the rows' IgnoreCase flag. Equal looks up the text character A in
// the row of the pattern character B.
bool MatchLikePattern(std::string_view Text, std::string_view Pattern, bool CaseSensitive) {
  // Rows fetched for a pattern character are remembered for this call.
  const TEqualRow *Rows[256] = {};
  auto RowOf = [&](char B) -> const TEqualRow & {
    const TEqualRow *&R = Rows[static_cast<uint8_t>(B)];
    // The thread's cache is asked once per distinct pattern character in this call, which skips
    // its Refresh on later uses.
    if (!R) R = &CharRows.Row(false, !CaseSensitive, static_cast<uint8_t>(B));
    return *R;
  };
  auto Equal = [&](char A, char B) { return A == B || RowOf(B)[static_cast<uint8_t>(A)]; };
  auto Find = [&](std::string_view T, std::size_t From, char C) -> std::size_t {
    const TEqualRow &R = RowOf(C);
    // When the character equals only itself, a plain search does the work; otherwise the text is
    // scanned against the row.
    if (R.OnlySelf) {
      const std::size_t At = From < T.size() ? T.find(C, From) : std::string_view::npos;
      return At == std::string_view::npos ? T.size() : At;
    }
    while (From < T.size() && !R[static_cast<uint8_t>(T[From])]) ++From;
    return From;
  };
  return MatchLike(Text, Pattern, Equal, Find);
}

// Characters below 256 use the thread's rows, as MatchLikePattern does. A pair involving a
// character at 256 or above is compared once through the collation, and the answer is kept in
// Known for the rest of the call.
bool MatchLikePatternW(std::u16string_view Text, std::u16string_view Pattern, bool IgnoreCase) {
  const TEqualRow *Rows[256] = {};
  std::unordered_map<uint32_t, bool> Known; // pairs beyond the first 256 characters
  auto Equal = [&](char16_t A, char16_t B) {
    if (A == B) return true;
    if (A < 256 && B < 256) {
      const TEqualRow *&R = Rows[B];
      if (!R) R = &CharRows.Row(true, IgnoreCase, B);
      return (*R)[A];
    }
    // The key puts A in the high 16 bits and B in the low 16, so (A, B) and (B, A) are kept apart.
    auto [It, New] = Known.try_emplace(static_cast<uint32_t>(A) << 16 | B, false);
    if (New) It->second = ACRCompareWide(std::u16string_view(&A, 1), std::u16string_view(&B, 1), IgnoreCase) == 0;
    return It->second;
  };
  // The characters below 256 that equal the last character looked for (Count of them).
  int32_t LastC = -1, Count = 0;
  char16_t Same[4] = {};
  auto Find = [&](std::u16string_view T, std::size_t From, char16_t C) -> std::size_t {
    // A pattern character at 256 or above has no row, so each text character is tested through
    // Equal.
    if (C >= 256) {
      while (From < T.size() && !Equal(T[From], C)) ++From;
      return From;
    }
    const TEqualRow *&R = Rows[C];
    if (!R) R = &CharRows.Row(true, IgnoreCase, C);
#if defined(__SSE2__)
    // Eight characters at a time are passed over when none can equal C: none is one of the few
    // characters below 256 that equal it, and none lies at 256 or above (those are asked one
    // by one).
    if (C != LastC) {
      LastC = C;
      Count = 0;
      // The row's equal characters are collected, up to four. Count runs to 5 to mark "more than
      // four", in which case the eight-at-a-time skip is not used. The row always contains C
      // itself, so Count is at least 1.
      for (unsigned V = 0; V < 256 && Count <= 4; ++V)
        if ((*R)[V]) {
          if (Count < 4) Same[Count] = static_cast<char16_t>(V);
          ++Count;
        }
    }
    if (Count >= 1 && Count <= 4) {
      __m128i Probe[4];
      // Unused probes repeat the first equal character, so they add no new hits.
      for (int K = 0; K < 4; ++K) Probe[K] = _mm_set1_epi16(static_cast<short>(Same[K < Count ? K : 0]));
      const __m128i High = _mm_set1_epi16(static_cast<short>(0xFF00)), Zero = _mm_setzero_si128();
      while (From + 8 <= T.size()) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T.data() + From));
        __m128i Hit = _mm_cmpeq_epi16(V, Probe[0]);
        for (int K = 1; K < Count; ++K) Hit = _mm_or_si128(Hit, _mm_cmpeq_epi16(V, Probe[K]));
        // Lanes with a non-zero high byte, meaning characters at 256 or above, also count as hits,
        // since they must be tested through Equal one by one.
        Hit = _mm_or_si128(Hit, _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(V, High), Zero), _mm_set1_epi16(-1)));
        // Any hit stops the skip, and the scalar loop below finds the exact position starting from
        // this block. A tail of fewer than eight characters is also left to that loop.
        if (_mm_movemask_epi8(Hit) != 0) break;
        From += 8;
      }
    }
#endif
    for (; From < T.size(); ++From) {
      const char16_t A = T[From];
      // Text characters below 256 are answered by the row, and higher ones through Equal and its
      // cache.
      if (A < 256 ? (*R)[A] : Equal(A, C)) break;
    }
    return From;
  };
  return MatchLike(Text, Pattern, Equal, Find);
}

// ---------------------------------------------------------------------------------------------
// TACRVariant

TACRVariant::TACRVariant(TACRBaseFieldType Type) : FDataType(Type) {}

// Releases an owned block; a borrowed one is left to its owner.
TACRVariant::~TACRVariant() {
  try {
    ReleaseData();
  } catch (...) {
    // A damaged block guard cannot be reported from a destructor.
  }
}

void TACRVariant::ReleaseData() {
  // Only an owned block is freed; a borrowed pointer is simply forgotten. Type and NULL state are
  // left as they are.
  if (FData && !FNotOwned) MemoryManager.FreeAndNillMem(FData);
  FData = nullptr;
  FNotOwned = 0;
  FDataSize = 0;
}

void TACRVariant::Clear(TACRBaseFieldType Type) {
  ReleaseData();
  FDataType = Type;
  // 255 marks the cell NULL; the cell's type is replaced and its block released.
  FNull = 255;
}

// Only the flag changes, so the block stays and a later value can reuse it.
void TACRVariant::SetNull() { FNull = 255; }

void TACRVariant::CheckNotNull() const {
  if (IsNull()) RaiseACR(30016, "Value is Null");
}

// Makes a non-NULL cell with room for N bytes; N = 0 makes the cell NULL instead. A borrowed block
// is abandoned, not resized, so its owner's memory is never touched. The new block then comes from
// GetMem, and no earlier bytes are carried into it.
void TACRVariant::SetDataSize(int32_t N) {
  if (N < 0) plat::RaiseRangeError();
  if (N == 0) {
    SetNull();
    return;
  }
  if (FNotOwned) {
    FData = nullptr;
    FNotOwned = 0;
  }
  if (FData) MemoryManager.ReallocMem(FData, N);
  else FData = MemoryManager.GetMem(N);
  FDataSize = N;
  FNull = 0;
}

void TACRVariant::SetData(const void *Data, int32_t Size, int CopyMode, TACRBaseFieldType Type) {
  // No data, or a size of 0 or below, leaves a NULL cell of the given Type.
  if (!Data || Size <= 0) {
    Clear(Type);
    return;
  }
  // CopyMode 0 borrows Data: the cell points at the caller's memory, which must stay valid while
  // the cell uses it and is never freed by the cell.
  if (CopyMode == 0) {
    Clear();
    FData = const_cast<void *>(Data);
    FNotOwned = 1;
  } else {
    // The cell's own block takes a value of its size, or a number that fits it.
    if (!(FData && !FNotOwned &&
          (FDataSize == Size || (IsFixedNumber(Type) && MemoryManager.GetMemSize(FData) >= Size)))) {
      Clear();
      FData = MemoryManager.GetMem(Size);
    }
    // memmove is used so that Data may lie inside the cell's own block. Example: an owned 8-byte
    // block from an Int64 takes a 4-byte Int32 in place, and FDataSize becomes 4.
    std::memmove(FData, Data, static_cast<std::size_t>(Size));
  }
  FDataType = Type;
  FDataSize = Size;
  FNull = 0;
}

bool TACRVariant::GetData(void *Buffer, int32_t BufferSize) const {
  if (IsNull()) return false;
  // A BufferSize of -1 skips the check. FDataSize bytes are copied, a text with its terminator. A
  // NULL cell returns false and leaves Buffer untouched.
  if (BufferSize != -1 && BufferSize < FDataSize) RaiseACR(20056, "Buffer size exceeded");
  std::memcpy(Buffer, FData, static_cast<std::size_t>(FDataSize));
  return true;
}

void TACRVariant::Assign(const TACRVariant &Source, int CopyMode) {
  if (&Source == this) return;
  // A copy of the same size, or a number that fits, goes into the cell's own block.
  if (CopyMode != 0 && !Source.IsNull() && FData && !FNotOwned &&
      (FDataSize == Source.FDataSize ||
       (IsFixedNumber(Source.FDataType) && MemoryManager.GetMemSize(FData) >= Source.FDataSize))) {
    FDataSize = Source.FDataSize;
    std::memcpy(FData, Source.FData, static_cast<std::size_t>(FDataSize));
    FDataType = Source.FDataType;
    FNull = Source.FNull;
    return;
  }
  // A NULL copied into a cell keeps the cell's block for the next value (as SetNull does).
  if (CopyMode != 0 && Source.IsNull() && FData && !FNotOwned) {
    FDataType = Source.FDataType;
    FNull = 255;
    return;
  }
  Clear();
  FDataType = Source.FDataType;
  FNull = Source.FNull;
  if (Source.IsNull()) return;
  // CopyMode 0 shares Source's block, so this cell is valid only while Source keeps that block,
  // and it never frees it.
  if (CopyMode == 0) {
    FData = Source.FData;
    FNotOwned = 1;
  } else {
    FData = MemoryManager.GetMem(Source.FDataSize);
    std::memcpy(FData, Source.FData, static_cast<std::size_t>(Source.FDataSize));
  }
  FDataSize = Source.FDataSize;
}

// A conversion that throws a std::exception leaves the cell NULL of the new type instead of
// raising.
void TACRVariant::SetDataType(TACRBaseFieldType Type) {
  if (IsNull()) {
    Clear(Type);
    return;
  }
  try {
    CastTo(Type);
  } catch (const std::exception &) {
    Clear(Type);
  }
}

void TACRVariant::CastTo(TACRBaseFieldType Type) {
  if (Type == FDataType) return;
  if (IsNull()) {
    Clear(Type);
    return;
  }
  // A number becomes another number in the cell's own block when it fits.
  if (IsFixedNumber(Type) && IsFixedNumber(FDataType) && !FNotOwned) {
    const std::string B = ConvertedBytes(FData, FDataType, Type, FDataSize);
    if (MemoryManager.GetMemSize(FData) >= static_cast<int32_t>(B.size())) {
      std::memcpy(FData, B.data(), B.size());
      FDataSize = static_cast<int32_t>(B.size());
      FDataType = Type;
      FNull = 0;
      return;
    }
  }
  int32_t Size = 0;
  void *Block = ConvertValue(FData, FDataType, Type, Size, FDataSize);
  // The old data is released only after the new block exists, so a raise in ConvertValue leaves
  // the cell as it was.
  ReleaseData();
  FData = Block;
  FDataSize = Size;
  FDataType = Type;
  FNull = 0;
}

void TACRVariant::AssignConverted(const void *Value, TACRBaseFieldType ValueType) {
  // Converts into the cell's current type, and ConvertValue writes the new size into FDataSize.
  // The caller has already released the old block.
  FData = ConvertValue(Value, ValueType, FDataType, FDataSize);
}

void TACRVariant::SetValue(const void *Value, TACRBaseFieldType ValueType) {
  // Fast path for the same fixed-size type in an owned block of exactly that size: the bytes are
  // overwritten in place. Text is excluded because its size varies. Example: an Int32 cell set to
  // another Int32 copies 4 bytes.
  if (ValueType == FDataType && FData && !FNotOwned && !IsTextBaseType(FDataType) &&
      FDataSize == GetBaseTypeDataSize(ValueType, 0)) {
    std::memcpy(FData, Value, static_cast<std::size_t>(FDataSize)); // the cell's own block, reused
    FNull = 0;
    return;
  }
  ReleaseData();
  FNull = 255;
  // An untyped cell takes the value's type. A typed cell keeps its type and the value is converted
  // to it, so "12" set into an Int32 cell stores 12.
  if (FDataType == bftNone) FDataType = ValueType;
  const bool EmptyText = (ValueType == bftFixedChar || ValueType == bftVarChar) ? *static_cast<const char *>(Value) == 0
                         : (ValueType == bftFixedWideChar || ValueType == bftWideVarChar)
                             ? (static_cast<const uint8_t *>(Value)[0] | static_cast<const uint8_t *>(Value)[1]) == 0
                             : false;
  if (EmptyText) return; // an empty text makes the cell NULL whatever its type
  if (ValueType == FDataType) CopyValueToNewMemory(ValueType, Value, FData, FDataSize);
  else AssignConverted(Value, ValueType);
  // Bytes and VarBytes get no block from CopyValueToNewMemory, so a value of those types leaves
  // the cell NULL.
  FNull = FData ? 0 : 255;
}

template <class T>
void TACRVariant::SetFixed(const T &V, TACRBaseFieldType Type) {
  // The value's little-endian bytes, passed through SetValue like any stored value.
  uint8_t Buf[sizeof(T)];
  plat::PutLE<T>(Buf, V);
  SetValue(Buf, Type);
}

void TACRVariant::SetAsShortInt(int8_t V) { SetFixed(V, bftInt8); }
void TACRVariant::SetAsSmallInt(int16_t V) { SetFixed(V, bftInt16); }
void TACRVariant::SetAsInteger(int32_t V) { SetFixed(V, bftInt32); }
void TACRVariant::SetAsLargeInt(int64_t V) { SetFixed(V, bftInt64); }
void TACRVariant::SetAsByte(uint8_t V) { SetFixed(V, bftUInt8); }
void TACRVariant::SetAsWord(uint16_t V) { SetFixed(V, bftUInt16); }
void TACRVariant::SetAsCardinal(uint32_t V) { SetFixed(V, bftUInt32); }
// An empty string makes the cell NULL, as SetValue does for any empty text.
void TACRVariant::SetAsString(const std::string &V) { SetValue(V.c_str(), bftVarChar); }
void TACRVariant::SetAsWideString(const std::u16string &V) {
  // UTF-16 little-endian units followed by a two-byte terminator, the stored wide form.
  std::string Bytes = plat::Utf16ToLEBytes(V) + std::string(2, '\0');
  SetValue(Bytes.data(), bftWideVarChar);
}
void TACRVariant::SetAsSingle(float V) { SetFixed(V, bftSingle); }
void TACRVariant::SetAsDouble(double V) { SetFixed(V, bftDouble); }
void TACRVariant::SetAsExtended(long double V) {
  uint8_t Buf[ExtendedSize];
  StoreExtended(Buf, V);
  SetValue(Buf, bftExtended);
}
void TACRVariant::SetAsACRDate(int32_t V) { SetFixed(V, bftDate); }
void TACRVariant::SetAsDate(TDateTime V) { SetAsACRDate(DateTimeToACRDate(V)); }
void TACRVariant::SetAsACRTime(int32_t V) { SetFixed(V, bftTime); }
void TACRVariant::SetAsTime(TDateTime V) { SetAsACRTime(DateTimeToACRTime(V)); }
void TACRVariant::SetAsTimeStamp(const TACRTimeStamp &V) {
  uint8_t Buf[8];
  V.Store(Buf);
  SetValue(Buf, bftTimeStamp);
}
void TACRVariant::SetAsDateTime(TDateTime V) { SetAsTimeStamp(DateTimeToACRTimeStamp(V)); }
// Stored as -1 for true and 0 for false.
void TACRVariant::SetAsBoolean(bool V) { SetFixed<int16_t>(V ? -1 : 0, bftBoolean); }
void TACRVariant::SetAsCurrency(double V) { SetFixed(V, bftCurrency); }

std::string TACRVariant::ReadAsType(TACRBaseFieldType Type) const {
  return ConvertedBytes(FData, FDataType, Type, FDataSize);
}

template <class T>
T TACRVariant::GetFixed(TACRBaseFieldType Type) const {
  // A NULL cell raises 30016. A value of the same type is read directly, with missing bytes read
  // as zero; any other type is first converted into the stored form of Type, which may raise.
  CheckNotNull();
  if (FDataType == Type) return LoadValue<T>(FData, FDataSize);
  std::string B = ReadAsType(Type);
  return LoadValue<T>(B.data(), static_cast<int32_t>(B.size()));
}

int8_t TACRVariant::GetAsShortInt() const { return GetFixed<int8_t>(bftInt8); }
int16_t TACRVariant::GetAsSmallInt() const { return GetFixed<int16_t>(bftInt16); }
int32_t TACRVariant::GetAsInteger() const { return GetFixed<int32_t>(bftInt32); }
int64_t TACRVariant::GetAsLargeInt() const { return GetFixed<int64_t>(bftInt64); }
uint8_t TACRVariant::GetAsByte() const { return GetFixed<uint8_t>(bftUInt8); }
uint16_t TACRVariant::GetAsWord() const { return GetFixed<uint16_t>(bftUInt16); }
uint32_t TACRVariant::GetAsCardinal() const { return GetFixed<uint32_t>(bftUInt32); }
float TACRVariant::GetAsSingle() const { return GetFixed<float>(bftSingle); }
double TACRVariant::GetAsDouble() const { return GetFixed<double>(bftDouble); }
long double TACRVariant::GetAsExtended() const {
  CheckNotNull();
  // Read through the bounded loader, so a block shorter than 10 bytes is padded with zeros.
  if (FDataType == bftExtended) return LoadExtendedBounded(FData, FDataSize);
  std::string B = ReadAsType(bftExtended);
  return LoadExtendedBounded(B.data(), static_cast<int32_t>(B.size()));
}
int32_t TACRVariant::GetAsACRDate() const { return GetFixed<int32_t>(bftDate); }
TDateTime TACRVariant::GetAsDate() const { return ACRDateToDateTime(GetAsACRDate()); }
int32_t TACRVariant::GetAsACRTime() const { return GetFixed<int32_t>(bftTime); }
TDateTime TACRVariant::GetAsTime() const { return ACRTimeToDateTime(GetAsACRTime()); }
TACRTimeStamp TACRVariant::GetAsTimeStamp() const {
  CheckNotNull();
  std::string B = FDataType == bftTimeStamp
                      ? std::string(static_cast<const char *>(FData), static_cast<std::size_t>(FDataSize))
                      : ReadAsType(bftTimeStamp);
  // Pads a short value with zero bytes so the load always reads 8.
  B.resize(8, '\0');
  return TACRTimeStamp::Load(B.data());
}
TDateTime TACRVariant::GetAsDateTime() const { return ACRTimeStampToDateTime(GetAsTimeStamp()); }
bool TACRVariant::GetAsBoolean() const { return GetFixed<int16_t>(bftBoolean) != 0; }
double TACRVariant::GetAsCurrency() const { return GetFixed<double>(bftCurrency); }

std::string TACRVariant::GetAsString() const {
  CheckNotNull();
  if (FDataType == bftVarChar) {
    // data size - 1 characters, cut at the first zero byte
    const char *C = static_cast<const char *>(FData);
    // At most FDataSize - 1 characters, the last byte being the terminator's place, and fewer when
    // a zero byte comes first.
    return std::string(C, strnlen(C, static_cast<std::size_t>(std::max(0, FDataSize - 1))));
  }
  std::string B = ReadAsType(bftVarChar);
  // ConvertedBytes never returns an empty string, so there is always a terminator to drop.
  return B.substr(0, B.size() - 1);
}

std::u16string TACRVariant::GetAsWideString() const {
  CheckNotNull();
  if (FDataType == bftWideVarChar) return ReadWideText(FData, FDataSize);
  std::string B = ReadAsType(bftWideVarChar);
  // The two-byte terminator is dropped, and an odd byte count is rounded down to whole units.
  return plat::LEBytesToUtf16(std::string_view(B).substr(0, B.size() / 2 * 2 - 2));
}

void TACRVariant::SetAsVariant(const TACRVarValue &V) {
  // Int truncates a double toward zero and maps true to -1, as the engine stores Boolean; anything
  // else gives 0.
  auto Int = [&]() -> int64_t {
    if (auto *I = std::get_if<int64_t>(&V.Value)) return *I;
    if (auto *U = std::get_if<uint64_t>(&V.Value)) return static_cast<int64_t>(*U);
    if (auto *D = std::get_if<double>(&V.Value)) return static_cast<int64_t>(*D);
    if (auto *B = std::get_if<bool>(&V.Value)) return *B ? -1 : 0;
    return 0;
  };
  auto Dbl = [&]() -> double {
    if (auto *D = std::get_if<double>(&V.Value)) return *D;
    if (auto *U = std::get_if<uint64_t>(&V.Value)) return static_cast<double>(*U);
    return static_cast<double>(Int());
  };
  auto Ansi = [&]() -> std::string {
    if (auto *S = std::get_if<std::string>(&V.Value)) return *S;
    if (auto *W = std::get_if<std::u16string>(&V.Value)) return plat::UnicodeToCodePage(plat::CP_ACP, *W);
    return {};
  };
  auto Wide = [&]() -> std::u16string {
    if (auto *W = std::get_if<std::u16string>(&V.Value)) return *W;
    if (auto *S = std::get_if<std::string>(&V.Value)) return plat::CodePageToUnicode(plat::CP_ACP, *S);
    return {};
  };
  switch (V.VType) {
  case varNull: SetNull(); return;
  case varSmallint: SetAsSmallInt(static_cast<int16_t>(Int())); return;
  case varInteger: SetAsInteger(static_cast<int32_t>(Int())); return;
  case varSingle: SetAsSingle(static_cast<float>(Dbl())); return;
  case varDouble: SetAsDouble(Dbl()); return;
  case varCurrency: SetAsCurrency(Dbl()); return;
  case varDate: SetAsDateTime(Dbl()); return;
  case varOleStr: SetAsWideString(Wide()); return;
  case varBoolean: {
    bool B = false;
    if (auto *P = std::get_if<bool>(&V.Value)) B = *P;
    else B = Int() != 0;
    SetAsBoolean(B);
    return;
  }
  case varShortInt: SetAsShortInt(static_cast<int8_t>(Int())); return;
  case varByte: SetAsByte(static_cast<uint8_t>(Int())); return;
  case varWord: SetAsWord(static_cast<uint16_t>(Int())); return;
  case varLongWord: SetAsCardinal(static_cast<uint32_t>(Int())); return;
  case varInt64: SetAsLargeInt(Int()); return;
  default:
    // Types 256 to 287 are taken as ansi text; anything else outside the cases above raises 30113.
    if (V.VType >= 256 && V.VType <= 287) {
      SetAsString(Ansi());
      return;
    }
    RaiseACRFmt(30113, {std::to_string(V.VType)}, "Unsupported Variant Type %s");
  }
}

TACRVarValue TACRVariant::GetAsVariant() const {
  switch (FDataType) {
  case bftFixedChar:
  case bftVarChar: return {varString, GetAsString()};
  case bftFixedWideChar:
  case bftWideVarChar: return {varOleStr, GetAsWideString()};
  case bftInt8: return {varShortInt, int64_t{GetAsShortInt()}};
  case bftInt16: return {varSmallint, int64_t{GetAsSmallInt()}};
  case bftInt32: return {varInteger, int64_t{GetAsInteger()}};
  case bftInt64: return {varInt64, GetAsLargeInt()};
  case bftUInt8: return {varByte, uint64_t{GetAsByte()}};
  case bftUInt16: return {varWord, uint64_t{GetAsWord()}};
  case bftUInt32: return {varLongWord, uint64_t{GetAsCardinal()}};
  case bftSingle:
  case bftDouble:
  case bftExtended:
  // Extended and Currency come back as double through GetAsDouble, which converts an Extended and
  // range-checks it against the double's range.
  case bftCurrency: return {varDouble, GetAsDouble()};
  // Date and Time come back as TDateTime numbers under varDouble; only TimeStamp uses varDate.
  case bftDate: return {varDouble, GetAsDate()};
  case bftTime: return {varDouble, GetAsTime()};
  case bftTimeStamp: return {varDate, GetAsDateTime()};
  case bftBlob: {
    CheckNotNull();
    const char *C = static_cast<const char *>(FData);
    // A Blob is returned as ansi text, cut at its first zero byte and never longer than FDataSize
    // - 1.
    return {varString, std::string(C, strnlen(C, static_cast<std::size_t>(std::max(0, FDataSize - 1))))};
  }
  case bftBoolean: return {varBoolean, GetAsBoolean()};
  default:
    // A NULL cell of a type listed above raises 30016 through its getter; only the other types
    // return the Null variant.
    if (IsNull()) return TACRVarValue::Null();
    RaiseACRFmt(30114, {BaseFieldTypeName(FDataType)}, "Unsupported Variant Type %s");
  }
}

bool TACRVariant::IsNumeric() const { return IsNumericBaseType(FDataType); }
bool TACRVariant::IsText() const { return IsTextBaseType(FDataType); }
bool TACRVariant::IsWide() const { return IsWideBaseType(FDataType); }
bool TACRVariant::IsBLOB() const { return IsBLOBBaseType(FDataType); }
bool TACRVariant::IsDateTime() const { return IsDateTimeBaseType(FDataType); }

int32_t TACRVariant::GetStringLength() const {
  if (IsNull() || !IsText()) return -1;
  // Worked out from the block size, not from the terminator's position: a wide block of 22 bytes
  // gives 10, and an ansi block of 11 gives 10.
  return IsWide() ? FDataSize / 2 - 1 : FDataSize - 1;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

namespace {
// Sum or product of two values of a small integer type, range-checked.
int64_t CheckedSmall(int64_t V, TACRBaseFieldType T) {
  // The value was computed in int64, so the sum or product cannot wrap before this check. The
  // default covers UInt16.
  switch (T) {
  case bftInt8: return plat::CheckedCast<int8_t>(V);
  case bftInt16: return plat::CheckedCast<int16_t>(V);
  case bftUInt8: return plat::CheckedCast<uint8_t>(V);
  default: return plat::CheckedCast<uint16_t>(V);
  }
}

TACRTimeStamp NormaliseStamp(int64_t Days, int64_t MSecs) {
  // Whole days are carried out of a time of a day or more: Days 10 with MSecs 100000000 gives Days
  // 11 with MSecs 13600000. A negative time is left as it is.
  if (MSecs > ACRMSecsPerDay - 1) {
    Days += MSecs / ACRMSecsPerDay;
    MSecs %= ACRMSecsPerDay;
  }
  return {plat::CheckedCast<int32_t>(Days), plat::CheckedCast<int32_t>(MSecs)};
}
} // namespace

void TACRVariant::Negate() {
  if (IsNull()) return;
  switch (FDataType) {
  case bftInt8: {
    int8_t V = GetAsShortInt();
    // The minimum has no positive counterpart in the type.
    if (V == INT8_MIN) plat::RaiseRangeError();
    SetAsShortInt(static_cast<int8_t>(-V));
    break;
  }
  case bftInt16: {
    int16_t V = GetAsSmallInt();
    if (V == INT16_MIN) plat::RaiseRangeError();
    SetAsSmallInt(static_cast<int16_t>(-V));
    break;
  }
  case bftInt32: SetAsInteger(plat::CheckedNeg(GetAsInteger())); break;
  case bftInt64: SetAsLargeInt(plat::CheckedNeg(GetAsLargeInt())); break;
  // A date is negated as a plain day number.
  case bftDate: SetAsACRDate(plat::CheckedNeg(GetAsACRDate())); break;
  // Unsigned values go back through the signed setter of the next width, so only 0 survives.
  case bftUInt8: SetAsShortInt(plat::CheckedCast<int8_t>(-int64_t{GetAsByte()})); break;
  case bftUInt16: SetAsSmallInt(plat::CheckedCast<int16_t>(-int64_t{GetAsWord()})); break;
  case bftUInt32: SetAsInteger(plat::CheckedCast<int32_t>(-int64_t{GetAsCardinal()})); break;
  case bftSingle: SetAsSingle(-GetAsSingle()); break;
  case bftDouble: SetAsDouble(-GetAsDouble()); break;
  case bftExtended: SetAsExtended(-GetAsExtended()); break;
  case bftCurrency: SetAsCurrency(-GetAsCurrency()); break;
  // For Boolean, negation is a logical NOT.
  case bftBoolean: SetAsBoolean(!GetAsBoolean()); break;
  default: RaiseACRFmt(30123, {BaseFieldTypeName(FDataType)}, "Cannot invert value with not numeric type '%s'");
  }
}

namespace {
// A sum or product of finite floating-point numbers that does not fit the type raises the
// engine's error, as a quotient does, rather than giving an infinity.
template <class T>
T FiniteResult(T A, T B, bool Multiply) {
  // The check needs finite operands, so an infinity that is already present passes through without
  // an error.
  const T R = Multiply ? A * B : A + B;
  if (std::isinf(R) && std::isfinite(A) && std::isfinite(B)) RaiseACR(30386, "Floating point overflow");
  return R;
}
} // namespace

void TACRVariant::Add(const TACRVariant &Other) {
  // A NULL Other makes this cell NULL, while a NULL cell takes a copy of Other. So NULL + 5 gives
  // 5 here, while 5 + NULL gives NULL.
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) {
    Assign(Other, 1);
    return;
  }
  // This cell is converted to the common type first; Other is then read through the getter of that
  // type, which converts it on the fly. A pair with no common type raises 30052 from CastTo.
  CastTo(GetResultBaseFieldType(FDataType, Other.FDataType));
  switch (FDataType) {
  case bftFixedChar:
  case bftVarChar: SetAsString(GetAsString() + Other.GetAsString()); break;
  case bftFixedWideChar:
  case bftWideVarChar: SetAsWideString(GetAsWideString() + Other.GetAsWideString()); break;
  case bftInt8:
  case bftInt16:
  case bftUInt8:
  // Small integers are added in int64 and range-checked to the common type, so 100 + 100 as Int8
  // raises.
  case bftUInt16: SetAsLargeInt(CheckedSmall(GetAsLargeInt() + Other.GetAsLargeInt(), FDataType)); break;
  case bftInt32: SetAsInteger(plat::WrapAdd32(GetAsInteger(), Other.GetAsInteger())); break;
  case bftInt64:
    // Int64 addition goes through uint64, so it wraps modulo 2^64 without signed overflow.
    SetAsLargeInt(
        static_cast<int64_t>(static_cast<uint64_t>(GetAsLargeInt()) + static_cast<uint64_t>(Other.GetAsLargeInt())));
    break;
  // UInt32 arithmetic wraps modulo 2^32.
  case bftUInt32: SetAsCardinal(GetAsCardinal() + Other.GetAsCardinal()); break;
  case bftSingle: SetAsSingle(FiniteResult(GetAsSingle(), Other.GetAsSingle(), false)); break;
  case bftDouble: SetAsDouble(FiniteResult(GetAsDouble(), Other.GetAsDouble(), false)); break;
  case bftExtended: SetAsExtended(FiniteResult(GetAsExtended(), Other.GetAsExtended(), false)); break;
  case bftCurrency: SetAsCurrency(GetAsCurrency() + Other.GetAsCurrency()); break;
  case bftDate: SetAsACRDate(plat::CheckedAdd(GetAsACRDate(), Other.GetAsACRDate())); break;
  case bftTime: SetAsACRTime(plat::CheckedAdd(GetAsACRTime(), Other.GetAsACRTime())); break;
  case bftTimeStamp: {
    TACRTimeStamp A = GetAsTimeStamp(), B = Other.GetAsTimeStamp();
    // Dates and times are added half by half, and the time is carried into days: (1, 80000000) +
    // (2, 10000000) gives (3, 90000000), stored as (4, 3600000).
    SetAsTimeStamp(NormaliseStamp(int64_t{A.Date} + B.Date, int64_t{A.Time} + B.Time));
    break;
  }
  // For Boolean, + is a logical OR.
  case bftBoolean: SetAsBoolean(GetAsBoolean() || Other.GetAsBoolean()); break;
  default: RaiseACRFmt(30124, {"+"}, "Not numeric argument in numeric operator '%s'");
  }
}

void TACRVariant::Multiply(const TACRVariant &Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  // Unlike Add, a NULL cell stays NULL.
  if (IsNull()) return;
  CastTo(GetResultBaseFieldType(FDataType, Other.FDataType));
  switch (FDataType) {
  case bftInt8:
  case bftInt16:
  case bftUInt8:
  case bftUInt16: SetAsLargeInt(CheckedSmall(GetAsLargeInt() * Other.GetAsLargeInt(), FDataType)); break;
  case bftInt32: SetAsInteger(plat::WrapMul32(GetAsInteger(), Other.GetAsInteger())); break;
  case bftInt64:
    SetAsLargeInt(
        static_cast<int64_t>(static_cast<uint64_t>(GetAsLargeInt()) * static_cast<uint64_t>(Other.GetAsLargeInt())));
    break;
  case bftUInt32: SetAsCardinal(GetAsCardinal() * Other.GetAsCardinal()); break;
  case bftSingle: SetAsSingle(FiniteResult(GetAsSingle(), Other.GetAsSingle(), true)); break;
  case bftDouble: SetAsDouble(FiniteResult(GetAsDouble(), Other.GetAsDouble(), true)); break;
  case bftExtended: SetAsExtended(FiniteResult(GetAsExtended(), Other.GetAsExtended(), true)); break;
  case bftCurrency: SetAsCurrency(GetAsCurrency() * Other.GetAsCurrency()); break;
  case bftDate: SetAsACRDate(plat::CheckedMul(GetAsACRDate(), Other.GetAsACRDate())); break;
  case bftTime: SetAsACRTime(plat::CheckedMul(GetAsACRTime(), Other.GetAsACRTime())); break;
  case bftTimeStamp: {
    TACRTimeStamp A = GetAsTimeStamp(), B = Other.GetAsTimeStamp();
    SetAsTimeStamp(NormaliseStamp(int64_t{A.Date} * B.Date, int64_t{A.Time} * B.Time));
    break;
  }
  case bftBoolean: SetAsBoolean(GetAsBoolean() || Other.GetAsBoolean()); break;
  default: RaiseACRFmt(30126, {"*"}, "Not numeric argument in numeric operator '%s'");
  }
}

namespace {
template <class T>
T FloatDivide(T A, T B) {
  if (B == 0)
    throw Exception(A == 0 || std::isnan(A) ? "Invalid floating point operation" : "Floating point division by zero");
  T R = A / B;
  if (std::isinf(R) && std::isfinite(A)) throw Exception("Floating point overflow");
  return R;
}
} // namespace

void TACRVariant::Divide(const TACRVariant &Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  try {
    CastTo(GetResultBaseFieldType(FDataType, Other.FDataType));
    switch (FDataType) {
    case bftInt8:
    case bftInt16:
    case bftUInt8:
    case bftUInt16:
      // The small types are range-checked after the division, so Int8 -128 / -1 = 128 raises.
      SetAsLargeInt(CheckedSmall(plat::CheckedDiv(GetAsLargeInt(), Other.GetAsLargeInt()), FDataType));
      break;
    case bftInt32: SetAsInteger(plat::CheckedDiv(GetAsInteger(), Other.GetAsInteger())); break;
    case bftInt64: SetAsLargeInt(plat::CheckedDiv(GetAsLargeInt(), Other.GetAsLargeInt())); break;
    case bftUInt32: SetAsCardinal(plat::CheckedDiv(GetAsCardinal(), Other.GetAsCardinal())); break;
    case bftSingle: SetAsSingle(FloatDivide(GetAsSingle(), Other.GetAsSingle())); break;
    case bftDouble: SetAsDouble(FloatDivide(GetAsDouble(), Other.GetAsDouble())); break;
    case bftExtended: SetAsExtended(FloatDivide(GetAsExtended(), Other.GetAsExtended())); break;
    case bftCurrency: SetAsCurrency(FloatDivide(GetAsCurrency(), Other.GetAsCurrency())); break;
    case bftDate: SetAsACRDate(plat::CheckedDiv(GetAsACRDate(), Other.GetAsACRDate())); break;
    case bftTime: SetAsACRTime(plat::CheckedDiv(GetAsACRTime(), Other.GetAsACRTime())); break;
    case bftTimeStamp: {
      TACRTimeStamp A = GetAsTimeStamp(), B = Other.GetAsTimeStamp();
      SetAsTimeStamp(NormaliseStamp(plat::CheckedDiv(int64_t{A.Date}, int64_t{B.Date}),
                                    plat::CheckedDiv(int64_t{A.Time}, int64_t{B.Time})));
      break;
    }
    case bftBoolean: SetAsBoolean(GetAsBoolean() || Other.GetAsBoolean()); break;
    default: RaiseACRFmt(30127, {"/"}, "Not numeric argument in numeric operator '%s'");
    }
  } catch (const EACRException &) {
    throw;
  } catch (const std::exception &E) {
    RaiseACRFmt(30128, {std::string(E.what())}, "Division error: %s");
  }
}

TACRCompareResult TACRVariant::Compare(const TACRVariant &Other, bool Raw, bool IgnoreCase, bool Partial) const {
  // Partial compares only as many characters as the shorter text has, and only when both sides are
  // text; otherwise whole values are compared. Example: "abc" against "abcdef" compares 3
  // characters and gives crEqual.
  int32_t Length = -1;
  if (Partial) {
    int32_t A = GetStringLength(), B = Other.GetStringLength();
    if (A >= 0 && B >= 0) Length = std::min(A, B);
  }
  TACRCompareResult R = CompareValues(FData, Other.FData, FDataType, Other.FDataType, IsNull(), Other.IsNull(), Length,
                                      IgnoreCase, LOCALE_USER_DEFAULT, FDataSize, Other.FDataSize);
  // Raw keeps the NULL results. Otherwise NULL is smaller than any value, and two NULLs are equal.
  if (Raw) return R;
  switch (R) {
  case crLeftNull: return crLess;
  case crRightNull: return crGreater;
  case crBothNull: return crEqual;
  default: return R;
  }
}

// ---------------------------------------------------------------------------------------------
// Stream form

void TACRVariant::SaveToStream(TStream &Stream) const {
  // Layout: a type byte and a NULL byte, then for a non-NULL value an int32 little-endian size
  // followed by the value's bytes. Each step has its own error code.
  uint8_t Type = FDataType;
  uint8_t Null = FNull;
  WriteStreamChecked(&Type, 1, Stream, 10179);
  WriteStreamChecked(&Null, 1, Stream, 10180);
  if (Null != 0) return;
  // A non-NULL cell without a block is written with size 0, which LoadFromStream reads back as
  // NULL.
  int32_t Size = FData ? FDataSize : 0;
  uint8_t SizeBytes[4];
  plat::PutLE<int32_t>(SizeBytes, Size);
  WriteStreamChecked(SizeBytes, 4, Stream, 10181);
  if (Size > 0) WriteStreamChecked(FData, Size, Stream, 10182);
}

void TACRVariant::LoadFromStream(TStream &Stream) {
  // The cell is emptied first, releasing its block, before anything is read.
  Clear(bftNone);
  uint8_t Type = 0, Null = 0;
  ReadStreamChecked(&Type, 1, Stream, 10183);
  ReadStreamChecked(&Null, 1, Stream, 10184);
  if (Type > bftLast) RaiseACRFmt(10183, {int(Type)}, "Invalid value type %d");
  FDataType = Type;
  FNull = Null;
  if (Null != 0) return;
  uint8_t SizeBytes[4];
  ReadStreamChecked(SizeBytes, 4, Stream, 10185);
  int32_t Size = plat::GetLE<int32_t>(SizeBytes);
  // The size must suit the type and cannot exceed what the stream still holds.
  bool Valid = Size >= 0 && Size <= Stream.Remaining();
  if (Valid && Type != bftNone) {
    // Text needs room for its terminator: at least 1 byte for ansi, and at least 2 bytes and an
    // even count for wide. Fixed types need exactly their fixed size, so an Int32 must be 4 bytes.
    // Blob, Bytes, VarBytes and bftNone take any size.
    if (Type == bftFixedChar || Type == bftVarChar || Type == bftMemo) Valid = Size >= 1;
    else if (Type == bftFixedWideChar || Type == bftWideVarChar || Type == bftWideMemo)
      Valid = Size >= 2 && Size % 2 == 0;
    else if (Type != bftBlob && Type != bftBytes && Type != bftVarBytes) Valid = Size == GetBaseTypeDataSize(Type, 0);
  }
  if (!Valid) RaiseACRFmt(10185, {Size, BaseFieldTypeName(Type)}, "Invalid value size %d for type '%s'");
  // Size 0 passes only for the types without a minimum, and it makes the cell NULL.
  if (Size == 0) {
    FNull = 255;
    return;
  }
  FData = MemoryManager.GetMem(Size);
  FDataSize = Size;
  ReadStreamChecked(FData, Size, Stream, 10186);
  // A text read from outside ends at its own size.
  if (Type == bftFixedChar || Type == bftVarChar || Type == bftMemo) static_cast<char *>(FData)[Size - 1] = 0;
  if (Type == bftFixedWideChar || Type == bftWideVarChar || Type == bftWideMemo) {
    // The last two bytes become a wide terminator, so later reads stop inside the block.
    static_cast<char *>(FData)[Size - 1] = 0;
    static_cast<char *>(FData)[Size - 2] = 0;
  }
}
