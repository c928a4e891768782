// Type tables, predicates, sizes, date forms, keyword table and the raw byte text forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "dbengine/core/base/ACRConst.h"
#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/values/ACRTypesRoutines.h"

namespace {

// Frees a MemoryManager block when the scope ends. A null P is skipped, so results that come back
// null, such as the decoded "====", can be wrapped too.
struct FreeBlock {
  void *P;
  ~FreeBlock() {
    if (P) MemoryManager.FreeAndNillMem(P);
  }
};

// The type-name table as "row name adv base ft-ordinal".
const char *const TypeNameRows = R"(
1 CHAR 1 1 23
2 FIXEDCHAR 1 1 23
3 STRING 2 3 1
4 VARCHAR 2 3 1
5 VARCHAR2 2 3 1
6 WIDECHAR 3 2 24
7 FIXEDWIDECHAR 3 2 24
8 WIDESTRING 4 4 24
9 WIDEVARCHAR 4 4 24
10 SIGNEDINT16 6 6 2
11 SMALLINT 6 6 2
12 SIGNEDINT8 5 5 2
13 SHORTINT 5 5 2
14 SIGNEDINT32 7 7 3
15 INTEGER 7 7 3
16 SIGNEDINT64 8 8 25
17 LARGEINT 8 8 25
18 INT64 8 8 25
19 UNSIGNEDINT16 10 10 4
20 WORD 10 10 4
21 UNSIGNEDINT8 9 9 4
22 BYTE 9 9 4
23 UNSIGNEDINT32 11 11 25
24 CARDINAL 11 11 25
25 AUTOINC 12 7 14
26 AUTOINCSHORTINT 13 5 14
27 AUTOINCSMALLINT 14 6 14
28 AUTOINCINTEGER 15 7 14
29 AUTOINCLARGEINT 16 8 25
30 AUTOINCBYTE 17 9 14
31 AUTOINCWORD 18 10 14
32 AUTOINCCARDINAL 19 11 14
33 FLOAT 21 13 6
34 SINGLE 20 12 6
35 DOUBLE 21 13 6
36 EXTENDED 22 14 6
37 LOGICAL 23 21 5
38 BOOLEAN 23 21 5
39 BOOL 23 21 5
40 BIT 23 21 5
41 CURRENCY 24 22 7
42 MONEY 24 22 7
43 DATE 25 15 9
44 TIME 26 16 10
45 DATETIME 27 17 11
46 TIMESTAMP 28 17 36
47 BYTES 29 23 12
48 VARBYTES 30 24 13
49 BLOB 31 18 15
50 BLOB 31 18 19
51 BLOB 31 18 21
52 BLOB 31 18 20
53 GRAPHIC 32 18 17
54 MEMO 33 19 16
55 CLOB 33 19 16
56 FORMATTEDMEMO 34 19 18
57 WIDEMEMO 35 20 16
58 WIDECLOB 35 20 16
)";

} // namespace

// Reads the text table row by row and requires row N+1 to match SQLFieldTypes[N] in name and all
// three codes. ASSERT_LT stops before indexing past SQLFieldTypeCount, and the final count shows
// all 58 text rows were read.
TEST(TypeTables, SQLFieldTypeRowsInOrder) {
  std::istringstream In(TypeNameRows);
  int Row, Adv, Base, Ft;
  std::string Name;
  int N = 0;
  // Extraction stops at the end of the text or at the first row that does not parse as five
  // fields.
  while (In >> Row >> Name >> Adv >> Base >> Ft) {
    ASSERT_LT(N, SQLFieldTypeCount);
    const TSQLFieldType &R = SQLFieldTypes[N];
    EXPECT_EQ(Row, N + 1);
    EXPECT_STREQ(R.Name, Name.c_str()) << Row;
    EXPECT_EQ(R.AdvType, Adv) << Row;
    EXPECT_EQ(R.BaseType, Base) << Row;
    EXPECT_EQ(R.FieldType, Ft) << Row;
    ++N;
  }
  EXPECT_EQ(N, 58);
}

