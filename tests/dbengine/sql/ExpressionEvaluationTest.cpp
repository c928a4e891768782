// Expression evaluation: comparisons in both NULL modes, boolean operators with NULLs, CASE,
// arithmetic, functions and the errors a node raises.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// Pairs one comparison text with the result expected under each NullMode setting; the loop below
// picks the column from the flag it is running with.
struct TTruth {
  const char *Condition;
  const char *NullModeOn;  // SQL conditions and filters
  const char *NullModeOff; // Locate and foreign keys
};

// Each text is evaluated twice on a fresh TParsed, so no flag or tree carries over between runs.
// With null mode on, every comparison that touches NULL is FALSE except <>, which is TRUE. With it
// off, NULL acts as equal to itself and below any value. For example, "NULL < 5" and "5 > NULL"
// are TRUE while "NULL > 5" stays FALSE.
TEST(ACRExpressionEvaluation, ComparisonsInBothNullModes) {
  const TTruth Cases[] = {
      {"NULL = NULL", "FALSE", "TRUE"}, {"NULL <> NULL", "TRUE", "FALSE"},   {"NULL <> 5", "TRUE", "TRUE"},
      {"NULL = 5", "FALSE", "FALSE"},   {"NULL < 5", "FALSE", "TRUE"},       {"NULL <= 5", "FALSE", "TRUE"},
      {"NULL > 5", "FALSE", "FALSE"},   {"NULL >= 5", "FALSE", "FALSE"},     {"5 > NULL", "FALSE", "TRUE"},
      {"5 >= NULL", "FALSE", "TRUE"},   {"NULL >= NULL", "FALSE", "TRUE"},   {"NULL <= NULL", "FALSE", "TRUE"},
      {"1 = 1", "TRUE", "TRUE"},        {"1 < 2", "TRUE", "TRUE"},           {"2 <= 2", "TRUE", "TRUE"},
      {"3 > 2.5", "TRUE", "TRUE"},      {"3 >= 4", "FALSE", "FALSE"},        {"1 <> 1", "FALSE", "FALSE"},
      {"5 = '5'", "TRUE", "TRUE"},      {"'abc' = 'ABC'", "FALSE", "FALSE"}, {"'abc' < 'abd'", "TRUE", "TRUE"},
  };
  for (const TTruth &C : Cases) {
    for (bool NullMode : {true, false}) {
      TParsed P;
      // The flag is set before Condition parses the text. The parser test shows that a comparison
      // node carries its own NullMode, so the flag has to be in place when the node is built.
      P.E.NullMode = NullMode;
      P.Condition(C.Condition);
      // The condition and the mode are streamed with the failure, so a broken row can be
      // identified among the 42 runs.
      EXPECT_EQ(P.Result(), NullMode ? C.NullModeOn : C.NullModeOff) << C.Condition << " null mode " << NullMode;
    }
  }
}

// Pairs an expression text with the rendering that Result() is expected to produce for it.
struct TCase {
  const char *Text;
  const char *Result;
};

