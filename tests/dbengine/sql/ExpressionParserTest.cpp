// The expression parser: conditions and values against goldens, parameters, filter texts, error
// messages, sub-query texts, and the bounds on nesting and backtracking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// TreeText renders a node as "(code children)". From these goldens, 1 is "=", 3 is ">", 7 NOT, 8
// AND, 9 OR, 20 a sum list, 21 negation, 22 a product and 24 concatenation.
struct TGolden {
  const char *Text;
  const char *Tree;
};

// The trees show the rewrites the parser applies. "a - b" becomes a sum with a negated b. "IS
// TRUE" and "IS NOT FALSE" reduce to the comparison itself. "IS FALSE" and "IS NOT TRUE" wrap the
// comparison in NOT. "IS UNKNOWN" becomes the IS NULL code. A + with a string operand becomes
// concatenation. A bracketed AND inside an AND chain joins the outer list after the other members,
// but a bracketed AND as the last operand stays nested. OR chains nest to the left. Sub-queries
// keep their text, re-joined from tokens with single blanks.
TEST(ACRExpressionParser, ConditionGoldens) {
  const TGolden Cases[] = {
      {"a - b * c + d > 0", "(3 (20 a (21 (22 b c)) d) 0)"},
      {"-a * b = 1", "(1 (22 (21 a) b) 1)"},
      {"a + b > 3", "(3 (20 a b) 3)"},
      {"NOT a = 1", "(7 (1 a 1))"},
      {"(x = 1) IS NOT FALSE", "(1 x 1)"},
      {"(x = 1) IS TRUE", "(1 x 1)"},
      {"(x = 1) IS FALSE", "(7 (1 x 1))"},
      {"(x = 1) IS NOT TRUE", "(7 (1 x 1))"},
      {"(x = 1) IS UNKNOWN", "(16 (1 x 1))"},
      {"(x = 1) IS NOT UNKNOWN", "(17 (1 x 1))"},
      {"x IN (1, 2, 3)", "(10 x 1 2 3)"},
      {"x NOT IN (1)", "(11 x 1)"},
      {"x NOT IN (SELECT a FROM t)", "(IN NOT x \"SELECT a FROM t\")"},
      {"x IN (SELECT a FROM t WHERE s = 'it''s')", "(IN x \"SELECT a FROM t WHERE s = 'it''s'\")"},
      {"NOT EXISTS (SELECT a FROM t)", "(EXISTS NOT \"SELECT a FROM t\")"},
      {"EXISTS (SELECT t.a FROM [my]]t] t WHERE t.b IN (1, :p))",
       "(EXISTS \"SELECT t.a FROM [my]]t] t WHERE t.b IN ( 1 , :p )\")"},
      {"x = (SELECT MAX(a) FROM t)", "(1 x (SUBQUERY \"SELECT MAX ( a ) FROM t\"))"},
      {"'a' || 'b' = x", "(1 (24 'a' 'b') x)"},
      {"'a' + 'b' = x", "(1 (24 'a' 'b') x)"},
      {"a + 'b' = x", "(1 (24 a 'b') x)"},
      {"t.[Order] = 1", "(1 t.Order 1)"},
      {"[select].x = 1", "(1 select.x 1)"},
      {"a = 1 OR b = 2 OR c = 3", "(9 (9 (1 a 1) (1 b 2)) (1 c 3))"},
      {"a = 1 AND b = 2 OR c = 3", "(9 (8 (1 a 1) (1 b 2)) (1 c 3))"},
      {"a = 1 AND (b = 2 AND c = 3) AND d = 4", "(8 (1 a 1) (1 d 4) (1 b 2) (1 c 3))"},
      {"a = 1 AND (b = 2 AND c = 3)", "(8 (1 a 1) (8 (1 b 2) (1 c 3)))"},
      {"x BETWEEN 1 AND 5", "(12 x 1 5)"},
      {"x NOT BETWEEN 1 AND 5 AND y = 2", "(8 (13 x 1 5) (1 y 2))"},
      {"x LIKE 'a%'", "(14 x 'a%')"},
      {"x NOT LIKE 'a%'", "(15 x 'a%')"},
      {"x IS NULL", "(16 x)"},
      {"x IS NOT NULL", "(17 x)"},
      {"x = NULL", "(1 x NULL)"},
      {"x <> 1.5", "(2 x 1.5)"},
      {"x >= 1 AND x <= 2 AND x < 3 AND x > 0", "(8 (5 x 1) (6 x 2) (4 x 3) (3 x 0))"},
      {"TRUE", "TRUE"},
      {"UPPER(name) = 'A'", "(1 (25 name) 'A')"},
      {"LOWER(TRIM(name)) = LTRIM(RTRIM(n))", "(1 (26 (27 name)) (28 (29 n)))"},
      {"LENGTH(name) > 3", "(3 (30 name) 3)"},
      {"POSITION('a' IN name) = POS('b', name)", "(1 (31 'a' name) (31 'b' name))"},
      {"SUBSTRING(name FROM 2 FOR 3) = SUBSTRING(name, 1)", "(1 (32 name 2 3) (32 name 1))"},
      {"COUNT(*) > 1", "(3 (38) 1)"},
      {"SUM(DISTINCT x) > COUNT(x)", "(3 (33 DISTINCT x) (37 x))"},
      {"MIN(x) < MAX(DISTINCT x) + AVG(x)", "(4 (35 x) (20 (36 DISTINCT x) (34 x)))"},
      {"CAST(x AS INTEGER) = 1", "(1 (44 T7 x) 1)"},
      {"CAST(NULL, VARCHAR) = 'a'", "(1 (44 T2 NULL) 'a')"},
      {"d > NOW AND d < SYSDATE AND t < CURRENT_TIME AND e = CURRENT_DATE",
       "(8 (3 d (39)) (4 d (39)) (4 t (41)) (1 e (40)))"},
      {"d = TODATE('2006-01-02', 'yyyy-mm-dd')", "(1 d (42 '2006-01-02'))"},
      {"TOSTRING(d, 'yyyy') = '2006'", "(1 (43 d) '2006')"},
      {"x = TOBLOB('QUJD')", "(1 x (46))"},
      {"x = (1 + 2) * 3", "(1 x (22 (20 1 2) 3))"},
  };
  for (const TGolden &G : Cases) {
    TParsed P;
    // The parameter p is declared for the EXISTS case, whose ":p" stays in the sub-query text
    // rather than being replaced.
    P.Params.AddParam()->Name = "p";
    P.Params.Items(0)->SetAsInteger(5);
    // ASSERT_NO_THROW ends the test at the first text that fails to parse, since its tree would
    // mean nothing.
    ASSERT_NO_THROW(P.Condition(G.Text)) << G.Text;
    EXPECT_EQ(P.Tree(), G.Tree) << G.Text;
  }
}

