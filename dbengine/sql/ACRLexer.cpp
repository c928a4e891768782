#include "dbengine/sql/ACRLexer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"

// ---------------------------------------------------------------------------------------------
// Parameters

void TACRSQLParam::SaveToStream(TStream &Stream) const {
  if (Name.empty()) plat::RaiseRangeError();
  uint8_t Len[4];
  plat::PutLE<int32_t>(Len, plat::CheckedCast<int32_t>(Name.size()));
  WriteStreamChecked(Len, 4, Stream, 11192);
  WriteStreamChecked(Name.data(), static_cast<int32_t>(Name.size()), Stream, 11193);
  TACRVariant::SaveToStream(Stream);
}

void TACRSQLParam::LoadFromStream(TStream &Stream) {
  uint8_t Len[4];
  ReadStreamChecked(Len, 4, Stream, 11190);
  int32_t N = plat::GetLE<int32_t>(Len);
  if (N <= 0 || N > Stream.Remaining()) plat::RaiseRangeError();
  std::string S(static_cast<std::size_t>(N), '\0');
  ReadStreamChecked(S.data(), N, Stream, 11191);
  Name = std::move(S);
  TACRVariant::LoadFromStream(Stream);
}

void TACRSQLParam::Assign(const TACRVariant &Source, int CopyMode) {
  TACRVariant::Assign(Source, CopyMode);
  if (auto *P = dynamic_cast<const TACRSQLParam *>(&Source)) Name = P->Name;
}

TACRSQLParam *TACRSQLParams::Items(int32_t Index) const {
  plat::CheckIndex(Index, FItems.size());
  return FItems[static_cast<std::size_t>(Index)].get();
}

TACRSQLParam *TACRSQLParams::AddParam() {
  FItems.push_back(std::make_unique<TACRSQLParam>());
  return FItems.back().get();
}

void TACRSQLParams::Clear() { FItems.clear(); }

TACRSQLParam *TACRSQLParams::FindParam(const std::string &Name) const {
  for (const auto &P : FItems)
    if (SQLSameText(P->Name, Name)) return P.get();
  return nullptr;
}

bool TokenIsKeyword(const TToken &Token, int32_t KeywordNo) {
  return Token.TokenType == tktReservedWord && (Token.ReservedWordNo == KeywordNo || KeywordNo == SQLAnyKeyword);
}

// ---------------------------------------------------------------------------------------------
// Words compared in any case

