// The expression parser: recursive descent with backtracking over the lexer's token positions.
// An alternative that does not match returns nothing and the lexer goes back; errors are raised
// only where a form has clearly begun.
#include <atomic>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/tables/ACRCursor.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRExpressions.h"

namespace {

using PNode = std::unique_ptr<TACRExprNode>;

// Keyword numbers of the words the grammar names (the functions' names are in the call table).
struct TKeywords {
  int32_t NOT, AND, OR, IS, TRUE_, FALSE_, UNKNOWN, NULL_, LIKE, BETWEEN, IN, EXISTS, SELECT, DISTINCT, AS, FROM, FOR,
      HEX, MIME64, MEMORY;
};

const TKeywords &Kw() {
  static const TKeywords K = [] {
    TKeywords R{};
    auto F = [](const char *W) { return FindSQLKeyword(W); };
    R.NOT = F("NOT"), R.AND = F("AND"), R.OR = F("OR"), R.IS = F("IS"), R.TRUE_ = F("TRUE"), R.FALSE_ = F("FALSE");
    R.UNKNOWN = F("UNKNOWN"), R.NULL_ = F("NULL"), R.LIKE = F("LIKE"), R.BETWEEN = F("BETWEEN"), R.IN = F("IN");
    R.EXISTS = F("EXISTS"), R.SELECT = F("SELECT"), R.DISTINCT = F("DISTINCT"), R.AS = F("AS"), R.FROM = F("FROM");
    R.FOR = F("FOR"), R.HEX = F("HEX"), R.MIME64 = F("MIME64"), R.MEMORY = F("MEMORY");
    return R;
  }();
  return K;
}

// ---- function calls: one row for each grammar, read by TACRExprParser::ParseCall

// Where a call may stand: tried in a primary, in a numeric primary or in a string primary when
// no primary parses, or in a value when no numeric or string expression does.
enum class TCallPlace : uint8_t { Primary, Numeric, String, Value };

// The node a call makes.
enum class TCallNode : uint8_t { String, Date, BLOB, System, Aggregate, Cast };

enum class TArgKind : uint8_t {
  None,       // no (further) argument
  String,     // a string expression
  Numeric,    // a numeric expression
  Value,      // a value expression
  Operand,    // NULL or a value expression
  Text,       // a quoted string, taken as it stands (a date format, a BLOB's text)
  BLOBFormat, // HEX (1) or MIME64 (0)
  Name,       // any one token, its text taken as a name
  TypeName,   // one token naming a scalar SQL type
};

constexpr bool IsExpression(TArgKind K) { return K >= TArgKind::String && K <= TArgKind::Operand; }

// The messages of the errors a call raises.
enum class TCallMessage : uint8_t {
  Expected,       // "Token '%s' expected, but '%s' found at line %d, column %d" with the error's text
  Argument,       // "Argument expected for function '%s' at line %d, column %d"
  StringArgument, // "String argument expected for function '%s', but '%s' found ..." (")" looked at first)
  DateFormat,     // "Const DateFormat string expected, but '%s' found ..."
  BLOBText,       // "Const BLOB value as quoted string expected, but '%s' found ..."
  BLOBFormat,     // "BLOB value format expected, but '%s' found ..."
  TypeName,       // "Cannot convert an expression to specified type: '%s'"
};

// Code 0: nothing is raised, the call's form fails and the parser tries the next form.
struct TCallError {
  int32_t Code = 0;
  TCallMessage Message = TCallMessage::Expected;
  const char *Text = nullptr;
};

struct TCallArg {
  TArgKind Kind = TArgKind::None;
  // Before every argument but the first: "," or this word.
  int32_t TKeywords::*Separator = nullptr;
  TCallError NoSeparator{};
  // No argument of its kind (for a type name: a token that names no scalar type).
  TCallError Missing{};
  // The call may end with ")" where the argument's separator would stand.
  bool Optional = false;
};

constexpr TCallError Expected(int32_t Code, const char *Text) { return {Code, TCallMessage::Expected, Text}; }
constexpr TCallError Error(int32_t Code, TCallMessage Message) { return {Code, Message, nullptr}; }
constexpr TCallError NoArgument(int32_t Code) { return Error(Code, TCallMessage::Argument); }
constexpr TCallArg First(TArgKind Kind, TCallError Missing = {}) { return {Kind, nullptr, {}, Missing, false}; }
constexpr TCallArg Then(TArgKind Kind, int32_t TKeywords::*Separator, TCallError NoSeparator, TCallError Missing,
                        bool Optional = false) {
  return {Kind, Separator, NoSeparator, Missing, Optional};
}

struct TCallWord {
  const char *Word = nullptr;
  uint8_t Code = 0;
};

struct TCallForm {
  TCallWord Words[5]{};
  TCallPlace Place{};
  TCallNode Node{};
  // The codes of a missing "(" and ")". A function without arguments is written without them.
  int32_t NoLP = 0, NoRP = 0;
  TCallArg Args[3]{};
  // The function's name in argument messages; nullptr: OperatorName of the word's code.
  const char *Name = nullptr;
  // A word that may stand after "(" (and before it too, when FlagBeforeLP) and sets the call's
  // flag: an aggregate's DISTINCT, LASTAUTOINC's MEMORY.
  int32_t TKeywords::*Flag = nullptr;
  bool FlagBeforeLP = false;
};

const TCallForm CallForms[] = {
    // UPPER "(" string ")", and LOWER, TRIM, LTRIM, RTRIM alike; UPPER() raises 30092 too.
    {.Words = {{"UPPER", opUpper}, {"LOWER", opLower}, {"TRIM", opTrim}, {"LTRIM", opLTrim}, {"RTRIM", opRTrim}},
     .Place = TCallPlace::String,
     .Node = TCallNode::String,
     .NoLP = 30090,
     .NoRP = 30091,
     .Args = {First(TArgKind::String, Error(30092, TCallMessage::StringArgument))}},
    // LENGTH "(" string ")"
    {.Words = {{"LENGTH", opLength}},
     .Place = TCallPlace::Numeric,
     .Node = TCallNode::String,
     .NoLP = 30083,
     .NoRP = 30084,
     .Args = {First(TArgKind::String, NoArgument(30085))},
     .Name = "LENGTH"},
    // POSITION or POS "(" string ("," | IN) string ")"
    {.Words = {{"POSITION", opPosition}, {"POS", opPosition}},
     .Place = TCallPlace::Numeric,
     .Node = TCallNode::String,
     .NoLP = 30078,
     .NoRP = 30082,
     .Args = {First(TArgKind::String, NoArgument(30079)),
              Then(TArgKind::String, &TKeywords::IN, Expected(30080, ",' or 'IN"), NoArgument(30081))},
     .Name = "POS"},
    // SUBSTRING "(" string ("," | FROM) numeric [("," | FOR) numeric] ")"
    {.Words = {{"SUBSTRING", opSubString}},
     .Place = TCallPlace::String,
     .Node = TCallNode::String,
     .NoLP = 30098,
     .NoRP = 30104,
     .Args = {First(TArgKind::String, NoArgument(30099)),
              Then(TArgKind::Numeric, &TKeywords::FROM, Expected(30100, ",' or 'from"), NoArgument(30101)),
              Then(TArgKind::Numeric, &TKeywords::FOR, Expected(30103, ")' or ',' or 'FOR"), NoArgument(30101), true)}},
    // TOSTRING "(" value ("," | FROM) format ")"
    {.Words = {{"TOSTRING", opToString}},
     .Place = TCallPlace::String,
     .Node = TCallNode::Date,
     .NoLP = 30093,
     .NoRP = 30097,
     .Args = {First(TArgKind::Value, NoArgument(30094)),
              Then(TArgKind::Text, &TKeywords::FROM, Expected(30095, ","), Error(30096, TCallMessage::DateFormat))}},
    // TODATE "(" string "," format ")"
    {.Words = {{"TODATE", opToDate}},
     .Place = TCallPlace::Value,
     .Node = TCallNode::Date,
     .NoLP = 30105,
     .NoRP = 30106,
     .Args = {First(TArgKind::String, NoArgument(30107)),
              Then(TArgKind::Text, nullptr, Expected(30108, ","), Error(30109, TCallMessage::DateFormat))},
     .Name = "ToDate"},
    // The clock.
    {.Words = {{"SYSDATE", opCurrentTimeStamp},
               {"NOW", opCurrentTimeStamp},
               {"CURRENT_TIMESTAMP", opCurrentTimeStamp},
               {"CURRENT_TIME", opCurrentTime},
               {"CURRENT_DATE", opCurrentDate}},
     .Place = TCallPlace::Value,
     .Node = TCallNode::Date},
    // TOBLOB "(" text ["," (HEX | MIME64)] ")"
    {.Words = {{"TOBLOB", opToBlob}},
     .Place = TCallPlace::Value,
     .Node = TCallNode::BLOB,
     .NoLP = 11345,
     .NoRP = 11348,
     .Args = {First(TArgKind::Text, Error(11346, TCallMessage::BLOBText)),
              Then(TArgKind::BLOBFormat, nullptr, Expected(11348, ")"), Error(11347, TCallMessage::BLOBFormat), true)}},
    // LASTAUTOINC "(" [MEMORY] table "," field ")": a missing name reports the token after it.
    {.Words = {{"LASTAUTOINC", opLastAutoInc}},
     .Place = TCallPlace::Numeric,
     .Node = TCallNode::System,
     .NoLP = 30086,
     .NoRP = 30089,
     .Args = {First(TArgKind::Name, Expected(30334, ",")),
              Then(TArgKind::Name, nullptr, Expected(30334, ","), Expected(30089, ")"))},
     .Flag = &TKeywords::MEMORY},
    // COUNT, SUM, AVG, MIN, MAX [DISTINCT] "(" [DISTINCT] value ")"; COUNT "(" "*" ")".
    {.Words = {{"COUNT", opAggCount}, {"SUM", opAggSum}, {"AVG", opAggAvg}, {"MIN", opAggMin}, {"MAX", opAggMax}},
     .Place = TCallPlace::Primary,
     .Node = TCallNode::Aggregate,
     .NoLP = 30074,
     .NoRP = 30075,
     .Args = {First(TArgKind::Value, NoArgument(30102))},
     .Flag = &TKeywords::DISTINCT,
     .FlagBeforeLP = true},
    // CAST "(" operand ("," | AS) type ")": it raises nothing until its type is read, before
    // that the form fails.
    {.Words = {{"CAST", opCast}},
     .Place = TCallPlace::Primary,
     .Node = TCallNode::Cast,
     .NoRP = 30076,
     .Args = {First(TArgKind::Operand),
              Then(TArgKind::TypeName, &TKeywords::AS, {}, Error(30077, TCallMessage::TypeName))}},
};

// COUNT(*): the ")" after the "*".
constexpr int32_t NoCountAllRP = 30073;

// A call's word: its row and its code, by keyword number.
struct TCallEntry {
  const TCallForm *Form = nullptr;
  uint8_t Code = 0;
  // Outside a primary, a call whose arguments are expressions is a nested level of its own (in
  // a primary, the primary's level counts it).
  bool OwnLevel = false;
};

const TCallEntry *FindCall(int32_t KeywordNo) {
  static const std::vector<TCallEntry> ByKeyword = [] {
    std::vector<TCallEntry> R(SQLReservedWordCount);
    for (const TCallForm &F : CallForms) {
      bool Expressions = false;
      for (const TCallArg &A : F.Args) Expressions = Expressions || IsExpression(A.Kind);
      for (const TCallWord &W : F.Words) {
        const int32_t K = W.Word ? FindSQLKeyword(W.Word) : -1;
        if (K >= 0) R[static_cast<size_t>(K)] = {&F, W.Code, Expressions && F.Place != TCallPlace::Primary};
      }
    }
    return R;
  }();
  if (KeywordNo < 0 || KeywordNo >= SQLReservedWordCount) return nullptr;
  const TCallEntry &E = ByKeyword[static_cast<size_t>(KeywordNo)];
  return E.Form ? &E : nullptr;
}

// What a call's arguments gave.
struct TCallArgs {
  PNode Members[3];
  int32_t MemberCount = 0;
  std::string Texts[2]; // quoted texts and names, in order
  int32_t TextCount = 0;
  int32_t BLOBFormat = 0;
  TACRAdvFieldType Type = aftNone;
  bool Flag = false;
};

// Backtracking re-parses; a text whose parse takes more steps than this is refused.
constexpr int64_t MaxSteps = 1000000;

std::atomic<int64_t> SubQueryTextTokens{0};
void CountSubQueryTextTokens(int64_t N) { SubQueryTextTokens.fetch_add(N, std::memory_order_relaxed); }

} // namespace