TEST(ACRExpressionParser, ValueExpressionsAndParameters) {
  TParsed P;
  P.Params.AddParam()->Name = "n";
  P.Params.Items(0)->SetAsInteger(7);
  P.Params.AddParam()->Name = "s";
  P.Params.Items(1)->SetAsString("txt");
  P.Params.AddParam()->Name = "b";
  P.Params.Items(2)->SetAsBoolean(true);
  P.Params.AddParam()->Name = "d";
  P.Params.Items(3)->SetAsDate(38718.0);
  // Parameter values are put into the tree at parse time: ":n * 2" shows 7, not the name.
  EXPECT_EQ(P.Value(":n * 2").Tree(), "(22 7 2)");
  EXPECT_EQ(P.Value(":s || 'x'").Tree(), "(24 'txt' 'x')");
  EXPECT_EQ(P.Value(":b").Tree(), "TRUE");
  EXPECT_EQ(P.Value("NULL").Tree(), "NULL");
  EXPECT_EQ(P.Value("'abc'").Tree(), "'abc'");
  EXPECT_EQ(P.Condition(":b").Tree(), "TRUE");
  // Only the prefix is compared, so the test does not depend on how the date parameter renders.
  EXPECT_EQ(P.Condition("x = :d").Tree().substr(0, 5), "(1 x ");
  // The parser stops after the expression; the lexer stands on the next token.
  P.Value("a + 1 FROM t");
  EXPECT_EQ(P.Tree(), "(20 a 1)");
  TToken T;
  ASSERT_TRUE(P.Lexer->GetCurrentToken(T));
  EXPECT_EQ(T.Text, "FROM");
  // Nothing that parses leaves the expression empty.
  P.Value("= 3");
  EXPECT_TRUE(P.E.IsEmpty());
}