TEST(TypeTables, LookupsTakeTheFirstRow) {
  // Declared type -> storage type, for all 35 declared types and beyond.
  const int AdvToBase[36] = {0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11, 7,  5,  6,  7,  8,  9,
                             10, 11, 12, 13, 14, 21, 22, 15, 16, 17, 17, 23, 24, 18, 18, 19, 19, 20};
  // AdvToBase is indexed by declared type. For example, 12 (AUTOINC by AdvFieldTypeName) maps to
  // 7, the same storage as 7 itself, and 36, one past the table, maps to 0.
  for (int A = 0; A <= 35; ++A) EXPECT_EQ(AdvFieldTypeToBaseFieldType(A), AdvToBase[A]) << A;
  EXPECT_EQ(AdvFieldTypeToBaseFieldType(36), 0);

  // The reverse map picks one declared type per storage type: storage 7 gives 7, not 12, and
  // storage 13 gives 21, the code AdvFieldTypeName calls FLOAT.
  const int BaseToAdv[25] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 25, 26, 27, 31, 33, 35, 23, 24, 29, 30};
  for (int B = 0; B <= 24; ++B) EXPECT_EQ(BaseFieldTypeToAdvFieldType(B), BaseToAdv[B]) << B;

  const char *BaseNames[25] = {"Unknown",       "CHAR",          "WIDECHAR",    "STRING",      "WIDESTRING",
                               "SIGNEDINT8",    "SIGNEDINT16",   "SIGNEDINT32", "SIGNEDINT64", "UNSIGNEDINT8",
                               "UNSIGNEDINT16", "UNSIGNEDINT32", "SINGLE",      "FLOAT",       "EXTENDED",
                               "DATE",          "TIME",          "DATETIME",    "BLOB",        "MEMO",
                               "WIDEMEMO",      "LOGICAL",       "CURRENCY",    "BYTES",       "VARBYTES"};
  // Index 0 is "Unknown", and 25, one past the last storage type, gets the same name.
  for (int B = 0; B <= 24; ++B) EXPECT_EQ(BaseFieldTypeName(B), BaseNames[B]) << B;
  EXPECT_EQ(BaseFieldTypeName(25), "Unknown");
  EXPECT_EQ(AdvFieldTypeName(2), "STRING");
  EXPECT_EQ(AdvFieldTypeName(12), "AUTOINC");
  EXPECT_EQ(AdvFieldTypeName(21), "FLOAT");
  EXPECT_EQ(AdvFieldTypeName(0), "Unknown");

  // ftBCD has no declared type, so the raised error carries code 30289 and the ordinal '8' in its
  // message.
  EXPECT_EQ(FieldTypeToAdvFieldType(acrft::ftString), 2);
  EXPECT_EQ(FieldTypeToAdvFieldType(acrft::ftFloat), 21);
  EXPECT_EQ(FieldTypeToAdvFieldType(acrft::ftMemo), 33);
  EXPECT_EQ(FieldTypeToAdvFieldType(acrft::ftWideString), 3);
  EXPECT_EQ(FieldTypeToAdvFieldType(acrft::ftLargeint), 8);
  EXPECT_EQ(AdvFieldTypeToFieldType(35), acrft::ftMemo);
  EXPECT_EQ(AdvFieldTypeToFieldType(36), 0);
  try {
    FieldTypeToAdvFieldType(acrft::ftBCD);
    // FAIL runs only when the call returns normally, so a missing exception fails the test instead
    // of passing silently.
    FAIL();
  } catch (const EACRException &E) {
    EXPECT_EQ(E.NativeError, 30289);
    EXPECT_EQ(std::string(E.what()), "Unknown DataType: '8' - Native error: 30289");
  }
}

