// The function calls of the expression parser, one table per concern: every function's correct
// calls (the node made and its value), every malformed call (the error code, message and
// position), the calls whose form fails silently, and how deep each call may nest.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// LASTAUTOINC's table: the last AutoInc value of any field is 42.
struct TAutoIncEnvironment : TACRExprEnvironment {
  std::unique_ptr<TACRExprSubQuery> PrepareSubQuery(const std::string &, const std::string &, const std::string &, bool,
                                                    TACRSQLParams *) override {
    return nullptr;
  }
  std::unique_ptr<TACRExprAutoIncSource> OpenAutoInc(const std::string &, const std::string &, bool,
                                                     const std::string &, const std::string &) override {
    struct TSource : TACRExprAutoIncSource {
      TACRAdvFieldType FieldType() override { return aftAutoInc; }
      int64_t LastAutoInc() override { return 42; }
    };
    return std::make_unique<TSource>();
  }
};

// A value expression parsed with LASTAUTOINC's environment.
struct TCallParse : TParsed {
  TAutoIncEnvironment Env;
  TCallParse() { E.Environment = &Env; }
  // The token the lexer stands on ("" at the end of the text).
  std::string Current() {
    TToken T;
    return Lexer->GetCurrentToken(T) ? T.Text : "";
  }
  // The tree, with what the tree text leaves out of a LASTAUTOINC or TOBLOB root: its table and
  // field, and its bytes.
  std::string Shape() {
    if (auto *S = dynamic_cast<TACRExprNodeSystem *>(E.Root.get()))
      return "(45 " + std::string(S->InMemory ? "MEMORY " : "") + S->TableName + "." + S->FieldName + ")";
    if (auto *B = dynamic_cast<TACRExprNodeBLOBFunction *>(E.Root.get())) {
      const TACRVariant &V = B->Evaluate();
      std::string Hex;
      for (int32_t I = 0; I < V.DataSize(); ++I) {
        char H[3];
        std::snprintf(H, sizeof H, "%02X", static_cast<const unsigned char *>(V.Data())[I]);
        Hex += H;
      }
      return "(46 " + Hex + ")";
    }
    return Tree();
  }
};

