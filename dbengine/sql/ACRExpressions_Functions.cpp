// Function nodes (text, date, BLOB, LASTAUTOINC), aggregates and sub-queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRDateFormat.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/sql/ACRExpressions.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"

// ---------------------------------------------------------------------------------------------
// Text functions

TACRExprNodeStringFunction::TACRExprNodeStringFunction(uint8_t Code) : TACRExprNode(Code, true, false) {}

namespace {
// A character counts as blank when its code is at or below the space: the control characters and
// the space itself.
bool IsTrimmed(char16_t C) { return C <= u' '; }

// Works on both std::string and std::u16string. Each character is first made unsigned, so a byte
// above 127 in a signed char does not turn negative and fall below the space. Example: "  ab\t"
// with both sides gives A=2, B=4, so "ab". A text of blanks only ends with A meeting B and gives
// an empty text.
template <class S>
S TrimText(const S &T, bool Left, bool Right) {
  size_t A = 0, B = T.size();
  if (Left)
    while (A < B && IsTrimmed(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(T[A]))))
      ++A;
  if (Right)
    while (B > A &&
           IsTrimmed(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(T[B - 1]))))
      --B;
  return T.substr(A, B - A);
}

// Delphi Copy: 1-based start, clamped; a start below 1 counts from 1, a negative count is empty.
template <class S>
S CopyText(const S &T, int64_t Start, int64_t Count) {
  // Examples on "hello": (0,3) clamps Start to 1 and gives "hel". (4,10) has Left = 5-3 = 2 and
  // gives "lo". (6,1) is past the end and gives "". A count of 0 also gives "".
  if (Start < 1) Start = 1;
  if (Count <= 0 || Start > static_cast<int64_t>(T.size())) return S();
  const int64_t Left = static_cast<int64_t>(T.size()) - (Start - 1);
  return T.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(std::min(Count, Left)));
}
// The characters of a value as text, up to its terminator: a value read from a stored field
// spans the field's whole declared slot, so its data size is no measure of its text.
int32_t TextLength(const TACRVariant &V) {
  // Measures the text that GetAsString or GetAsWideString yields, not the data size, and clamps it
  // so the int32 result cannot overflow.
  const size_t N = V.IsWide() ? V.GetAsWideString().size() : V.GetAsString().size();
  return static_cast<int32_t>(std::min<size_t>(N, INT32_MAX));
}
} // namespace