TEST(TypeTables, Predicates) {
  struct Case {
    bool (*Pred)(uint8_t);
    std::vector<int> TrueFor;
    const char *Name;
  };
  const std::vector<Case> Cases = {
      {IsBLOBBaseType, {18, 19, 20}, "IsBLOBBaseType"},
      {IsBLOBAdvFieldType, {31, 32, 33, 34, 35}, "IsBLOBAdvFieldType"},
      {IsVarTextBaseType, {3, 4}, "IsVarTextBaseType"},
      {IsVarStringAdvFieldType, {2, 4}, "IsVarStringAdvFieldType"},
      {IsTextBaseType, {1, 2, 3, 4, 19, 20}, "IsTextBaseType"},
      {IsStringAdvFieldType, {1, 2, 3, 4}, "IsStringAdvFieldType"},
      {IsWideBaseType, {2, 4, 20}, "IsWideBaseType"},
      {IsWideAdvFieldType, {3, 4, 35}, "IsWideAdvFieldType"},
      {IsBytesAdvFieldType, {29, 30}, "IsBytesAdvFieldType"},
      {IsAutoIncAdvFieldType, {12, 13, 14, 15, 16, 17, 18, 19}, "IsAutoIncAdvFieldType"},
      {IsNumericBaseType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}, "IsNumericBaseType"},
      {IsDateTimeBaseType, {15, 16, 17}, "IsDateTimeBaseType"},
      {IsScalarAdvFieldType,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28},
       "IsScalarAdvFieldType"},
  };
  // Each predicate is tried on all 256 byte values and must be true exactly for its listed codes.
  // A code that gains or loses a predicate without a matching list change fails.
  for (const auto &C : Cases)
    for (int T = 0; T < 256; ++T) {
      bool Expected = std::find(C.TrueFor.begin(), C.TrueFor.end(), T) != C.TrueFor.end();
      EXPECT_EQ(C.Pred(static_cast<uint8_t>(T)), Expected) << C.Name << " " << T;
    }
}

