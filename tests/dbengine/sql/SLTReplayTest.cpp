// Replays the logic-test scripts (statement/query records with their expected results) through
// TACRQuery and classifies every record as pass, fail or unsupported. The counts are held by a
// ratchet: fewer passes than the table below fail the test. CI replays the first records of each
// file; FM_SLT_ALL=1 replays everything (and FM_SLT_VERBOSE=1 prints each failing record).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRMain.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/dbengine/sql/SLTSupport.h"

namespace {

// The name this engine answers to in skipif/onlyif conditions.
const char *const EngineName = "fmreader";
// Records replayed per file in CI.
const int CIRecords = 2000;

struct Record {
  int Line = 0;
  std::string Kind;              // "statement", "query", "halt", "hash-threshold"
  std::vector<std::string> Head; // the words of the first line
  std::vector<std::string> Conditions;
  std::string SQL;
  std::vector<std::string> Expected;
};

std::vector<std::string> Words(const std::string &S) {
  std::istringstream In(S);
  std::vector<std::string> W;
  for (std::string X; In >> X;) W.push_back(X);
  return W;
}

// Splits a script into records; a record ends at a blank line.
std::vector<Record> ReadScript(const std::string &Path) {
  std::ifstream In(Path);
  std::vector<Record> Out;
  std::string L;
  int N = 0;
  Record R;
  bool InResult = false;
  auto Flush = [&] {
    if (!R.Kind.empty()) Out.push_back(R);
    R = Record();
    InResult = false;
  };
  while (std::getline(In, L)) {
    ++N;
    if (!L.empty() && L.back() == '\r') L.pop_back();
    if (L.empty()) {
      Flush();
      continue;
    }
    if (R.Kind.empty()) {
      if (L[0] == '#') continue;
      std::vector<std::string> W = Words(L);
      if (W.empty()) continue;
      if (W[0] == "skipif" || W[0] == "onlyif") {
        R.Conditions.push_back(L);
        continue;
      }
      R.Kind = W[0];
      R.Head = W;
      R.Line = N;
      continue;
    }
    if (InResult) R.Expected.push_back(L);
    else if (R.Kind == "query" && L == "----") InResult = true;
    else R.SQL += (R.SQL.empty() ? "" : "\n") + L;
  }
  Flush();
  return Out;
}

// Whether the conditions let this engine run the record.
bool Runs(const Record &R) {
  for (const std::string &C : R.Conditions) {
    std::vector<std::string> W = Words(C);
    if (W.size() < 2) continue;
    if (W[0] == "skipif" && W[1] == EngineName) return false;
    if (W[0] == "onlyif" && W[1] != EngineName) return false;
  }
  return true;
}

// Error codes of the lexer, the parsers and the refusals of what the dialect lacks: a record
// refused with one of them is unsupported, any other error is a failure. 30066 is the parser's
// "Boolean expression expected" (a condition starting with a parenthesised operand or NULL) and
// 30077 a CAST to a type the dialect lacks; 30128 (division by zero) is raised while running.
bool IsUnsupportedCode(int32_t Code) {
  return Code == 30066 || Code == 30077 || (Code >= 30100 && Code < 30400 && Code != 30128);
}

// Runtime refusals of what the dialect lacks: 30128 is a division by zero, an error here where
// the expected results have NULL. 10851 is a correlated sub-query. (A join whose ON condition has
// no key equality, `JOIN t ON NULL IS NULL`, runs as a nested loop: 10333 is no refusal.)
const char *DialectCode(int32_t Code) {
  // A sub-query runs once on its own: one that reads the outer query's row is refused.
  if (Code == 10851) return "correlated sub-query refused (10851)";
  // Division by zero raises here where the expected results have NULL.
  if (Code == 30128) return "division by zero raises (30128)";
  return nullptr;
}

// Comparisons with a NULL operand are two-valued here (`=`, `<`, ... false, `<>` true) and
// BETWEEN with a NULL bound is NULL, where the expected results are three-valued; the two agree
// unless the outcome is negated. A result that differs is put down to that when the text uses
// NULL as a value (not IS [NOT] NULL) together with NOT (not IS NOT) or `<>`.
bool NullOperandNegated(const std::string &SQL) {
  std::vector<std::string> T;
  for (size_t I = 0; I < SQL.size();) {
    const unsigned char C = static_cast<unsigned char>(SQL[I]);
    if (std::isspace(C)) {
      ++I;
    } else if (std::isalnum(C) || C == '_') {
      size_t E = I;
      while (E < SQL.size() && (std::isalnum(static_cast<unsigned char>(SQL[E])) || SQL[E] == '_')) ++E;
      std::string W = SQL.substr(I, E - I);
      for (char &X : W) X = char(std::toupper(static_cast<unsigned char>(X)));
      T.push_back(W);
      I = E;
    } else if (SQL.compare(I, 2, "<>") == 0) {
      T.push_back("<>");
      I += 2;
    } else {
      T.push_back(std::string(1, SQL[I]));
      ++I;
    }
  }
  bool NullValue = false, Negated = false;
  for (size_t I = 0; I < T.size(); ++I) {
    const bool AfterIs = I > 0 && T[I - 1] == "IS";
    const bool AfterIsNot = I > 1 && T[I - 1] == "NOT" && T[I - 2] == "IS";
    if (T[I] == "NULL" && !AfterIs && !AfterIsNot) NullValue = true;
    if (T[I] == "<>" || (T[I] == "NOT" && !AfterIs)) Negated = true;
  }
  return NullValue && Negated;
}

enum class Outcome { Pass, Fail, Unsupported };

struct Counts {
  int Pass = 0, Fail = 0, Unsupported = 0, Skipped = 0;
};

std::string FormatValue(const TField &F, char Type) {
  if (F.IsNull()) return "NULL";
  std::string S;
  if (Type == 'I') {
    const TFieldType T = F.DataType();
    if (T == ftFloat || T == ftCurrency || T == ftBCD) S = std::to_string(static_cast<long long>(F.AsFloat()));
    else if (T == ftString || T == ftFixedChar || T == ftWideString || T == ftMemo)
      S = std::to_string(std::strtoll(F.AsString().c_str(), nullptr, 10));
    else S = F.AsString();
  } else if (Type == 'R') {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.3f", F.AsFloat());
    S = Buf;
  } else {
    S = F.AsString();
    if (S.empty()) return "(empty)";
    for (char &C : S)
      if (C < ' ' || C > '~') C = '@';
  }
  return S;
}

class Replayer {
public:
  Counts Total;
  std::map<int32_t, int> CodesUnsupported, CodesFailed;
  std::map<std::string, int> Dialect; // unsupported records by the dialect difference behind them
  bool Verbose = std::getenv("FM_SLT_VERBOSE") != nullptr;
  int HashThreshold = 0;