namespace {
bool IsAsciiText(std::string_view S) {
  for (const char C : S)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

// Whether AnsiUpperCase in the system page upper-cases ASCII text byte by byte as ASCII does
// (true of every page whose lower half is ASCII; the UTF-16 page maps byte pairs instead).
// Learnt once per page: the page may be changed while the program runs.
bool AsciiUpperIsPlain() {
  static std::atomic<uint64_t> Known{0}; // page * 2 + the answer; 0 before the first call
  const int Page = plat::ResolveCodePage(plat::CP_ACP);
  const uint64_t K = Known.load(std::memory_order_relaxed);
  if ((K >> 1) == static_cast<uint64_t>(static_cast<uint32_t>(Page))) return (K & 1) != 0;
  bool Plain = Page != plat::CP_UTF16LE;
  if (Plain) {
    std::string All, Want;
    for (int B = 1; B < 0x80; ++B) {
      All.push_back(static_cast<char>(B));
      Want.push_back(SQLAsciiUpper(static_cast<char>(B)));
    }
    Plain = plat::AnsiUpperCase(All, Page) == Want;
  }
  Known.store((static_cast<uint64_t>(static_cast<uint32_t>(Page)) << 1) | (Plain ? 1 : 0), std::memory_order_relaxed);
  return Plain;
}

// The keywords by length and first letter, so that a word is compared with the few keywords
// that can be it; a keyword of up to eight letters is compared as one number.
class TKeywordIndex {
public:
  TKeywordIndex() {
    for (int32_t I = 0; I < SQLReservedWordCount; ++I) {
      const std::string_view W = SQLReservedWords[I];
      if (W.size() <= MaxLength && W[0] >= 'A' && W[0] <= 'Z')
        FSlots[W.size()][W[0] - 'A'].push_back({W.size() <= 8 ? Packed(W) : 0, static_cast<int16_t>(I)});
    }
  }
  // The keyword number of ASCII Text in any case, or -1.
  int32_t Find(std::string_view Text) const {
    if (Text.empty() || Text.size() > MaxLength) return -1;
    const char First = SQLAsciiUpper(Text[0]);
    if (First < 'A' || First > 'Z') return -1;
    const std::vector<TEntry> &Slot = FSlots[Text.size()][First - 'A'];
    if (Text.size() <= 8) {
      const uint64_t P = Packed(Text);
      for (const TEntry &E : Slot)
        if (E.Packed == P) return E.No;
      return -1;
    }
    for (const TEntry &E : Slot)
      if (SQLAsciiWordIs(Text, SQLReservedWords[E.No])) return E.No;
    return -1;
  }

private:
  struct TEntry {
    uint64_t Packed; // the upper-cased letters of a keyword of up to eight, one a byte
    int16_t No;
  };
  // Text of up to eight bytes upper-cased as ASCII, one byte each (equal words give equal
  // numbers, as the length is compared first).
  static uint64_t Packed(std::string_view Text) {
    uint64_t P = 0;
    for (const char C : Text) P = (P << 8) | static_cast<unsigned char>(SQLAsciiUpper(C));
    return P;
  }
  static constexpr size_t MaxLength = 32;
  std::vector<TEntry> FSlots[MaxLength + 1][26];
};

const TKeywordIndex &KeywordIndex() {
  static const TKeywordIndex Index;
  return Index;
}
} // namespace

int32_t SQLKeywordOf(std::string_view Text) {
  if (!IsAsciiText(Text) || !AsciiUpperIsPlain()) return FindSQLKeyword(plat::AnsiUpperCase(Text));
  return KeywordIndex().Find(Text);
}

bool SQLWordIs(std::string_view Text, std::string_view UpperWord) {
  if (!IsAsciiText(Text) || !AsciiUpperIsPlain()) return plat::AnsiUpperCase(Text) == UpperWord;
  return SQLAsciiWordIs(Text, UpperWord);
}

bool SQLTextIsPlainAscii(std::string_view Text) { return IsAsciiText(Text) && AsciiUpperIsPlain(); }

bool SQLSameText(std::string_view A, std::string_view B) {
  if (!IsAsciiText(A) || !IsAsciiText(B) || !AsciiUpperIsPlain())
    return plat::AnsiUpperCase(A) == plat::AnsiUpperCase(B);
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (SQLAsciiUpper(A[I]) != SQLAsciiUpper(B[I])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lexer

TACRLexer::TACRLexer(std::string SQLText, TACRSQLParams *Params)
    : FSQLText(std::move(SQLText)), FParams(Params), FSQLLength(plat::CheckedCast<int32_t>(FSQLText.size())) {}

bool TACRLexer::NextCommand() {
  BeginCommand();
  Tokenize();
  FCommand.CurrentToken = 0;
  return FCommand.NumTokens > 0;
}

bool TACRLexer::StartCommand() {
  BeginCommand();
  ReadTokens(0);
  return FCommand.NumTokens > 0;
}

void TACRLexer::FinishCommand() { Tokenize(); }

void TACRLexer::SkipTo(int32_t Position) {
  FScan = TScan();
  FScanPosition = std::clamp(Position, 0, FSQLLength);
}

void TACRLexer::SkipCommand() {
  FScan.Keep = false;
  Tokenize();
}

const TSQLCommand &TACRLexer::Command() {
  Tokenize();
  return FCommand;
}

bool TACRLexer::TokenAt(int32_t Position, TToken &Token) {
  if (Position >= FCommand.NumTokens && Position >= 0) ReadTokens(Position);
  if (Position < 0 || Position >= FCommand.NumTokens) {
    Token = TToken();
    return false;
  }
  Token = FCommand.Tokens[static_cast<std::size_t>(Position)];
  return true;
}

bool TACRLexer::GetCurrentToken(TToken &Token) { return TokenAt(FCommand.CurrentToken, Token); }

const TToken *TACRLexer::PeekAt(int32_t Position) {
  if (Position >= FCommand.NumTokens && Position >= 0) ReadTokens(Position);
  if (Position < 0 || Position >= FCommand.NumTokens) return nullptr;
  return &FCommand.Tokens[static_cast<std::size_t>(Position)];
}

bool TACRLexer::HasCurrentToken() { return PeekAt(FCommand.CurrentToken) != nullptr; }

bool TACRLexer::PeekNextToken(TToken &Token) { return TokenAt(FCommand.CurrentToken + 1, Token); }

bool TACRLexer::GetNextToken(TToken &Token) {
  bool R = PeekNextToken(Token);
  FCommand.CurrentToken = plat::CheckedAdd<int32_t>(FCommand.CurrentToken, 1);
  return R;
}

bool TACRLexer::SetTokenPosition(int32_t Position, TToken &Token) {
  FCommand.CurrentToken = Position;
  return GetCurrentToken(Token);
}

namespace {
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
// Character classes of the scan, a bit each, looked up by byte.
enum : uint8_t {
  ccBreaks = 1,     // ends the token in progress: > < = ( ) , / * : |
  ccSingleSign = 2, // an operator token of one character: - + * / =
  ccInNumber = 4,   // may follow the digits of a number: . e E + -
  ccMakesFloat = 8, // makes a number a float: . e E
  ccWordRun = 16,   // goes on a word without a check of its own: letters, digits, _ and bytes past ASCII
};
constexpr std::array<uint8_t, 256> MakeCharClasses() {
  std::array<uint8_t, 256> T{};
  auto Set = [&T](std::string_view Chars, uint8_t Bit) {
    for (const char C : Chars) T[static_cast<unsigned char>(C)] |= Bit;
  };
  Set("><=(),/*:|", ccBreaks);
  Set("-+*/=", ccSingleSign);
  Set(".eE+-", ccInNumber);
  Set(".eE", ccMakesFloat);
  for (int C = 0; C < 256; ++C)
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C >= 0x80)
      T[static_cast<size_t>(C)] |= ccWordRun;
  return T;
}
constexpr std::array<uint8_t, 256> CharClasses = MakeCharClasses();
bool IsOneOf(char C, uint8_t Class) { return (CharClasses[static_cast<unsigned char>(C)] & Class) != 0; }
} // namespace

namespace {
// The tokens kept, counted per thread without a locked instruction per token and summed when
// asked for; a thread's count joins the retired sum when the thread ends.
struct TTokenCounts {
  std::mutex Lock;
  std::vector<const std::atomic<int64_t> *> Live;
  int64_t Retired = 0;
};
TTokenCounts &TokenCounts() {
  static TTokenCounts *Counts = new TTokenCounts; // lives on past the threads that end last
  return *Counts;
}
struct TThreadTokenCount {
  std::atomic<int64_t> Kept{0};
  TThreadTokenCount() {
    TTokenCounts &C = TokenCounts();
    std::lock_guard<std::mutex> G(C.Lock);
    C.Live.push_back(&Kept);
  }
  ~TThreadTokenCount() {
    TTokenCounts &C = TokenCounts();
    std::lock_guard<std::mutex> G(C.Lock);
    C.Retired += Kept.load(std::memory_order_relaxed);
    C.Live.erase(std::find(C.Live.begin(), C.Live.end(), &Kept));
  }
};
thread_local TThreadTokenCount ThreadTokens;

// Only this thread writes its count: a plain add, read whole by other threads.
void CountTokenKept() {
  ThreadTokens.Kept.store(ThreadTokens.Kept.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
} // namespace

int64_t TACRLexer::TokensKept() {
  TTokenCounts &C = TokenCounts();
  std::lock_guard<std::mutex> G(C.Lock);
  int64_t Sum = C.Retired;
  for (const std::atomic<int64_t> *N : C.Live) Sum += N->load(std::memory_order_relaxed);
  return Sum;
}

void TACRLexer::BeginCommand() {
  FParamValues.clear();
  // The token list keeps its room from command to command; the first gets room for a short
  // statement at once rather than growing token by token.
  FCommand.Tokens.clear();
  FCommand.Tokens.reserve(16);
  FCommand.NumTokens = 0;
  FCommand.CurrentToken = 0;
  ++FCommandNo;
  FScan = TScan();
  FScan.Pos = FScanPosition;
  FScan.Reading = true;
  FScan.PagePlain = AsciiUpperIsPlain();
}

void TACRLexer::Tokenize() {
  while (FScan.Reading) ReadTokens(INT32_MAX);
}

void TACRLexer::ReadTokens(int32_t Want) {
  if (!FScan.Reading) return;
  try {
    ReadOn(Want);
  } catch (...) {
    // A command the lexer refused is read no further.
    FScan.Reading = false;
    throw;
  }
}

void TACRLexer::ReadOn(int32_t Want) {
  const std::string &S = FSQLText;
  const int32_t Len = FSQLLength;
  int32_t &Pos = FScan.Pos;
  int32_t &Line = FScan.Line, &Col = FScan.Col;
  int32_t &Depth = FScan.Depth;
  char &Prev = FScan.Prev;
  int32_t &OpenLine = FScan.OpenLine, &OpenCol = FScan.OpenCol, &CloseLine = FScan.CloseLine,
          &CloseCol = FScan.CloseCol;
  bool &QuoteOpen = FScan.QuoteOpen;
  int32_t &QuoteLine = FScan.QuoteLine, &QuoteCol = FScan.QuoteCol;
  bool &InToken = FScan.InToken;
  TToken &Cur = FScan.Cur;

  auto Count = [&](char C) {
    if (C == '\n') {
      ++Line;
      Col = 1;
    } else if (C != '\r') {
      ++Col;
    }
  };
  auto Finish = [&] {
    if (!InToken) return;
    InToken = false;
    if (Cur.TokenType == tktInt &&
        std::any_of(Cur.Text.begin(), Cur.Text.end(), [](char C) { return IsOneOf(C, ccMakesFloat); }))
      Cur.TokenType = tktFloat;
    if (Cur.TokenType == tktString) {
      if (!Cur.Text.empty() && Cur.Text[0] == ':') {
        Cur.TokenType = tktParameter;
        Cur.Text.erase(0, 1);
        TACRSQLParam *P = FParams ? FParams->FindParam(Cur.Text) : nullptr;
        if (!P) RaiseACRFmt(30358, {Cur.Text}, "Value for parameter '%s' not found");
        auto V = std::make_unique<TACRVariant>();
        V->Assign(*P, 1);
        Cur.ParamValue = V.get();
        FParamValues.push_back(std::move(V));
      } else if (FScan.Keep) {
        // The page was learnt when the command began: SQLKeywordOf without asking it again.
        Cur.Plain = FScan.PagePlain && IsAsciiText(Cur.Text);
        const int32_t K = Cur.Plain ? KeywordIndex().Find(Cur.Text) : FindSQLKeyword(plat::AnsiUpperCase(Cur.Text));
        if (K >= 0) {
          Cur.TokenType = tktReservedWord;
          Cur.ReservedWordNo = static_cast<int16_t>(K);
        }
      }
    }
    if (FScan.Keep) {
      FCommand.Tokens.push_back(std::move(Cur));
      FCommand.NumTokens = static_cast<int32_t>(FCommand.Tokens.size());
      CountTokenKept();
    }
  };
  // The token in progress is reset in place: its text keeps its room.
  auto Begin = [&](TTokenType Kind) {
    Cur.TokenType = Kind;
    Cur.ReservedWordNo = static_cast<int16_t>(SQLAnyKeyword);
    Cur.Plain = false;
    Cur.Text.clear();
    Cur.ParamValue = nullptr;
    Cur.LineNum = Line;
    Cur.ColumnNum = Col;
    InToken = true;
  };
  auto EndCommand = [&] {
    FScan.Reading = false;
    Finish();
    if (Depth > 0) RaiseACRFmt(30059, {OpenLine, OpenCol}, "Missing symbol ')' at line %d, column %d");
    if (Depth < 0) RaiseACRFmt(30060, {CloseLine, CloseCol}, "Unexpected symbol ')' found at line %d, column %d");
    if (QuoteOpen) RaiseACRFmt(30061, {QuoteLine, QuoteCol}, "Unterminated string at line %d, column %d");
  };

  while (Pos < Len && FCommand.NumTokens <= Want) {
    const char C = S[static_cast<std::size_t>(Pos)];
    if (IsBlank(C)) { // ends the token in progress; nothing else starts with a blank
      Finish();
      Count(C);
      ++Pos;
      Prev = C;
      continue;
    }
    const char Next = Pos + 1 < Len ? S[static_cast<std::size_t>(Pos) + 1] : '\0';
    if (C == ';') {
      FScanPosition = Pos + 1;
      EndCommand();
      return;
    }
    if (C == '-' && Next == '-') {
      // Line comment: counts as one new line; does not end a word in progress.
      ++Line;
      Col = 1;
      Pos += 2;
      while (Pos < Len && S[static_cast<std::size_t>(Pos)] != '\n') ++Pos;
      if (Pos < Len) ++Pos;
      continue;
    }
    if (C == '/' && Next == '*') {
      Col += 2;
      Pos += 2;
      while (Pos < Len && !(S[static_cast<std::size_t>(Pos)] == '*' && Pos + 1 < Len &&
                            S[static_cast<std::size_t>(Pos) + 1] == '/')) {
        Count(S[static_cast<std::size_t>(Pos)]);
        ++Pos;
      }
      if (Pos < Len) {
        Col += 2;
        Pos += 2;
      }
      continue;
    }

    bool Starts;
    if (!InToken) {
      Starts = true;
    } else {
      const TTokenType K = Cur.TokenType;
      Starts = IsOneOf(C, ccBreaks) || (C == '.' && K != tktInt) || (K == tktDot && !IsDigit(C)) ||
               (K == tktString && (C == '+' || C == '-')) ||
               (K == tktInt && (C == '+' || C == '-') && Prev != 'e' && Prev != 'E');
    }

    if (Starts) {
      Finish();
      if (C == '\'' || C == '"' || C == '[') {
        const char Close = C == '[' ? ']' : C;
        Begin(C == '[' ? tktBracketedString : tktQuotedString);
        QuoteOpen = true;
        QuoteLine = Line;
        QuoteCol = Col;
        Count(C);
        ++Pos;
        while (Pos < Len) {
          const char Q = S[static_cast<std::size_t>(Pos)];
          if (Q == Close) {
            if (Pos + 1 < Len && S[static_cast<std::size_t>(Pos) + 1] == Close) {
              Cur.Text += Close; // a doubled closing character stands for one
              Count(Q);
              Count(Q);
              Pos += 2;
              continue;
            }
            Count(Q);
            ++Pos;
            QuoteOpen = false;
            break;
          }
          Cur.Text += Q;
          Count(Q);
          ++Pos;
        }
        if (!QuoteOpen) Finish();
        Prev = C;
        continue;
      }
      if (C == '(' || C == ')' || C == ',') {
        Begin(C == '(' ? tktLeftParenthesis : C == ')' ? tktRightParenthesis : tktComma);
        Cur.Text = C;
        if (C == '(') {
          ++Depth;
          OpenLine = Line;
          OpenCol = Col;
        } else if (C == ')') {
          --Depth;
          CloseLine = Line;
          CloseCol = Col;
        }
        Finish();
        Count(C);
        ++Pos;
      } else if (C == '.') {
        Begin(tktDot);
        Cur.Text = C;
        Count(C);
        ++Pos;
      } else if (IsOneOf(C, ccWordRun)) {
        // A number's digits or a word's run of plain word characters, taken at once (none of
        // them is a blank, a sign or a break).
        const bool Digits = IsDigit(C);
        Begin(Digits ? tktInt : tktString);
        int32_t End = Pos + 1;
        if (Digits) {
          while (End < Len && IsDigit(S[static_cast<std::size_t>(End)])) ++End;
        } else {
          while (End < Len && IsOneOf(S[static_cast<std::size_t>(End)], ccWordRun)) ++End;
        }
        Cur.Text.assign(S, static_cast<std::size_t>(Pos), static_cast<std::size_t>(End - Pos));
        Col += End - Pos;
        Pos = End;
        Prev = S[static_cast<std::size_t>(End) - 1];
        continue;
      } else {
        Begin(tktString);
        Cur.Text = C;
        Count(C);
        ++Pos;
        if (IsOneOf(C, ccSingleSign)) {
          Finish();
        } else if ((C == '|' && Next == '|') || (C == '<' && (Next == '=' || Next == '>')) ||
                   (C == '>' && Next == '=')) {
          Cur.Text += Next;
          Count(Next);
          ++Pos;
          Finish();
        } else if (C == '<' || C == '>') {
          Finish(); // a lone comparison sign is a token of its own
        }
      }
    } else {
      if ((Cur.TokenType == tktInt || Cur.TokenType == tktFloat) && !IsDigit(C) && !IsOneOf(C, ccInNumber))
        RaiseACRFmt(30062, {std::string(1, C), Line, Col}, "Invalid numeric symbol '%s' at line %d, column %d");
      if (Cur.TokenType == tktDot && IsDigit(C)) Cur.TokenType = tktInt;
      // The rest of a run of plain word characters (of digits in a number), which the steps
      // above would each append, is taken at once.
      int32_t End = Pos + 1;
      if (Cur.TokenType == tktString) {
        while (End < Len && IsOneOf(S[static_cast<std::size_t>(End)], ccWordRun)) ++End;
      } else if (Cur.TokenType == tktInt) {
        while (End < Len && IsDigit(S[static_cast<std::size_t>(End)])) ++End;
      }
      Cur.Text.append(S, static_cast<std::size_t>(Pos), static_cast<std::size_t>(End - Pos));
      Col += End - Pos; // none of them is a blank
      Pos = End;
      Prev = S[static_cast<std::size_t>(End) - 1];
      continue;
    }
    Prev = C;
  }
  if (Pos < Len) return; // the tokens asked for are there; the rest is read when asked for
  FScanPosition = Len;
  EndCommand();
}