int64_t ACRSubQueryTextTokens() { return SubQueryTextTokens.load(std::memory_order_relaxed); }

class TACRExprParser {
public:
  TACRExprParser(TACRSQLExpression &E, TACRLexer &L) : E(E), L(L) { HasTok = L.GetCurrentToken(Tok); }

  PNode ParseConditionRoot() {
    PNode C = ParseOr();
    if (!C) RaiseBool(30066);
    return Checked(std::move(C));
  }
  PNode ParseValueRoot() { return Checked(ParseValue()); }
  bool HasToken() const { return HasTok; }
  const TToken &Token() const { return Tok; }

private:
  TACRSQLExpression &E;
  TACRLexer &L;
  TToken Tok;
  bool HasTok = false;
  int64_t Steps = 0;

  // One nested level of the parse (counted with the thread's other levels) and one step.
  struct TDepthGuard {
    TACRNestingLevel Level;
    explicit TDepthGuard(TACRExprParser &P) {
      if (Level.TooDeep()) P.RaiseTooDeep();
      if (++P.Steps > MaxSteps)
        RaiseACRFmt(30371, {P.Tok.LineNum, P.Tok.ColumnNum}, "Expression too complex at line %d, column %d");
    }
  };

  // Refuses a tree deeper than the limit as soon as a node makes it so.
  PNode Checked(PNode N) {
    if (N && N->Height > ACRMaxExpressionDepth) RaiseTooDeep();
    return N;
  }