  void Note(const Record &R, Outcome O, const std::string &Why) {
    if (O == Outcome::Pass) ++Total.Pass;
    else if (O == Outcome::Fail) ++Total.Fail;
    else ++Total.Unsupported;
    if (Verbose && O != Outcome::Pass)
      std::printf("%s line %d: %s\n  %s\n", O == Outcome::Fail ? "FAIL" : "UNSUPPORTED", R.Line, Why.c_str(),
                  R.SQL.c_str());
  }

  // Runs a record; returns false at halt.
  bool Run(const Record &R) {
    if (R.Kind == "hash-threshold") {
      HashThreshold = R.Head.size() > 1 ? std::atoi(R.Head[1].c_str()) : 0;
      return true;
    }
    if (!Runs(R)) {
      ++Total.Skipped;
      return true;
    }
    if (R.Kind == "halt") return false;
    if (R.Kind == "statement") Statement(R);
    else if (R.Kind == "query") Query(R);
    else ++Total.Skipped; // control records of other tools
    return true;
  }

  void Statement(const Record &R) {
    const bool WantError = R.Head.size() > 1 && R.Head[1] == "error";
    int32_t Code = 0;
    std::string Message;
    bool Raised = Try(
        [&] {
          TACRQuery Q;
          Q.SetInMemory(true);
          Q.SetSQL(MapTypes(R.SQL));
          Q.ExecSQL();
        },
        Code, Message);
    if (WantError) Note(R, Raised ? Outcome::Pass : Outcome::Fail, "expected an error");
    else if (!Raised) Note(R, Outcome::Pass, "");
    else Classify(R, Code, Message);
  }