TACRVariant &TACRExprNodeStringFunction::Evaluate() {
  const uint8_t Code = OperatorCode;
  if (Code == opLength) {
    TACRVariant &A = Members.at(0)->Evaluate();
    // LENGTH of NULL is the integer 0, not NULL.
    const int32_t N = A.IsNull() ? 0 : TextLength(A);
    Value.Clear(bftInt32);
    Value.SetAsInteger(std::max(0, N));
    return Value;
  }
  // POSITION gives the 1-based place of the first occurrence of member 0 in member 1, or 0 when it
  // is absent or either side is NULL. Member 1 (the text searched) decides whether the search is
  // wide. Example: "lo" in "hello" is found at index 3, so the result is 4. An empty member 0 is
  // found at index 0, so the result is 1.
  if (Code == opPosition) {
    TACRVariant &A = Members.at(0)->Evaluate();
    TACRVariant &B = Members.at(1)->Evaluate();
    int32_t P = 0;
    if (!A.IsNull() && !B.IsNull()) {
      if (B.IsWide()) {
        const std::u16string Hay = B.GetAsWideString();
        const size_t F = Hay.find(A.GetAsWideString());
        P = F == std::u16string::npos ? 0 : static_cast<int32_t>(F) + 1;
      } else {
        const std::string Hay = B.GetAsString();
        const size_t F = Hay.find(A.GetAsString());
        P = F == std::string::npos ? 0 : static_cast<int32_t>(F) + 1;
      }
    }
    Value.Clear(bftInt32);
    Value.SetAsInteger(P);
    return Value;
  }
  // The remaining functions work on a copy of member 0 held in this node's own cell. A non-text
  // value is cast to varchar before the function applies.
  Value.Clear();
  Value.Assign(Members.at(0)->Evaluate(), 1);
  if (!Value.IsNull() && !Value.IsText()) Value.CastTo(bftVarChar);
  switch (Code) {
  case opConcat:
    // Once the running value is NULL, the remaining members are not evaluated.
    for (size_t I = 1; I < Members.size() && !Value.IsNull(); ++I) Value.Add(Members[I]->Evaluate());
    break;
  case opUpper:
  case opLower:
    if (!Value.IsNull()) {
      const bool Up = Code == opUpper;
      if (Value.IsWide()) {
        // Wide text changes case by the Unicode rules: a trip through the ANSI code page would
        // turn every character outside it into "?".
        const std::u16string W = Value.GetAsWideString();
        Value.SetAsWideString(Up ? plat::WideUpperCase(W) : plat::WideLowerCase(W));
      } else {
        const std::string S = Value.GetAsString();
        Value.SetAsString(Up ? plat::AnsiUpperCase(S) : plat::AnsiLowerCase(S));
      }
    }
    break;
  case opTrim:
  case opLTrim:
  case opRTrim:
    if (!Value.IsNull()) {
      // TRIM strips both sides, LTRIM only the left and RTRIM only the right.
      const bool L = Code != opRTrim, R = Code != opLTrim;
      if (Value.IsWide()) Value.SetAsWideString(TrimText(Value.GetAsWideString(), L, R));
      else Value.SetAsString(TrimText(Value.GetAsString(), L, R));
    }
    break;
  case opSubString: {
    // The start member is evaluated even when the text is NULL. A NULL start becomes 0, which
    // CopyText raises to 1. A NULL count becomes 0, which gives an empty text.
    TACRVariant &StartV = Members.at(1)->Evaluate();
    if (Value.IsNull()) break;
    const int64_t Start = StartV.IsNull() ? 0 : StartV.GetAsLargeInt();
    int64_t Count;
    if (Members.size() > 2) {
      TACRVariant &CountV = Members[2]->Evaluate();
      Count = CountV.IsNull() ? 0 : CountV.GetAsLargeInt();
    } else {
      // With no count member, the count is the whole text's length, so everything from Start to
      // the end is kept.
      Count = TextLength(Value);
    }
    if (Value.IsWide()) Value.SetAsWideString(CopyText(Value.GetAsWideString(), Start, Count));
    else Value.SetAsString(CopyText(Value.GetAsString(), Start, Count));
    break;
  }
  default: RaiseACRFmt(30131, {OperatorName(Code)}, "Unknown operator: '%s'");
  }
  return Value;
}

TACRAdvFieldType TACRExprNodeStringFunction::GetResultType() {
  if (OperatorCode == opLength || OperatorCode == opPosition) return aftInteger;
  // CONCAT takes the combined type of all its members, as the base node computes it.
  if (OperatorCode == opConcat) return TACRExprNode::GetResultType();
  const TACRAdvFieldType T = Members.at(0)->GetResultType();
  // A value that is not text is converted to a varchar first.
  return IsStringAdvFieldType(T) ? T : aftVarchar;
}