// Each call is followed by FROM, where the parse must stop.
TEST(ACRFunctionParse, CorrectCallsMakeTheirNodes) {
  struct TCall {
    const char *Text;
    const char *Tree;
    const char *Value; // "" when the value is not looked at (fields, the clock)
  };
  const TCall Cases[] = {
      // UPPER, LOWER, TRIM, LTRIM, RTRIM: one string.
      {"UPPER('ab')", "(25 'ab')", "'AB'"},
      {"LOWER('AB')", "(26 'AB')", "'ab'"},
      {"TRIM('  a ')", "(27 '  a ')", "'a'"},
      {"LTRIM(' a ')", "(28 ' a ')", "'a '"},
      {"RTRIM(' a ')", "(29 ' a ')", "' a'"},
      {"UPPER(LOWER('A') || 'b')", "(25 (24 (26 'A') 'b'))", "'AB'"},
      {"UPPER(12)", "(25 12)", "'12'"},
      // LENGTH: one string.
      {"LENGTH('abc')", "(30 'abc')", "3"},
      {"LENGTH(x) * 2", "(22 (30 x) 2)", ""},
      // POSITION, POS: two strings, "," or IN between.
      {"POSITION('c' IN 'abc')", "(31 'c' 'abc')", "3"},
      {"POS('c', 'abcabc')", "(31 'c' 'abcabc')", "3"},
      // SUBSTRING: a string, "," or FROM, a number, and optionally "," or FOR and a number.
      {"SUBSTRING('abcdef' FROM 3)", "(32 'abcdef' 3)", "'cdef'"},
      {"SUBSTRING('abcdef', 2, 3)", "(32 'abcdef' 2 3)", "'bcd'"},
      {"SUBSTRING('abcdef' FROM 1 + 1 FOR LENGTH('ab'))", "(32 'abcdef' (20 1 1) (30 'ab'))", "'bc'"},
      // TOSTRING: a value, "," or FROM, a format; TODATE: a string, ",", a format.
      {"TOSTRING(TODATE('2006-01-02', 'yyyy-mm-dd'), 'dd.mm.yyyy')", "(43 (42 '2006-01-02'))", "'02.01.2006'"},
      {"TOSTRING(NULL FROM 'yyyy')", "(43 NULL)", "NULL"},
      {"TODATE('12:30', 'hh:nn')", "(42 '12:30')", ""},
      // The clock: no parentheses.
      {"SYSDATE", "(39)", ""},
      {"NOW", "(39)", ""},
      {"CURRENT_TIMESTAMP", "(39)", ""},
      {"CURRENT_DATE", "(40)", ""},
      {"CURRENT_TIME", "(41)", ""},
      // TOBLOB: a quoted text and optionally "," and HEX or MIME64.
      {"TOBLOB('414243', HEX)", "(46 414243)", ""},
      {"TOBLOB('QUJD', MIME64)", "(46 414243)", ""},
      {"TOBLOB('QUJD')", "(46 414243)", ""},
      // LASTAUTOINC: [MEMORY] table "," field, single tokens.
      {"LASTAUTOINC(MEMORY wordlist, id)", "(45 MEMORY wordlist.id)", "42"},
      {"LASTAUTOINC(wordlist, id)", "(45 wordlist.id)", "42"},
      {"LASTAUTOINC([word list], 'id')", "(45 word list.id)", "42"},
      // Aggregates: [DISTINCT] before or after "(", one value; COUNT(*).
      {"COUNT(*)", "(38)", ""},
      {"COUNT(x)", "(37 x)", ""},
      {"COUNT(DISTINCT x)", "(37 DISTINCT x)", ""},
      {"SUM(DISTINCT x + 1)", "(33 DISTINCT (20 x 1))", ""},
      {"AVG DISTINCT (x)", "(34 DISTINCT x)", ""},
      {"MIN(UPPER(x))", "(35 (25 x))", ""},
      {"MAX(NULL)", "(36 NULL)", ""},
      // CAST: NULL or a value, "," or AS, a type name.
      {"CAST('12' AS INTEGER)", "(44 T7 '12')", "12"},
      {"CAST(NULL, VARCHAR)", "(44 T2 NULL)", "NULL"},
      {"CAST(1 + 2 AS FLOAT) * 2", "(22 (44 T21 (20 1 2)) 2)", ""},
  };
  for (const TCall &C : Cases) {
    SCOPED_TRACE(C.Text);
    TCallParse P;
    ASSERT_NO_THROW(P.Value(std::string(C.Text) + " FROM"));
    EXPECT_EQ(P.Shape(), C.Tree);
    EXPECT_EQ(P.Current(), "FROM");
    if (*C.Value) EXPECT_EQ(P.Result(), C.Value);
  }
}

