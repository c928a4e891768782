// fmtool sql [--keep-going] [SCRIPT]: runs an SQL script command by command through the query
// component against one in-memory database that lives for the run.
//
// Per command on standard output: a query gives "columns: a|b", one line per row and
// "rows: N"; any other command "ok: N" (rows affected); a failure "error CODE: MESSAGE".
// Exit status: 0 all commands succeeded, 1 one failed, 2 bad usage or an unreadable script.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/core/values/ACRVariant.h"
#include "dbengine/sql/ACRMain.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "platform/dataset/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace {

const char *kUsage = "usage: fmtool sql [--keep-going] [SCRIPT]";

std::string EscapeText(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    switch (C) {
    case '\\': Out += "\\\\"; break;
    case '|': Out += "\\|"; break;
    case '\r': Out += "\\r"; break;
    case '\n': Out += "\\n"; break;
    default: Out += C;
    }
  }
  return Out;
}

std::string Shortest(double V) {
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

std::string Two(int V, int Width = 2) {
  std::string S = std::to_string(V);
  while (static_cast<int>(S.size()) < Width) S.insert(S.begin(), '0');
  return S;
}

std::string DatePart(TDateTime D) {
  int Y, M, Day;
  plat::DecodeDate(D, Y, M, Day);
  return Two(Y, 4) + "-" + Two(M) + "-" + Two(Day);
}

std::string TimePart(TDateTime D) {
  int H, M, S, MS;
  plat::DecodeTime(D, H, M, S, MS);
  return Two(H) + ":" + Two(M) + ":" + Two(S) + "." + Two(MS, 3);
}

std::string Hex(const void *Data, int32_t Size) {
  static const char *Digits = "0123456789abcdef";
  std::string Out = "x'";
  const auto *P = static_cast<const uint8_t *>(Data);
  for (int32_t I = 0; I < Size; ++I) Out += Digits[P[I] >> 4], Out += Digits[P[I] & 15];
  return Out + "'";
}

std::string FormatValue(const TACRVariant &V) {
  if (V.IsNull()) return "NULL";
  switch (V.DataType()) {
  case bftInt8:
  case bftInt16:
  case bftInt32:
  case bftInt64:
  case bftUInt8:
  case bftUInt16:
  case bftUInt32: return std::to_string(V.GetAsLargeInt());
  case bftBoolean: return V.GetAsBoolean() ? "TRUE" : "FALSE";
  case bftSingle:
  case bftDouble:
  case bftExtended: return Shortest(V.GetAsDouble());
  case bftCurrency: return Shortest(V.GetAsCurrency());
  case bftDate: return DatePart(V.GetAsDate());
  case bftTime: return TimePart(V.GetAsTime());
  case bftTimeStamp: {
    const TDateTime D = V.GetAsDateTime();
    return DatePart(D) + " " + TimePart(D);
  }
  case bftBytes:
  case bftVarBytes:
  case bftBlob: return Hex(V.Data(), V.DataSize());
  case bftFixedWideChar:
  case bftWideVarChar:
  case bftWideMemo: return EscapeText(plat::Utf16ToUtf8(V.GetAsWideString()));
  default: return EscapeText(V.GetAsString());
  }
}

// One command through the query; its output lines. A query (IsQuery) shows its result set, any
// other command its count.
std::string RunCommand(TACRQuery &Q, const std::string &SQL, bool IsQuery, bool &Failed) {
  std::ostringstream Out;
  Failed = false;
  try {
    Q.SetSQL(SQL);
    if (!IsQuery) {
      Q.ExecSQL();
      Out << "ok: " << Q.RowsAffected() << "\n";
      return Out.str();
    }
    Q.Open();
    std::string Line = "columns: ";
    for (int32_t I = 0; I < Q.FieldCount(); ++I) Line += (I ? "|" : "") + Q.Fields(I).FieldName;
    Out << Line << "\n";
    int64_t N = 0;
    TACRVariant V;
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::string Row;
      for (int32_t I = 0; I < Q.FieldCount(); ++I) {
        Q.ReadFieldValue(V, I, true, false);
        Row += (I ? "|" : "") + FormatValue(V);
      }
      Out << Row << "\n";
      ++N;
    }
    Q.Close();
    Out << "rows: " << N << "\n";
  } catch (const EACRException &E) {
    Failed = true;
    if (Q.Active()) Q.Close();
    Out.str("");
    Out << "error " << E.NativeError << ": " << E.Message() << "\n";
  } catch (const EDatabaseError &E) {
    // The dataset layer passes engine errors on as database errors with the engine's code.
    Failed = true;
    if (Q.Active()) Q.Close();
    Out.str("");
    Out << "error " << E.NativeError << ": " << E.Message() << "\n";
  } catch (const Exception &E) {
    Failed = true;
    if (Q.Active()) Q.Close();
    Out.str("");
    Out << "error 0: " << E.Message() << "\n";
  }
  return Out.str();
}