// Each case is base type, declared length and expected byte size. Fixed types ignore the length;
// base 1 with length 10 needs 11 bytes, bases 2 and 4 with length 10 need 22, and 23 and 24 take
// exactly their length.
TEST(TypeTables, DataSizes) {
  struct Case {
    int Base, Length, Size;
  } Cases[] = {{1, 10, 11}, {3, 0, 1},  {2, 10, 22}, {4, 10, 22}, {5, 0, 1},  {9, 0, 1},   {6, 0, 2},    {10, 0, 2},
               {21, 0, 2},  {7, 0, 4},  {11, 0, 4},  {12, 0, 4},  {15, 0, 4}, {16, 0, 4},  {8, 0, 8},    {13, 0, 8},
               {17, 0, 8},  {18, 0, 8}, {19, 0, 8},  {20, 0, 8},  {22, 0, 8}, {14, 0, 10}, {23, 16, 16}, {24, 7, 7}};
  for (const auto &C : Cases) EXPECT_EQ(GetBaseTypeDataSize(C.Base, C.Length), C.Size) << C.Base;
  // 0, 25 and 255 are outside the storage range, and all raise 30050 naming 'Unknown'.
  for (int Bad : {0, 25, 255}) {
    try {
      GetBaseTypeDataSize(Bad, 0);
      FAIL();
    } catch (const EACRException &E) {
      EXPECT_EQ(E.NativeError, 30050);
      EXPECT_EQ(std::string(E.what()), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
  }
  // For base 4 the size grows with length as in 10 → 22, so INT32_MAX characters cannot fit an
  // int32_t. The call must raise EIntOverflow rather than return a wrapped size.
  EXPECT_THROW(GetBaseTypeDataSize(4, INT32_MAX), EIntOverflow);
}

TEST(TypeTables, CopyValueToNewMemory) {
  void *B = nullptr;
  int32_t Size = -1;
  // An empty text makes no block: B stays null and Size is reset from -1 to 0.
  CopyValueToNewMemory(3, "", B, Size);
  EXPECT_EQ(B, nullptr);
  EXPECT_EQ(Size, 0);

  CopyValueToNewMemory(3, "abc", B, Size);
  // F1 keeps its own copy of B, so the next calls may overwrite B without losing this block.
  FreeBlock F1{B};
  // "abc" takes 4 bytes, the last a zero terminator. The wide "xy" below takes 6: two bytes per
  // character plus a two-byte terminator.
  ASSERT_EQ(Size, 4);
  EXPECT_EQ(std::memcmp(B, "abc\0", 4), 0);

  const char Wide[] = {'x', 0, 'y', 0, 0, 0};
  CopyValueToNewMemory(4, Wide, B, Size);
  FreeBlock F2{B};
  ASSERT_EQ(Size, 6);
  EXPECT_EQ(std::memcmp(B, Wide, 6), 0);

  const uint8_t I32[4] = {1, 2, 3, 4};
  CopyValueToNewMemory(7, I32, B, Size);
  FreeBlock F3{B};
  ASSERT_EQ(Size, 4);
  EXPECT_EQ(std::memcmp(B, I32, 4), 0);

  CopyValueToNewMemory(40, I32, B, Size); // unknown code: no block, no error
  EXPECT_EQ(B, nullptr);
  CopyValueToNewMemory(23, I32, B, Size); // size 0
  EXPECT_EQ(B, nullptr);

  // TextByteLength counts bytes before the terminator: 4 for "abcd" with code 2, and 4 for the
  // wide "xy" under both code 4 and code 35.
  EXPECT_EQ(TextByteLength("abcd", 2), 4);
  EXPECT_EQ(TextByteLength(Wide, 4), 4);
  EXPECT_EQ(TextByteLength(Wide, 35), 4);
}

// Dates count days: 0.0 maps to 693594 and 1.0 comes back from 693595, so each whole unit is one
// day. Thus -1.5 becomes -1 day (693593) and 2.75 becomes 2 days (693596).
TEST(TypeTables, DateAndTimeForms) {
  EXPECT_EQ(DateTimeToACRDate(0.0), 693594);
  EXPECT_EQ(ACRDateToDateTime(693595), 1.0);
  EXPECT_EQ(DateTimeToACRTime(0.5), 86400000 / 2);
  EXPECT_EQ(DateTimeToACRDate(-1.5), 693593); // toward zero
  EXPECT_EQ(DateTimeToACRDate(2.75), 693596);
  // Times are milliseconds within a day: a quarter day is 21600000, and a full 86400000 wraps to
  // 0.0.
  EXPECT_DOUBLE_EQ(ACRTimeToDateTime(86400000 / 4), 0.25);
  EXPECT_EQ(ACRTimeToDateTime(86400000), 0.0);
  // 1.5 ms and 2.5 ms round to even.
  EXPECT_EQ(DateTimeToACRTime(1.5 / 86400000.0), 2);
  EXPECT_EQ(DateTimeToACRTime(2.5 / 86400000.0), 2);
  // ±3e9 days lie outside int32_t and raise ERangeError, while INT32_MIN raises EIntOverflow
  // instead.
  EXPECT_THROW(DateTimeToACRDate(3e9), ERangeError);
  EXPECT_THROW(DateTimeToACRDate(-3e9), ERangeError);
  EXPECT_THROW(ACRDateToDateTime(INT32_MIN), EIntOverflow);
  // 1.25 splits into day 693595 and a quarter day, 21600000 ms.
  TACRTimeStamp TS = DateTimeToACRTimeStamp(1.25);
  EXPECT_EQ(TS, (TACRTimeStamp{693595, 21600000}));
  EXPECT_DOUBLE_EQ(ACRTimeStampToDateTime(TS), 1.25);
  uint8_t Buf[9] = {};
  TS.Store(Buf + 1); // any address
  EXPECT_EQ(TACRTimeStamp::Load(Buf + 1), TS);
  EXPECT_EQ(Buf[1], 0x5B); // 693595 = 0x000A955B, little-endian
}

// Each value is stored at the odd address Buf + 1 of an 11-byte buffer, so all ten bytes fit, and
// it must load back exactly. The ten-byte form of 1.0 is then pinned against a fixed byte
// sequence.
TEST(TypeTables, ExtendedRoundTrip) {
  for (long double V : {0.0L, 1.0L, -2.5L, 1e300L, 3.14159265358979323846L}) {
    uint8_t Buf[11] = {};
    StoreExtended(Buf + 1, V);
    EXPECT_EQ(LoadExtended(Buf + 1), V);
  }
  uint8_t One[10];
  StoreExtended(One, 1.0L);
  const uint8_t Expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(One, Expected, 10), 0);
}

// Keyword indexes run from 0 to 264; 265 and -1 both raise ERangeError.
TEST(Keywords, TableAndLookup) {
  EXPECT_EQ(GetSQLKeyword(0), "ABSOLUTE");
  EXPECT_EQ(GetSQLKeyword(74), "END-EXEC");
  EXPECT_EQ(GetSQLKeyword(90), "FROM");
  EXPECT_EQ(GetSQLKeyword(183), "SELECT");
  EXPECT_EQ(GetSQLKeyword(229), "WHERE");
  EXPECT_EQ(GetSQLKeyword(234), "ZONE");
  EXPECT_EQ(GetSQLKeyword(235), "PASSWORD");
  EXPECT_EQ(GetSQLKeyword(264), "RENAME");
  EXPECT_THROW(GetSQLKeyword(265), ERangeError);
  EXPECT_THROW(GetSQLKeyword(-1), ERangeError);
  // Every reserved word must be found at its own index. A word listed twice would fail at one of
  // its positions, since only one index comes back.
  for (int I = 0; I < SQLReservedWordCount; ++I) EXPECT_EQ(FindSQLKeyword(SQLReservedWords[I]), I);
  EXPECT_EQ(FindSQLKeyword("select"), -1); // exact match on upper-case text
  EXPECT_EQ(FindSQLKeyword("NOSUCH"), -1);
}

// Output is padded with '=' to a multiple of four characters, and empty input gives empty text.
TEST(RawBytesText, Base64) {
  EXPECT_EQ(BufferToMIME64("abc", 3), "YWJj");
  EXPECT_EQ(BufferToMIME64("a", 1), "YQ==");
  EXPECT_EQ(BufferToMIME64("ab", 2), "YWI=");
  EXPECT_EQ(BufferToMIME64("", 0), "");
  struct Case {
    const char *Text;
    std::string Bytes;
  } Cases[] = {{"YWJj", "abc"},        {"YQ", "a"}, {"YQ==", "a"}, {"YW\r\nJj", "abc"}, {"(YWJj)", "abc"},
               {"'YW' \"Jj\"", "abc"}, {"====", ""}};
  // The cases show that the decoder accepts missing padding and skips CR LF, parentheses, quotes
  // and spaces, while "====" yields no bytes and a null block.
  for (const auto &C : Cases) {
    int32_t Size = -1;
    FreeBlock F{MIME64ToBuffer(C.Text, Size)};
    EXPECT_EQ(std::string(static_cast<char *>(F.P), static_cast<std::size_t>(Size)), C.Bytes) << C.Text;
    if (C.Bytes.empty()) {
      EXPECT_EQ(F.P, nullptr);
    }
  }
  int32_t Size = 0;
  try {
    // A '.' inside the text raises EConvertError. An empty input raises ERangeError, unlike
    // "====", which decodes to nothing.
    MIME64ToBuffer("YW.j", Size);
    FAIL();
  } catch (const EConvertError &E) {
    EXPECT_EQ(std::string(E.what()), "Input is not an valid MIME Base 64 Format.");
  }
  EXPECT_THROW(MIME64ToBuffer("", Size), ERangeError);

  // The fixed seed 7 makes the 200 rounds repeat identically. Lengths run from 1 to 40, so the
  // empty input that decoding refuses is never produced.
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 200; ++Round) {
    std::string Data(Rng() % 40 + 1, '\0');
    for (char &C : Data) C = static_cast<char>(Rng());
    std::string Text = BufferToMIME64(Data.data(), static_cast<int32_t>(Data.size()));
    FreeBlock F{MIME64ToBuffer(Text, Size)};
    EXPECT_EQ(std::string(static_cast<char *>(F.P), static_cast<std::size_t>(Size)), Data);
  }
}