  // ---- tokens
  void Next() { HasTok = L.GetNextToken(Tok); }
  int32_t Pos() const { return L.GetTokenPosition(); }
  void Restore(int32_t P) { HasTok = L.SetTokenPosition(P, Tok); }
  bool IsKw(int32_t K) const { return HasTok && Tok.TokenType == tktReservedWord && Tok.ReservedWordNo == K; }
  bool IsSym(const char *S) const { return HasTok && Tok.TokenType == tktString && Tok.Text == S; }
  bool IsLP() const { return HasTok && Tok.TokenType == tktLeftParenthesis; }
  bool IsRP() const { return HasTok && Tok.TokenType == tktRightParenthesis; }
  bool IsComma() const { return HasTok && Tok.TokenType == tktComma; }
  bool IsDot() const { return HasTok && Tok.TokenType == tktDot; }
  // A word, bracketed name or keyword that can name a table or a field.
  bool IsNameToken() const {
    if (!HasTok) return false;
    if (Tok.TokenType == tktBracketedString || Tok.TokenType == tktReservedWord) return true;
    if (Tok.TokenType != tktString || Tok.Text.empty()) return false;
    return std::strchr("=<>+-*/|!", Tok.Text[0]) == nullptr;
  }

  // ---- errors
  [[noreturn]] void RaiseTooDeep() {
    RaiseACRFmt(30370, {Tok.LineNum, Tok.ColumnNum}, "Expression nesting too deep at line %d, column %d");
  }
  [[noreturn]] void RaiseBool(int32_t Code) {
    RaiseACRFmt(Code, {Tok.Text, Tok.LineNum, Tok.ColumnNum},
                "Boolean expression expected, but '%s' found at line %d, column %d");
  }
  [[noreturn]] void RaiseExpected(int32_t Code, const std::string &What) {
    RaiseACRFmt(Code, {What, Tok.Text, Tok.LineNum, Tok.ColumnNum},
                "Token '%s' expected, but '%s' found at line %d, column %d");
  }
  void ExpectRP(int32_t Code) {
    if (!IsRP()) RaiseExpected(Code, ")");
    Next();
  }

  // ---- node makers
  PNode MakeBoolean(uint8_t Code, PNode A, PNode B = nullptr, PNode C = nullptr) {
    auto N = std::make_unique<TACRExprNodeBoolean>(Code, true, false);
    N->AddMember(std::move(A));
    N->AddMember(std::move(B));
    N->AddMember(std::move(C));
    return Checked(std::move(N));
  }
  static PNode MakeConst(const TACRVariant &V) {
    auto N = std::make_unique<TACRExprNodeConst>();
    N->Value.Assign(V, 1);
    return N;
  }
  static PNode MakeNull() { return std::make_unique<TACRExprNodeConst>(); }
  // The current parameter's value as a constant.
  bool IsParam() const { return HasTok && Tok.TokenType == tktParameter && Tok.ParamValue; }
  PNode TakeParam() {
    PNode C = MakeConst(*Tok.ParamValue);
    Next();
    return C;
  }
  // TRUE, FALSE or a parameter whose value is boolean.
  PNode ParseBooleanConstant() {
    if (IsKw(Kw().TRUE_) || IsKw(Kw().FALSE_)) {
      TACRVariant V;
      V.SetAsBoolean(IsKw(Kw().TRUE_));
      Next();
      return MakeConst(V);
    }
    if (IsParam() && Tok.ParamValue->DataType() == bftBoolean) return TakeParam();
    return nullptr;
  }