// With PartialCompare on, a string constant ending in '*' gives a PARTIAL comparison with the star
// removed. Without the star, the comparison stays plain, and with the flag off the star is kept as
// text. NullMode reads true although this test never sets it.
TEST(ACRExpressionParser, PartialCompareAndCaseFlags) {
  TParsed P;
  P.E.PartialCompare = true;
  P.E.CaseInsensitive = true;
  EXPECT_EQ(P.Condition("Name = 'Sm*'").Tree(), "(1 PARTIAL Name 'Sm')");
  auto *C = dynamic_cast<TACRExprNodeComparison *>(P.E.Root.get());
  ASSERT_TRUE(C);
  EXPECT_TRUE(C->CaseInsensitive);
  EXPECT_TRUE(C->NullMode);
  EXPECT_EQ(P.Condition("Name = 'Sm'").Tree(), "(1 Name 'Sm')");
  P.E.PartialCompare = false;
  EXPECT_EQ(P.Condition("Name = 'Sm*'").Tree(), "(1 Name 'Sm*')");
}

TEST(ACRExpressionParser, ObjectOperations) {
  TParsed P;
  P.Condition("t.a = 1");
  // A comparison is not a field reference, so GetFieldReference raises 30198. A bare "t.a" splits
  // into the qualifier "t" and the name "a".
  EXPECT_FALSE(P.E.IsFieldReference());
  EXPECT_EQ(ACRErrorOf([&] {
              std::string Q, N;
              P.E.GetFieldReference(Q, N);
            }).first,
            30198);
  P.Value("t.a");
  EXPECT_TRUE(P.E.IsFieldReference());
  std::string Q, N;
  P.E.GetFieldReference(Q, N);
  EXPECT_EQ(Q, "t");
  EXPECT_EQ(N, "a");
  P.Value("5");
  EXPECT_TRUE(P.E.IsConstant());
  // A condition appended to an AND root joins its list; to an empty expression it is the root.
  TACRSQLExpression E;
  E.AddCondition(std::make_unique<TACRExprNodeBoolean>(opAnd, true, false));
  E.AddCondition(std::make_unique<TACRExprNodeConst>());
  EXPECT_EQ(E.Root->MemberCount(), 1);
  // The lexer at the end of its command: nothing to parse.
  TParsed End;
  // Parsing "a = 1" consumes the whole command. Another parse then finds no token and raises 30118
  // for a condition or 30136 for a value.
  End.Condition("a = 1");
  EXPECT_EQ(ACRErrorOf([&] { End.E.ParseCondition(*End.Lexer); }).first, 30118);
  EXPECT_TRUE(End.E.IsEmpty());
  EXPECT_EQ(ACRErrorOf([&] { End.E.ParseValueExpression(*End.Lexer); }).first, 30136);
  // Type names.
  EXPECT_EQ(SQLNameToAdvFieldType("integer"), aftInteger);
  EXPECT_EQ(SQLNameToAdvFieldType("nothing"), aftNone);
  // A type's SQL name maps back to the same type. An unknown name gives aftNone, and aftNone gives
  // an empty name.
  EXPECT_EQ(SQLNameToAdvFieldType(AdvFieldTypeToSQLName(aftWideMemo)), aftWideMemo);
  EXPECT_EQ(AdvFieldTypeToSQLName(aftNone), "");
  EXPECT_EQ(OperatorName(38), "COUNT(*)");
  EXPECT_EQ(OperatorName(32), "unknown");
  EXPECT_EQ(OperatorName(200), "unknown");
}