// These run with the default flags. FALSE absorbs NULL under AND and TRUE absorbs it under OR,
// while NOT keeps NULL. A NULL inside an IN list does not make the result NULL: "1 IN (2, NULL)"
// is FALSE, so its NOT IN is TRUE. A NULL on the tested side or on either BETWEEN bound does give
// NULL. IN ignores case, so 'abc' matches 'ABC', while LIKE respects it.
TEST(ACRExpressionEvaluation, BooleanOperatorsWithNulls) {
  // A NULL condition: NULL LIKE 'a' (LIKE, IN and BETWEEN keep NULL).
  const TCase Cases[] = {
      {"TRUE AND NULL LIKE 'a'", "NULL"},
      {"FALSE AND NULL LIKE 'a'", "FALSE"},
      {"NULL LIKE 'a' AND FALSE", "FALSE"},
      {"NULL LIKE 'a' OR TRUE", "TRUE"},
      {"NULL LIKE 'a' OR FALSE", "NULL"},
      {"NOT NULL LIKE 'a'", "NULL"},
      {"NOT 1 = 2", "TRUE"},
      {"NOT (1 = 1 OR NULL LIKE 'a')", "FALSE"},
      {"NULL IN (1, 2)", "NULL"},
      {"1 IN (2, NULL)", "FALSE"},
      {"1 NOT IN (2, NULL)", "TRUE"},
      {"NULL NOT IN (1)", "NULL"},
      {"2 IN (1, 2, 3)", "TRUE"},
      {"'abc' IN ('ABC')", "TRUE"},
      {"'abc' NOT IN ('ABC', 'x')", "FALSE"},
      {"5 BETWEEN NULL AND 10", "NULL"},
      {"5 BETWEEN 1 AND NULL", "NULL"},
      {"NULL BETWEEN 1 AND 10", "NULL"},
      {"5 BETWEEN 1 AND 10", "TRUE"},
      {"5 BETWEEN 5 AND 5", "TRUE"},
      {"5 NOT BETWEEN 6 AND 10", "TRUE"},
      {"5 NOT BETWEEN NULL AND 10", "NULL"},
      {"'b' BETWEEN 'A' AND 'C'", "TRUE"},
      {"'abc' LIKE 'a%'", "TRUE"},
      {"'ABC' LIKE 'a%'", "FALSE"},
      {"'abc' LIKE 'a_c'", "TRUE"},
      {"'a' LIKE 'a%%'", "FALSE"},
      {"'abc' NOT LIKE 'b%'", "TRUE"},
      {"'abc' LIKE NULL", "NULL"},
      {"NULL NOT LIKE 'a'", "NULL"},
      {"NULL IS NULL", "TRUE"},
      {"1 IS NULL", "FALSE"},
      {"1 IS NOT NULL", "TRUE"},
      {"(NULL LIKE 'a') IS UNKNOWN", "TRUE"},
      {"(1 = 1) IS NOT UNKNOWN", "TRUE"},
      {"(1 = 2) IS FALSE", "TRUE"},
  };
  // Each case gets its own TParsed, so a failing parse cannot leave a tree behind for the next
  // case.
  for (const TCase &C : Cases) {
    TParsed P;
    P.Condition(C.Text);
    EXPECT_EQ(P.Result(), C.Result) << C.Text;
  }
}

// Each text runs with CaseInsensitive false and then true. Only "=" and "<>" change between the
// two columns. The IN, BETWEEN, LIKE and "<=" rows give the same answer either way.
TEST(ACRExpressionEvaluation, CaseRules) {
  // "=" follows the expression's case flag (off in SQL, on in case-insensitive filters); IN,
  // BETWEEN, MIN and MAX ignore case; LIKE on ansi texts respects it.
  const struct {
    const char *Text;
    const char *Sensitive, *Insensitive;
  } Cases[] = {
      {"'abc' = 'ABC'", "FALSE", "TRUE"},     {"'abc' <> 'ABC'", "TRUE", "FALSE"},
      {"'abc' IN ('ABC')", "TRUE", "TRUE"},   {"'abc' BETWEEN 'ABC' AND 'ABC'", "TRUE", "TRUE"},
      {"'ABC' LIKE 'abc'", "FALSE", "FALSE"}, {"'abc' <= 'ABC'", "TRUE", "TRUE"},
  };
  for (const auto &C : Cases) {
    for (bool CI : {false, true}) {
      TParsed P;
      // The flag is set before parsing, as with NullMode above.
      P.E.CaseInsensitive = CI;
      P.Condition(C.Text);
      EXPECT_EQ(P.Result(), CI ? C.Insensitive : C.Sensitive) << C.Text << " ci " << CI;
    }
  }
}