int RunSql(const fmtool::TArgs &Args) {
  bool KeepGoing = false;
  std::string Path;
  bool HavePath = false;
  for (const std::string &A : Args) {
    if (A == "--keep-going") KeepGoing = true;
    else if (A != "-" && !A.empty() && A[0] == '-') {
      std::cerr << "fmtool sql: unknown option '" << A << "' (" << kUsage << ")\n";
      return 2;
    } else if (HavePath) {
      std::cerr << "fmtool sql: more than one script (" << kUsage << ")\n";
      return 2;
    } else {
      Path = A;
      HavePath = true;
    }
  }
  std::string Script;
  if (!HavePath || Path == "-") {
    std::string Chunk;
    while (fmtool::ReadStdinChunk(Chunk)) Script += Chunk;
  } else {
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
      std::cerr << "fmtool sql: cannot read '" << Path << "'\n";
      return 2;
    }
    std::ostringstream S;
    S << In.rdbuf();
    if (In.bad()) {
      std::cerr << "fmtool sql: cannot read '" << Path << "'\n";
      return 2;
    }
    Script = S.str();
  }

  ACREngineStartup();
  int Status = 0;
  // The output goes out in blocks (and whatever is left at the end), not a write per command.
  std::string Pending;
  auto Write = [&Pending](const std::string &Lines) {
    Pending += Lines;
    if (Pending.size() >= 64 * 1024) {
      fmtool::WriteStdout(Pending);
      Pending.clear();
    }
  };
  try {
    TACRQuery Q;
    Q.SetInMemory(true);
    // The splitting lexer knows every parameter name of the script (as NULL values), so that a
    // ":name" is split like any other token; running the command reports it.
    TParams Names;
    Names.ParseSQL(Script, true);
    TACRSQLParams SplitParams;
    for (int32_t I = 0; I < Names.Count(); ++I) SplitParams.AddParam()->Name = Names.Items(I).Name;
    // The step hands out one command at a time; the command's text then runs through the query.
    TACRSQLScript Steps(Script, &SplitParams);
    for (;;) {
      std::string Text;
      try {
        if (!Steps.Next()) break;
        Text = Steps.CommandText();
      } catch (const EACRException &E) {
        // A command the lexer cannot read: reported, and the run goes on after its ";".
        const size_t Semi = Script.find(';', static_cast<size_t>(Steps.CommandStart()));
        Write("error " + std::to_string(E.NativeError) + ": " + E.Message() + "\n");
        Status = 1;
        if (!KeepGoing || Semi == std::string::npos) break;
        Steps.ResumeAt(static_cast<int32_t>(Semi + 1));
        continue;
      }
      bool Failed = false;
      Write(RunCommand(Q, Text, Steps.IsQuery(), Failed));
      if (Failed) {
        Status = 1;
        if (!KeepGoing) break;
      }
    }
  } catch (...) {
    // What the commands before wrote still goes out.
    try {
      fmtool::WriteStdout(Pending);
    } catch (...) {
    }
    throw;
  }
  ACREngineShutdown();
  fmtool::WriteStdout(Pending);
  return Status;
}

} // namespace

FM_TOOL_COMMAND("sql", "sql [--keep-going] [SCRIPT]",
                "run an SQL script against an in-memory database, one result per command", RunSql);
