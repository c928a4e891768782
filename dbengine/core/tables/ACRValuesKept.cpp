// Values kept or refused by a column of another kind.
#include "dbengine/core/tables/ACRValuesKept.h"
#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "platform/rtl/Strings.h"

namespace {
// How a value is compared with what a column makes of it: texts (and BLOB bytes) by their text,
// numbers and truth values by their number, dates and times both ways (below).
enum TKeptKind : uint8_t { kkText, kkNumber, kkOther };

TKeptKind KeptKind(TACRBaseFieldType T) {
  if (IsTextBaseType(T) || T == bftBlob) return kkText;
  if (IsNumericBaseType(T) || T == bftBoolean) return kkNumber;
  return kkOther;
}

bool Equal(const TACRVariant &A, const TACRVariant &B) {
  return CompareValues(A.Data(), B.Data(), A.DataType(), B.DataType(), false, false, -1, false, LOCALE_USER_DEFAULT,
                       A.DataSize(), B.DataSize()) == crEqual;
}

// Whether X, the value V as another kind holds it, is V: equal to it as the engine compares the
// two (so a key still names the row it named) and read back into V's kind as V itself. A pair the
// engine cannot compare, or a way back that fails, keeps nothing.
bool SameBothWays(const TACRVariant &V, const TACRVariant &X) {
  try {
    if (!Equal(V, X)) return false;
    TACRVariant Back(V.DataType());
    Back.Assign(X, 1);
    Back.CastTo(V.DataType());
    return Equal(V, Back);
  } catch (const std::exception &) {
    return false;
  }
}

[[noreturn]] void RaiseNotKept(const TACRFieldDef &F, const TACRVariant &Value) {
  std::string Shown;
  try {
    // A currency's own text has 4 decimals: its value is shown as a float's.
    Shown = Value.DataType() == bftCurrency ? ACRFloatToStr(Value.GetAsDouble()) : Value.GetAsString();
  } catch (const std::exception &) {
  }
  RaiseACRFmt(30398,
              {Shown, F.Name, F.AdvType != aftNone ? AdvFieldTypeName(F.AdvType) : BaseFieldTypeName(F.BaseType)},
              "Value '%s' cannot be kept in column '%s' of type %s");
}
} // namespace

void ACRCheckTextFits(const TACRFieldDef &F, const TACRVariant &Value) {
  if (Value.IsNull() || F.BaseType < bftFixedChar || F.BaseType > bftWideVarChar) return;
  const bool Wide = F.BaseType == bftFixedWideChar || F.BaseType == bftWideVarChar;
  const int64_t Length = static_cast<int64_t>(Wide ? Value.GetAsWideString().size() : Value.GetAsString().size());
  if (Length > F.Size)
    RaiseACRFmt(30385, {Length, F.Name, F.Size}, "Text of %d characters is too long for column '%s' of %d");
}

void ACRCheckValueKept(const TACRFieldDef &F, const TACRVariant &Value) {
  if (Value.IsNull()) return;
  ACRCheckTextFits(F, Value);
  const TACRBaseFieldType From = Value.DataType(), To = F.BaseType;
  if (From == To) return;
  // The value as the column takes it; a conversion that fails raises as the write would.
  TACRVariant X(To);
  X.Assign(Value, 1);
  X.CastTo(To);
  const TKeptKind S = KeptKind(From), D = KeptKind(To);
  bool Kept = true;
  if (IsDateTimeBaseType(From) || IsDateTimeBaseType(To) || (From == bftCurrency && D == kkText)) {
    // A text names a date, time or timestamp exactly or is refused by the conversion; any other
    // value must come back as itself. A currency's text has 4 decimals, which the engine also
    // compares it by: a currency with more is refused rather than rounded.
    if (S != kkText) Kept = SameBothWays(Value, X);
    // A time is a time of day: milliseconds outside a day (a negative number, 100000000) are none.
    if (To == bftTime) {
      const int32_t Ms = X.GetAsACRTime();
      Kept = Kept && Ms >= 0 && Ms < ACRMSecsPerDay;
    }
  } else if (S == kkNumber && D == kkNumber) {
    Kept = Value.GetAsExtended() == X.GetAsExtended();
  } else if (S == kkText && D == kkText) {
    // A BLOB takes a wide text's own bytes, which are its value.
    if (To != bftBlob) Kept = Value.GetAsWideString() == X.GetAsWideString();
  } else if (S == kkText && To == bftBoolean) {
    // The conversion takes every text other than true and 1 for false.
    const std::string U = plat::AsciiUpper(Value.GetAsString());
    Kept = U == "TRUE" || U == "FALSE" || U == "1" || U == "0";
  }
  if (!Kept) RaiseNotKept(F, Value);
}

void ACRWriteKeptValue(const TACRFieldDef &F, const TACRVariant &Value, uint8_t *Record) {
  ACRCheckValueKept(F, Value);
  ACRWriteValueSlot(F, Value, Record);
}

void ACRWriteValueSlot(const TACRFieldDef &F, const TACRVariant &Value, uint8_t *Record) {
  TACRVariant X(F.BaseType);
  X.Assign(Value, 1);
  X.CastTo(F.BaseType);
  uint8_t *Slot = Record + F.MemoryOffset;
  std::memset(Slot, 0, static_cast<size_t>(F.MemorySize));
  std::memcpy(Slot, X.Data(), static_cast<size_t>(std::min(X.DataSize(), F.MemorySize)));
  // A text keeps its terminator inside the slot.
  if (IsTextBaseType(F.BaseType)) {
    const int32_t Term = IsWideBaseType(F.BaseType) ? 2 : 1;
    std::memset(Slot + F.MemorySize - Term, 0, static_cast<size_t>(Term));
  }
}