  // ---- conditions
  PNode ParseOr() {
    TDepthGuard G(*this);
    PNode Left = ParseAnd();
    if (!Left) return nullptr;
    // The chain nests to the left: each OR adds a level to the tree.
    while (IsKw(Kw().OR)) {
      if (Left->Height >= ACRMaxExpressionDepth) RaiseTooDeep();
      Next();
      PNode Right = ParseAnd();
      if (!Right) RaiseBool(30070);
      auto N = std::make_unique<TACRExprNodeBoolean>(opOr, true, false);
      N->AddMember(std::move(Left));
      N->AddMember(std::move(Right));
      Left = Checked(std::move(N));
    }
    return Left;
  }

  PNode ParseAnd() {
    PNode First = ParseNotTerm();
    if (!First) return nullptr;
    if (!IsKw(Kw().AND)) return First;
    auto N = std::make_unique<TACRExprNodeBoolean>(opAnd, true, false);
    N->AddMember(std::move(First));
    while (IsKw(Kw().AND)) {
      Next();
      PNode M = ParseNotTerm();
      if (!M) RaiseBool(30069);
      N->AddMember(std::move(M));
    }
    return Checked(std::move(N));
  }

  // Nothing at the end of the command: the caller raises with its own code.
  PNode ParseNotTerm() {
    if (!HasTok) return nullptr;
    if (IsKw(Kw().NOT)) {
      const int32_t Start = Pos();
      Next();
      if (IsKw(Kw().EXISTS)) {
        if (PNode S = ParseExists(true)) return S;
        Restore(Start);
        Next();
      }
      if (!HasTok) RaiseBool(30068);
      PNode T = ParseIsTerm();
      if (!T) RaiseBool(30068);
      return MakeBoolean(opNot, std::move(T));
    }
    if (IsKw(Kw().EXISTS)) {
      const int32_t Start = Pos();
      if (PNode S = ParseExists(false)) return S;
      Restore(Start);
    }
    return ParseIsTerm();
  }

  PNode ParseIsTerm() {
    PNode C = ParsePrimaryCondition();
    if (!C) RaiseBool(30066);
    if (!IsKw(Kw().IS)) return C;
    Next();
    bool Negative = false;
    if (IsKw(Kw().NOT)) {
      Negative = true;
      Next();
    }
    if (IsKw(Kw().TRUE_) || IsKw(Kw().FALSE_)) {
      const bool IsTrue = IsKw(Kw().TRUE_);
      Next();
      return IsTrue != Negative ? std::move(C) : MakeBoolean(opNot, std::move(C));
    }
    if (IsKw(Kw().UNKNOWN)) {
      Next();
      return MakeBoolean(Negative ? opIsNotNull : opIsNull, std::move(C));
    }
    RaiseExpected(30067, "TRUE, FALSE or UNKNOWN");
  }

  PNode ParsePrimaryCondition() {
    if (IsLP()) {
      Next();
      PNode C = ParseOr();
      if (!C) RaiseBool(30066);
      // The nested condition must end here.
      if (!IsRP()) RaiseExpected(30372, ")");
      Next();
      return C;
    }
    return ParsePredicate();
  }

  // An operand of a predicate: NULL or a value expression.
  PNode ParseOperand() {
    if (IsKw(Kw().NULL_)) {
      Next();
      return MakeNull();
    }
    return ParseValue();
  }

  bool IsComparisonSymbol(uint8_t &Code) const {
    if (!HasTok || Tok.TokenType != tktString) return false;
    static const char *const Ops[] = {"=", "<>", ">", "<", ">=", "<="};
    for (uint8_t I = 0; I < 6; ++I)
      if (Tok.Text == Ops[I]) {
        Code = static_cast<uint8_t>(I + 1);
        return true;
      }
    return false;
  }

  // A string constant ending with "*" compares as a prefix when partial compare is on.
  bool StripPartialStar(TACRExprNode &N) {
    TACRExprNodeConst *C = N.AsConst();
    if (!C || C->Value.IsNull() || !C->Value.IsText()) return false;
    if (C->Value.IsWide()) {
      std::u16string S = C->Value.GetAsWideString();
      if (S.empty() || S.back() != u'*') return false;
      S.pop_back();
      C->Value.Clear(bftWideVarChar);
      if (!S.empty()) C->Value.SetAsWideString(S);
      return true;
    }
    std::string S = C->Value.GetAsString();
    if (S.empty() || S.back() != '*') return false;
    S.pop_back();
    C->Value.Clear(bftVarChar);
    if (!S.empty()) C->Value.SetAsString(S);
    return true;
  }

