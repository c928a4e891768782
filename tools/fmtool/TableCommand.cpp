// fmtool table-dump / table-resave / table-build: the engine's table stream files.
//
// table-build reads a description, one statement per line ('#' starts a comment line):
//   table NAME [allocby N]
//   field NAME TYPE [size=N] [default=VALUE] [notnull] [blob=ALGO:MODE:BLOCKSIZE]
//   index NAME [unique] [primary] COLUMN[:desc][:nocase] ...
//   check FIELD [min=VALUE] [max=VALUE]
//   row VALUE | VALUE | ...          (NULL, auto for AutoInc columns, hex:.. for bytes and BLOBs)
//   repeat N VALUE | VALUE | ...     (N rows; {i} in a value becomes the row's number from 0)
//   delete RECNO                     (deletes the row of that record number)
//   save ALGO MODE                   (none|zlib|bzip2|ppm; default bzip2 6)
// TYPE is a SQL type name of the engine (integer, varchar, autoinc, blob, ...). Texts are UTF-8
// and stored in the ANSI code page 1252.
#include <array>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace {

// Every narrow text column and non-wide BLOB goes through this code page both ways: SetValue
// converts the description's UTF-8 into it, and FieldText converts the stored bytes back to UTF-8
// for the dump.
constexpr int TextCodePage = 1252;

// ---- SHA-1 (for short fingerprints of BLOB values) ------------------------------------------

