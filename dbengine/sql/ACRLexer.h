#pragma once
// The SQL lexer: splits a script into commands at ";" and each command into tokens with their
// line and column, and the named parameters whose values ":name" tokens carry.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/values/ACRVariant.h"

enum TTokenType : uint8_t {
  tktNone = 0,
  tktString = 1,          // a word, a name or an operator symbol
  tktQuotedString = 2,    // text in single or double quotes (quotes removed)
  tktBracketedString = 3, // text in square brackets (brackets removed)
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7, // ":name"; the text holds the name without the colon
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

struct TToken {
  TTokenType TokenType = tktNone;
  int16_t ReservedWordNo = 265; // keyword number for tktReservedWord, else 265
  // For a word (tktString, tktReservedWord): its text is ASCII and the page upper-cases ASCII as
  // ASCII, so it compares with SQLAsciiWordIs (false: compare with SQLWordIs).
  bool Plain = false;
  std::string Text;
  TACRVariant *ParamValue = nullptr; // for tktParameter: a copy owned by the lexer
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t NumTokens = 0;
  int32_t CurrentToken = 0;
};

// A named typed value. Stream form: int32 name length, the name, then the value's own form.
class TACRSQLParam : public TACRVariant {
public:
  TACRSQLParam() = default;
  std::string Name;

  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) const override;
  // Copies the value and, from another parameter, its name.
  void Assign(const TACRVariant &Source, int CopyMode = 1) override;
};

class TACRSQLParams {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TACRSQLParam *Items(int32_t Index) const; // ERangeError outside 0..Count-1
  // A new NULL parameter of type 0 with an empty name, owned by the list.
  TACRSQLParam *AddParam();
  void Clear();
  // First parameter whose name equals Name when both are upper-cased; nullptr when none.
  TACRSQLParam *FindParam(const std::string &Name) const;

private:
  std::vector<std::unique_ptr<TACRSQLParam>> FItems;
};

// True for a reserved word with the given number, or for any reserved word when the number
// is 265.
bool TokenIsKeyword(const TToken &Token, int32_t KeywordNo);

// Words of SQL texts compared in any case, as they compare once upper-cased in the system ANSI
// page (plat::AnsiUpperCase): text of ASCII bytes is compared in place, without a copy and
// without the page's converter; other text goes through AnsiUpperCase.
// The keyword number of Text (FindSQLKeyword of its upper case), or -1.
int32_t SQLKeywordOf(std::string_view Text);
// Whether Text upper-cased is UpperWord.
bool SQLWordIs(std::string_view Text, std::string_view UpperWord);
// Whether A and B are equal once both are upper-cased.
bool SQLSameText(std::string_view A, std::string_view B);
// Whether Text is ASCII and the system page upper-cases ASCII as ASCII: SQLWordIs then answers
// as SQLAsciiWordIs (for a caller that tests one word against many).
bool SQLTextIsPlainAscii(std::string_view Text);
inline char SQLAsciiUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }
inline bool SQLAsciiWordIs(std::string_view Text, std::string_view UpperWord) {
  if (Text.size() != UpperWord.size()) return false;
  for (size_t I = 0; I < Text.size(); ++I)
    if (SQLAsciiUpper(Text[I]) != UpperWord[I]) return false;
  return true;
}

class TACRLexer {
public:
  // The parameter list is the caller's and must outlive the lexer.
  TACRLexer(std::string SQLText, TACRSQLParams *Params);

  // Tokenises the next command; false when it has no token (an empty command or the end).
  // Errors: 30059 missing ")", 30060 unexpected ")", 30061 unterminated string,
  // 30062 invalid numeric symbol, 30358 unknown parameter.
  bool NextCommand();
  // Starts the next command and reads its first token only; the others are read as they are
  // asked for (GetNextToken and its kin), so that a parser that gives up early leaves the rest
  // unread. False when the command has no token (an empty command or the end). The errors of
  // NextCommand come when the text that causes them is read.
  bool StartCommand();
  // Reads the rest of the command begun with StartCommand (its tokens kept).
  void FinishCommand();
  // Reads the rest of the command begun with StartCommand without keeping its tokens, raising
  // what NextCommand would raise there; the next command then starts after it.
  void SkipCommand();
  // Goes on with the script at Position, leaving the current command.
  void SkipTo(int32_t Position);
  bool GetCurrentToken(TToken &Token);
  bool PeekNextToken(TToken &Token);
  bool GetNextToken(TToken &Token);
  // Whether there is a current token (read as GetCurrentToken reads it), without a copy.
  bool HasCurrentToken();
  // The token at Position (read as the calls above read it), or nullptr; valid until the lexer
  // reads on or the command ends.
  const TToken *PeekAt(int32_t Position);
  int32_t GetTokenPosition() const { return FCommand.CurrentToken; }
  bool SetTokenPosition(int32_t Position, TToken &Token);

  int32_t CommandNumber() const { return FCommandNo; }
  // True once the whole script text has been read into commands.
  bool AtEnd() const { return FScanPosition >= FSQLLength; }
  // Where the next command starts in the script text.
  int32_t ScanPosition() const { return FScanPosition; }
  // The whole command (the rest of one begun with StartCommand is read first).
  const TSQLCommand &Command();
  const std::string &Text() const { return FSQLText; }
  // Tokens made and kept in commands by every lexer of the process (work count).
  static int64_t TokensKept();

private:
  // Where the reading of the current command stands (kept between the tokens asked for).
  struct TScan {
    int32_t Pos = 0;
    int32_t Line = 1, Col = 1;
    int32_t Depth = 0;
    char Prev = ' ';
    int32_t OpenLine = 0, OpenCol = 0, CloseLine = 0, CloseCol = 0;
    bool QuoteOpen = false;
    int32_t QuoteLine = 0, QuoteCol = 0;
    bool InToken = false;
    TToken Cur;
    bool Reading = false;   // the command's end not yet reached
    bool Keep = true;       // tokens read are kept in the command
    bool PagePlain = false; // the page upper-cases ASCII as ASCII (learnt once a command)
  };
  void BeginCommand();
  void Tokenize();
  // Reads on until the command has more than Want tokens or ends.
  void ReadTokens(int32_t Want);
  void ReadOn(int32_t Want);
  bool TokenAt(int32_t Position, TToken &Token);

  std::string FSQLText;
  TACRSQLParams *FParams;
  int32_t FSQLLength;
  int32_t FScanPosition = 0;
  int32_t FCommandNo = -1;
  TSQLCommand FCommand;
  std::vector<std::unique_ptr<TACRVariant>> FParamValues; // values of the current command
  TScan FScan;
};