  PNode ParsePredicate() {
    const int32_t Start = Pos();
    if (PNode C = ParseBooleanConstant()) return C;
    // The operand is the same for every predicate form: parse it once and go by what follows.
    PNode Left = ParseOperand();
    if (!Left) {
      Restore(Start);
      return nullptr;
    }
    uint8_t Code = 0;
    if (IsComparisonSymbol(Code)) {
      Next();
      PNode Right = ParseOperand();
      if (!Right) {
        Restore(Start);
        return nullptr;
      }
      bool Partial = false;
      if (E.PartialCompare) {
        const bool A = StripPartialStar(*Left);
        const bool B = StripPartialStar(*Right);
        Partial = A || B;
      }
      return Checked(std::make_unique<TACRExprNodeComparison>(Code, E.CaseInsensitive, Partial, E.NullMode,
                                                              std::move(Left), std::move(Right)));
    }
    bool Negative = false;
    if (IsKw(Kw().NOT)) {
      Negative = true;
      Next();
    }
    if (IsKw(Kw().LIKE)) {
      Next();
      PNode Pattern = ParseOperand();
      if (Pattern) return MakeBoolean(Negative ? opNotLike : opLike, std::move(Left), std::move(Pattern));
    } else if (IsKw(Kw().BETWEEN)) {
      Next();
      PNode Low = ParseOperand();
      if (Low && IsKw(Kw().AND)) {
        Next();
        PNode High = ParseOperand();
        if (High)
          return MakeBoolean(Negative ? opNotBetween : opBetween, std::move(Left), std::move(Low), std::move(High));
      }
    } else if (IsKw(Kw().IN)) {
      Next();
      if (PNode N = ParseInTail(std::move(Left), Negative)) return N;
    } else if (!Negative && IsKw(Kw().IS)) {
      Next();
      bool Not = false;
      if (IsKw(Kw().NOT)) {
        Not = true;
        Next();
      }
      if (IsKw(Kw().NULL_)) {
        Next();
        return MakeBoolean(Not ? opIsNotNull : opIsNull, std::move(Left));
      }
    }
    Restore(Start);
    return nullptr;
  }

  // After "[NOT] IN": a sub-query or a list of values.
  PNode ParseInTail(PNode Value, bool Negative) {
    if (!IsLP()) return nullptr;
    const int32_t Open = Pos();
    Next();
    if (IsKw(Kw().SELECT)) {
      Restore(Open);
      std::string Text;
      if (!ReadSubQueryText(Text)) return nullptr;
      return std::make_unique<TACRExprNodeSubQueryIN>(E.Environment, Text, std::move(Value), Negative, E.SessionName,
                                                      E.DatabaseName, E.InMemory, E.Params);
    }
    auto N = std::make_unique<TACRExprNodeBoolean>(Negative ? opNotIn : opIn, true, false);
    N->AddMember(std::move(Value));
    for (;;) {
      PNode Item = ParseValue();
      if (!Item) return nullptr;
      N->AddMember(std::move(Item));
      // Items are separated by "," and the list ends with ")".
      if (IsRP()) {
        Next();
        return Checked(std::move(N));
      }
      if (!IsComma()) return nullptr;
      Next();
    }
  }

  PNode ParseExists(bool Negative) {
    Next(); // EXISTS
    std::string Text;
    if (!ReadSubQueryText(Text)) return nullptr;
    return std::make_unique<TACRExprNodeSubQueryExists>(E.Environment, Text, nullptr, Negative, E.SessionName,
                                                        E.DatabaseName, E.InMemory, E.Params);
  }

  // "(" SELECT ... ")": the text rebuilt from the tokens, quotes and brackets escaped so that it
  // reads back as the same tokens. False (position unchanged) when it is not a sub-query.
  bool ReadSubQueryText(std::string &Text) {
    const int32_t Start = Pos();
    if (!IsLP()) return false;
    Next();
    if (!IsKw(Kw().SELECT)) {
      Restore(Start);
      return false;
    }
    Text = Tok.Text;
    // For each "(" open within the text, whether it opened a sub-query; Depth counts the
    // sub-queries open, this one included. Each sub-query is a nested level when it runs, so a
    // text that nests them past the limit is refused here, in one pass over it, rather than
    // after every level has read the text of the levels within it again.
    std::vector<bool> Opens;
    int32_t Depth = 1;
    bool AfterLP = false;
    bool Join = false;
    int64_t Tokens = 1;
    for (;;) {
      Next();
      if (!HasTok) {
        CountSubQueryTextTokens(Tokens);
        Restore(Start);
        return false;
      }
      ++Tokens;
      if (AfterLP && IsKw(Kw().SELECT)) {
        Opens.back() = true;
        if (++Depth > ACRMaxSubQueryNesting) {
          CountSubQueryTextTokens(Tokens);
          RaiseTooDeep();
        }
      }
      AfterLP = false;
      if (IsRP()) {
        if (Opens.empty()) {
          CountSubQueryTextTokens(Tokens);
          Next();
          return true;
        }
        if (Opens.back()) --Depth;
        Opens.pop_back();
      } else if (IsLP()) {
        Opens.push_back(false);
        AfterLP = true;
      }
      std::string Piece;
      switch (Tok.TokenType) {
      case tktBracketedString: {
        Piece = "[";
        for (char C : Tok.Text) Piece += C == ']' ? std::string("]]") : std::string(1, C);
        Piece += "]";
        break;
      }
      case tktQuotedString: {
        Piece = "'";
        for (char C : Tok.Text) Piece += C == '\'' ? std::string("''") : std::string(1, C);
        Piece += "'";
        break;
      }
      case tktParameter: Piece = ":" + Tok.Text; break;
      default: Piece = Tok.Text; break;
      }
      if (IsDot()) {
        Text += Piece;
        Join = true;
      } else {
        Text += (Join ? "" : " ") + Piece;
        Join = false;
      }
    }
  }

  // ---- value expressions
  PNode ParseValue() {
    TDepthGuard G(*this);
    if (!HasTok) return nullptr;
    const int32_t Start = Pos();
    if (PNode N = ParseNumeric()) return N;
    Restore(Start);
    if (PNode N = ParseStringExpr()) return N;
    Restore(Start);
    if (PNode N = ParseCall(TCallPlace::Value)) return N;
    if (IsParam() && Tok.ParamValue->IsDateTime()) return TakeParam();
    if (PNode C = ParseBooleanConstant()) return C;
    if (IsKw(Kw().NULL_)) {
      Next();
      return MakeNull();
    }
    return nullptr;
  }