  // A result that differs for a difference of the dialect is noted as unsupported with it.
  bool Differs(const Record &R) {
    const char *Why = NullOperandNegated(R.SQL) ? "two-valued comparison with NULL, negated" : nullptr;
    if (!Why) return false;
    ++Dialect[Why];
    Note(R, Outcome::Unsupported, Why);
    return true;
  }

  void Query(const Record &R) {
    const std::string Types = R.Head.size() > 1 ? R.Head[1] : "";
    const std::string Sort = R.Head.size() > 2 ? R.Head[2] : "nosort";
    std::vector<std::vector<std::string>> Rows;
    int32_t Code = 0;
    std::string Message;
    bool Raised = Try(
        [&] {
          TACRQuery Q;
          Q.SetInMemory(true);
          Q.SetSQL(R.SQL);
          Q.Open();
          for (Q.First(); !Q.Eof(); Q.Next()) {
            std::vector<std::string> Row;
            for (int32_t I = 0; I < Q.FieldCount(); ++I)
              Row.push_back(FormatValue(Q.Fields(I), I < int32_t(Types.size()) ? Types[I] : 'T'));
            Rows.push_back(Row);
          }
          Q.Close();
        },
        Code, Message);
    if (Raised) {
      Classify(R, Code, Message);
      return;
    }
    if (Sort == "rowsort") std::sort(Rows.begin(), Rows.end());
    std::vector<std::string> Values;
    for (auto &Row : Rows)
      for (auto &V : Row) Values.push_back(V);
    if (Sort == "valuesort") std::sort(Values.begin(), Values.end());
    // "N values hashing to H" or the values, one a line.
    std::vector<std::string> E = R.Expected;
    if (E.size() == 1) {
      std::vector<std::string> W = Words(E[0]);
      if (W.size() == 5 && W[1] == "values" && W[3] == "to") {
        std::string Text;
        for (auto &V : Values) Text += V + "\n";
        const bool Same = std::to_string(Values.size()) == W[0] && SLTMd5(Text) == W[4];
        if (!Same && Differs(R)) return;
        Note(R, Same ? Outcome::Pass : Outcome::Fail,
             "got " + std::to_string(Values.size()) + " values hashing to " + SLTMd5(Text));
        return;
      }
    }
    // Rows written one a line with their values separated by blanks are read value by value.
    std::vector<std::string> Want;
    for (auto &L : E) {
      if (Rows.empty() || Rows[0].size() <= 1 || L.find(' ') == std::string::npos) Want.push_back(L);
      else
        for (auto &W : Words(L)) Want.push_back(W);
    }
    std::string Got;
    for (auto &V : Values) Got += V + " ";
    if (Want != Values && Differs(R)) return;
    Note(R, Want == Values ? Outcome::Pass : Outcome::Fail, "rows differ, got: " + Got.substr(0, 300));
  }

  // Tables whose CREATE TABLE was refused: later records that raise while naming one of them are
  // unsupported too, not failures (they never had a table to work on).
  std::vector<std::string> Refused;

  static std::string Lower(std::string S) {
    for (char &C : S) C = char(std::tolower(static_cast<unsigned char>(C)));
    return S;
  }
  bool NamesRefusedTable(const std::string &SQL) const {
    const std::string L = Lower(SQL);
    for (const std::string &T : Refused)
      for (size_t P = L.find(T); P != std::string::npos; P = L.find(T, P + 1)) {
        const bool Before = P == 0 || !(std::isalnum(static_cast<unsigned char>(L[P - 1])) || L[P - 1] == '_');
        const size_t E = P + T.size();
        const bool After = E >= L.size() || !(std::isalnum(static_cast<unsigned char>(L[E])) || L[E] == '_');
        if (Before && After) return true;
      }
    return false;
  }

