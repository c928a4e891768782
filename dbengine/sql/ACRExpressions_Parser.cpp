// The expression parser: recursive descent with backtracking over the lexer's token positions.
// An alternative that does not match returns nothing and the lexer goes back; errors are raised
// only where a form has clearly begun.
#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>

#include "dbengine/core/ACRConst.h"
#include "dbengine/core/ACRCursor.h"
#include "dbengine/core/ACRExcept.h"
#include "dbengine/sql/ACRExpressions.h"

namespace {

// Keyword numbers of the words the grammar names.
struct TKeywords {
  int32_t NOT, AND, OR, IS, TRUE_, FALSE_, UNKNOWN, NULL_, LIKE, BETWEEN, IN, EXISTS, SELECT, DISTINCT, AS, FROM, FOR,
      COUNT, SUM, AVG, MIN, MAX, CAST, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POSITION, POS, SUBSTRING, SYSDATE, NOW,
      CURRENT_TIMESTAMP, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING, TOBLOB, HEX, MIME64, LASTAUTOINC, MEMORY;
};

const TKeywords &Kw() {
  static const TKeywords K = [] {
    TKeywords R{};
    auto F = [](const char *W) { return FindSQLKeyword(W); };
    R.NOT = F("NOT"), R.AND = F("AND"), R.OR = F("OR"), R.IS = F("IS"), R.TRUE_ = F("TRUE"), R.FALSE_ = F("FALSE");
    R.UNKNOWN = F("UNKNOWN"), R.NULL_ = F("NULL"), R.LIKE = F("LIKE"), R.BETWEEN = F("BETWEEN"), R.IN = F("IN");
    R.EXISTS = F("EXISTS"), R.SELECT = F("SELECT"), R.DISTINCT = F("DISTINCT"), R.AS = F("AS"), R.FROM = F("FROM");
    R.FOR = F("FOR"), R.COUNT = F("COUNT"), R.SUM = F("SUM"), R.AVG = F("AVG"), R.MIN = F("MIN"), R.MAX = F("MAX");
    R.CAST = F("CAST"), R.UPPER = F("UPPER"), R.LOWER = F("LOWER"), R.TRIM = F("TRIM"), R.LTRIM = F("LTRIM");
    R.RTRIM = F("RTRIM"), R.LENGTH = F("LENGTH"), R.POSITION = F("POSITION"), R.POS = F("POS");
    R.SUBSTRING = F("SUBSTRING"), R.SYSDATE = F("SYSDATE"), R.NOW = F("NOW");
    R.CURRENT_TIMESTAMP = F("CURRENT_TIMESTAMP"), R.CURRENT_DATE = F("CURRENT_DATE");
    R.CURRENT_TIME = F("CURRENT_TIME"), R.TODATE = F("TODATE"), R.TOSTRING = F("TOSTRING"), R.TOBLOB = F("TOBLOB");
    R.HEX = F("HEX"), R.MIME64 = F("MIME64"), R.LASTAUTOINC = F("LASTAUTOINC"), R.MEMORY = F("MEMORY");
    return R;
  }();
  return K;
}

// Backtracking re-parses; a text whose parse takes more steps than this is refused.
constexpr int64_t MaxSteps = 1000000;

using PNode = std::unique_ptr<TACRExprNode>;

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
  [[noreturn]] void RaiseArgument(int32_t Code, const std::string &Function) {
    RaiseACRFmt(Code, {Function, Tok.LineNum, Tok.ColumnNum},
                "Argument expected for function '%s' at line %d, column %d");
  }
  void ExpectLP(int32_t Code) {
    if (!IsLP()) RaiseExpected(Code, "(");
    Next();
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
    // Boolean constant.
    if (IsKw(Kw().TRUE_) || IsKw(Kw().FALSE_)) {
      TACRVariant V;
      V.SetAsBoolean(IsKw(Kw().TRUE_));
      Next();
      return MakeConst(V);
    }
    if (HasTok && Tok.TokenType == tktParameter && Tok.ParamValue && Tok.ParamValue->DataType() == bftBoolean) {
      PNode C = MakeConst(*Tok.ParamValue);
      Next();
      return C;
    }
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
    if (IsKw(Kw().TOBLOB)) return ParseToBlob();
    if (PNode N = ParseDateExpr()) return N;
    Restore(Start);
    if (IsKw(Kw().TRUE_) || IsKw(Kw().FALSE_)) {
      TACRVariant V;
      V.SetAsBoolean(IsKw(Kw().TRUE_));
      Next();
      return MakeConst(V);
    }
    if (HasTok && Tok.TokenType == tktParameter && Tok.ParamValue && Tok.ParamValue->DataType() == bftBoolean) {
      PNode C = MakeConst(*Tok.ParamValue);
      Next();
      return C;
    }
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
    if (IsKw(Kw().POSITION) || IsKw(Kw().POS)) return ParsePosition();
    if (IsKw(Kw().LENGTH)) return ParseLength();
    if (IsKw(Kw().LASTAUTOINC)) return ParseLastAutoInc();
    return nullptr;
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
    if (Tok.TokenType == tktParameter && Tok.ParamValue) {
      const TACRVariant &P = *Tok.ParamValue;
      if (P.IsNull() || P.IsNumeric() || (StringPosition && (P.IsText() || P.IsBLOB()))) {
        PNode C = MakeConst(P);
        Next();
        return C;
      }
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
    if (PNode P = ParseAggregate()) return P;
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
    if (IsKw(Kw().CAST)) {
      if (PNode P = ParseCast()) return P;
      Restore(Start);
    }
    return nullptr;
  }

  PNode ParseAggregate() {
    const TKeywords &K = Kw();
    uint8_t Code;
    std::string Name;
    if (IsKw(K.COUNT)) Code = opAggCount, Name = "COUNT";
    else if (IsKw(K.SUM)) Code = opAggSum, Name = "SUM";
    else if (IsKw(K.AVG)) Code = opAggAvg, Name = "AVG";
    else if (IsKw(K.MIN)) Code = opAggMin, Name = "MIN";
    else if (IsKw(K.MAX)) Code = opAggMax, Name = "MAX";
    else return nullptr;
    Next();
    bool Distinct = false;
    if (IsKw(K.DISTINCT)) {
      Distinct = true;
      Next();
    }
    ExpectLP(30074);
    if (Code == opAggCount && !Distinct && IsSym("*")) {
      Next();
      if (!IsRP()) RaiseExpected(30073, ")");
      Next();
      return std::make_unique<TACRExprNodeAggregated>(opAggCountAll, false, nullptr);
    }
    if (IsKw(K.DISTINCT)) {
      Distinct = true;
      Next();
    }
    PNode Arg = ParseValue();
    if (!Arg) RaiseArgument(30102, Name);
    ExpectRP(30075);
    return std::make_unique<TACRExprNodeAggregated>(Code, Distinct, std::move(Arg));
  }

  PNode ParseCast() {
    Next(); // CAST
    if (!IsLP()) return nullptr;
    Next();
    PNode Operand = ParseOperand();
    if (!Operand) return nullptr;
    if (!IsComma() && !IsKw(Kw().AS)) return nullptr;
    Next();
    if (!HasTok) return nullptr;
    const std::string TypeName = Tok.Text;
    const TACRAdvFieldType T = SQLNameToAdvFieldType(TypeName);
    if (T == aftNone || !IsScalarAdvFieldType(T))
      RaiseACRFmt(30077, {TypeName}, "Cannot convert an expression to specified type: '%s'");
    Next();
    ExpectRP(30076);
    return std::make_unique<TACRExprNodeCast>(T, std::move(Operand));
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
    const TKeywords &K = Kw();
    if (IsKw(K.UPPER)) return ParseOneStringArg(opUpper);
    if (IsKw(K.LOWER)) return ParseOneStringArg(opLower);
    if (IsKw(K.TRIM)) return ParseOneStringArg(opTrim);
    if (IsKw(K.LTRIM)) return ParseOneStringArg(opLTrim);
    if (IsKw(K.RTRIM)) return ParseOneStringArg(opRTrim);
    if (IsKw(K.SUBSTRING)) return ParseSubString();
    if (IsKw(K.TOSTRING)) return ParseToString();
    return nullptr;
  }

  PNode ParseOneStringArg(uint8_t Code) {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30090);
    if (IsRP())
      RaiseACRFmt(30092, {OperatorName(Code), Tok.Text, Tok.LineNum, Tok.ColumnNum},
                  "String argument expected for function '%s', but '%s' found at line %d, column %d");
    PNode Arg = ParseStringExpr();
    if (!Arg)
      RaiseACRFmt(30092, {OperatorName(Code), Tok.Text, Tok.LineNum, Tok.ColumnNum},
                  "String argument expected for function '%s', but '%s' found at line %d, column %d");
    ExpectRP(30091);
    auto N = std::make_unique<TACRExprNodeStringFunction>(Code);
    N->AddMember(std::move(Arg));
    return N;
  }