  PNode ParseNumeric() {
    const int32_t Start = Pos();
    PNode First = ParseTerm();
    if (!First) return nullptr;
    std::vector<PNode> Terms; // made when a sign follows the first term
    while (IsSym("+") || IsSym("-")) {
      if (Terms.empty()) Terms.push_back(std::move(First));
      const bool Minus = IsSym("-");
      Next();
      PNode T = ParseTerm();
      if (!T) {
        Restore(Start);
        return nullptr;
      }
      if (Minus) {
        auto N = std::make_unique<TACRExprNodeArithmetic>(opNegate, true, false);
        N->AddMember(std::move(T));
        T = Checked(std::move(N));
      }
      Terms.push_back(std::move(T));
    }
    // Followed by "||" the text is a string expression.
    if (IsSym("||")) {
      Restore(Start);
      return nullptr;
    }
    if (Terms.empty()) return First;
    auto Sum = std::make_unique<TACRExprNodeArithmetic>(opSum, true, false);
    for (auto &T : Terms) Sum->AddMember(std::move(T));
    return Checked(std::move(Sum));
  }

  PNode ParseTerm() {
    const int32_t Start = Pos();
    PNode Left = ParseFactor();
    if (!Left) return nullptr;
    // The chain nests to the left: each operator adds a level to the tree.
    while (IsSym("*") || IsSym("/")) {
      if (Left->Height >= ACRMaxExpressionDepth) RaiseTooDeep();
      const uint8_t Code = IsSym("*") ? opMultiply : opDivide;
      Next();
      PNode Right = ParseFactor();
      if (!Right) {
        Restore(Start);
        return nullptr;
      }
      auto N = std::make_unique<TACRExprNodeArithmetic>(Code, true, false);
      N->AddMember(std::move(Left));
      N->AddMember(std::move(Right));
      Left = Checked(std::move(N));
    }
    return Left;
  }

  PNode ParseFactor() {
    const int32_t Start = Pos();
    // A run of signs is allowed ("+ + k", "- - k"): each "-" adds a negation, "+" changes nothing.
    // Each sign counts as a level, so that a run too long is refused before the operand is read.
    int32_t Minuses = 0, Chain = 0;
    while (IsSym("+") || IsSym("-")) {
      if (++Chain >= ACRMaxExpressionDepth) RaiseTooDeep();
      if (IsSym("-")) ++Minuses;
      Next();
    }
    PNode P = ParseNumericPrimary();
    if (!P) {
      Restore(Start);
      return nullptr;
    }
    if (P->Height + Minuses > ACRMaxExpressionDepth) RaiseTooDeep();
    for (int32_t I = 0; I < Minuses; ++I) {
      auto N = std::make_unique<TACRExprNodeArithmetic>(opNegate, true, false);
      N->AddMember(std::move(P));
      P = std::move(N);
    }
    return P;
  }

  PNode ParseNumericPrimary() {
    const int32_t Start = Pos();
    if (PNode P = ParsePrimary(false)) return P;
    Restore(Start);
    return ParseCall(TCallPlace::Numeric);
  }

  // A literal; in string position strings and text parameters too.
  PNode ParseLiteral(bool StringPosition) {
    if (!HasTok) return nullptr;
    if (Tok.TokenType == tktInt || Tok.TokenType == tktFloat) {
      // The value is set in the constant's own cell (no cell of its own copied in).
      auto C = std::make_unique<TACRExprNodeConst>();
      TACRVariant &V = C->Value;
      if (Tok.TokenType == tktInt) {
        int64_t X = 0;
        const char *B = Tok.Text.data(), *End = B + Tok.Text.size();
        const auto R = std::from_chars(B, End, X);
        if (R.ec != std::errc() || R.ptr != End)
          RaiseACRFmt(30051, {"VARCHAR", "LARGEINT"}, "Cannot cast from '%s' to '%s'");
        V.SetAsLargeInt(X);
      } else {
        double X = 0;
        const char *B = Tok.Text.data(), *End = B + Tok.Text.size();
        const auto R = std::from_chars(B, End, X);
        if (R.ec != std::errc() || R.ptr != End)
          RaiseACRFmt(30051, {"VARCHAR", "DOUBLE"}, "Cannot cast from '%s' to '%s'");
        V.SetAsDouble(X);
      }
      Next();
      return C;
    }
    if (IsParam()) {
      const TACRVariant &P = *Tok.ParamValue;
      if (P.IsNull() || P.IsNumeric() || (StringPosition && (P.IsText() || P.IsBLOB()))) return TakeParam();
      return nullptr;
    }
    if (StringPosition && Tok.TokenType == tktQuotedString) {
      auto C = std::make_unique<TACRExprNodeConst>();
      C->Value.Clear(bftVarChar);
      if (!Tok.Text.empty()) C->Value.SetAsString(Tok.Text);
      Next();
      return C;
    }
    return nullptr;
  }

  PNode ParseFieldReference() {
    if (!IsNameToken()) return nullptr;
    const int32_t Start = Pos();
    std::string Qualifier;
    TToken Name = Tok;
    Next();
    if (IsDot()) {
      Next();
      if (!IsNameToken()) {
        Restore(Start);
        return nullptr;
      }
      Qualifier = Name.Text;
      Name = Tok;
      Next();
    }
    // The (last) name is a field unless it is a reserved word or a function's name.
    if (Name.TokenType == tktReservedWord || IsLP()) {
      Restore(Start);
      return nullptr;
    }
    return std::make_unique<TACRExprNodeField>(E.Source, Qualifier, Name.Text);
  }