struct TErrorGolden {
  const char *Text;
  int32_t Code;
  const char *Message; // the message before " - Native error: "
};

TEST(ACRExpressionParser, ErrorGoldens) {
  const TErrorGolden Cases[] = {
      {"(a + b) > 3", 30066, "Boolean expression expected, but 'a' found at line 1, column 2"},
      {"a", 30066, "Boolean expression expected, but 'a' found at line 1, column 1"},
      {"a = 1 AND\n  b", 30066, "Boolean expression expected, but 'b' found at line 2, column 3"},
      {"(x = 1) IS b", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'b' found at line 1, column 12"},
      {"(x = 1) IS NULL", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, column 12"},
      {"NOT", 30068, "Boolean expression expected, but '' found at line 0, column 0"},
      {"a = 1 AND", 30069, "Boolean expression expected, but '' found at line 0, column 0"},
      {"a = 1 OR", 30070, "Boolean expression expected, but '' found at line 0, column 0"},
      {"a = (1 + 2 3)", 30071, "Token ')' expected, but '3' found at line 1, column 12"},
      {"COUNT(* x) > 1", 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
      {"SUM x > 1", 30074, "Token '(' expected, but 'x' found at line 1, column 5"},
      {"COUNT = 1", 30074, "Token '(' expected, but '=' found at line 1, column 7"},
      {"SUM(x y) > 1", 30075, "Token ')' expected, but 'y' found at line 1, column 7"},
      {"CAST(x AS INTEGER 1) = 1", 30076, "Token ')' expected, but '1' found at line 1, column 19"},
      {"CAST(x AS BLOB) = 1", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {"CAST(x AS NOTYPE) = 1", 30077, "Cannot convert an expression to specified type: 'NOTYPE'"},
      {"POS x = 1", 30078, "Token '(' expected, but 'x' found at line 1, column 5"},
      {"POS() = 1", 30079, "Argument expected for function 'POS' at line 1, column 5"},
      {"POS(x y) = 1", 30080, "Token ',' or 'IN' expected, but 'y' found at line 1, column 7"},
      {"POSITION(x, ) = 1", 30081, "Argument expected for function 'POS' at line 1, column 13"},
      {"POS(x, y z) = 1", 30082, "Token ')' expected, but 'z' found at line 1, column 10"},
      {"LENGTH x = 1", 30083, "Token '(' expected, but 'x' found at line 1, column 8"},
      {"LENGTH(x y) = 1", 30084, "Token ')' expected, but 'y' found at line 1, column 10"},
      {"LENGTH() = 1", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LASTAUTOINC x = 1", 30086, "Token '(' expected, but 'x' found at line 1, column 13"},
      {"LASTAUTOINC(t f) = 1", 30334, "Token ',' expected, but 'f' found at line 1, column 15"},
      {"LASTAUTOINC(MEMORY t, f g) = 1", 30089, "Token ')' expected, but 'g' found at line 1, column 25"},
      {"UPPER x = 'A'", 30090, "Token '(' expected, but 'x' found at line 1, column 7"},
      {"UPPER(x y) = 'A'", 30091, "Token ')' expected, but 'y' found at line 1, column 9"},
      {"UPPER() = 'A'", 30092, "String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
      {"TRIM(= 1) = 'A'", 30092, "String argument expected for function 'TRIM', but '=' found at line 1, column 6"},
      {"TOSTRING x = 'a'", 30093, "Token '(' expected, but 'x' found at line 1, column 10"},
      {"TOSTRING() = 'a'", 30094, "Argument expected for function 'unknown' at line 1, column 10"},
      {"TOSTRING(d 'yyyy') = 'a'", 30095, "Token ',' expected, but 'yyyy' found at line 1, column 12"},
      {"TOSTRING(d, x) = 'a'", 30096, "Const DateFormat string expected, but 'x' found at line 1, column 13"},
      {"TOSTRING(d FROM 'yyyy' x) = 'a'", 30097, "Token ')' expected, but 'x' found at line 1, column 24"},
      {"SUBSTRING x = 'a'", 30098, "Token '(' expected, but 'x' found at line 1, column 11"},
      {"SUBSTRING() = 'a'", 30099, "Argument expected for function 'unknown' at line 1, column 11"},
      {"SUBSTRING(x y) = 'a'", 30100, "Token ',' or 'from' expected, but 'y' found at line 1, column 13"},
      {"SUBSTRING(x FROM) = 'a'", 30101, "Argument expected for function 'unknown' at line 1, column 17"},
      {"SUBSTRING(x FROM 1 y) = 'a'", 30103, "Token ')' or ',' or 'FOR' expected, but 'y' found at line 1, column 20"},
      {"SUBSTRING(x FROM 1 FOR 2 y) = 'a'", 30104, "Token ')' expected, but 'y' found at line 1, column 26"},
      {"d = TODATE x", 30105, "Token '(' expected, but 'x' found at line 1, column 12"},
      {"d = TODATE('x', 'y' z)", 30106, "Token ')' expected, but 'z' found at line 1, column 21"},
      {"d = TODATE()", 30107, "Argument expected for function 'ToDate' at line 1, column 12"},
      {"d = TODATE('x' 'y')", 30108, "Token ',' expected, but 'y' found at line 1, column 16"},
      {"d = TODATE('x', y)", 30109, "Const DateFormat string expected, but 'y' found at line 1, column 17"},
      {"SUM() > 1", 30102, "Argument expected for function 'SUM' at line 1, column 5"},
      {"x = TOBLOB y", 11345, "Token '(' expected, but 'y' found at line 1, column 12"},
      {"x = TOBLOB(y)", 11346, "Const BLOB value as quoted string expected, but 'y' found at line 1, column 12"},
      {"x = TOBLOB('AA', Z)", 11347, "BLOB value format expected, but 'Z' found at line 1, column 18"},
      {"x = TOBLOB('AA' 'B')", 11348, "Token ')' expected, but 'B' found at line 1, column 17"},
      {"x = TOBLOB('zz', HEX)", 11344, "Error - cannot convert BLOB value \"zz\", format = 1"},
      {"(a = 1 b)", 30372, "Token ')' expected, but 'b' found at line 1, column 8"},
      {"a = 99999999999999999999", 30051, "Cannot cast from 'VARCHAR' to 'LARGEINT'"},
      {"x IN (1 2)", 30066, "Boolean expression expected, but 'x' found at line 1, column 1"},
  };
  for (const TErrorGolden &G : Cases) {
    TParsed P;
    // Each text gets a fresh TParsed, so the IsEmpty check below sees only what this failed parse
    // left.
    const auto [Code, Message] = ACRErrorOf([&] { P.Condition(G.Text); });
    EXPECT_EQ(Code, G.Code) << G.Text;
    EXPECT_EQ(ACRMessageText(Message), G.Message) << G.Text;
    // A failed parse keeps no tree.
    EXPECT_TRUE(P.E.IsEmpty()) << G.Text;
  }
}

TEST(ACRExpressionParser, FilterText) {
  TACRSQLExpression E;
  // An empty text and a blank-only text both raise 30119.
  EXPECT_EQ(ACRErrorOf([&] { E.ParseFilterText(static_cast<TACRExprFieldSource *>(nullptr), "", false, false); }).first,
            30119);
  EXPECT_EQ(
      ACRErrorOf([&] { E.ParseFilterText(static_cast<TACRExprFieldSource *>(nullptr), "  ", false, false); }).first,
      30119);
  // A filter is one condition; what follows it is refused rather than ignored.
  const auto [Code, Message] =
      ACRErrorOf([&] { E.ParseFilterText(static_cast<TACRExprFieldSource *>(nullptr), "a = 1 b = 2", false, false); });
  EXPECT_EQ(Code, 30373);
  EXPECT_EQ(ACRMessageText(Message), "Unexpected token 'b' found at line 1, column 7");
  EXPECT_TRUE(E.IsEmpty());
  // With both flags true, the trailing '*' gives a PARTIAL comparison, as with PartialCompare in
  // the parser test.
  E.ParseFilterText(static_cast<TACRExprFieldSource *>(nullptr), "Name = 'Sm*'", true, true);
  EXPECT_EQ(TreeText(E.Root.get()), "(1 PARTIAL Name 'Sm')");
}

// The stored sub-query text is re-spaced but must lex to the same token types and texts as the
// original. The inner text covers ']]' inside brackets, a doubled quote in a string, a
// double-quoted token and a nested sub-query.
TEST(ACRExpressionParser, SubQueryTextReadsBackAsTheSameTokens) {
  const std::string Inner =
      "SELECT a, t.[b]]c] FROM [x y] t WHERE s = 'it''s' AND u = \"q\" AND v IN (SELECT w FROM z)";
  TParsed P;
  P.Condition("x IN (" + Inner + ")");
  auto *S = dynamic_cast<TACRExprNodeSubQueryIN *>(P.E.Root.get());
  ASSERT_TRUE(S);
  // Lexes the text as one command and lists each token's type and text, ignoring spacing.
  auto Tokens = [](const std::string &Text) {
    TACRLexer L(Text, nullptr);
    // NextCommand moves the lexer onto the first command, whose tokens Command() then lists.
    L.NextCommand();
    std::vector<std::pair<int, std::string>> Out;
    for (const TToken &T : L.Command().Tokens) Out.emplace_back(T.TokenType, T.Text);
    return Out;
  };
  EXPECT_EQ(Tokens(S->SQL), Tokens(Inner));
}

// 400 nested parentheses around a condition or around a value raise 30370, while 20 parse. Chains
// of 5001 ORs or products also raise 30370. A chain of 1001 ORs parses and evaluates to FALSE.
TEST(ACRExpressionParser, NestingAndBacktrackingAreBounded) {
  // Deep nesting is refused with a clear error instead of exhausting the stack.
  std::string Deep = std::string(400, '(') + "a = 1" + std::string(400, ')');
  TParsed P;
  EXPECT_EQ(ACRErrorOf([&] { P.Condition(Deep); }).first, 30370);
  std::string DeepValue = "a = " + std::string(400, '(') + "1" + std::string(400, ')');
  EXPECT_EQ(ACRErrorOf([&] { P.Condition(DeepValue); }).first, 30370);
  // Left-nested chains (OR, products) count as nesting too.
  std::string Ors = "a = 1";
  for (int I = 0; I < 5000; ++I) Ors += " OR a = 1";
  EXPECT_EQ(ACRErrorOf([&] { P.Condition(Ors); }).first, 30370);
  std::string Products = "a = 1";
  for (int I = 0; I < 5000; ++I) Products += " * 2";
  EXPECT_EQ(ACRErrorOf([&] { P.Condition(Products); }).first, 30370);
  std::string ManyOrs = "1 = 2";
  for (int I = 0; I < 1000; ++I) ManyOrs += " OR 1 = 3";
  EXPECT_EQ(P.Condition(ManyOrs).Result(), "FALSE");
  // Nesting within the bound parses.
  std::string Fine = "a = " + std::string(20, '(') + "1" + std::string(20, ')');
  EXPECT_EQ(P.Condition(Fine).Tree(), "(1 a 1)");
  // A shape that makes the backtracking parser re-read inner parts over and over is cut off.
  std::string Text = "x";
  // Each of the 40 rounds wraps the text in parentheses and appends ||'a'. The check accepts
  // either the 30371 cut-off or a successful parse (code 0), so it only demands that parsing
  // finishes.
  for (int I = 0; I < 40; ++I) Text = "(" + Text + ")||'a'";
  const int32_t Code = ACRErrorOf([&] { P.Condition("s = " + Text); }).first;
  EXPECT_TRUE(Code == 30371 || Code == 0) << Code;
}

} // namespace