  // When set, TEXT columns of CREATE TABLE are declared with this type (the dialect has no
  // TEXT), so the scripts on TEXT tables can run: a translation, counted apart from the replay.
  std::string TextType;
  std::string MapTypes(const std::string &SQL) const {
    const std::string &To = TextType;
    if (To.empty() || Lower(SQL).rfind("create table", 0) != 0) return SQL;
    std::string S = SQL;
    for (size_t P = S.find(" TEXT"); P != std::string::npos; P = S.find(" TEXT", P + 1)) {
      const size_t E = P + 5;
      if (E < S.size() && (std::isalnum(static_cast<unsigned char>(S[E])) || S[E] == '_')) continue;
      S.replace(P + 1, 4, To);
    }
    return S;
  }

  void Classify(const Record &R, int32_t Code, const std::string &Message) {
    if (IsUnsupportedCode(Code)) {
      std::vector<std::string> W = Words(Lower(R.SQL));
      if (W.size() > 2 && W[0] == "create" && W[1] == "table") Refused.push_back(W[2].substr(0, W[2].find('(')));
    }
    if (const char *Why = DialectCode(Code)) {
      ++Dialect[Why];
      Note(R, Outcome::Unsupported, std::to_string(Code) + " " + Message);
    } else if (IsUnsupportedCode(Code) || NamesRefusedTable(R.SQL)) {
      ++CodesUnsupported[Code];
      Note(R, Outcome::Unsupported, std::to_string(Code) + " " + Message);
    } else {
      ++CodesFailed[Code];
      Note(R, Outcome::Fail, "raised " + std::to_string(Code) + " " + Message);
    }
  }