std::string Sha1Hex(std::string_view Data) {
  uint32_t H[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string M(Data);
  const uint64_t Bits = static_cast<uint64_t>(Data.size()) * 8;
  // The padded copy M is the input, one 0x80 byte, zeros up to 56 mod 64, then the bit length, so
  // M is a whole number of 64-byte blocks. For example, 3 input bytes give 3+1+52+8 = 64 bytes
  // (one block), and 56 input bytes give 57, padded to 120, plus 8 = 128 (two blocks).
  M += '\x80';
  while (M.size() % 64 != 56) M += '\0';
  // The length goes in big-endian, high byte first. Bits was taken from Data before padding, so
  // the appended bytes are not counted.
  for (int I = 7; I >= 0; --I) M += static_cast<char>((Bits >> (I * 8)) & 0xFF);
  auto Rol = [](uint32_t V, int N) { return (V << N) | (V >> (32 - N)); };
  for (size_t Off = 0; Off < M.size(); Off += 64) {
    uint32_t W[80];
    // Each 64-byte block is read as sixteen big-endian 32-bit words.
    for (int I = 0; I < 16; ++I)
      W[I] = (uint32_t(uint8_t(M[Off + I * 4])) << 24) | (uint32_t(uint8_t(M[Off + I * 4 + 1])) << 16) |
             (uint32_t(uint8_t(M[Off + I * 4 + 2])) << 8) | uint32_t(uint8_t(M[Off + I * 4 + 3]));
    // The sixteen words are expanded to eighty, each a one-bit rotation of four earlier words
    // XORed together.
    for (int I = 16; I < 80; ++I) W[I] = Rol(W[I - 3] ^ W[I - 8] ^ W[I - 14] ^ W[I - 16], 1);
    uint32_t A = H[0], B = H[1], C = H[2], D = H[3], E = H[4];
    // There are four rounds of twenty steps, each round with its own mixing function and constant.
    for (int I = 0; I < 80; ++I) {
      uint32_t F, K;
      if (I < 20) F = (B & C) | (~B & D), K = 0x5A827999;
      else if (I < 40) F = B ^ C ^ D, K = 0x6ED9EBA1;
      else if (I < 60) F = (B & C) | (B & D) | (C & D), K = 0x8F1BBCDC;
      else F = B ^ C ^ D, K = 0xCA62C1D6;
      const uint32_t T = Rol(A, 5) + F + E + K + W[I];
      E = D, D = C, C = Rol(B, 30), B = A, A = T;
    }
    // Each block's result is added into H, which carries over to the next block, so the digest
    // depends on every block in order.
    H[0] += A, H[1] += B, H[2] += C, H[3] += D, H[4] += E;
  }
  static const char *X = "0123456789abcdef";
  std::string R;
  // Gives forty lowercase hex digits, most significant nibble of each word first. FieldText keeps
  // only the first twelve.
  for (uint32_t V : H)
    for (int S = 28; S >= 0; S -= 4) R += X[(V >> S) & 15];
  return R;
}

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5", and an empty view gives
// "".
std::string Hex(std::string_view B) {
  static const char *X = "0123456789abcdef";
  std::string R;
  for (unsigned char C : B) R += X[C >> 4], R += X[C & 15];
  return R;
}

std::string Lower(std::string S) {
  // The cast to unsigned char keeps bytes above 127 a valid argument to std::tolower.
  for (char &C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string AlgoName(uint8_t A) {
  switch (A) {
  case caNone: return "none";
  case caZLib: return "zlib";
  case caBZip: return "bzip2";
  case caPPM: return "ppm";
  // An unknown algorithm byte is printed as its number, so the dump still prints a header this
  // tool has no name for.
  default: return std::to_string(A);
  }
}

// Inverse of AlgoName for the four names, case-sensitive. On false A is left as it was, and
// callers turn that into an error.
bool ParseAlgo(const std::string &S, uint8_t &A) {
  if (S == "none") A = caNone;
  else if (S == "zlib") A = caZLib;
  else if (S == "bzip2") A = caBZip;
  else if (S == "ppm") A = caPPM;
  else return false;
  return true;
}

std::string ShortDouble(double V) {
  char B[64];
  // std::to_chars without a precision writes the shortest text that reads back as the same double:
  // 0.1 gives "0.1", 1e21 gives "1e+21".
  const auto R = std::to_chars(B, B + sizeof B, V);
  return std::string(B, R.ptr);
}

// One field of a record as the dump shows it.
std::string FieldText(TACRMemoryTableData &T, const uint8_t *Rec, int32_t N) {
  TACRFieldDefs &Fields = *T.GetFieldDefs();
  const TACRFieldDef &F = *Fields.GetFieldDef(N);
  // The null flag is tested first, so a null field prints NULL whatever its type, and its slot
  // bytes are never read.
  if (IsFieldNull(Rec, N)) return "NULL";
  if (IsBLOBBaseType(F.BaseType)) {
    const std::string B = T.ReadBLOBBytes(Rec, N);
    // A BLOB prints as its byte count and the first twelve hex digits of its SHA-1, so equal
    // contents give equal text without dumping the bytes.
    return "blob:" + std::to_string(B.size()) + ":" + Sha1Hex(B).substr(0, 12);
  }
  const uint8_t *Slot = Rec + F.MemoryOffset;
  if (IsTextBaseType(F.BaseType)) {
    if (IsWideBaseType(F.BaseType)) {
      std::u16string W;
      // Wide text is read in two-byte units up to a zero unit or the end of the slot. I + 1 <
      // MemorySize skips an odd last byte, so a 10-byte slot yields at most 5 characters.
      for (int32_t I = 0; I + 1 < F.MemorySize; I += 2) {
        const char16_t C = ACRLoad<char16_t>(Slot + I);
        if (C == 0) break;
        W += C;
      }
      return plat::Utf16ToUtf8(W);
    }
    // Narrow text stops at the first zero byte or at MemorySize, so a value filling the whole slot
    // needs no terminator.
    const size_t L = strnlen(reinterpret_cast<const char *>(Slot), static_cast<size_t>(F.MemorySize));
    return plat::Utf16ToUtf8(
        plat::CodePageToUnicode(TextCodePage, std::string_view(reinterpret_cast<const char *>(Slot), L)));
  }
  switch (F.BaseType) {
  case bftInt8: return std::to_string(ACRLoad<int8_t>(Slot));
  case bftInt16: return std::to_string(ACRLoad<int16_t>(Slot));
  case bftInt32: return std::to_string(ACRLoad<int32_t>(Slot));
  case bftInt64: return std::to_string(ACRLoad<int64_t>(Slot));
  case bftUInt8: return std::to_string(ACRLoad<uint8_t>(Slot));
  case bftUInt16: return std::to_string(ACRLoad<uint16_t>(Slot));
  case bftUInt32: return std::to_string(ACRLoad<uint32_t>(Slot));
  case bftSingle: return ShortDouble(ACRLoad<float>(Slot));
  case bftDouble: return ShortDouble(ACRLoad<double>(Slot));
  // The boolean is stored in two bytes, and any nonzero value prints true.
  case bftBoolean: return ACRLoad<uint16_t>(Slot) ? "true" : "false";
  case bftBytes:
  case bftVarBytes:
    // Byte columns print the whole slot, including the zero padding SetValue adds, with the same
    // hex: prefix table-build accepts.
    return "hex:" + Hex(std::string_view(reinterpret_cast<const char *>(Slot), static_cast<size_t>(F.MemorySize)));
  default: {
    TACRVariant V;
    // Every type not handled above goes through a variant built over the slot and its own text
    // conversion.
    V.SetData(Slot, F.MemorySize, 1, F.BaseType);
    return V.GetAsString();
  }
  }
}

std::string VariantText(const TACRVariant *V) {
  // A missing variant and a null one both print NULL. A conversion that throws prints "?", so one
  // odd default or check bound does not end the dump.
  if (!V || V->IsNull()) return "NULL";
  try {
    return V->GetAsString();
  } catch (const Exception &) {
    return "?";
  }
}

std::string NameList(const std::vector<TACRNamedID> &L) {
  std::string R;
  // Joins names with commas and no spaces, and an empty list gives "".
  for (const auto &N : L) R += (R.empty() ? "" : ",") + N.Name;
  return R;
}

// Loads a table stream file into a private memory database.
struct TLoaded {
  TACRMemoryDatabaseData Database;
  TACRMemoryTableData *Table = nullptr;
  // The raw file bytes are kept after loading because RunDump and RunResave read header fields
  // straight from them.
  std::string Bytes;
};

// Reads the whole file, opens a table under a fixed name in L's own database, and loads it from
// those bytes. It always returns true; failures surface as exceptions, which both callers catch.
bool Load(const std::string &File, TLoaded &L) {
  L.Bytes = plat::ReadFileBytes(File);
  TACRTableCursor C;
  C.TableName = "$fmtool$load";
  L.Table = static_cast<TACRMemoryTableData *>(L.Database.GetTableData(C));
  TReadOnlyMemoryStream In(L.Bytes);
  L.Table->LoadFromStream(In);
  return true;
}

// Prints to standard error and returns exit status 1, so callers can write return Error(...).
int Error(const std::string &Message) {
  std::cerr << "error: " << Message << "\n";
  return 1;
}

// Everything is built in one string and written only at the end, so a failure partway through
// prints the error and none of the table.
int RunDump(const fmtool::TArgs &Args) {
  if (Args.size() != 1) return Error("usage: fmtool table-dump FILE");
  try {
    TLoaded L;
    Load(Args[0], L);
    TACRMemoryTableData &T = *L.Table;
    // Version, algorithm and mode come straight from the file header at ACRTableStreamHeader's
    // offsets; the version is a little-endian double.
    const uint8_t *H = reinterpret_cast<const uint8_t *>(L.Bytes.data());
    std::ostringstream O;
    namespace At = ACRTableStreamHeader;
    O << "table " << T.TableName() << " version " << ShortDouble(plat::GetLE<double>(H + At::Version)) << " rows "
      << T.GetRecordCount() << " algo " << AlgoName(H[At::Algorithm]) << " mode " << int(H[At::Mode]) << "\n";
    TACRFieldDefs &Fields = *T.GetFieldDefs();
    TACRConstraintDefs &Cons = T.ConstraintManager()->ConstraintDefs();
    for (int32_t I = 0; I < Fields.GetCount(); ++I) {
      const TACRFieldDef &F = *Fields.GetFieldDef(I);
      O << "field " << F.Name << " " << Lower(AdvFieldTypeName(F.AdvType)) << " size=" << F.Size;
      // NOT NULL is not a field flag: it is found by scanning for a NotNull constraint whose
      // Pairs[2].ID equals the field's ObjectID.
      for (int32_t K = 0; K < Cons.GetCount(); ++K) {
        const TACRConstraintDef &C = *Cons.GetConstraintDef(K);
        if (C.ConstraintType == ctNotNull &&
            static_cast<const TACRConstraintDefNotNull &>(C).Pairs[2].ID == F.ObjectID) {
          O << " notnull";
          break;
        }
      }
      // AutoInc columns never print a default, and neither do fields whose default is absent or
      // null.
      if (!IsAutoIncAdvFieldType(F.AdvType) && F.DefaultValue && !F.DefaultValue->IsNull())
        O << " default=" << VariantText(F.DefaultValue.get());
      O << "\n";
    }
    TACRIndexDefs &Indexes = T.IndexManager()->IndexDefs();
    for (int32_t I = 0; I < Indexes.GetCount(); ++I) {
      const TACRIndexDef &D = *Indexes.GetIndexDef(I);
      O << "index " << D.Name << (D.Unique ? " unique" : "") << (D.Primary ? " primary" : "");
      for (const auto &C : D.Columns)
        O << " " << C->Name << (C->Descending ? ":desc" : ":asc") << (C->CaseInsensitive ? ":nocase" : "");
      O << "\n";
    }
    for (int32_t I = 0; I < Cons.GetCount(); ++I) {
      const TACRConstraintDef &C = *Cons.GetConstraintDef(I);
      O << "constraint " << C.Name;
      switch (C.ConstraintType) {
      case ctPrimaryKey:
      case ctUnique: {
        const auto &U = static_cast<const TACRConstraintDefUnique &>(C);
        O << (C.ConstraintType == ctPrimaryKey ? " primary" : " unique") << " index=" << U.Pairs[2].Name
          << " columns=" << NameList(U.Columns);
        break;
      }
      case ctNotNull: O << " notnull field=" << static_cast<const TACRConstraintDefNotNull &>(C).Pairs[2].Name; break;
      case ctCheck: {
        const auto &K = static_cast<const TACRConstraintDefCheck &>(C);
        O << " check field=" << K.Pairs[2].Name << " min=" << VariantText(K.MinValue.get())
          << " max=" << VariantText(K.MaxValue.get());
        break;
      }
      default: {
        // Every other constraint type is shown through the foreign-key action view, printed as
        // foreignkey or action, with its actions as numbers.
        const auto &F = static_cast<const TACRConstraintDefForeignKeyAction &>(C);
        O << (C.ConstraintType == ctForeignKey ? " foreignkey" : " action") << " table=" << F.Table.Name
          << " columns=" << NameList(F.Columns) << " delete=" << int(F.OnDelete) << " update=" << int(F.OnUpdate)
          << " match=" << int(F.Match);
      }
      }
      O << "\n";
    }
    TACRSequenceDefs &Seqs = T.SequenceManager()->Sequences();
    for (int32_t I = 0; I < Seqs.GetCount(); ++I) {
      const TACRSequenceDef &S = *Seqs.GetSequenceDef(I);
      O << "sequence " << S.Name << " current=" << S.CurrentValue << " increment=" << S.Increment
        << " min=" << S.MinValue << " max=" << S.MaxValue << " cycle=" << int(S.Cycle) << "\n";
    }
    // The record buffer has the table's full record memory size. The first call with GoFirst set
    // starts at the first record, and the loop ends at the first result other than grrOK.
    std::vector<uint8_t> Rec(static_cast<size_t>(Fields.RecordMemorySize()));
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Rec.data();
    for (T.GetRecordManager()->GetRecord(R); R.GetRecordResult == grrOK; T.GetRecordManager()->GetRecord(R)) {
      O << "row";
      for (int32_t I = 0; I < Fields.GetCount(); ++I) O << (I ? " | " : " ") << FieldText(T, Rec.data(), I);
      O << "\n";
    }
    std::cout << O.str();
    return 0;
  } catch (const Exception &E) {
    return Error(E.Message());
  }
}

int RunResave(const fmtool::TArgs &Args) {
  const std::string Usage = "usage: fmtool table-resave IN OUT [--algo none|zlib|bzip2|ppm] [--mode N]";
  std::vector<std::string> Files;
  int Algo = -1, Mode = -1;
  for (size_t I = 0; I < Args.size(); ++I) {
    // --algo and --mode count as options only when a value follows. A trailing "--mode" falls to
    // the dash test below and is rejected as an invalid argument.
    if (Args[I] == "--algo" && I + 1 < Args.size()) {
      uint8_t A = 0;
      if (!ParseAlgo(Args[++I], A)) return Error("unknown algorithm '" + Args[I] + "'; " + Usage);
      Algo = A;
    } else if (Args[I] == "--mode" && I + 1 < Args.size()) {
      // Mode stays in 0..9; -1 in Algo or Mode means "not given".
      if (!plat::TryStrToInt(Args[++I], Mode) || Mode < 0 || Mode > 9) return Error("mode must be 0..9; " + Usage);
    } else if (!Args[I].empty() && Args[I][0] == '-') {
      return Error("invalid argument '" + Args[I] + "'; " + Usage);
    } else {
      Files.push_back(Args[I]);
    }
  }
  if (Files.size() != 2) return Error(Usage);
  try {
    TLoaded L;
    Load(Files[0], L);
    const uint8_t *H = reinterpret_cast<const uint8_t *>(L.Bytes.data());
    namespace At = ACRTableStreamHeader;
    // An option left out keeps the input's own header value, so "table-resave IN OUT" rewrites
    // with the same algorithm and mode.
    if (Algo < 0) Algo = H[At::Algorithm];
    if (Mode < 0) Mode = H[At::Mode];
    // A plain stream saved plain keeps the number its header holds.
    const TACRPlainSizeField PlainSize{
        Algo == caNone && H[At::Algorithm] == caNone ? plat::GetLE<int32_t>(H + At::CompressedSize) : 100};
    TMemoryStream Out;
    L.Table->SaveToStream(Out, static_cast<uint8_t>(Algo), static_cast<uint8_t>(Mode), PlainSize);
    // The input was read fully into memory and loaded before this write, so OUT may name the same
    // file as IN.
    plat::WriteFileAtomically(Files[1], Out.View());
    return 0;
  } catch (const Exception &E) {
    return Error(E.Message());
  }
}

// ---- table-build --------------------------------------------------------------------------

std::vector<std::string> Words(const std::string &Line) {
  // Splits on whitespace. Keywords and options therefore cannot contain spaces, while row values
  // are taken from the untouched rest of the line.
  std::vector<std::string> W;
  std::istringstream S(Line);
  for (std::string X; S >> X;) W.push_back(X);
  return W;
}

std::string Trim(const std::string &S) {
  // Leading spaces and tabs are removed, and trailing carriage returns as well, so descriptions
  // with CRLF line ends read the same. A blank line gives "".
  const size_t A = S.find_first_not_of(" \t"), B = S.find_last_not_of(" \t\r");
  return A == std::string::npos ? "" : S.substr(A, B - A + 1);
}

TACRAdvFieldType TypeByName(const std::string &Name) {
  // Type names match case-insensitively against the engine's SQL type table. An unknown name gives
  // aftNone, which RunBuild rejects with the name.
  const std::string U = plat::AsciiUpper(Name);
  for (const auto &R : SQLFieldTypes)
    if (U == R.Name) return R.AdvType;
  return aftNone;
}

std::string Unhex(const std::string &H) {
  // "0aff" gives the bytes 0x0a, 0xff. An odd length throws here, and std::stoi throws
  // std::invalid_argument on a pair with no hex digit, which RunBuild reports with the line
  // number.
  if (H.size() % 2) throw EConvertError("odd hex length");
  std::string R;
  for (size_t I = 0; I < H.size(); I += 2) R += static_cast<char>(std::stoi(H.substr(I, 2), nullptr, 16));
  return R;
}

// Writes one value into the cursor's record.
void SetValue(TACRMemoryTableData &T, TACRTableCursor &C, int32_t N, const std::string &V) {
  TACRFieldDefs &Fields = *T.GetFieldDefs();
  const TACRFieldDef &F = *Fields.GetFieldDef(N);
  // The bare word NULL makes any column null, including text columns, so it cannot be stored as a
  // text value.
  if (V == "NULL") {
    SetRecordFieldData(N, Fields, nullptr, C.Record());
    return;
  }
  if (IsAutoIncAdvFieldType(F.AdvType)) {
    // An AutoInc column accepts only "auto" and keeps the value ApplyFieldDefaults already put in
    // the record.
    if (V != "auto") throw EConvertError("AutoInc column " + F.Name + " takes 'auto'");
    return;
  }
  if (IsBLOBBaseType(F.BaseType)) {
    // A hex: value gives raw BLOB bytes. Otherwise a wide memo stores the text as UTF-8, after a
    // round trip through UTF-16, and every other BLOB stores it in code page 1252.
    const std::string Bytes = V.rfind("hex:", 0) == 0     ? Unhex(V.substr(4))
                              : F.BaseType == bftWideMemo ? plat::Utf16ToUtf8(plat::Utf8ToUtf16(V))
                                                          : plat::UnicodeToCodePage(TextCodePage, plat::Utf8ToUtf16(V));
    T.WriteBLOBBytes(C, N, Bytes);
    return;
  }
  if (IsTextBaseType(F.BaseType)) {
    if (IsWideBaseType(F.BaseType)) {
      const std::u16string W = plat::Utf8ToUtf16(V);
      const char16_t *P = W.c_str();
      // Wide text is passed as a pointer to a char16_t pointer and narrow text as a char pointer.
      // W and A only need to live until the call returns.
      SetRecordFieldData(N, Fields, &P, C.Record());
    } else {
      const std::string A = plat::UnicodeToCodePage(TextCodePage, plat::Utf8ToUtf16(V));
      SetRecordFieldData(N, Fields, A.c_str(), C.Record());
    }
    return;
  }
  if (F.BaseType == bftBytes || F.BaseType == bftVarBytes) {
    // The hex: prefix is optional here, and the bytes are padded with zeros or cut to the slot
    // size: "hex:ab" in a 4-byte field stores ab 00 00 00.
    std::string B = Unhex(V.rfind("hex:", 0) == 0 ? V.substr(4) : V);
    B.resize(static_cast<size_t>(F.MemorySize), '\0');
    SetRecordFieldData(N, Fields, B.data(), C.Record());
    return;
  }
  // Every other type through the engine's conversion from text.
  TACRVariant X(F.BaseType);
  X.SetAsString(V);
  // The text must convert to a non-null value of exactly the field's slot size; anything else is
  // rejected with the value and field name.
  if (X.IsNull() || X.DataSize() != F.MemorySize) throw EConvertError("bad value '" + V + "' for " + F.Name);
  SetRecordFieldData(N, Fields, X.Data(), C.Record());
}

// Definitions collect in Fields, Indexes and Constraints until the first row, repeat or delete
// line, or the end of the file, calls Ensure to create the table. After that the !T tests send any
// field, index or check line to "cannot read".
int RunBuild(const fmtool::TArgs &Args) {
  if (Args.size() != 2) return Error("usage: fmtool table-build DESC OUT");
  int LineNo = 0;
  try {
    std::istringstream In(plat::ReadFileBytes(Args[0]));
    TACRMemoryDatabaseData DB;
    TACRTableCursor C;
    TACRMemoryTableData *T = nullptr;
    TACRFieldDefs Fields;
    TACRIndexDefs Indexes;
    TACRConstraintDefs Constraints;
    // Without a save line the table is written with bzip2 mode 6. A save line may appear anywhere,
    // and the last one wins.
    uint8_t Algo = caBZip, Mode = 6;
    auto Ensure = [&] {
      if (T) return;
      if (C.TableName.empty()) throw EConvertError("'table' must come first");
      T = static_cast<TACRMemoryTableData *>(DB.GetTableData(C));
      T->CreateTable(C, Fields, Indexes, Constraints);
      // Each index gets its index constraint once the table exists, so unique and primary indexes
      // are enforced on the rows that follow.
      for (int32_t I = 0; I < T->IndexManager()->IndexDefs().GetCount(); ++I)
        T->ConstraintManager()->AddIndexConstraint(*T->IndexManager()->IndexDefs().GetIndexDef(I));
    };
    auto AddRow = [&](const std::string &Rest, int64_t Index) {
      Ensure();
      TACRFieldDefs &F = *T->GetFieldDefs();
      // The record is zeroed and every field marked null before defaults are applied, so a field
      // without a default starts as NULL.
      C.RecordBuffer.assign(static_cast<size_t>(F.RecordMemorySize()), 0);
      for (int32_t I = 0; I < F.GetCount(); ++I) SetFieldNull(C.Record(), I, true);
      // A new record starts with the defaults and the next AutoInc values; the row's values follow.
      T->ApplyFieldDefaults(C, C.Record(), true);
      std::vector<std::string> Values;
      std::string Cell;
      std::istringstream S(Rest);
      while (std::getline(S, Cell, '|')) Values.push_back(Trim(Cell));
      if (static_cast<int32_t>(Values.size()) != F.GetCount())
        throw EConvertError("row has " + std::to_string(Values.size()) + " values for " + std::to_string(F.GetCount()) +
                            " fields");
      for (int32_t I = 0; I < F.GetCount(); ++I) {
        std::string V = Values[static_cast<size_t>(I)];
        // Every {i} is replaced. The replacement digits hold no braces, so the loop ends: "repeat
        // 3 n{i}" stores n0, n1, n2.
        for (size_t P; (P = V.find("{i}")) != std::string::npos;) V.replace(P, 3, std::to_string(Index));
        SetValue(*T, C, I, V);
      }
      // The record's constraints are checked before the insert, and a false insert result is
      // turned into an error.
      T->CheckRecordConstraints(&C, C.SessionID, false, TACRRecordID{-1, 0}, 0, 0, C.Record());
      if (!T->InsertRecord(C)) throw EConvertError("row not stored");
    };
    for (std::string Line; std::getline(In, Line);) {
      ++LineNo;
      Line = Trim(Line);
      if (Line.empty() || Line[0] == '#') continue;
      const std::vector<std::string> W = Words(Line);
      // W[0] exists because a trimmed, non-empty line has at least one word.
      const std::string &K = W[0];
      // Rest keeps everything after the keyword as written, spaces inside values included, for row
      // and repeat.
      const std::string Rest = Trim(Line.substr(K.size()));
      if (K == "table" && W.size() >= 2) {
        if (T || !C.TableName.empty()) throw EConvertError("only one table");
        C.TableName = W[1];
        // allocby is read only as exactly four words; any other length beyond two is refused.
        if (W.size() == 4 && W[2] == "allocby") C.AllocBy = std::stoi(W[3]);
        else if (W.size() != 2) throw EConvertError("table NAME [allocby N]");
      } else if (K == "field" && W.size() >= 3 && !T) {
        const TACRAdvFieldType Type = TypeByName(W[2]);
        if (Type == aftNone) throw EConvertError("unknown type '" + W[2] + "'");
        TACRFieldDef *F = Fields.AddFieldDef();
        F->Name = W[1];
        int32_t Size = 0;
        std::string Default;
        bool NotNull = false;
        for (size_t I = 3; I < W.size(); ++I) {
          if (W[I].rfind("size=", 0) == 0) Size = std::stoi(W[I].substr(5));
          else if (W[I].rfind("default=", 0) == 0) Default = W[I].substr(8);
          else if (W[I] == "notnull") NotNull = true;
          else if (W[I].rfind("blob=", 0) == 0) {
            std::istringstream B(W[I].substr(5));
            std::string A, M, S;
            // blob=ALGO:MODE:BLOCKSIZE must have all three parts, since std::stoi throws on an
            // empty mode or block size.
            std::getline(B, A, ':'), std::getline(B, M, ':'), std::getline(B, S, ':');
            uint8_t X = 0;
            if (!ParseAlgo(A, X)) throw EConvertError("unknown algorithm '" + A + "'");
            F->BLOBCompressionAlgorithm = X;
            F->BLOBCompressionMode = static_cast<uint8_t>(std::stoi(M));
            F->BLOBBlockSize = std::stoi(S);
          } else throw EConvertError("unknown field option '" + W[I] + "'");
        }
        // The type and size are set after all options are read, and the default text is applied
        // only after that.
        F->SetFieldType(Type, Size);
        if (!Default.empty()) F->DefaultValue->SetAsString(Default);
        // notnull becomes a NotNull constraint naming the field, which is what the dump later
        // finds by ObjectID.
        if (NotNull) Constraints.AddNotNull()->Pairs[2].Name = F->Name;
      } else if (K == "index" && W.size() >= 3 && !T) {
        TACRIndexDef *D = Indexes.AddIndexDef();
        D->Name = W[1];
        for (size_t I = 2; I < W.size(); ++I) {
          if (W[I] == "unique") D->Unique = 1;
          else if (W[I] == "primary") D->Primary = D->Unique = 1;
          else {
            std::istringstream S(W[I]);
            std::string Part;
            std::getline(S, Part, ':');
            // Each column word adds one column. Options follow colons, and asc is accepted as a
            // no-op, so a dump's ":asc" columns read back.
            D->SetColumnCount(D->GetColumnCount() + 1);
            TACRIndexColumn *Col = D->GetColumn(D->GetColumnCount() - 1);
            Col->Name = Part;
            while (std::getline(S, Part, ':')) {
              if (Part == "desc") Col->Descending = 1;
              else if (Part == "nocase") Col->CaseInsensitive = 1;
              else if (Part != "asc") throw EConvertError("unknown column option '" + Part + "'");
            }
          }
        }
      } else if (K == "check" && W.size() >= 2 && !T) {
        TACRConstraintDefCheck *Ck = Constraints.AddCheck();
        Ck->Pairs[2].Name = W[1];
        // The field must have been declared on an earlier line.
        const TACRFieldDef *F = Fields.FindFieldDef(W[1]);
        if (!F) throw EConvertError("unknown field '" + W[1] + "'");
        for (size_t I = 2; I < W.size(); ++I) {
          TACRVariant *V = W[I].rfind("min=", 0) == 0   ? Ck->MinValue.get()
                           : W[I].rfind("max=", 0) == 0 ? Ck->MaxValue.get()
                                                        : nullptr;
          if (!V) throw EConvertError("check FIELD [min=V] [max=V]");
          // Each bound is reset to the field's base type before its text is parsed. Both prefixes
          // are four characters, so substr(4) fits min= and max= alike.
          V->Clear(F->BaseType);
          V->SetAsString(W[I].substr(4));
        }
      } else if (K == "row") {
        AddRow(Rest, 0);
      } else if (K == "repeat" && W.size() >= 3) {
        const int64_t N = std::stoll(W[1]);
        // Rest begins with the count, since Trim removed leading blanks, so cutting W[1].size()
        // characters leaves the values.
        const std::string Values = Trim(Rest.substr(W[1].size()));
        // A count of zero or less adds no rows and does not create the table here.
        for (int64_t I = 0; I < N; ++I) AddRow(Values, I);
      } else if (K == "delete" && W.size() == 2) {
        Ensure();
        // Positions the cursor on the record with that record number, and a failed delete is
        // reported with the number.
        T->GetRecordIDByRecNo(C, std::stoll(W[1]));
        if (!T->DeleteRecord(C)) throw EConvertError("no record " + W[1]);
      } else if (K == "save" && W.size() == 3) {
        if (!ParseAlgo(W[1], Algo)) throw EConvertError("unknown algorithm '" + W[1] + "'");
        Mode = static_cast<uint8_t>(std::stoi(W[2]));
      } else {
        throw EConvertError("cannot read '" + Line + "'");
      }
    }
    // Called again so a description with no rows still writes an empty table, and one with no
    // table line fails with "'table' must come first".
    Ensure();
    TMemoryStream Out;
    T->SaveToStream(Out, Algo, Mode, TACRPlainSizeField{100});
    plat::WriteFileAtomically(Args[1], Out.View());
    return 0;
  } catch (const Exception &E) {
    // LineNo 0 means the failure came before any line was read, such as the description file
    // itself, so no line prefix is added.
    return Error((LineNo ? "line " + std::to_string(LineNo) + ": " : std::string()) + E.Message());
  } catch (const std::exception &E) {
    return Error("line " + std::to_string(LineNo) + ": " + E.what());
  }
}

} // namespace

// Registers the three commands under their names, with usage and description texts for the tool's
// command list.
FM_TOOL_COMMAND("table-dump", "table-dump FILE", "print a table stream: definitions and live rows", RunDump);
FM_TOOL_COMMAND("table-resave", "table-resave IN OUT [--algo none|zlib|bzip2|ppm] [--mode N]",
                "load a table stream and save it again", RunResave);
FM_TOOL_COMMAND("table-build", "table-build DESC OUT", "write a table stream from a text description", RunBuild);