int32_t TACRExprNodeStringFunction::GetResultSize() {
  switch (OperatorCode) {
  // A member of unknown size (0 or less) is counted as 255. Example: varchar(10) || a member with
  // size 0 gives 10 + 255 = 265. The sum is clamped to INT32_MAX.
  case opConcat: {
    int64_t Sum = 0;
    for (auto &M : Members) {
      const int32_t S = M->GetResultSize();
      Sum += S <= 0 ? 255 : S;
    }
    return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
  }
  case opUpper:
  case opLower:
  case opTrim:
  case opLTrim:
  case opRTrim:
  case opSubString: {
    const int32_t S = Members.at(0)->GetResultSize();
    return S <= 0 ? 255 : S;
  }
  // LENGTH and POSITION report size 0.
  default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Date functions

TACRExprNodeDateFunction::TACRExprNodeDateFunction(uint8_t Code, const std::string &Format)
    : TACRExprNode(Code, true, false) {
  // Only TO_DATE and TO_STRING get a formatter. For other operators Formater stays null, and
  // TimeOnlyFormat and GetResultSize check for that.
  if (Code == opToDate || Code == opToString) Formater = std::make_unique<TDateFormater>(Format);
}

TACRExprNodeDateFunction::~TACRExprNodeDateFunction() = default;

// True only when the format has at least one non-literal token and every non-literal token's kind
// comes at or after dfHH12 in the kind order. A format made only of literals gives false.
bool TACRExprNodeDateFunction::TimeOnlyFormat() const {
  if (!Formater) return false;
  bool Time = false;
  for (const TDateFormatToken &T : Formater->Tokens()) {
    if (T.Kind == dfLiteral) continue;
    if (T.Kind < dfHH12) return false;
    Time = true;
  }
  return Time;
}

TACRVariant &TACRExprNodeDateFunction::Evaluate() {
  switch (OperatorCode) {
  case opCurrentTimeStamp:
    Value.Clear(bftTimeStamp);
    Value.SetAsDateTime(plat::Now());
    break;
  case opCurrentDate:
    Value.Clear(bftDate);
    Value.SetAsDate(plat::Date());
    break;
  case opCurrentTime:
    Value.Clear(bftTime);
    // The fractional part of the current date-time value is the time of day.
    Value.SetAsTime(plat::Now() - std::floor(plat::Now()));
    break;
  case opToDate: {
    TACRVariant &A = Members.at(0)->Evaluate();
    Value.Clear(bftTimeStamp);
    if (A.IsNull()) break;
    // The argument is read as an ANSI string and parsed by the format's tokens.
    const TDateTime DT = Formater->StrToDateTime(A.GetAsString());
    Value.SetAsDateTime(DT);
    // The timestamp is taken before any cast, so its Time part can decide between a date and a
    // date-time.
    const TACRTimeStamp TS = Value.GetAsTimeStamp();
    // A format of time words only gives a time; any other keeps the date-time its result
    // column holds (a date when the time is midnight).
    if (TimeOnlyFormat()) Value.CastTo(bftTime);
    else if (TS.Time == 0) Value.CastTo(bftDate);
    break;
  }
  case opToString: {
    TACRVariant &A = Members.at(0)->Evaluate();
    Value.Clear(bftVarChar);
    if (A.IsNull()) break;
    // A time is formatted as that time on day 0.
    Value.SetAsString(Formater->DateTimeToStr(A.DataType() == bftTime ? A.GetAsTime() : A.GetAsDateTime()));
    break;
  }
  default: RaiseACRFmt(30130, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
  return Value;
}

TACRAdvFieldType TACRExprNodeDateFunction::GetResultType() {
  switch (OperatorCode) {
  case opCurrentTime: return aftTime;
  // Must agree with Evaluate: a time-only format yields a time, and any other yields a date-time
  // type even when the value is cast to a date.
  case opToDate: return TimeOnlyFormat() ? aftTime : aftDateTime;
  case opCurrentTimeStamp:
  case opCurrentDate: return aftDateTime;
  case opToString: return aftVarchar;
  default: RaiseACRFmt(30287, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
}

int32_t TACRExprNodeDateFunction::GetResultSize() {
  // Only TO_STRING has a known size, the longest text its format can produce.
  return OperatorCode == opToString && Formater ? Formater->GetMaxLength() : 0;
}

// ---------------------------------------------------------------------------------------------
// TOBLOB

TACRExprNodeBLOBFunction::TACRExprNodeBLOBFunction(const std::string &Text, int32_t Format)
    : TACRExprNode(opToBlob, true, false) {
  // The text is decoded once, when the node is built. Format 1 is hexadecimal, and any other
  // format value goes through MIME64ToBuffer.
  int32_t Size = 0;
  void *Block = nullptr;
  try {
    Block = Format == 1 ? HexToBuffer(Text, Size) : MIME64ToBuffer(Text, Size);
  } catch (const EACRException &) {
    throw;
  } catch (const Exception &) {
    RaiseACRFmt(11344, {Text, int64_t{Format}}, "Error - cannot convert BLOB value \"%s\", format = %d");
  }
  Value.Clear(bftBlob);
  // With no decoded block, the value stays as Clear(bftBlob) left it. Otherwise the block is
  // released after it has been handed to SetData.
  if (Block) {
    Value.SetData(Block, Size, 1, bftBlob);
    MemoryManager.FreeAndNillMem(Block);
  }
}

TACRVariant &TACRExprNodeBLOBFunction::Evaluate() {
  // Returns the value built by the constructor, the same on every call.
  if (OperatorCode != opToBlob) RaiseACRFmt(11343, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  return Value;
}

// ---------------------------------------------------------------------------------------------
// LASTAUTOINC

TACRExprNodeSystem::TACRExprNodeSystem(TACRExprEnvironment *Environment, const std::string &Session,
                                       const std::string &Database, bool Memory, const std::string &Table_,
                                       const std::string &Field)
    : TACRExprNode(opLastAutoInc, true, false), SessionName(Session), DatabaseName(Database), TableName(Table_),
      FieldName(Field), InMemory(Memory) {
  // The auto-increment source is opened through the environment once, at construction, so a node
  // without an environment cannot be built.
  if (!Environment) RaiseACR(10851, "Error - operation is not supported");
  Table = Environment->OpenAutoInc(SessionName, DatabaseName, InMemory, TableName, FieldName);
  // The result type is that of the auto-increment field itself.
  ResultType = Table->FieldType();
}

TACRVariant &TACRExprNodeSystem::Evaluate() {
  if (OperatorCode != opLastAutoInc) RaiseACRFmt(30338, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  Value.Clear(AdvFieldTypeToBaseFieldType(ResultType));
  // Each evaluation reads the table's last auto-increment value anew.
  Value.SetAsLargeInt(Table->LastAutoInc());
  return Value;
}

// ---------------------------------------------------------------------------------------------
// Aggregates

void ACRRaiseUnorderable(const std::string &What) {
  RaiseACRFmt(30394, {What}, "A memo or BLOB column cannot be ordered, grouped or compared by MIN/MAX: %s");
}

TACRExprNodeAggregated::TACRExprNodeAggregated(uint8_t Code, bool D, std::unique_ptr<TACRExprNode> Operand)
    : TACRExprNode(Code, true, false), Distinct(D) {
  AddMember(std::move(Operand));
}

TACRExprNodeAggregated::~TACRExprNodeAggregated() = default;

void TACRExprNodeAggregated::ResetAggregates() {
  // Clears the count, the result, the running sum and the DISTINCT list before a new group, after
  // resetting any nested aggregates.
  TACRExprNode::ResetAggregates();
  RowCount = 0;
  Value.Clear();
  RunningSum.Clear();
  FSeen.clear();
  if (Distinct && Members.empty()) RaiseACR(11338, "Error - no children in expression node");
}

// FSeen is kept sorted, so lower_bound either finds an equal value, which is a duplicate and
// returns false, or finds the place to insert a copy that keeps the order. Example: with {1,3}
// seen, 2 is inserted between them, and a later 3 returns false. Without DISTINCT every value
// counts as new.
bool TACRExprNodeAggregated::IsNewValue(const TACRVariant &V) {
  if (!Distinct) return true;
  if (V.IsBLOB()) ACRRaiseUnorderable(std::string(OperatorName(OperatorCode)) + "(DISTINCT ...)");
  // The group's values in order (NULL equals NULL, case counts), found by binary search.
  auto It =
      std::lower_bound(FSeen.begin(), FSeen.end(), &V, [](const std::unique_ptr<TACRVariant> &A, const TACRVariant *B) {
        return A->Compare(*B, false, false, false) == crLess;
      });
  if (It != FSeen.end() && (*It)->Compare(V, false, false, false) == crEqual) return false;
  auto Copy = std::make_unique<TACRVariant>();
  Copy->Assign(V, 1);
  FSeen.insert(It, std::move(Copy));
  return true;
}

// Integer values are added as 64-bit integers. Unsigned types are read as cardinals so that they
// stay positive. Example: two Int32 values of 2000000000 sum to 4000000000 in an Int64 rather than
// overflowing 32 bits. The first value starts the sum, either as a copy or as a new Int64.
void TACRExprNodeAggregated::AddToSum(TACRVariant &Sum, const TACRVariant &V) {
  // Integers accumulate in 64 bits (an overflow there raises), floating values in their type.
  if (V.DataType() == bftSingle || V.DataType() == bftDouble || V.DataType() == bftExtended ||
      V.DataType() == bftCurrency || !IsNumericBaseType(V.DataType())) {
    if (Sum.IsNull()) Sum.Assign(V, 1);
    else Sum.Add(V);
    return;
  }
  int64_t X;
  if (V.DataType() == bftUInt32 || V.DataType() == bftUInt16 || V.DataType() == bftUInt8)
    X = static_cast<int64_t>(V.GetAsCardinal());
  else X = V.GetAsLargeInt();
  if (Sum.IsNull()) {
    Sum.Clear(bftInt64);
    Sum.SetAsLargeInt(X);
  } else {
    Sum.SetAsLargeInt(plat::CheckedAdd(Sum.GetAsLargeInt(), X));
  }
}

void TACRExprNodeAggregated::AccumulateAggregates() {
  TACRExprNode::AccumulateAggregates();
  // COUNT(*) counts every row and evaluates no member.
  if (OperatorCode == opAggCountAll) {
    RowCount = plat::CheckedAdd(RowCount, 1);
    return;
  }
  if (Members.empty()) RaiseACR(11338, "Error - no children in expression node");
  // The member's own value cell: every use below reads it or copies it.
  const TACRVariant &V = Members[0]->Evaluate();
  switch (OperatorCode) {
  case opAggSum:
    // SUM accumulates directly in Value. NULLs and DISTINCT duplicates are skipped, but a
    // non-numeric value raises even before the duplicate check.
    if (!V.IsNull() && !V.IsNumeric()) RaiseACRFmt(30132, {"SUM"}, "Not numeric argument in numeric operator '%s'");
    if (V.IsNull() || !IsNewValue(V)) return;
    AddToSum(Value, V);
    break;
  case opAggAvg:
    if (!V.IsNull() && !V.IsNumeric()) RaiseACRFmt(30133, {"AVG"}, "Not numeric argument in numeric operator '%s'");
    if (V.IsNull() || !IsNewValue(V)) return;
    // AVG keeps the sum and the count apart; Evaluate divides them.
    AddToSum(RunningSum, V);
    RowCount = plat::CheckedAdd(RowCount, 1);
    break;
  case opAggMin:
  case opAggMax:
    // The first non-NULL value is copied, and later values replace it only when strictly less
    // (MIN) or greater (MAX). On ties the earlier value stays. The comparison uses the
    // case-insensitive flag, so of "a" and "A" the first one seen is kept.
    if (V.IsBLOB()) ACRRaiseUnorderable(OperatorName(OperatorCode));
    if (V.IsNull()) return;
    if (Value.IsNull()) {
      Value.Clear();
      Value.Assign(V, 1);
    } else {
      const TACRCompareResult C = V.Compare(Value, true, true, false);
      if ((OperatorCode == opAggMin && C == crLess) || (OperatorCode == opAggMax && C == crGreater)) {
        Value.Clear();
        Value.Assign(V, 1);
      }
    }
    break;
  case opAggCount:
    // COUNT(x) counts only non-NULL values, and only distinct ones under DISTINCT.
    if (V.IsNull() || !IsNewValue(V)) return;
    RowCount = plat::CheckedAdd(RowCount, 1);
    break;
  default: RaiseACRFmt(30134, {OperatorName(OperatorCode)}, "Unknown operator: '%s'");
  }
}

TACRVariant &TACRExprNodeAggregated::Evaluate() {
  switch (OperatorCode) {
  case opAggAvg:
    // With no rows counted, AVG is left as a cleared double and no quotient is set. Example: 1, 2
    // and 4 give 7 / 3 = 2.333….
    if (RowCount == 0 || RunningSum.IsNull()) {
      Value.Clear(bftDouble);
    } else {
      const double Sum = RunningSum.GetAsDouble();
      Value.Clear(bftDouble);
      Value.SetAsDouble(Sum / RowCount);
    }
    break;
  case opAggCount:
  case opAggCountAll:
    Value.Clear(bftInt32);
    Value.SetAsInteger(RowCount);
    break;
  // SUM, MIN and MAX were built up in Value itself and are returned as they are.
  default: break;
  }
  return Value;
}

TACRAdvFieldType TACRExprNodeAggregated::GetResultType() {
  switch (OperatorCode) {
  case opAggSum: {
    const TACRAdvFieldType T = Members.at(0)->GetResultType();
    // Matches AddToSum: floating and currency types keep their type, and every other type sums
    // into a large integer.
    return T == aftSingle || T == aftDouble || T == aftExtended || T == aftCurrency ? T : aftLargeInt;
  }
  case opAggAvg: return aftDouble;
  case opAggMin:
  case opAggMax: {
    const TACRAdvFieldType T = Members.at(0)->GetResultType();
    if (IsBLOBAdvFieldType(T)) ACRRaiseUnorderable(OperatorName(OperatorCode));
    return T;
  }
  // COUNT and COUNT(*) are integers.
  default: return aftInteger;
  }
}

int32_t TACRExprNodeAggregated::GetResultSize() {
  // MIN and MAX of a text keep the member's size, so their value fits where it is stored.
  if ((OperatorCode == opAggMin || OperatorCode == opAggMax) && !Members.empty()) return Members[0]->GetResultSize();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sub-queries

TACRExprNodeSubQuery::TACRExprNodeSubQuery(TACRExprEnvironment *Environment, const std::string &Text,
                                           std::unique_ptr<TACRExprNode> Op, bool N, const std::string &Session,
                                           const std::string &Database, bool Memory, TACRSQLParams *Params)
    : TACRExprNode(opNone, true, false), SQL(Text), Not(N), FEnvironment(Environment), FSessionName(Session),
      FDatabaseName(Database), FInMemory(Memory), FParams(Params) {
  // Operand is a non-owning pointer to the IN operand. Members owns the node.
  if (Op) {
    Operand = Op.get();
    AddMember(std::move(Op));
  }
}

TACRExprNodeSubQuery::~TACRExprNodeSubQuery() = default;

TACRExprSubQuery &TACRExprNodeSubQuery::GetQuery() {
  // The sub-query is prepared on first use, inside OuterScope, and reused until it is reset.
  if (!Query) {
    if (!FEnvironment) RaiseACR(10851, "Error - operation is not supported");
    Query = FEnvironment->PrepareSubQueryWithin(SQL, FSessionName, FDatabaseName, FInMemory, FParams, OuterScope);
  }
  return *Query;
}

bool TACRExprNodeSubQuery::IsComputableIn(TACRExprOperator *Operator) {
  // The nested query depends on no outer row; only an IN operand does.
  return !Operand || Operand->IsComputableIn(Operator);
}

TACRAdvFieldType TACRExprNodeSubQuery::GetResultType() {
  // Typed from its first column (the value it gives).
  if (Evaluated && !Query) return BaseFieldTypeToAdvFieldType(Value.DataType());
  return GetQuery().FirstColumnType();
}

int32_t TACRExprNodeSubQuery::GetResultSize() {
  if (Evaluated && !Query) return Value.IsText() && !Value.IsNull() ? Value.GetStringLength() : 0;
  return GetQuery().FirstColumnSize();
}

TACRVariant &TACRExprNodeSubQuery::Evaluate() {
  // The first evaluation's result is cached, so every later row gets the same value without
  // rerunning the query.
  if (Evaluated) return Value;
  TACRExprSubQuery &Q = GetQuery();
  try {
    Q.Open();
    // Exactly one row is required: none raises 10848 and a second raises 10849.
    if (Q.Eof()) RaiseACR(10848, "Subquery returns no rows");
    Value.Clear();
    Q.ReadFirstColumn(Value);
    Q.Next();
    if (!Q.Eof()) RaiseACR(10849, "Subquery returns multiple rows");
    Q.Close();
  } catch (...) {
    // On any failure the prepared query is dropped, so the next GetQuery prepares it anew. The
    // exception is then rethrown.
    Query.reset();
    throw;
  }
  Evaluated = true;
  Query.reset();
  return Value;
}

TACRVariant &TACRExprNodeSubQueryIN::Evaluate() {
  if (!Operand) RaiseACR(10850, "Error parsing subquery with IN - no argumnet passed");
  TACRExprSubQuery &Q = GetQuery();
  // The IN query is opened once and left open; each row then only looks its operand up in it.
  if (!Evaluated) {
    try {
      Q.Open();
    } catch (...) {
      Query.reset();
      throw;
    }
    Evaluated = true;
  }
  // The look-up rule: the operand is looked up among the first column's values (NULL finds
  // NULL), NOT flips the answer; the value is always TRUE or FALSE. An integer operand (a stored
  // one read as it is) is looked up as the integer it is; anything else, NULL included, as a
  // value.
  bool Found = false;
  int64_t X = 0;
  bool Null = true;
  TACRBaseFieldType Type = bftNone;
  TACRExprNodeField *Field = Operand->AsField();
  // Fast path: a field operand whose stored integer can be read and is not NULL is looked up
  // directly as that integer, if the query accepts an integer lookup. When any of this fails, the
  // operand is evaluated and looked up as a value.
  if (!(Field && Field->ReadInteger(X, Null, Type) && !Null && Q.LocateInteger(X, Found))) {
    TACRVariant &V = Operand->Evaluate();
    const TACRBaseFieldType T = V.IsNull() ? bftNone : V.DataType();
    // Types from bftInt8 to bftUInt32 in the type order first try an integer lookup. Every other
    // value, NULL included, falls back to LocateFirstColumn.
    if (!(T >= bftInt8 && T <= bftUInt32 && Q.LocateInteger(V.GetAsLargeInt(), Found))) Found = Q.LocateFirstColumn(V);
  }
  // Found != Not flips the answer under NOT. Example: found with NOT gives FALSE.
  Value.SetAsBoolean(Found != Not);
  return Value;
}

TACRVariant &TACRExprNodeSubQueryExists::Evaluate() {
  if (Evaluated) return Value;
  TACRExprSubQuery &Q = GetQuery();
  bool Any;
  try {
    // The rows' width does not matter: the answer is true when at least one row exists. It is
    // cached and the query released, as for a scalar sub-query.
    Q.OpenAnyWidth();
    Any = !Q.Eof();
    Q.Close();
  } catch (...) {
    Query.reset();
    throw;
  }
  Query.reset();
  Evaluated = true;
  Value.SetAsBoolean(Not ? !Any : Any);
  return Value;
}