  PNode ParsePrimary(bool StringPosition) {
    TDepthGuard G(*this);
    const int32_t Start = Pos();
    if (PNode P = ParseLiteral(StringPosition)) return P;
    if (PNode P = ParseFieldReference()) return P;
    if (IsLP()) {
      std::string Text;
      if (ReadSubQueryText(Text))
        return std::make_unique<TACRExprNodeSubQuery>(E.Environment, Text, nullptr, false, E.SessionName,
                                                      E.DatabaseName, E.InMemory, E.Params);
    }
    if (PNode P = ParseCall(TCallPlace::Primary)) return P;
    if (IsLP()) {
      Next();
      PNode V = ParseValue();
      if (!V) {
        Restore(Start);
        return nullptr;
      }
      ExpectRP(30071);
      return V;
    }
    return nullptr;
  }

  // ---- string expressions
  PNode ParseStringExpr() {
    const int32_t Start = Pos();
    PNode First = ParseStringPrimary();
    if (!First) return nullptr;
    if (!IsSym("||") && !IsSym("+")) return First;
    auto N = std::make_unique<TACRExprNodeStringFunction>(opConcat);
    N->AddMember(std::move(First));
    while (IsSym("||") || IsSym("+")) {
      Next();
      // An operator without its operand is no string expression, as a sum without its term is
      // no sum. A NULL there ends the expression before it, as it always did: what follows is
      // the statement's to judge.
      PNode P = ParseStringPrimary();
      if (!P && IsKw(Kw().NULL_)) break;
      if (!P) {
        Restore(Start);
        return nullptr;
      }
      N->AddMember(std::move(P));
    }
    return Checked(std::move(N));
  }

  PNode ParseStringPrimary() {
    const int32_t Start = Pos();
    if (PNode P = ParsePrimary(true)) return P;
    Restore(Start);
    return ParseCall(TCallPlace::String);
  }

  // ---- function calls

  // A call of a function of the call table that may stand here; nothing when the token names
  // none, or when the call's form fails (the lexer is then back on the function's word).
  PNode ParseCall(TCallPlace Place) {
    const TCallEntry *C = HasTok && Tok.TokenType == tktReservedWord ? FindCall(Tok.ReservedWordNo) : nullptr;
    if (!C || C->Form->Place != Place) return nullptr;
    const TCallForm &F = *C->Form;
    std::optional<TDepthGuard> G;
    if (C->OwnLevel) G.emplace(*this);
    const int32_t Start = Pos();
    Next();
    TCallArgs A;
    if (F.Args[0].Kind == TArgKind::None) return MakeCall(F, C->Code, A);
    if (F.FlagBeforeLP) ReadFlag(F, A);
    if (!IsLP()) return Refuse(*C, Expected(F.NoLP, "("), Start);
    Next();
    if (C->Code == opAggCount && !A.Flag && IsSym("*")) {
      Next();
      if (!IsRP()) RaiseExpected(NoCountAllRP, ")");
      Next();
      return std::make_unique<TACRExprNodeAggregated>(opAggCountAll, false, nullptr);
    }
    ReadFlag(F, A);
    for (const TCallArg &Arg : F.Args) {
      if (Arg.Kind == TArgKind::None) break;
      if (&Arg != F.Args) {
        if (!IsComma() && !(Arg.Separator && IsKw(Kw().*Arg.Separator))) {
          if (Arg.Optional && IsRP()) break;
          return Refuse(*C, Arg.NoSeparator, Start);
        }
        Next();
      }
      if (!ReadArgument(Arg, A)) return Refuse(*C, Arg.Missing, Start);
    }
    if (!IsRP()) RaiseExpected(F.NoRP, ")");
    Next();
    return MakeCall(F, C->Code, A);
  }

  void ReadFlag(const TCallForm &F, TCallArgs &A) {
    if (!F.Flag || !IsKw(Kw().*F.Flag)) return;
    A.Flag = true;
    Next();
  }

  // Reads one argument into A; false when there is none of its kind here (the current token
  // is the one the error names).
  bool ReadArgument(const TCallArg &Arg, TCallArgs &A) {
    switch (Arg.Kind) {
    case TArgKind::String:
    case TArgKind::Numeric:
    case TArgKind::Value:
    case TArgKind::Operand: {
      if (Arg.Missing.Message == TCallMessage::StringArgument && IsRP()) return false;
      PNode N = Arg.Kind == TArgKind::String    ? ParseStringExpr()
                : Arg.Kind == TArgKind::Numeric ? ParseNumeric()
                : Arg.Kind == TArgKind::Value   ? ParseValue()
                                                : ParseOperand();
      if (!N) return false;
      A.Members[A.MemberCount++] = std::move(N);
      return true;
    }
    case TArgKind::Text:
      if (!HasTok || Tok.TokenType != tktQuotedString) return false;
      A.Texts[A.TextCount++] = Tok.Text;
      break;
    case TArgKind::BLOBFormat:
      if (IsKw(Kw().HEX)) A.BLOBFormat = 1;
      else if (IsKw(Kw().MIME64)) A.BLOBFormat = 0;
      else return false;
      break;
    case TArgKind::Name:
      if (!HasTok) return false;
      A.Texts[A.TextCount++] = Tok.Text;
      break;
    case TArgKind::TypeName:
      A.Type = HasTok ? SQLNameToAdvFieldType(Tok.Text) : aftNone;
      if (A.Type == aftNone || !IsScalarAdvFieldType(A.Type)) return false;
      break;
    case TArgKind::None: return false;
    }
    Next();
    return true;
  }

  // Raises E; an error without a code makes the call's form fail instead: the lexer goes back to
  // Start and nothing is returned.
  PNode Refuse(const TCallEntry &C, const TCallError &E, int32_t Start) {
    if (!E.Code) {
      Restore(Start);
      return nullptr;
    }
    RaiseCallError(C, E);
  }