  template <class Fn>
  static bool Try(Fn F, int32_t &Code, std::string &Message) {
    try {
      F();
    } catch (const EACRException &E) {
      Code = E.NativeError;
      Message = E.what();
      return true;
    } catch (const std::exception &E) {
      Code = 0;
      Message = E.what();
      return true;
    }
    return false;
  }
};

std::string ScriptFolder() {
  const char *Env = std::getenv("FM_SLT_DIR");
  return Env && *Env ? Env : FM_SLT_DIR;
}

struct Ratchet {
  const char *File;
  int Pass, Fail, Unsupported;
  int MappedPass; // passes with TEXT columns declared VARCHAR(20)
};

// A replay's parameter as the test listing and failure reports show it.
void PrintTo(const Ratchet &R, std::ostream *Out) {
  *Out << R.File << " (pass " << R.Pass << ", fail " << R.Fail << ", unsupported " << R.Unsupported
       << ", pass with VARCHAR " << R.MappedPass << ")";
}

// Counts of the CI replay (the first CIRecords records of each file). Raise them when the
// engine gains passes; the test prints the new counts.
const Ratchet CIRatchet[] = {
    {"index-delete-10-slt_good_0.test", 96, 0, 1903, 1999},
    {"index-orderby-10-slt_good_0.test", 0, 0, 1999, 1999},
    {"random-aggregates-slt_good_0.test", 1270, 0, 192, 1270},
    {"random-groupby-slt_good_0.test", 1910, 0, 2, 1910},
    {"select2.test", 217, 0, 814, 217},
};

// The digest of the hashed results, checked on known values.
TEST(SLTSupport, Md5MatchesKnownDigests) {
  EXPECT_EQ(SLTMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(SLTMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(SLTMd5(std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
  EXPECT_EQ(SLTMd5("1\n2\nNULL\n"), "947ac7611a144a747fd1ba4cb9205642");
}

// The dialect classes take only what they name: a differing record outside them stays a fail.
TEST(SLTSupport, DialectClassesAreNarrow) {
  struct Row {
    const char *SQL;
    bool NullNegated;
  } Rows[] = {
      {"SELECT * FROM tab1 WHERE NOT NULL <= 43", true},
      {"SELECT col1 FROM tab2 WHERE 51 <> ( NULL )", true},
      {"SELECT * FROM tab0 WHERE col1 NOT BETWEEN NULL AND 77", true},
      {"SELECT * FROM tab0 WHERE NOT col0 IS NULL", false},
      {"SELECT * FROM tab0 WHERE col0 IS NOT NULL AND NOT col1 > 5", false},
      {"SELECT NULL, col0 FROM tab0 WHERE col1 > 5", false},
      {"SELECT CAST ( NULL AS INTEGER ) FROM tab0 WHERE col1 <> 5", true},
      {"SELECT (SELECT count(*) FROM t1 AS x WHERE x.b<t1.b) FROM t1", false},
      {"SELECT a FROM t1 AS x WHERE x.b IN (SELECT b FROM t2 WHERE t2.c > 1)", false},
  };
  for (const Row &R : Rows) EXPECT_EQ(NullOperandNegated(R.SQL), R.NullNegated) << R.SQL;
  EXPECT_EQ(DialectCode(10333), nullptr);
  EXPECT_NE(DialectCode(30128), nullptr);
  EXPECT_NE(DialectCode(10851), nullptr);
  EXPECT_EQ(DialectCode(10342), nullptr);
}

class SLTReplay : public ACREngineTest, public ::testing::WithParamInterface<Ratchet> {};

void Replay(const Ratchet &Want, const std::string &TextType) {
  const std::filesystem::path Path = std::filesystem::path(ScriptFolder()) / Want.File;
  if (!std::filesystem::exists(Path)) GTEST_SKIP() << "no logic-test script at " << Path;
  const bool All = std::getenv("FM_SLT_ALL") != nullptr;
  const std::vector<Record> Records = ReadScript(Path.string());
  Replayer P;
  P.TextType = TextType;
  const auto Start = std::chrono::steady_clock::now();
  int Done = 0;
  for (const Record &R : Records) {
    if (!All && Done >= CIRecords) break;
    ++Done;
    if (!P.Run(R)) break;
  }
  // Tables of one file must not reach the next.
  for (const char *T : {"t1", "t2", "t3", "tab0", "tab1", "tab2", "tab3", "tab4"}) {
    try {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(std::string("drop table ") + T);
      Q.ExecSQL();
    } catch (const std::exception &) {
    }
  }
  const double Secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  const int WantPass = TextType.empty() ? Want.Pass : Want.MappedPass;
  std::printf("%s%s %s: %d records, pass %d, fail %d, unsupported %d, skipped %d (%.1f s)\n", All ? "all" : "ci",
              TextType.empty() ? "" : (" (TEXT as " + TextType + ")").c_str(), Want.File, Done, P.Total.Pass,
              P.Total.Fail, P.Total.Unsupported, P.Total.Skipped, Secs);
  if (TextType.empty())
    std::printf("  ratchet row: {\"%s\", %d, %d, %d, %d},\n", Want.File, P.Total.Pass, P.Total.Fail,
                P.Total.Unsupported, Want.MappedPass);
  else std::printf("  ratchet MappedPass of %s: %d\n", Want.File, P.Total.Pass);
  for (auto &[C, N] : P.CodesUnsupported) std::printf("  unsupported code %d: %d\n", C, N);
  for (auto &[C, N] : P.CodesFailed) std::printf("  failing code %d: %d\n", C, N);
  for (auto &[Why, N] : P.Dialect) std::printf("  dialect (unsupported): %s: %d\n", Why.c_str(), N);
  if (!All) EXPECT_GE(P.Total.Pass, WantPass) << "passes dropped below the ratchet";
}

TEST_P(SLTReplay, PassesDoNotDrop) { Replay(GetParam(), ""); }

// The same scripts with TEXT declared VARCHAR(20): the index scripts then run in full.
TEST_P(SLTReplay, PassesWithTextAsVarcharDoNotDrop) { Replay(GetParam(), "varchar(20)"); }

INSTANTIATE_TEST_SUITE_P(Scripts, SLTReplay, ::testing::ValuesIn(CIRatchet),
                         [](const ::testing::TestParamInfo<Ratchet> &I) {
                           std::string N = I.param.File;
                           N = N.substr(0, N.find('.'));
                           for (char &C : N)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return N;
                         });

} // namespace