// When the condition yields NULL, EvaluateBooleanValue reports false. Evaluate(true) keeps the
// NULL, while Evaluate(false) turns it into FALSE.
TEST(ACRExpressionEvaluation, EvaluateAndEvaluateBoolean) {
  TParsed P;
  P.Condition("NULL LIKE 'a'");
  EXPECT_FALSE(P.E.EvaluateBooleanValue());
  EXPECT_EQ(ValueText(*P.E.Evaluate(true)), "NULL");
  EXPECT_EQ(ValueText(*P.E.Evaluate(false)), "FALSE");
  // A default-constructed expression has no tree. Asking it for a boolean raises 30110, but
  // Evaluate(false) just returns nullptr.
  TACRSQLExpression Empty;
  EXPECT_EQ(ACRErrorOf([&] { Empty.EvaluateBooleanValue(); }).first, 30110);
  EXPECT_EQ(Empty.Evaluate(false), nullptr);
}

// The parameter n is a NULL integer, so every arithmetic or concatenation that uses it gives NULL.
// The literal NULL behaves differently: "-NULL" renders as <empty> and "1 + NULL" as '1'. A string
// operand turns + into concatenation, so "1 + '2'" gives '12'. Integer division truncates toward
// zero, so -7 / 2 is -3, while 7.0 / 2 keeps the fraction, 3.5. The two long literals land exactly
// on the int64 maximum and minimum.
TEST(ACRExpressionEvaluation, Arithmetic) {
  const TCase Cases[] = {
      {"1 + :n + 2", "NULL"},
      {":n + 1", "NULL"},
      {":n * 2", "NULL"},
      {"2 * :n", "NULL"},
      {"4 / :n", "NULL"},
      {"-:n", "NULL"},
      {"-NULL", "<empty>"},
      {"1 + NULL", "'1'"},
      {"2 * 3 + 1", "7"},
      {"1 - 2 - 3", "-4"},
      {"10 - 2 * 3 + 1", "5"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"7 / -2", "-3"},
      {"7.0 / 2", "3.5"},
      {"1.5 * 2", "3"},
      {"2 * (3 + 4)", "14"},
      {"'a' || 'b'", "'ab'"},
      {"'a' + 'b' || 'c'", "'abc'"},
      {"1 + '2'", "'12'"},
      {"'a' || :n", "NULL"},
      {"9223372036854775806 + 1", "9223372036854775807"},
      {"-9223372036854775807 - 1", "-9223372036854775808"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(3 AS VARCHAR)", "'3'"},
  };
  for (const TCase &C : Cases) {
    TParsed P;
    // The parameter is added again for each case because each case gets a new TParsed.
    P.Params.AddParam()->Name = "n";
    // Per the expected results, this leaves n as a NULL of integer type rather than a value.
    P.Params.Items(0)->Clear(bftInt32);
    P.Value(C.Text);
    EXPECT_EQ(P.Result(), C.Result) << C.Text;
  }
  // Division by zero and 64-bit overflow raise.
  TParsed P;
  // Division by zero raises 30128 at evaluation, not at parse.
  EXPECT_EQ(ACRErrorOf([&] { P.Value("7 / 0").Result(); }).first, 30128);
  EXPECT_THROW(P.Value("9223372036854775807 + 1").Result(), EIntOverflow);
  // 4611686018427387904 is 2^62, so doubling it gives 2^63, one past the int64 maximum.
  EXPECT_THROW(P.Value("4611686018427387904 * 2").Result(), EIntOverflow);
  EXPECT_THROW(P.Value("-9223372036854775807 - 2").Result(), EIntOverflow);
  // A text that cannot be read as an integer raises 30051, the same code the parser uses for an
  // out-of-range literal.
  EXPECT_EQ(ACRErrorOf([&] { P.Value("CAST('x' AS INTEGER)").Result(); }).first, 30051);
}

// nul is a NULL varchar, and w is a wide string of 12 characters with two leading blanks and one
// trailing blank. LENGTH of NULL is 0, not NULL. POSITION is 1-based and gives 0 when the text is
// absent or an argument is NULL: 'Text' in w starts at 8, after the two blanks, "Wide" and one
// blank. SUBSTRING clips a length that runs past the end ('ef') and gives NULL when the start lies
// past the end.
TEST(ACRExpressionEvaluation, Functions) {
  TParsed P;
  P.Params.AddParam()->Name = "nul";
  P.Params.Items(0)->Clear(bftVarChar);
  P.Params.AddParam()->Name = "w";
  P.Params.Items(1)->SetAsWideString(u"  Wide Text ");
  const TCase Cases[] = {
      {"LENGTH(:nul)", "0"},
      {"LENGTH('abcd')", "4"},
      {"LENGTH(:w)", "12"},
      {"LENGTH(12345)", "5"},
      {"POSITION('a' IN :nul)", "0"},
      {"POSITION(:nul IN 'abc')", "0"},
      {"POSITION('c', 'abcabc')", "3"},
      {"POS('x' IN 'abc')", "0"},
      {"POSITION('Text' IN :w)", "8"},
      {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
      {"SUBSTRING('abcdef', 2, 3)", "'bcd'"},
      {"SUBSTRING('abcdef' FROM 5 FOR 10)", "'ef'"},
      {"SUBSTRING('abcdef' FROM 9)", "NULL"},
      {"SUBSTRING(:nul FROM 2)", "NULL"},
      {"UPPER('abc')", "'ABC'"},
      {"LOWER('AbC')", "'abc'"},
      {"UPPER(:w)", "'  WIDE TEXT '"},
      {"TRIM('  ab ')", "'ab'"},
      {"LTRIM('  ab ')", "'ab '"},
      {"RTRIM('  ab ')", "'  ab'"},
      {"TRIM(:w)", "'Wide Text'"},
      {"UPPER(:nul)", "NULL"},
      {"'x' || UPPER('y') || SUBSTRING('abc' FROM 2)", "'xYbc'"},
      {"TOSTRING(TODATE('2006-01-02', 'yyyy-mm-dd'), 'yyyy')", "'2006'"},
      {"TOSTRING(:nul, 'yyyy')", "NULL"},
  };
  for (const TCase &C : Cases) {
    // P and its parameters are shared by all cases, and each Value call replaces the parsed tree.
    P.Value(C.Text);
    EXPECT_EQ(P.Result(), C.Result) << C.Text;
  }
  // Wide text changes case without passing through the ANSI code page.
  P.Params.AddParam()->Name = "cyr";
  // Count() - 1 addresses the parameter just appended, since earlier ones already hold indexes 0
  // and 1.
  P.Params.Items(P.Params.Count() - 1)->SetAsWideString(u"\u043f\u0440\u0438 Ab");
  EXPECT_EQ(P.Value("UPPER(:cyr)").E.Evaluate(true)->GetAsWideString(), u"\u041f\u0420\u0418 AB");
  EXPECT_EQ(P.Value("LOWER(:cyr)").E.Evaluate(true)->GetAsWideString(), u"\u043f\u0440\u0438 ab");
  // TRIM removes control characters as well as blanks.
  P.Params.AddParam()->Name = "ctl";
  // The text holds a tab, a control byte, a blank, then a carriage return and a line feed after
  // "ab".
  P.Params.Items(P.Params.Count() - 1)->SetAsString("\t\x01 ab\r\n");
  EXPECT_EQ(P.Value("TRIM(:ctl)").Result(), "'ab'");
  // TODATE: a time, a date or a timestamp by what the text holds.
  EXPECT_EQ(P.Value("TODATE('12:30', 'hh:nn')").E.Evaluate(true)->DataType(), bftTime);
  EXPECT_EQ(P.Value("TODATE('2006-01-02', 'yyyy-mm-dd')").E.Evaluate(true)->DataType(), bftDate);
  EXPECT_EQ(P.Value("TODATE('2006-01-02 12:30', 'yyyy-mm-dd hh:nn')").E.Evaluate(true)->DataType(), bftTimeStamp);
  EXPECT_EQ(P.Value("TODATE(:nul, 'yyyy')").Result(), "NULL");
  // The declared type stays aftDateTime even when the argument is NULL.
  EXPECT_EQ(P.E.GetResultType(), aftDateTime);
  // Result types and sizes.
  EXPECT_EQ(P.Value("TOSTRING(NOW, 'yyyy')").E.GetResultSize(), 4);
  EXPECT_EQ(P.E.GetResultType(), aftVarchar);
  EXPECT_EQ(P.Value("LENGTH('abc')").E.GetResultType(), aftInteger);
  EXPECT_EQ(P.Value("UPPER('abc')").E.GetResultSize(), 3);
  EXPECT_EQ(P.Value("'ab' || 'cde'").E.GetResultSize(), 5);
  EXPECT_EQ(P.Value("CAST(1 AS INTEGER)").E.GetResultType(), aftInteger);
  // The current date and time.
  EXPECT_EQ(P.Value("CURRENT_DATE").E.Evaluate(true)->DataType(), bftDate);
  EXPECT_EQ(P.Value("CURRENT_TIME").E.Evaluate(true)->DataType(), bftTime);
  EXPECT_EQ(P.Value("NOW").E.Evaluate(true)->DataType(), bftTimeStamp);
  // TOBLOB decodes once, HEX or MIME64.
  const TACRVariant &B = *P.Value("TOBLOB('414243', HEX)").E.Evaluate(true);
  ASSERT_EQ(B.DataType(), bftBlob);
  // The blob is compared as raw bytes: the HEX text 414243 decodes to the three bytes "ABC".
  EXPECT_EQ(std::string(static_cast<const char *>(B.Data()), static_cast<size_t>(B.DataSize())), "ABC");
  // With no format given, the text is decoded as MIME64.
  const TACRVariant &M = *P.Value("TOBLOB('QUJD')").E.Evaluate(true);
  EXPECT_EQ(std::string(static_cast<const char *>(M.Data()), static_cast<size_t>(M.DataSize())), "ABC");
  EXPECT_EQ(P.E.GetResultType(), aftBLOB);
  // The decoding happens while parsing, so bad input raises 11344 from Value without any Result
  // call.
  EXPECT_EQ(ACRErrorOf([&] { P.Value("TOBLOB('%%%', MIME64)"); }).first, 11344);
  // LASTAUTOINC needs the statement layer's environment.
  EXPECT_EQ(ACRErrorOf([&] { P.Value("LASTAUTOINC(MEMORY wordlist, id)"); }).first, 10851);
}

// LASTAUTOINC through an environment.
struct TAutoIncEnvironment : TACRExprEnvironment {
  // Holds the arguments of the latest OpenAutoInc call joined with '|', so the test can check what
  // the parser passed.
  std::string Seen;
  // Returns nullptr; the LASTAUTOINC test never reaches a sub-query.
  std::unique_ptr<TACRExprSubQuery> PrepareSubQuery(const std::string &, const std::string &, const std::string &, bool,
                                                    TACRSQLParams *) override {
    return nullptr;
  }
  // Records its arguments and raises 30337 for any field but "id". Otherwise it returns a source
  // that reports the type aftAutoInc and the last value 42.
  std::unique_ptr<TACRExprAutoIncSource> OpenAutoInc(const std::string &Session, const std::string &Database,
                                                     bool InMemory, const std::string &Table,
                                                     const std::string &Field) override {
    Seen = Session + "|" + Database + "|" + (InMemory ? "mem" : "disk") + "|" + Table + "|" + Field;
    if (Field != "id") RaiseACRFmt(30337, {Field}, "Field '%s' not found");
    struct TSource : TACRExprAutoIncSource {
      TACRAdvFieldType FieldType() override { return aftAutoInc; }
      int64_t LastAutoInc() override { return 42; }
    };
    return std::make_unique<TSource>();
  }
};

// The session and database names set on the expression reach OpenAutoInc as they are. The MEMORY
// keyword sets InMemory, and without it the call gets "disk". The source is opened during parsing,
// so the unknown field's 30337 comes out of Value itself. 42 + 1 gives 43.
TEST(ACRExpressionEvaluation, LastAutoIncReadsTheTable) {
  TAutoIncEnvironment Env;
  TParsed P;
  P.E.Environment = &Env;
  P.E.SessionName = "S";
  P.E.DatabaseName = "D";
  P.Value("LASTAUTOINC(MEMORY wordlist, id)");
  EXPECT_EQ(Env.Seen, "S|D|mem|wordlist|id");
  EXPECT_EQ(P.Result(), "42");
  EXPECT_EQ(P.E.GetResultType(), aftAutoInc);
  P.Value("LASTAUTOINC(wordlist, id) + 1");
  EXPECT_EQ(Env.Seen, "S|D|disk|wordlist|id");
  EXPECT_EQ(P.Result(), "43");
  EXPECT_EQ(ACRErrorOf([&] { P.Value("LASTAUTOINC(wordlist, nope)"); }).first, 30337);
}

} // namespace

namespace {

// Nodes built with a code their class does not know, and nodes used before they are bound.
TEST(ACRExpressionEvaluation, NodeErrors) {
  // Gives a node two constant operands, so its evaluation gets past its operands and reaches the
  // operator check.
  auto Two = [](TACRExprNode &N) {
    N.AddMember(std::make_unique<TACRExprNodeConst>());
    N.AddMember(std::make_unique<TACRExprNodeConst>());
    return &N;
  };
  // Each node is built with an operator code its class does not handle, such as a boolean node
  // given opSum. Each then raises its own class's code with the operator's name in the message.
  TACRExprNodeBoolean B(opSum, true, false);
  TACRExprNodeComparison C(opAnd, false, false, true, std::make_unique<TACRExprNodeConst>(),
                           std::make_unique<TACRExprNodeConst>());
  TACRExprNodeArithmetic A(opAnd, true, false);
  TACRExprNodeStringFunction S(opAnd);
  TACRExprNodeDateFunction D(opAnd, "");
  TACRExprNodeBLOBFunction Blob("QUJD", 0);
  // The code is changed after construction, because this constructor takes the data and a format
  // rather than an operator.
  Blob.OperatorCode = opAnd;
  // An arithmetic node with no members has nothing to take a type from.
  TACRExprNodeArithmetic Empty(opSum, true, false);
  // A field node with no source and only the name "f".
  TACRExprNodeField Unbound(nullptr, "", "f");
  // Each row holds an action, the error code it must raise and the message text before the native
  // part.
  const struct {
    std::function<void()> Run;
    int32_t Code;
    const char *Message;
  } Cases[] = {
      {[&] { Two(B)->Evaluate(); }, 30116, "Unknown operator: '+'"},
      {[&] { C.Evaluate(); }, 30117, "Unknown operator: 'AND'"},
      {[&] { Two(A)->Evaluate(); }, 30121, "Unknown operator: 'AND'"},
      {[&] { Two(S)->Evaluate(); }, 30131, "Unknown operator: 'AND'"},
      {[&] { D.Evaluate(); }, 30130, "Unknown operator: 'AND'"},
      {[&] { D.GetResultType(); }, 30287, "Unknown operator: 'AND'"},
      {[&] { Blob.Evaluate(); }, 11343, "Unknown operator: 'AND'"},
      {[&] { Empty.GetResultType(); }, 30283, "Cannot determine expression type"},
      {[&] { Unbound.GetResultType(); }, 30284, "Cannot determine expression type"},
      {[&] { Unbound.BindToCursor(nullptr); }, 30202, "Value is Null"},
      {[&] { Unbound.Evaluate(); }, 30196, "Dataset and AO not assigned"},
      {[&] {
         // The last case gives Unbound a zeroed record buffer. With a buffer but no dataset, it
         // raises 11300 instead of 30196. The case comes last because it leaves the buffer set for
         // any later use of Unbound.
         const uint8_t Record[8] = {};
         Unbound.SetRecordBuffer(Record);
         Unbound.Evaluate();
       },
       11300, "Nil pointer occured"},
  };
  for (const auto &X : Cases) {
    // ACRErrorOf runs the action and returns the code and message that it raised.
    const auto [Code, Message] = ACRErrorOf(X.Run);
    EXPECT_EQ(Code, X.Code);
    EXPECT_EQ(ACRMessageText(Message), X.Message) << X.Code;
  }
}

} // namespace