  [[noreturn]] void RaiseCallError(const TCallEntry &C, const TCallError &E) {
    const std::string Function = C.Form->Name ? std::string(C.Form->Name) : OperatorName(C.Code);
    const char *Found = nullptr;
    switch (E.Message) {
    case TCallMessage::Expected: RaiseExpected(E.Code, E.Text);
    case TCallMessage::Argument:
      RaiseACRFmt(E.Code, {Function, Tok.LineNum, Tok.ColumnNum},
                  "Argument expected for function '%s' at line %d, column %d");
    case TCallMessage::StringArgument:
      RaiseACRFmt(E.Code, {Function, Tok.Text, Tok.LineNum, Tok.ColumnNum},
                  "String argument expected for function '%s', but '%s' found at line %d, column %d");
    case TCallMessage::TypeName:
      RaiseACRFmt(E.Code, {Tok.Text}, "Cannot convert an expression to specified type: '%s'");
    case TCallMessage::DateFormat: Found = "Const DateFormat string expected"; break;
    case TCallMessage::BLOBText: Found = "Const BLOB value as quoted string expected"; break;
    case TCallMessage::BLOBFormat: Found = "BLOB value format expected"; break;
    }
    RaiseACRFmt(E.Code, {Tok.Text, Tok.LineNum, Tok.ColumnNum},
                std::string(Found) + ", but '%s' found at line %d, column %d");
  }

  PNode MakeCall(const TCallForm &F, uint8_t Code, TCallArgs &A) {
    PNode N;
    switch (F.Node) {
    case TCallNode::String: N = std::make_unique<TACRExprNodeStringFunction>(Code); break;
    case TCallNode::Date: N = std::make_unique<TACRExprNodeDateFunction>(Code, A.Texts[0]); break;
    case TCallNode::BLOB: return std::make_unique<TACRExprNodeBLOBFunction>(A.Texts[0], A.BLOBFormat);
    case TCallNode::System:
      return std::make_unique<TACRExprNodeSystem>(E.Environment, E.SessionName, E.DatabaseName, E.InMemory || A.Flag,
                                                  A.Texts[0], A.Texts[1]);
    case TCallNode::Aggregate: return std::make_unique<TACRExprNodeAggregated>(Code, A.Flag, std::move(A.Members[0]));
    case TCallNode::Cast: return std::make_unique<TACRExprNodeCast>(A.Type, std::move(A.Members[0]));
    }
    for (int32_t I = 0; I < A.MemberCount; ++I) N->AddMember(std::move(A.Members[I]));
    return N;
  }
};

// ---------------------------------------------------------------------------------------------
// TACRSQLExpression: parsing entry points

namespace {
// Line and column of the command's last token (where the command ended too early).
void LastPlace(TACRLexer &L, int32_t &Line, int32_t &Col) {
  Line = Col = 0;
  if (!L.Command().Tokens.empty()) {
    Line = L.Command().Tokens.back().LineNum;
    Col = L.Command().Tokens.back().ColumnNum;
  }
}

// The members of nested AND lists join the root's list.
void FlattenAnd(TACRExprNode &Root) {
  if (Root.OperatorCode != opAnd || !dynamic_cast<TACRExprNodeBoolean *>(&Root)) return;
  const size_t Last = Root.Members.size() - 1;
  std::vector<std::unique_ptr<TACRExprNode>> Out;
  std::vector<std::unique_ptr<TACRExprNode>> Appended;
  for (size_t I = 0; I < Root.Members.size(); ++I) {
    auto &M = Root.Members[I];
    if (I < Last && M->OperatorCode == opAnd && dynamic_cast<TACRExprNodeBoolean *>(M.get())) {
      for (auto &Sub : M->Members) Appended.push_back(std::move(Sub));
    } else {
      Out.push_back(std::move(M));
    }
  }
  for (auto &A : Appended) Out.push_back(std::move(A));
  Root.Members = std::move(Out);
}
} // namespace

void TACRSQLExpression::ParseCondition(TACRLexer &Lexer) {
  Clear();
  if (!Lexer.HasCurrentToken()) {
    int32_t Line, Col;
    LastPlace(Lexer, Line, Col);
    RaiseACRFmt(30118, {Line, Col}, "Unexpected end of SQL command found at line %d, column %d");
  }
  TACRExprParser P(*this, Lexer);
  PNode R = P.ParseConditionRoot();
  FlattenAnd(*R);
  Root = std::move(R);
  if (Source) Root->Prepare();
}

void TACRSQLExpression::ParseValueExpression(TACRLexer &Lexer) {
  Clear();
  if (!Lexer.HasCurrentToken()) {
    int32_t Line, Col;
    LastPlace(Lexer, Line, Col);
    RaiseACRFmt(30136, {Line, Col}, "Unexpected end of SQL command found at line %d, column %d");
  }
  TACRExprParser P(*this, Lexer);
  Root = P.ParseValueRoot();
}

void TACRSQLExpression::ParseFilterText(TACRCursor *Cursor, const std::string &Text, bool Partial, bool CI) {
  ParseFilterText(Cursor ? CursorSource(*Cursor) : nullptr, Text, Partial, CI);
}

void TACRSQLExpression::ParseFilterText(TACRExprFieldSource *S, const std::string &Text, bool Partial, bool CI) {
  Clear();
  Source = S;
  PartialCompare = Partial;
  CaseInsensitive = CI;
  TACRLexer Lexer(Text, nullptr);
  if (!Lexer.NextCommand()) RaiseACR(30119, "Blank SQL command");
  ParseCondition(Lexer);
  // A filter is one condition: what follows it would otherwise be ignored.
  TToken T;
  if (Lexer.GetCurrentToken(T)) {
    Clear();
    RaiseACRFmt(30373, {T.Text, T.LineNum, T.ColumnNum}, "Unexpected token '%s' found at line %d, column %d");
  }
}