  PNode ParseLength() {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30083);
    PNode Arg = ParseStringExpr();
    if (!Arg) RaiseArgument(30085, "LENGTH");
    ExpectRP(30084);
    auto N = std::make_unique<TACRExprNodeStringFunction>(opLength);
    N->AddMember(std::move(Arg));
    return N;
  }

  PNode ParsePosition() {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30078);
    PNode A = ParseStringExpr();
    if (!A) RaiseArgument(30079, "POS");
    if (!IsComma() && !IsKw(Kw().IN)) RaiseExpected(30080, ",' or 'IN");
    Next();
    PNode B = ParseStringExpr();
    if (!B) RaiseArgument(30081, "POS");
    ExpectRP(30082);
    auto N = std::make_unique<TACRExprNodeStringFunction>(opPosition);
    N->AddMember(std::move(A));
    N->AddMember(std::move(B));
    return N;
  }

  PNode ParseSubString() {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30098);
    PNode S = ParseStringExpr();
    if (!S) RaiseArgument(30099, OperatorName(opSubString));
    if (!IsComma() && !IsKw(Kw().FROM)) RaiseExpected(30100, ",' or 'from");
    Next();
    PNode Start = ParseNumeric();
    if (!Start) RaiseArgument(30101, OperatorName(opSubString));
    auto N = std::make_unique<TACRExprNodeStringFunction>(opSubString);
    N->AddMember(std::move(S));
    N->AddMember(std::move(Start));
    if (IsRP()) {
      Next();
      return N;
    }
    if (!IsComma() && !IsKw(Kw().FOR)) RaiseExpected(30103, ")' or ',' or 'FOR");
    Next();
    PNode Count = ParseNumeric();
    if (!Count) RaiseArgument(30101, OperatorName(opSubString));
    N->AddMember(std::move(Count));
    ExpectRP(30104);
    return N;
  }

  // The quoted date format of TOSTRING and TODATE; the token after it becomes current.
  std::string ExpectDateFormat(int32_t Code) {
    if (!HasTok || Tok.TokenType != tktQuotedString)
      RaiseACRFmt(Code, {Tok.Text, Tok.LineNum, Tok.ColumnNum},
                  "Const DateFormat string expected, but '%s' found at line %d, column %d");
    const std::string Format = Tok.Text;
    Next();
    return Format;
  }

  PNode ParseToString() {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30093);
    PNode V = ParseValue();
    if (!V) RaiseArgument(30094, OperatorName(opToString));
    if (!IsComma() && !IsKw(Kw().FROM)) RaiseExpected(30095, ",");
    Next();
    const std::string Format = ExpectDateFormat(30096);
    ExpectRP(30097);
    auto N = std::make_unique<TACRExprNodeDateFunction>(opToString, Format);
    N->AddMember(std::move(V));
    return N;
  }

  // ---- dates, BLOB, LASTAUTOINC
  PNode ParseDateExpr() {
    const TKeywords &K = Kw();
    uint8_t Code = 0;
    if (IsKw(K.SYSDATE) || IsKw(K.NOW) || IsKw(K.CURRENT_TIMESTAMP)) Code = opCurrentTimeStamp;
    else if (IsKw(K.CURRENT_TIME)) Code = opCurrentTime;
    else if (IsKw(K.CURRENT_DATE)) Code = opCurrentDate;
    if (Code) {
      Next();
      return std::make_unique<TACRExprNodeDateFunction>(Code, std::string());
    }
    if (IsKw(K.TODATE)) return ParseToDate();
    if (HasTok && Tok.TokenType == tktParameter && Tok.ParamValue && Tok.ParamValue->IsDateTime()) {
      PNode C = MakeConst(*Tok.ParamValue);
      Next();
      return C;
    }
    return nullptr;
  }

  PNode ParseToDate() {
    TDepthGuard G(*this);
    Next();
    ExpectLP(30105);
    PNode S = ParseStringExpr();
    if (!S) RaiseArgument(30107, "ToDate");
    if (!IsComma()) RaiseExpected(30108, ",");
    Next();
    const std::string Format = ExpectDateFormat(30109);
    ExpectRP(30106);
    auto N = std::make_unique<TACRExprNodeDateFunction>(opToDate, Format);
    N->AddMember(std::move(S));
    return N;
  }

  PNode ParseToBlob() {
    Next();
    ExpectLP(11345);
    if (!HasTok || Tok.TokenType != tktQuotedString)
      RaiseACRFmt(11346, {Tok.Text, Tok.LineNum, Tok.ColumnNum},
                  "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d");
    const std::string Text = Tok.Text;
    Next();
    int32_t Format = 0;
    if (IsComma()) {
      Next();
      if (IsKw(Kw().HEX)) Format = 1;
      else if (IsKw(Kw().MIME64)) Format = 0;
      else
        RaiseACRFmt(11347, {Tok.Text, Tok.LineNum, Tok.ColumnNum},
                    "BLOB value format expected, but '%s' found at line %d, column %d");
      Next();
    }
    ExpectRP(11348);
    return std::make_unique<TACRExprNodeBLOBFunction>(Text, Format);
  }

  PNode ParseLastAutoInc() {
    Next();
    ExpectLP(30086);
    bool Memory = E.InMemory;
    if (IsKw(Kw().MEMORY)) {
      Memory = true;
      Next();
    }
    if (!HasTok) RaiseExpected(30334, ",");
    const std::string Table = Tok.Text;
    Next();
    if (!IsComma()) RaiseExpected(30334, ",");
    Next();
    if (!HasTok) RaiseExpected(30089, ")");
    const std::string Field = Tok.Text;
    Next();
    ExpectRP(30089);
    return std::make_unique<TACRExprNodeSystem>(E.Environment, E.SessionName, E.DatabaseName, Memory, Table, Field);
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
  TToken T;
  if (!Lexer.GetCurrentToken(T)) {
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
  TToken T;
  if (!Lexer.GetCurrentToken(T)) {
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