TEST(ACRFunctionParse, MalformedCallsRaiseTheirErrors) {
  struct TMalformed {
    const char *Text;
    int32_t Code;
    const char *Message;
  };
  const TMalformed Cases[] = {
      // UPPER and its kin: the ")" is looked at before the argument.
      {"UPPER 'a'", 30090, "Token '(' expected, but 'a' found at line 1, column 7"},
      {"UPPER", 30090, "Token '(' expected, but '' found at line 0, column 0"},
      {"LOWER()", 30092, "String argument expected for function 'LOWER', but ')' found at line 1, column 7"},
      {"TRIM(TRUE)", 30092, "String argument expected for function 'TRIM', but 'TRUE' found at line 1, column 6"},
      {"RTRIM('a' 'b')", 30091, "Token ')' expected, but 'b' found at line 1, column 11"},
      // LENGTH.
      {"LENGTH 'a'", 30083, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"LENGTH()", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LENGTH(TRUE)", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LENGTH(LENGTH('a'))", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LENGTH('a' 'b')", 30084, "Token ')' expected, but 'b' found at line 1, column 12"},
      // POSITION, POS: both named "POS".
      {"POSITION 'a'", 30078, "Token '(' expected, but 'a' found at line 1, column 10"},
      {"POS()", 30079, "Argument expected for function 'POS' at line 1, column 5"},
      {"POSITION(TRUE IN 'a')", 30079, "Argument expected for function 'POS' at line 1, column 10"},
      {"POS('a' FROM 'b')", 30080, "Token ',' or 'IN' expected, but 'FROM' found at line 1, column 9"},
      {"POS('a',)", 30081, "Argument expected for function 'POS' at line 1, column 9"},
      {"POS('a' IN TRUE)", 30081, "Argument expected for function 'POS' at line 1, column 12"},
      {"POS('a', 'b' 'c')", 30082, "Token ')' expected, but 'c' found at line 1, column 14"},
      // SUBSTRING: its name in the messages is OperatorName's "unknown".
      {"SUBSTRING 'a'", 30098, "Token '(' expected, but 'a' found at line 1, column 11"},
      {"SUBSTRING()", 30099, "Argument expected for function 'unknown' at line 1, column 11"},
      {"SUBSTRING('a' IN 1)", 30100, "Token ',' or 'from' expected, but 'IN' found at line 1, column 15"},
      {"SUBSTRING('a' FROM 'b')", 30101, "Argument expected for function 'unknown' at line 1, column 20"},
      {"SUBSTRING('a', )", 30101, "Argument expected for function 'unknown' at line 1, column 16"},
      {"SUBSTRING('a' FROM 1 IN 2)", 30103, "Token ')' or ',' or 'FOR' expected, but 'IN' found at line 1, column 22"},
      {"SUBSTRING('a' FROM 1 FOR 'b')", 30101, "Argument expected for function 'unknown' at line 1, column 26"},
      {"SUBSTRING('a' FROM 1 FOR 2 3)", 30104, "Token ')' expected, but '3' found at line 1, column 28"},
      {"SUBSTRING('a', 1, 2, 3)", 30104, "Token ')' expected, but ',' found at line 1, column 20"},
      // TOSTRING: named "unknown" too; TODATE: named "ToDate", and only "," before its format.
      {"TOSTRING 'a'", 30093, "Token '(' expected, but 'a' found at line 1, column 10"},
      {"TOSTRING()", 30094, "Argument expected for function 'unknown' at line 1, column 10"},
      {"TOSTRING(NULL IN 'yyyy')", 30095, "Token ',' expected, but 'IN' found at line 1, column 15"},
      {"TOSTRING(NULL, yyyy)", 30096, "Const DateFormat string expected, but 'yyyy' found at line 1, column 16"},
      {"TOSTRING(NULL, 'yyyy' 'x')", 30097, "Token ')' expected, but 'x' found at line 1, column 23"},
      {"TODATE 'a'", 30105, "Token '(' expected, but 'a' found at line 1, column 8"},
      {"TODATE()", 30107, "Argument expected for function 'ToDate' at line 1, column 8"},
      {"TODATE(TRUE, 'yyyy')", 30107, "Argument expected for function 'ToDate' at line 1, column 8"},
      {"TODATE('a' FROM 'yyyy')", 30108, "Token ',' expected, but 'FROM' found at line 1, column 12"},
      {"TODATE('a', 1)", 30109, "Const DateFormat string expected, but '1' found at line 1, column 13"},
      // TOBLOB.
      {"TOBLOB 'AA'", 11345, "Token '(' expected, but 'AA' found at line 1, column 8"},
      {"TOBLOB()", 11346, "Const BLOB value as quoted string expected, but ')' found at line 1, column 8"},
      {"TOBLOB(1)", 11346, "Const BLOB value as quoted string expected, but '1' found at line 1, column 8"},
      {"TOBLOB('AA' HEX)", 11348, "Token ')' expected, but 'HEX' found at line 1, column 13"},
      {"TOBLOB('AA', 1)", 11347, "BLOB value format expected, but '1' found at line 1, column 14"},
      {"TOBLOB('AA',)", 11347, "BLOB value format expected, but ')' found at line 1, column 13"},
      {"TOBLOB('zz', HEX)", 11344, "Error - cannot convert BLOB value \"zz\", format = 1"},
      // LASTAUTOINC: the names are any single tokens; a missing one reports what follows it.
      {"LASTAUTOINC wordlist", 30086, "Token '(' expected, but 'wordlist' found at line 1, column 13"},
      {"LASTAUTOINC()", 30334, "Token ',' expected, but '' found at line 0, column 0"},
      {"LASTAUTOINC(MEMORY)", 30334, "Token ',' expected, but '' found at line 0, column 0"},
      {"LASTAUTOINC(wordlist id)", 30334, "Token ',' expected, but 'id' found at line 1, column 22"},
      {"LASTAUTOINC(wordlist,)", 30089, "Token ')' expected, but '' found at line 0, column 0"},
      {"LASTAUTOINC(MEMORY wordlist, id id)", 30089, "Token ')' expected, but 'id' found at line 1, column 33"},
      // Aggregates.
      {"SUM x", 30074, "Token '(' expected, but 'x' found at line 1, column 5"},
      {"COUNT DISTINCT x", 30074, "Token '(' expected, but 'x' found at line 1, column 16"},
      {"COUNT(* x)", 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
      {"COUNT(DISTINCT *)", 30102, "Argument expected for function 'COUNT' at line 1, column 16"},
      {"COUNT DISTINCT (*)", 30102, "Argument expected for function 'COUNT' at line 1, column 17"},
      {"MAX()", 30102, "Argument expected for function 'MAX' at line 1, column 5"},
      {"AVG(DISTINCT)", 30102, "Argument expected for function 'AVG' at line 1, column 13"},
      {"MIN(x y)", 30075, "Token ')' expected, but 'y' found at line 1, column 7"},
      // CAST raises only once its type is read.
      {"CAST('a' AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {"CAST('a' AS 1)", 30077, "Cannot convert an expression to specified type: '1'"},
      {"CAST('a' AS INTEGER 1)", 30076, "Token ')' expected, but '1' found at line 1, column 21"},
      // On a later line.
      {"'x' ||\n  UPPER('a' 'b')", 30091, "Token ')' expected, but 'b' found at line 2, column 13"},
  };
  for (const TMalformed &C : Cases) {
    SCOPED_TRACE(C.Text);
    TCallParse P;
    const auto [Code, Message] = ACRErrorOf([&] { P.Value(C.Text); });
    EXPECT_EQ(Code, C.Code);
    EXPECT_EQ(ACRMessageText(Message), C.Message);
    EXPECT_TRUE(P.E.IsEmpty());
  }
}

// A CAST that is not completed up to its type is no CAST: nothing is raised, nothing is taken,
// and the lexer stays on the word.
TEST(ACRFunctionParse, UnfinishedCastIsNoCall) {
  for (const char *Text : {"CAST 'a'", "CAST", "CAST()", "CAST(,)", "CAST('a' TO INTEGER)", "CAST('a' 'b')"}) {
    SCOPED_TRACE(Text);
    TCallParse P;
    EXPECT_EQ(ACRErrorOf([&] { P.Value(Text); }).first, 0);
    EXPECT_TRUE(P.E.IsEmpty());
    EXPECT_EQ(P.Current(), "CAST");
  }
  // In a condition the comparison then has no left side.
  TCallParse P;
  const auto [Code, Message] = ACRErrorOf([&] { P.Condition("CAST('a' TO INTEGER) = 1"); });
  EXPECT_EQ(Code, 30066);
  EXPECT_EQ(ACRMessageText(Message), "Boolean expression expected, but 'CAST' found at line 1, column 1");
}

// How many calls nest in one another before the parse is refused as too deep: the calls whose
// arguments are expressions are a level each, in addition to the levels of their arguments.
TEST(ACRFunctionParse, NestedCallsCountTheirLevels) {
  struct TNesting {
    const char *Open, *Inner, *Close;
    int32_t Deepest;
  };
  const TNesting Cases[] = {
      {"UPPER(", "'a'", ")", 126},
      {"SUBSTRING(", "'a'", " FROM 1)", 126},
      {"LENGTH(SUBSTRING('a' FROM ", "1", "))", 63},
      {"SUBSTRING('a' FROM POS('a', ", "'a'", "))", 63},
      {"TOSTRING(", "NULL", ", 'y')", 63},
      {"TOSTRING(TODATE(", "'a'", ", 'y'), 'y')", 42},
      {"SUM(", "1", ")", 63},
      {"CAST(", "1", " AS INTEGER)", 63},
  };
  for (const TNesting &C : Cases) {
    SCOPED_TRACE(C.Open + std::string(C.Inner) + C.Close);
    int32_t Deepest = 0;
    for (int32_t N = 1; N < 300; ++N) {
      std::string Text = C.Inner;
      for (int32_t I = 0; I < N; ++I) Text = C.Open + Text + C.Close;
      TCallParse P;
      const int32_t Code = ACRErrorOf([&] { P.Value(Text); }).first;
      if (Code == 0) {
        ASSERT_FALSE(P.E.IsEmpty());
        Deepest = N;
        continue;
      }
      EXPECT_EQ(Code, 30370);
      break;
    }
    EXPECT_EQ(Deepest, C.Deepest);
  }
}

} // namespace