TEST(RawBytesText, Hex) {
  struct Case {
    const char *Text;
    std::string Bytes;
  } Cases[] = {{"0a ff", std::string("\x0a\xff", 2)},
               {"12$34", "\x34"},
               {"$1F", "\x1f"},
               {"0x1F", "\x1f"},
               {"1F2", "\x1f"},
               {"{0A-0B}", "\x0a\x0b"},
               {"0AH", "\x0a"},
               {"12x34x56", "\x34\x56"},
               {"x", ""}};
  // The cases show the parsing rules. Spaces, braces, dashes and a trailing H are skipped, and a
  // 0x or $ prefix is accepted. Digits just before an x or $ are dropped, as in "12$34" and
  // "12x34x56", and an odd last digit is ignored, as in "1F2".
  for (const auto &C : Cases) {
    int32_t Size = -1;
    FreeBlock F{HexToBuffer(C.Text, Size)};
    EXPECT_EQ(std::string(static_cast<char *>(F.P), static_cast<std::size_t>(Size)), C.Bytes) << C.Text;
  }
  int32_t Size = 0;
  try {
    // 'g' is not a hex digit and raises EConvertError; empty input raises ERangeError.
    HexToBuffer("0g", Size);
    FAIL();
  } catch (const EConvertError &E) {
    EXPECT_EQ(std::string(E.what()), "Input is not an valid Hexadecimal Format.");
  }
  EXPECT_THROW(HexToBuffer("", Size), ERangeError);
}
