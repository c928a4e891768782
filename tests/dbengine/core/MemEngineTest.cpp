// Tests of the in-memory database: its table stream (golden bytes, round trips, damaged streams),
// its row store, and the field, sequence, index and constraint managers of its tables.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRSession.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// Saves the table into a fresh memory stream and returns its bytes as a string, so tests can
// compare, cut or patch them byte by byte. The integer argument, 100 by default, is passed wrapped
// in TACRPlainSizeField.
std::string Save(TACRMemoryTableData &T, uint8_t Algo, uint8_t Mode, int32_t Integer = 100) {
  TMemoryStream S;
  T.SaveToStream(S, Algo, Mode, TACRPlainSizeField{Integer});
  return S.ToString();
}

// Writes two lowercase hex digits per byte, high nibble first. For example, byte 0x4a gives "4a",
// so a 52-byte header becomes 104 characters to compare with golden text.
std::string Hex(std::string_view B) {
  static const char *D = "0123456789abcdef";
  std::string R;
  for (unsigned char C : B) {
    R += D[C >> 4];
    R += D[C & 15];
  }
  return R;
}

// Decompresses a whole bzip2 buffer into a 64 MiB output string in one call and expects BZ_OK. It
// then cuts the string to the N bytes bzlib reports. The two trailing zeros are bzlib's
// small-memory flag and verbosity. The const_cast is there because the bzlib call takes a
// non-const source pointer.
std::string Bunzip(std::string_view In) {
  std::string Out(64 << 20, '\0');
  unsigned N = static_cast<unsigned>(Out.size());
  EXPECT_EQ(BZ_OK, BZ2_bzBuffToBuffDecompress(Out.data(), &N, const_cast<char *>(In.data()),
                                              static_cast<unsigned>(In.size()), 0, 0));
  Out.resize(N);
  return Out;
}

// A table shaped like the word list: AutoInc key, case-insensitive text index, integer columns,
// and a BLOB column that stays NULL.
struct TWordList : TTestTable {
  // AllocBy is handed to TTestTable unchanged. The damaged-stream test builds its second list with
  // 5 to give it a different allocation step from the stream's table.
  TWordList(int32_t AllocBy = 10)
      : TTestTable("wordlist",
                   {{"id", aftAutoInc},
                    {"WordText", aftVarchar, 60},
                    {"TotalCount", aftInteger},
                    {"Frequency", aftInteger},
                    {"WordLength", aftInteger},
                    {"Syllables", aftInteger},
                    {"Extra", aftBLOB}},
                   {{"PrimaryKey", {"id"}, true, true},
                    {"ByWordText", {"WordText"}, false, false, {false}, {true}},
                    {"ByLength", {"WordLength", "TotalCount"}, false, false, {true, false}}},
                   AllocBy) {}
  // Leaves id to the AutoInc column and Extra NULL. Frequency is three times Total, and WordLength
  // is the byte length of the word, so "Echo" gives 4. A failed Post ends only this helper through
  // ASSERT_TRUE, and the calling test records the failure.
  void Add(const std::string &Word, int64_t Total) {
    NewRecord();
    SetText("WordText", Word);
    SetInt("TotalCount", Total);
    SetInt("Frequency", Total * 3);
    SetInt("WordLength", static_cast<int64_t>(Word.size()));
    SetInt("Syllables", 1);
    ASSERT_TRUE(Post());
  }
};

TEST(ACRTableStream, GoldenHeaderPlainAndBZip) {
  TTestTable T("t", {{"a", aftInteger}});
  T.NewRecord();
  T.SetInt("a", 5);
  ASSERT_TRUE(T.Post());
  // The plain stream of a table with one row.
  const std::string Plain = Save(*T.Table, caNone, 0);
  // Signature, version 4.0, 1 row, no uncompressed size, reserved, the integer argument 100,
  // algorithm 0, mode 0 written as 1, name "t", object-id counter 1 (the one field).
  EXPECT_EQ("41435331"
            "0000000000001040"
            "0100000000000000"
            "0000000000000000"
            "0000000000000000"
            "64000000"
            "00"
            "01"
            "01"
            "74"
            "0100000000000000",
            Hex(Plain.substr(0, 52)));
  // Everything after the 52-byte header of a one-letter table name; the compressed stream must
  // unpack to exactly these bytes.
  const std::string Body = Plain.substr(52);

  // The same table compressed with bzip2 at mode 6.
  const std::string Packed = Save(*T.Table, caBZip, 6);
  std::string Expected(Packed.substr(0, 12));
  // The row count at offset 12 is written the same way in the compressed stream as in the plain
  // one.
  EXPECT_EQ("0100000000000000", Hex(Packed.substr(12, 8)));
  // Offset 20 holds the size of the uncompressed body, which the plain header leaves at zero.
  EXPECT_EQ(static_cast<int64_t>(Body.size()), plat::GetLE<int64_t>(Packed.data() + 20));
  EXPECT_EQ(0, plat::GetLE<int64_t>(Packed.data() + 28));
  // Offset 36 holds the length of the compressed data after the header, where the plain stream
  // holds the integer argument.
  EXPECT_EQ(static_cast<int32_t>(Packed.size() - 52), plat::GetLE<int32_t>(Packed.data() + 36));
  // The algorithm byte, the mode 6, and the name length and name, at the same offsets as in the
  // plain header.
  EXPECT_EQ("020601"
            "74",
            Hex(Packed.substr(40, 4)));
  // The bzip2 data starts right after the header with its "BZh" mark and the block-size digit 6,
  // matching the mode passed.
  EXPECT_EQ("BZh6", Packed.substr(52, 4));
  // Unpacking yields the plain body byte for byte, so compression wraps the same body the plain
  // stream writes.
  EXPECT_TRUE(Body == Bunzip(std::string_view(Packed).substr(52)));
}

TEST(ACRTableStream, EmptyTableHasNoRowSection) {
  TTestTable T("empty", {{"a", aftInteger}, {"id", aftAutoInc}}, {{"ix", {"a"}}});
  const std::string S = Save(*T.Table, caNone, 0);
  // No rows are stored, and the count field is zero.
  EXPECT_EQ(0, plat::GetLE<int64_t>(S.data() + 12));
  // The target table has another name and shape. The load replaces its name, fields, index and
  // sequence with those from the stream.
  TTestTable U("other", {{"z", aftInteger}});
  TReadOnlyMemoryStream In(S);
  U.Table->LoadFromStream(In);
  EXPECT_EQ("empty", U.Table->TableName());
  EXPECT_EQ(2, U.Fields().GetCount());
  EXPECT_EQ(0, U.Table->GetRecordCount());
  EXPECT_EQ(1, U.Table->IndexManager()->IndexDefs().GetCount());
  // One sequence, matching the single AutoInc column of the saved table.
  EXPECT_EQ(1, U.Table->SequenceManager()->Sequences().GetCount());
  // Saving the loaded table gives the same bytes, so nothing the stream carries is lost or changed
  // on the way.
  EXPECT_TRUE(S == Save(*U.Table, caNone, 0));
}

TEST(ACRTableStream, WordListShapeRoundTripsExactly) {
  TWordList W;
  const char *Words[] = {"delta",  "Alpha", "charlie", "bravo",  "Echo",     "foxtrot", "golf",   "hotel",  "india",
                         "juliet", "kilo",  "lima",    "Mike",   "november", "oscar",   "papa",   "quebec", "romeo",
                         "sierra", "tango", "uniform", "victor", "whiskey",  "xray",    "yankee", "zulu",   "ALPHA2"};
  int64_t N = 0;
  // N counts from 1, so TotalCount runs 1 to 27 in step with the ids the AutoInc column hands out.
  for (const char *Word : Words) W.Add(Word, ++N);
  // Deletions: the first row, a middle one and the last one.
  ASSERT_TRUE(W.DeleteRecNo(1));
  ASSERT_TRUE(W.DeleteRecNo(10));
  ASSERT_TRUE(W.DeleteRecNo(W.Table->GetRecordCount()));
  const auto RowsBefore = W.Rows();
  const auto TextOrder = W.IndexOrder("ByWordText");
  const auto LengthOrder = W.IndexOrder("ByLength");

  const std::string Plain = Save(*W.Table, caNone, 0);
  const std::string Packed = Save(*W.Table, caBZip, 6);
  // Deletions do not lower the AutoInc: 27 words were added, so the next id is 28.
  const int64_t NextId = W.Table->GetLastAutoInc(0, nullptr) + 1;
  EXPECT_EQ(static_cast<int64_t>(std::size(Words)) + 1, NextId);
  // The compressed body is plain bzip2 of the plain body (NULL BLOBs carry no positions).
  EXPECT_TRUE(Plain.substr(59) == Bunzip(std::string_view(Packed).substr(59)));

  // Each stream is loaded into a fresh list of the same shape.
  for (const std::string *S : {&Plain, &Packed}) {
    TWordList L;
    TReadOnlyMemoryStream In(*S);
    L.Table->LoadFromStream(In);
    EXPECT_EQ(RowsBefore, L.Rows());
    EXPECT_EQ(TextOrder, L.IndexOrder("ByWordText"));
    EXPECT_EQ(LengthOrder, L.IndexOrder("ByLength"));
    // Record numbers and row ids map the same way after the load.
    for (int64_t R = 1; R <= L.Table->GetRecordCount(); ++R) {
      // The call leaves the row id of record number R in the cursor's CurrentRecordID, so the two
      // cursors can be compared directly.
      L.Table->GetRecordIDByRecNo(L.Cursor, R);
      W.Table->GetRecordIDByRecNo(W.Cursor, R);
      EXPECT_EQ(W.Cursor.CurrentRecordID, L.Cursor.CurrentRecordID);
      EXPECT_EQ(R, L.Table->GetRecNoByRecordID(L.Cursor.CurrentRecordID));
    }
    // Saved again, the bytes are the same.
    EXPECT_TRUE(Plain == Save(*L.Table, caNone, 0));
    EXPECT_TRUE(Packed == Save(*L.Table, caBZip, 6));
    // AutoInc goes on where it stopped.
    L.Add("after", 1);
    EXPECT_EQ(NextId, L.GetInt(L.Rows().back().data(), "id"));
  }
}

TEST(ACRTableStream, BLOBValuesRoundTrip) {
  // Memory in use before any table exists. The inner block destroys the tables before the final
  // comparison, so any block left behind shows as a difference.
  const int64_t Base = MemoryManager.BytesInUse();
  {
    TTestTable T("b", {{"k", aftInteger}, {"data", aftBLOB}, {"memo", aftMemo}});
    // Even rows get I*1000 copies of one letter in "data", so row 0 writes an empty value. Only
    // row 3 gets a memo.
    for (int I = 0; I < 6; ++I) {
      T.NewRecord();
      T.SetInt("k", I);
      if (I % 2 == 0)
        T.Table->WriteBLOBBytes(T.Cursor, T.FieldNo("data"), std::string(static_cast<size_t>(I * 1000), char('a' + I)));
      if (I == 3) T.Table->WriteBLOBBytes(T.Cursor, T.FieldNo("memo"), "three");
      ASSERT_TRUE(T.Post());
    }
    // Record number 2 is the row with k = 1. This leaves five rows with k = 0, 2, 3, 4 and 5.
    ASSERT_TRUE(T.DeleteRecNo(2));
    // An empty write makes the column NULL.
    EXPECT_TRUE(IsFieldNull(T.Rows()[0].data(), T.FieldNo("data")));
    // Every algorithm is tried at mode 6, each into its own fresh target table.
    for (uint8_t Algo : {uint8_t(caNone), uint8_t(caZLib), uint8_t(caBZip)}) {
      const std::string S = Save(*T.Table, Algo, 6);
      TTestTable L("x", {{"z", aftInteger}});
      TReadOnlyMemoryStream In(S);
      L.Table->LoadFromStream(In);
      const auto Rows = L.Rows();
      ASSERT_EQ(5u, Rows.size());
      for (const auto &R : Rows) {
        const int64_t K = L.GetInt(R.data(), "k");
        // Of the rows left, only k = 2 and k = 4 hold data. Row 0 wrote an empty value and odd
        // rows wrote none. Fields 1 and 2 are the positions of "data" and "memo".
        if (K % 2 == 0 && K > 0)
          EXPECT_EQ(std::string(static_cast<size_t>(K * 1000), char('a' + K)), L.Table->ReadBLOBBytes(R.data(), 1));
        else EXPECT_TRUE(IsFieldNull(R.data(), 1));
        EXPECT_EQ(K == 3, !IsFieldNull(R.data(), 2));
      }
      // The loaded table saves to the same bytes under the same algorithm.
      EXPECT_TRUE(S == Save(*L.Table, Algo, 6));
    }
  }
  // All BLOB blocks and table memory were returned once the tables went away.
  EXPECT_EQ(Base, MemoryManager.BytesInUse());
}

TEST(ACRTableStream, VersionBoundaries) {
  TTestTable T("v", {{"a", aftInteger}});
  const std::string S = Save(*T.Table, caNone, 0);
  struct TCase {
    double Version;
    int32_t Code;
  } Cases[] = {{1.02, 10455}, {1.020001, 0}, {4.0, 0},       {4.0001, 0},   {4.0002, 10162},  {NAN, 10162},
               {1.0, 10443},  {1.01, 10454}, {1.015, 10455}, {-1.0, 10443}, {INFINITY, 10162}};
  // Each case overwrites the version with a double and expects the given code, or 0 for a load
  // that succeeds. The accepted range lies just above 1.02 up to 4.0001. NaN and infinity get the
  // same code as a version that is too high.
  for (const auto &C : Cases) {
    std::string M = S;
    // The version is the little-endian double at offset 4, right after the signature.
    plat::PutLE<double>(M.data() + 4, C.Version);
    TTestTable L("v", {{"a", aftInteger}});
    TReadOnlyMemoryStream In(M);
    // A fresh table and a fresh stream over the patched copy for every case.
    EXPECT_EQ(C.Code, CodeOf([&] { L.Table->LoadFromStream(In); })) << C.Version;
  }
}

TEST(ACRTableStream, DamagedStreamsFailAndKeepTheTable) {
  TWordList W;
  // Because 7 and 40 share no factor, I*7%40 takes each value 0 to 39 once, so all 40 words
  // differ.
  for (int I = 0; I < 40; ++I) W.Add("w" + std::to_string(I * 7 % 40), I);
  // A deleted row puts a gap into the saved row section.
  W.DeleteRecNo(3);
  const std::string Good = Save(*W.Table, caNone, 0);

  // The table that every damaged load is tried on, holding one row "kept".
  TWordList Keep(5);
  Keep.Add("kept", 1);
  // The object-id counter may rise with an accepted stream; the rest must stay.
  auto State = [&] {
    // Bytes 51 to 58 of this table's stream are the object-id counter: 43 plus the 8-byte name
    // "wordlist". They are zeroed so the comparison ignores that counter.
    std::string S = Save(*Keep.Table, caNone, 0);
    std::memset(S.data() + 51, 0, 8);
    return S;
  };
  const std::string Before = Save(*Keep.Table, caNone, 0);
  const std::string BeforeState = State();
  // True when the load returns. An Exception counts as a refused load; any other exception type
  // passes through and fails the test.
  auto TryLoad = [&](const std::string &Bytes) {
    TReadOnlyMemoryStream In(Bytes);
    try {
      Keep.Table->LoadFromStream(In);
      return true;
    } catch (const Exception &) {
      return false;
    }
  };
  // Every truncation fails and leaves the table as it was.
  for (size_t Cut = 0; Cut < Good.size(); Cut += (Cut < 400 ? 1 : 97)) {
    ASSERT_FALSE(TryLoad(Good.substr(0, Cut))) << Cut;
    ASSERT_TRUE(BeforeState == State()) << Cut;
  }
  // Every single-byte change either loads a sound table or fails leaving the old one.
  std::mt19937 Rng(7);
  // Every byte is changed up to offset 63; after that the step grows by one for each further 64
  // bytes.
  for (size_t Pos = 0; Pos < Good.size(); Pos += 1 + Pos / 64) {
    std::string M = Good;
    // XOR with a value from 1 to 255 always changes the byte.
    M[Pos] = static_cast<char>(M[Pos] ^ static_cast<char>(1 + Rng() % 255));
    // An accepted stream must leave a table that can be read and saved. The old bytes are then
    // loaded back, so the next change starts from the same table.
    if (TryLoad(M)) {
      // Whatever was accepted can be read and saved again.
      Keep.Rows();
      Save(*Keep.Table, caNone, 0);
      TReadOnlyMemoryStream In(Before);
      Keep.Table->LoadFromStream(In);
    }
    ASSERT_TRUE(BeforeState == State()) << Pos;
  }
}

TEST(ACRTableStream, StoredNameOfAnotherTableIsRefused) {
  TTestTable A("alpha", {{"a", aftInteger}});
  const std::string S = Save(*A.Table, caNone, 0);
  TACRTableCursor C;
  C.TableName = "beta";
  // The database hands out a second table named "beta" next to "alpha".
  auto *B = static_cast<TACRMemoryTableData *>(A.Database.GetTableData(C));
  TReadOnlyMemoryStream In(S);
  // The stream names "alpha", so loading it into "beta" fails, and the table keeps its own name.
  EXPECT_EQ(10163, CodeOf([&] { B->LoadFromStream(In); }));
  EXPECT_EQ("beta", B->TableName());
}

TEST(ACRTableStream, RefusedWhileCursorsAreAttached) {
  TTestTable T("t", {{"a", aftInteger}});
  // An attached cursor makes both save and load fail, each with its own code. The load is tried on
  // the still-empty stream.
  T.Table->AttachCursor(T.Cursor);
  TMemoryStream S;
  EXPECT_EQ(10153, CodeOf([&] { T.Table->SaveToStream(S, caNone, 0, TACRPlainSizeField{0}); }));
  EXPECT_EQ(10152, CodeOf([&] { T.Table->LoadFromStream(S); }));
  // Undoes the attach made for this test.
  T.Table->DetachCursor(T.Cursor);
}

// A stream that counts the reads made of it.
struct TCountingStream : TReadOnlyMemoryStream {
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  // Number of calls to Read, whatever their size.
  int64_t Reads = 0;
  // Counts the call and then reads exactly as the base stream does.
  int32_t Read(void *Buffer, int32_t Count) override {
    ++Reads;
    return TReadOnlyMemoryStream::Read(Buffer, Count);
  }
};

// A table of integer rows without BLOBs and its index pages load in a few reads and blocks,
// however many rows and pages it has (not a read and a block per page or row), and come back
// exactly: without deleted rows (read straight into the row store) and with them.
TEST(ACRTableStream, RowsAndIndexPagesLoadInAFewReadsAndBlocks) {
  // Once with an unbroken row store and once with deleted rows in it.
  for (const bool Deletions : {false, true}) {
    SCOPED_TRACE(Deletions ? "with deleted rows" : "without deleted rows");
    // Builds the same table, with AllocBy 10000, for the saved copy and for the loaded one.
    const auto Make = [] {
      return std::make_unique<TTestTable>("wordlex",
                                          std::vector<TTestField>{{"id", aftAutoInc},
                                                                  {"NoteId", aftInteger},
                                                                  {"WordId", aftInteger},
                                                                  {"ReleType", aftInteger},
                                                                  {"WrdPosition", aftInteger}},
                                          std::vector<TTestIndex>{{"PrimaryKey", {"id"}, true, true},
                                                                  {"ByNoteId", {"NoteId"}},
                                                                  {"ByWordId", {"WordId"}}},
                                          10000);
    };
    auto T = Make();
    std::mt19937 Rng(5);
    // NoteId is I/300+1 and WrdPosition is I%300+1. For example, I = 299 gives note 1, position
    // 300, and I = 300 gives note 2, position 1. WordId is random from 1 to 5000.
    for (int32_t I = 0; I < 40000; ++I) {
      T->NewRecord();
      T->SetInt("NoteId", I / 300 + 1);
      T->SetInt("WordId", static_cast<int64_t>(Rng() % 5000) + 1);
      T->SetInt("ReleType", 0);
      T->SetInt("WrdPosition", I % 300 + 1);
      ASSERT_TRUE(T->Post());
    }
    if (Deletions)
      for (const int64_t N : {int64_t{1}, int64_t{20000}, int64_t{39998}}) ASSERT_TRUE(T->DeleteRecNo(N));
    const std::string Plain = Save(*T->Table, caNone, 0);
    // The dynamic_cast to a reference throws if the page manager is of another kind. More than 400
    // pages keeps the limit of 200 reads below one read per page.
    const int32_t Pages = dynamic_cast<TACRMemoryPageManager &>(*T->Table->GetPageManager()).SlotCount();
    ASSERT_GT(Pages, 400);
    auto L = Make();
    TCountingStream In(Plain);
    // Blocks made so far; the difference after the load counts only the load's blocks.
    const int64_t Blocks = MemoryManager.BlocksMade();
    L->Table->LoadFromStream(In);
    EXPECT_LT(In.Reads, 200);
    EXPECT_LT(MemoryManager.BlocksMade() - Blocks, 200);
    EXPECT_EQ(T->Rows(), L->Rows());
    for (const char *Index : {"PrimaryKey", "ByNoteId", "ByWordId"})
      EXPECT_EQ(T->IndexOrder(Index), L->IndexOrder(Index));
    EXPECT_TRUE(Plain == Save(*L->Table, caNone, 0));
  }
}

TEST(ACRTableStream, HeaderChecks) {
  TTestTable T("h", {{"a", aftInteger}});
  T.NewRecord();
  T.SetInt("a", 1);
  ASSERT_TRUE(T.Post());
  const std::string Plain = Save(*T.Table, caNone, 0);
  const std::string Packed = Save(*T.Table, caBZip, 6);
  struct TCase {
    const std::string *Base;
    size_t Offset;
    std::string Bytes;
    int32_t Code;
  } Cases[] = {
      {&Plain, 0, "ACS2", 10161},
      {&Plain, 12, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 10160}, // negative record count
      {&Plain, 12, std::string("\0\0\0\x80\0\0\0\0", 8), 10160},               // beyond int32
      {&Plain, 42, std::string("\0", 1), 10163},                               // empty name
      {&Packed, 40, std::string("\x07", 1), 10160},                            // unknown algorithm
      {&Packed, 36, std::string("\xff\xff\xff\x7f", 4), 10160},                // compressed size past the end
      {&Packed, 20, std::string("\0\0\0\x40\0\0\0\0", 8), 10160},              // more than 1 GiB
      {&Packed, 20, std::string("\x01\0\0\0\0\0\0\0", 8), 10160},              // not what comes out
      {&Packed, 60, std::string("\0\0\0\0", 4), 10160},                        // damaged bzip2 data
  };
  for (const auto &C : Cases) {
    std::string M = *C.Base;
    // Patches the bytes at the offset into a copy of the chosen stream.
    M.replace(C.Offset, C.Bytes.size(), C.Bytes);
    TTestTable L("h", {{"a", aftInteger}});
    TReadOnlyMemoryStream In(M);
    EXPECT_EQ(C.Code, CodeOf([&] { L.Table->LoadFromStream(In); })) << C.Offset;
    // After each refused header, the target keeps its own name "h" and stays empty.
    EXPECT_EQ("h", L.Table->TableName());
    EXPECT_EQ(0, L.Table->GetRecordCount());
  }
}

TEST(ACRMemoryTableData, FailedKeyChangeLeavesTableAsItWas) {
  TTestTable T("t", {{"a", aftInteger}, {"b", aftInteger}}, {{"ia", {"a"}}, {"ib", {"b"}}});
  for (int I = 0; I < 50; ++I) {
    T.NewRecord();
    T.SetInt("a", I);
    T.SetInt("b", 100 - I);
    ASSERT_TRUE(T.Post());
  }
  // Damage index ib: the entry of the row of record number 10 goes missing.
  T.Table->GetRecordIDByRecNo(T.Cursor, 10);
  const TACRRecordID Victim = T.Cursor.CurrentRecordID;
  TACRBaseIndexManager &M = *T.Table->IndexManager();
  TACRBTreeIndex *B = M.GetIndex(M.IndexDefs().FindIndexDef("ib")->ObjectID);
  // Builds the row's ib key from the stored row and removes that key from the B-tree directly,
  // without going through the table.
  std::vector<uint8_t> Key(static_cast<size_t>(B->KeyRef().KeyLength));
  B->KeyRef().MakeKey(T.Table->RowStore()->RowAddress(Victim.PageNo), Key.data());
  ASSERT_TRUE(B->DeleteKey(0, Key.data(), Victim));
  // Commits the damage, so no dirty pages are counted at the start of the delete below.
  T.Table->GetPageManager()->CommitSession(0);
  const auto OrderA = T.IndexOrder("ia");
  const auto Rows = T.Rows();
  // Deleting that row fails in ib after ia lost its entry: both are put back.
  T.Cursor.CurrentRecordID = Victim;
  EXPECT_EQ(20027, CodeOf([&] { T.Table->DeleteRecord(T.Cursor); }));
  EXPECT_EQ(OrderA, T.IndexOrder("ia"));
  EXPECT_EQ(Rows, T.Rows());
  // The failed delete left no uncommitted page behind.
  EXPECT_EQ(0, T.Table->GetPageManager()->DirtyPageCount(0));
}

// ---- Row store -------------------------------------------------------------------------------

TEST(ACRMemoryRecordManager, RecordNumbersMatchANaiveCount) {
  std::mt19937 Rng(11);
  for (int Round = 0; Round < 40; ++Round) {
    const int32_t AllocBy = 1 + static_cast<int32_t>(Rng() % 13);
    // Each row is a 4-byte int holding its own insertion index, and AllocBy varies from 1 to 13.
    TACRMemoryRecordManager RS(nullptr, AllocBy, 4);
    const int32_t N = 1 + static_cast<int32_t>(Rng() % 90);
    for (int32_t I = 0; I < N; ++I) {
      TACRRecordID ID;
      ASSERT_TRUE(RS.InsertRecord(reinterpret_cast<const uint8_t *>(&I), ID));
      // A fresh store hands out rows 0, 1, 2, ... in insertion order.
      ASSERT_EQ(I, ID.PageNo);
    }
    std::vector<bool> Live(static_cast<size_t>(N), true);
    // Rows to delete are drawn at random and may repeat; a second delete of a row must return
    // false.
    const int Deletes = static_cast<int>(Rng() % static_cast<unsigned>(N));
    for (int D = 0; D < Deletes; ++D) {
      const int32_t Row = static_cast<int32_t>(Rng() % static_cast<unsigned>(N));
      TACRRecordID ID{Row, 0};
      EXPECT_EQ(bool(Live[static_cast<size_t>(Row)]), RS.DeleteRecord(ID));
      Live[static_cast<size_t>(Row)] = false;
    }
    std::vector<int32_t> LiveRows;
    for (int32_t R = 0; R < N; ++R)
      if (Live[static_cast<size_t>(R)]) LiveRows.push_back(R);
    ASSERT_EQ(static_cast<int64_t>(LiveRows.size()), RS.GetRecordCount());
    for (size_t K = 0; K < LiveRows.size(); ++K) {
      // RecNoToRow takes a 0-based position, while RowToRecNo answers 1-based. For example, with
      // live rows {0, 2, 5}, position 1 is row 2, and row 2 is record number 2.
      EXPECT_EQ(LiveRows[K], RS.RecNoToRow(static_cast<int64_t>(K)));
      EXPECT_EQ(static_cast<int64_t>(K) + 1, RS.RowToRecNo(LiveRows[K]));
    }
    for (int32_t R = 0; R < N; ++R) EXPECT_EQ(Live[static_cast<size_t>(R)], RS.RecordExists(TACRRecordID{R, 0}));
    if (!LiveRows.empty()) {
      EXPECT_EQ(LiveRows.front(), RS.Lowest());
      EXPECT_EQ(LiveRows.back(), RS.Highest());
    }
    // Save the state and reload it row by row: the same live rows.
    TMemoryStream S;
    // A store without rows is not saved, and the reload below is skipped.
    if (RS.GetRecordCount() > 0) RS.SaveToStream(S);
    S.SetPosition(0);
    TACRMemoryRecordManager L(nullptr, AllocBy, 4);
    // The load count is set before the stream is read. Rows are then appended in live order and
    // must land back at their old row numbers, as the memcmp against each row's own value shows.
    L.SetLoadCount(static_cast<int32_t>(RS.GetRecordCount()));
    if (RS.GetRecordCount() > 0) {
      L.LoadFromStream(S);
      int32_t Row = -1;
      for (int32_t V : LiveRows) L.AppendRecord(reinterpret_cast<const uint8_t *>(&V), Row);
      for (int32_t V : LiveRows) EXPECT_EQ(0, std::memcmp(L.RowAddress(V), &V, 4));
      EXPECT_EQ(RS.GetRecordCount(), L.GetRecordCount());
    }
  }
}

// The steps to the next and previous live row, which read the bitmap a word at a time and jump
// over the deleted run the store knows of, land where a walk row by row lands, whatever rows were
// deleted (one by one, in blocks last first and first to last), inserted, put back or taken back
// before, and after a reload; a row inside the known run that is live again is not jumped over.
TEST(ACRMemoryRecordManager, StepsLandWhereARowByRowWalkLands) {
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 30; ++Round) {
    SCOPED_TRACE(Round);
    // AllocBy from 1 to 97, so the store's blocks end at many different rows.
    const int32_t AllocBy = 1 + static_cast<int32_t>(Rng() % 97);
    auto RS = std::make_unique<TACRMemoryRecordManager>(nullptr, AllocBy, 4);
    std::vector<bool> Live;
    // Live grows to cover whatever row the store hands out, whether past the end or below it.
    auto Insert = [&] {
      TACRRecordID ID;
      const int32_t V = static_cast<int32_t>(Live.size());
      ASSERT_TRUE(RS->InsertRecord(reinterpret_cast<const uint8_t *>(&V), ID));
      if (static_cast<size_t>(ID.PageNo) >= Live.size()) Live.resize(static_cast<size_t>(ID.PageNo) + 1, false);
      Live[static_cast<size_t>(ID.PageNo)] = true;
    };
    // Rows outside Live or already deleted must be refused.
    auto Delete = [&](int32_t Row) {
      TACRRecordID ID{Row, 0};
      const bool Was = Row >= 0 && static_cast<size_t>(Row) < Live.size() && Live[static_cast<size_t>(Row)];
      EXPECT_EQ(Was, RS->DeleteRecord(ID)) << Row;
      if (Was) Live[static_cast<size_t>(Row)] = false;
    };
    auto Check = [&] {
      const int32_t N = static_cast<int32_t>(Live.size());
      int32_t Low = -1, High = -1;
      for (int32_t R = 0; R < N; ++R)
        if (Live[static_cast<size_t>(R)]) (Low < 0 ? Low = R : 0), High = R;
      // Starts from every row, including -1 and two rows past the end, and compares StepRow, which
      // updates Row in place, with the walk.
      for (int32_t From = -1; From <= N + 1; ++From) {
        int32_t Next = -1, Prior = -1;
        // From -1 starts the forward walk at row 0, and the walk never passes High.
        for (int32_t R = std::max(From + 1, 0); R <= High && Next < 0; ++R)
          if (Live[static_cast<size_t>(R)]) Next = R;
        // A start past the end begins the backward walk at the last row, and the walk never goes
        // below Low.
        for (int32_t R = std::min(From - 1, N - 1); R >= 0 && R >= Low && Prior < 0; --R)
          if (Live[static_cast<size_t>(R)]) Prior = R;
        int32_t Row = From;
        ASSERT_EQ(Next >= 0, RS->StepRow(grmNext, Row) == grrOK) << From;
        if (Next >= 0) ASSERT_EQ(Next, Row) << From;
        Row = From;
        ASSERT_EQ(Prior >= 0, RS->StepRow(grmPrior, Row) == grrOK) << From;
        if (Prior >= 0) ASSERT_EQ(Prior, Row) << From;
      }
    };
    // Between 64 and 763 rows at the start.
    const int32_t Rows = 64 + static_cast<int32_t>(Rng() % 700);
    for (int32_t I = 0; I < Rows; ++I) Insert();
    for (int Step = 0; Step < 12; ++Step) {
      const int32_t N = static_cast<int32_t>(Live.size());
      // A block [A, B) of at most 300 rows, cut off at the end of the store.
      const int32_t A = static_cast<int32_t>(Rng() % static_cast<uint32_t>(N));
      const int32_t B = std::min(N, A + 1 + static_cast<int32_t>(Rng() % 300));
      switch (Rng() % 6) {
      case 0: // a block last first, each delete stepping to the next live row as a cursor does
        for (int32_t R = B - 1; R >= A; --R) {
          int32_t Row = R;
          RS->StepRow(grmNext, Row);
          Delete(R);
        }
        break;
      case 1: // a block first to last
        for (int32_t R = A; R < B; ++R) Delete(R);
        break;
      case 2: // scattered rows
        for (int32_t K = 0; K < 40; ++K) Delete(static_cast<int32_t>(Rng() % static_cast<uint32_t>(N)));
        break;
      case 3: // rows added after the highest
        for (int32_t K = 0; K < 70; ++K) Insert();
        break;
      // Restores at most five rows, each with its own row number as content, the middle one of the
      // block first.
      case 4: { // rows of a block just deleted put back in their places, its middle one first
        std::vector<int32_t> Gone;
        for (int32_t R = B - 1; R >= A; --R)
          if (Live[static_cast<size_t>(R)]) Delete(R), Gone.push_back(R);
        if (Gone.empty()) break;
        std::swap(Gone.front(), Gone[Gone.size() / 2]);
        for (size_t K = 0; K < Gone.size() && K < 5; ++K) {
          const int32_t R = Gone[K];
          EXPECT_TRUE(RS->RestoreRecord(reinterpret_cast<const uint8_t *>(&R), TACRRecordID{R, 0})) << R;
          Live[static_cast<size_t>(R)] = true;
        }
        break;
      }
      default: { // an insert taken back, then the store saved and loaded again
        // The insert state taken before the insert lets TakeBackInsert undo it, so Live stays as
        // it was.
        const auto Before = RS->InsertState();
        TACRRecordID ID;
        const int32_t V = 0;
        ASSERT_TRUE(RS->InsertRecord(reinterpret_cast<const uint8_t *>(&V), ID));
        RS->TakeBackInsert(ID, Before);
        if (RS->GetRecordCount() == 0) break;
        TMemoryStream S;
        RS->SaveToStream(S);
        S.SetPosition(0);
        // The reloaded store takes the place of RS for the later steps.
        auto L = std::make_unique<TACRMemoryRecordManager>(nullptr, AllocBy, 4);
        L->SetLoadCount(static_cast<int32_t>(RS->GetRecordCount()));
        L->LoadFromStream(S);
        int32_t Row = -1;
        for (int32_t R = 0; R < N; ++R)
          if (Live[static_cast<size_t>(R)]) L->AppendRecord(reinterpret_cast<const uint8_t *>(&R), Row);
        RS = std::move(L);
      }
      }
      Check();
      // A failed ASSERT inside a lambda only leaves the lambda; this stops the test at the first
      // such failure.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ACRMemoryRecordManager, InsertDeleteAndRestart) {
  TACRMemoryRecordManager RS(nullptr, 10, 4);
  const int32_t V = 1;
  TACRRecordID ID;
  for (int I = 0; I < 25; ++I) ASSERT_TRUE(RS.InsertRecord(reinterpret_cast<const uint8_t *>(&V), ID));
  // 25 rows with a step of 10 need three steps, so the capacity is 30.
  EXPECT_EQ(30, RS.Capacity());
  EXPECT_EQ(255, RS.NoDeletions());
  // With no row deleted, each record number maps to the row of the same number.
  EXPECT_EQ(7, RS.RecNoToRow(7));
  // Deleting the highest moves it down and answers it.
  TACRRecordID Top{24, 0};
  // The id is passed by reference and comes back as 23, the new highest row.
  ASSERT_TRUE(RS.DeleteRecord(Top));
  EXPECT_EQ(23, Top.PageNo);
  EXPECT_EQ(23, RS.Highest());
  EXPECT_EQ(0, RS.NoDeletions());
  for (int32_t R = 0; R <= 23; ++R) {
    TACRRecordID X{R, 0};
    ASSERT_TRUE(RS.DeleteRecord(X));
  }
  EXPECT_EQ(0, RS.GetRecordCount());
  // With every row gone, Lowest is 0.
  EXPECT_EQ(0, RS.Lowest());
  EXPECT_EQ(0, RS.NoDeletions());
  ASSERT_TRUE(RS.InsertRecord(reinterpret_cast<const uint8_t *>(&V), ID));
  // An empty store starts again at row 0.
  EXPECT_EQ(0, ID.PageNo);
  EXPECT_FALSE(RS.RecordExists(TACRRecordID{5, 0}));
  // Row 29 lies within the capacity, but no row has been inserted there since the restart.
  EXPECT_FALSE(RS.RecordExists(TACRRecordID{29, 0}));
  // A row size of 0 is refused when the store is built.
  EXPECT_EQ(10011, CodeOf([] { TACRMemoryRecordManager Bad(nullptr, 10, 0); }));
}

// Rows inserted one by one move the block they are kept in a few times in all: the rows moved
// add up to about the rows held, not to a copy of the whole store for every step of the capacity
// (100,000 rows moved 50 times their size when the block grew by 1,000 rows at a time). The
// capacity a stream stores still grows by the table's step.
TEST(ACRMemoryRecordManager, RowsMoveAFewTimesAsTheStoreGrows) {
  for (const int32_t Rows : {20000, 100000}) {
    SCOPED_TRACE(Rows);
    TACRMemoryRecordManager RS(nullptr, 1000, 16);
    uint8_t Row[16] = {};
    TACRRecordID ID;
    for (int32_t I = 0; I < Rows; ++I) {
      std::memcpy(Row, &I, sizeof I);
      ASSERT_TRUE(RS.InsertRecord(Row, ID));
    }
    // Both counts are multiples of the step of 1000, so the capacity matches them exactly.
    EXPECT_EQ(RS.Capacity(), Rows);
    // At most three times the bytes held: for 100,000 rows of 16 bytes, at most 4.8 MB moved.
    EXPECT_LE(RS.RowBytesMoved(), 3 * int64_t{Rows} * 16);
    // Every 997th row still holds its own number after all the moves.
    for (int32_t I = 0; I < Rows; I += 997) {
      int32_t V = -1;
      std::memcpy(&V, RS.RowAddress(I), sizeof V);
      ASSERT_EQ(V, I);
    }
  }
}

TEST(ACRMemoryRecordManager, Navigation) {
  TACRMemoryRecordManager RS(nullptr, 4, 4);
  TACRRecordID ID;
  for (int32_t I = 0; I < 9; ++I) RS.InsertRecord(reinterpret_cast<const uint8_t *>(&I), ID);
  // Deleting rows 0, 1, 4 and 8 of nine leaves rows 2, 3, 5, 6 and 7 live.
  for (int32_t R : {0, 1, 4, 8}) {
    TACRRecordID X{R, 0};
    RS.DeleteRecord(X);
  }
  int32_t Buf = 0;
  TACRGetRecordRequest Q;
  Q.RecordBuffer = reinterpret_cast<uint8_t *>(&Buf);
  Q.GetRecordMode = grmNext;
  Q.GoFirst = 1;
  std::vector<int32_t> Seen;
  for (RS.GetRecord(Q); Q.GetRecordResult == grrOK; RS.GetRecord(Q)) Seen.push_back(Buf);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 5, 6, 7}), Seen);
  EXPECT_EQ(grrEOF, Q.GetRecordResult);
  // Clears GoFirst and the earlier result before the backward walk.
  Q = {};
  Q.RecordBuffer = reinterpret_cast<uint8_t *>(&Buf);
  Q.GetRecordMode = grmPrior;
  Q.GoLast = 1;
  Seen.clear();
  for (RS.GetRecord(Q); Q.GetRecordResult == grrOK; RS.GetRecord(Q)) Seen.push_back(Buf);
  EXPECT_EQ((std::vector<int32_t>{7, 6, 5, 3, 2}), Seen);
  EXPECT_EQ(grrBOF, Q.GetRecordResult);
  Q.GetRecordMode = grmCurrent;
  // A deleted row is not found, even when asked for directly.
  Q.RecordID = {4, 0};
  RS.GetRecord(Q);
  EXPECT_EQ(grrNotFound, Q.GetRecordResult);
  // The position estimate stays within the live count: lowest row first, highest row last.
  EXPECT_EQ(1, RS.GetRecNo(TACRRecordID{2, 0}));
  EXPECT_EQ(5, RS.GetRecNo(TACRRecordID{7, 0}));
  for (int32_t R = 2; R <= 7; ++R) {
    const int64_t N = RS.GetRecNo(TACRRecordID{R, 0});
    EXPECT_GE(N, 1);
    EXPECT_LE(N, RS.GetRecordCount());
  }
  // Row 8, deleted, has no record number.
  EXPECT_EQ(-1, RS.GetRecNo(TACRRecordID{8, 0}));
}

// ---- Record field access ----------------------------------------------------------------------

TEST(ACRRecordFieldData, TextCutAndEmptyIsNull) {
  TACRFieldDefs F;
  FillFieldDefs(F, {{"s", aftVarchar, 10}, {"w", aftWideVarchar, 4}, {"i", aftInteger}});
  F.CalculateRecordLayout();
  std::vector<uint8_t> R(static_cast<size_t>(F.RecordMemorySize()), 0);
  // Twenty characters into a Varchar(10) keeps the first ten.
  SetRecordFieldData(0, F, "abcdefghijklmnopqrst", R.data());
  char Buf[32] = {};
  ASSERT_TRUE(GetRecordFieldData(0, F, Buf, R.data()));
  EXPECT_STREQ("abcdefghij", Buf);
  // An empty text marks the field NULL, so the read that follows returns false.
  SetRecordFieldData(0, F, "", R.data());
  EXPECT_FALSE(GetRecordFieldData(0, F, Buf, R.data()));
  const char16_t *W = u"wider text";
  // A wide text is passed as a pointer to its pointer. It is cut to four characters, and reading
  // it back yields a pointer into the record's slot.
  SetRecordFieldData(1, F, &W, R.data());
  const char16_t *Back = nullptr;
  ASSERT_TRUE(GetRecordFieldData(1, F, &Back, R.data()));
  EXPECT_EQ(std::u16string(u"wide"), std::u16string(Back));
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(Back), R.data() + F.GetFieldDef(1)->MemoryOffset);
  const int32_t V = 42;
  SetRecordFieldData(2, F, &V, R.data());
  int32_t Out = 0;
  ASSERT_TRUE(GetRecordFieldData(2, F, &Out, R.data()));
  EXPECT_EQ(42, Out);
  // A null pointer sets the field NULL.
  SetRecordFieldData(2, F, nullptr, R.data());
  EXPECT_FALSE(GetRecordFieldData(2, F, &Out, R.data()));
  // Field 3 is past the three fields 0 to 2; get and set fail with different codes.
  EXPECT_EQ(10000, CodeOf([&] { GetRecordFieldData(3, F, &Out, R.data()); }));
  EXPECT_EQ(10004, CodeOf([&] { SetRecordFieldData(3, F, &V, R.data()); }));
  // A damaged row whose text fills the slot without a terminator is read up to the slot's end.
  std::memset(R.data() + F.GetFieldDef(0)->MemoryOffset, 'x', 11);
  SetFieldNull(R.data(), 0, false);
  ASSERT_TRUE(GetRecordFieldData(0, F, Buf, R.data()));
  EXPECT_EQ(std::string(10, 'x'), std::string(Buf));
}

// ---- Managers ---------------------------------------------------------------------------------

TEST(ACRBaseFieldManager, ApplyDefaults) {
  TACRFieldDefs F;
  FillFieldDefs(F, {{"n", aftInteger}, {"s", aftVarchar, 3}, {"small", aftAutoIncSmallInt}, {"plain", aftInteger}});
  F.GetFieldDef(0)->DefaultValue->SetAsInteger(77);
  F.GetFieldDef(1)->DefaultValue->SetAsString("abcdef"); // longer than the slot
  // The next AutoInc value is 65545. Stored in a 16-bit column, it keeps its low bits: 65545 -
  // 65536 = 9.
  F.GetFieldDef(2)->AutoIncCurrentValue = 65535 + 9;
  TACRMemoryDatabaseData DB;
  TACRTableCursor C;
  C.TableName = "d";
  auto *T = static_cast<TACRMemoryTableData *>(DB.GetTableData(C));
  T->CreateTable(C, F, TACRIndexDefs(), TACRConstraintDefs());
  TACRFieldDefs &D = *T->GetFieldDefs();
  std::vector<uint8_t> R(static_cast<size_t>(D.RecordMemorySize()), 0);
  // Every field starts NULL, so each value read afterwards came from the defaults.
  for (int32_t I = 0; I < D.GetCount(); ++I) SetFieldNull(R.data(), I, true);
  T->ApplyFieldDefaults(C, R.data(), true);
  int32_t N = 0;
  ASSERT_TRUE(GetRecordFieldData(0, D, &N, R.data()));
  EXPECT_EQ(77, N);
  char S[8] = {};
  ASSERT_TRUE(GetRecordFieldData(1, D, S, R.data()));
  // The six-character default is cut to the three-character slot.
  EXPECT_STREQ("abc", S);
  int16_t Small = 0;
  ASSERT_TRUE(GetRecordFieldData(2, D, &Small, R.data()));
  EXPECT_EQ(9, Small); // the low 16 bits of 65545
  // A column with neither a default nor AutoInc stays NULL.
  EXPECT_FALSE(GetRecordFieldData(3, D, &N, R.data()));
  // A table without defaults or AutoInc leaves the buffer untouched.
  TACRFieldDefs P;
  FillFieldDefs(P, {{"a", aftInteger}});
  TACRTableCursor C2;
  C2.TableName = "p";
  auto *T2 = static_cast<TACRMemoryTableData *>(DB.GetTableData(C2));
  T2->CreateTable(C2, P, TACRIndexDefs(), TACRConstraintDefs());
  // Eight bytes of 0xAB must come back untouched, NULL flags included.
  std::vector<uint8_t> Q(8, 0xAB);
  T2->ApplyFieldDefaults(C2, Q.data(), true);
  EXPECT_EQ(std::vector<uint8_t>(8, 0xAB), Q);
}

TEST(ACRBaseSequenceManager, NamesAndLastValues) {
  TACRMemoryDatabaseData DB;
  TACRBaseSequenceManager M(&DB);
  // The name joins "$S_Autoinc$", the table and the field, with "$" between them.
  const std::string A = M.MakeAutoIncSequenceName("id", "t");
  EXPECT_EQ("$S_Autoinc$t$id", A);
  TACRSequenceDef *S = M.Sequences().AddSequenceDef();
  S->Name = A;
  S->ObjectID = 5;
  // Once a sequence has that name, a new name differs from it but starts with it. rfind(A, 0) == 0
  // is the prefix test.
  const std::string B = M.MakeAutoIncSequenceName("id", "t");
  EXPECT_NE(A, B);
  EXPECT_EQ(0u, B.rfind(A, 0));
  TACRBaseSession Session;
  // Before the session draws a value, there is no last value. After the first NextValue, both
  // calls answer 1.
  EXPECT_EQ(30012, CodeOf([&] { M.LastValue(&Session, 5); }));
  EXPECT_EQ(1, M.NextValue(&Session, 5));
  EXPECT_EQ(1, M.LastValue(&Session, 5));
  // An unknown object id fails with its own code in each of the three calls.
  EXPECT_EQ(30010, CodeOf([&] { M.NextValue(&Session, 6); }));
  EXPECT_EQ(30011, CodeOf([&] { M.LastValue(&Session, 6); }));
  EXPECT_EQ(30013, CodeOf([&] { M.GetSequence(6); }));
}

TEST(ACRBaseIndexManager, FailedBuildLeavesDefinitionsUnchanged) {
  TTestTable T("t", {{"a", aftInteger}, {"b", aftInteger}}, {{"ia", {"a"}}});
  // b is I%7, so from I = 7 on the values of b repeat, and a unique index on b cannot be built.
  for (int I = 0; I < 300; ++I) {
    T.NewRecord();
    T.SetInt("a", I);
    T.SetInt("b", I % 7);
    ASSERT_TRUE(T.Post());
  }
  auto Names = [&] {
    std::vector<std::string> N;
    for (int32_t I = 0; I < T.Table->IndexManager()->IndexDefs().GetCount(); ++I)
      N.push_back(T.Table->IndexManager()->IndexDefs().GetDef(I)->Name);
    return N;
  };
  // Pages allocated before any build; both the failed build and the drop must return to this
  // count.
  const int32_t Pages = T.Table->GetPageManager()->GetAllocatedPageCount();
  TACRIndexDefs Defs;
  FillIndexDefs(Defs, {{"ub", {"b"}, true}});
  // The same code as a duplicate unique value in the constraint test below.
  EXPECT_EQ(30320, CodeOf([&] { T.Table->AddIndex(*Defs.GetIndexDef(0), T.Cursor); }));
  EXPECT_EQ(std::vector<std::string>{"ia"}, Names());
  EXPECT_EQ(Pages, T.Table->GetPageManager()->GetAllocatedPageCount());
  // The constraint count stays 0, so the failed unique index left no constraint behind.
  EXPECT_EQ(1, T.Table->ConstraintManager()->ConstraintDefs().GetCount() + 1);
  // A build that succeeds indexes every row.
  TACRIndexDefs Good;
  // A non-unique index on b then a, which accepts the repeated values of b.
  FillIndexDefs(Good, {{"ib", {"b", "a"}}});
  T.Table->AddIndex(*Good.GetIndexDef(0), T.Cursor);
  EXPECT_EQ(300u, T.IndexOrder("ib").size());
  // Dropping it frees its pages again.
  T.Table->DeleteIndex(T.Table->IndexManager()->IndexDefs().FindIndexDef("ib")->ObjectID, &T.Cursor);
  EXPECT_EQ(Pages, T.Table->GetPageManager()->GetAllocatedPageCount());
}

TEST(ACRBaseIndexManager, TemporaryIndexesDropInOrder) {
  TTestTable T("t", {{"a", aftInteger}}, {{"i1", {"a"}}, {"i2", {"a"}}});
  TACRIndexDefs Defs;
  FillIndexDefs(Defs, {{"tmp", {"a"}}});
  // Temporary is set only on "tmp", which is added between "i2" and "i3".
  Defs.GetIndexDef(0)->Temporary = 1;
  T.Table->AddIndex(*Defs.GetIndexDef(0), T.Cursor);
  TACRIndexDefs More;
  FillIndexDefs(More, {{"i3", {"a"}}});
  T.Table->AddIndex(*More.GetIndexDef(0), T.Cursor);
  T.NewRecord();
  T.SetInt("a", 1);
  ASSERT_TRUE(T.Post());
  // Dropping the temporary indexes after a row was posted leaves the other three in their original
  // order.
  T.Table->IndexManager()->DropTemporaryIndexes(0);
  auto &D = T.Table->IndexManager()->IndexDefs();
  ASSERT_EQ(3, D.GetCount());
  EXPECT_EQ("i1", D.GetDef(0)->Name);
  EXPECT_EQ("i2", D.GetDef(1)->Name);
  EXPECT_EQ("i3", D.GetDef(2)->Name);
  // Object id 12345 is not an index of this table; opening it and comparing keys with it each fail
  // with their own code.
  EXPECT_EQ(20018, CodeOf([&] { T.Table->IndexManager()->OpenIndex(12345); }));
  EXPECT_EQ(11497, CodeOf([&] { T.Table->IndexManager()->CompareRecordKeys(12345, nullptr, nullptr, nullptr); }));
}

// ---- Constraints ------------------------------------------------------------------------------

TEST(ACRBaseConstraintManager, ViolationTable) {
  TACRConstraintDefs C;
  auto *NN = C.AddNotNull();
  // Pairs[2].Name ties each constraint to the column it checks.
  NN->Pairs[2].Name = "nn";
  auto *CK = C.AddCheck();
  CK->Pairs[2].Name = "ck";
  // "ck" must lie between 0 and 10, while "mx" has only an upper bound of 5.
  CK->MinValue->SetAsInteger(0);
  CK->MaxValue->SetAsInteger(10);
  auto *MX = C.AddCheck();
  MX->Pairs[2].Name = "mx";
  MX->MaxValue->SetAsInteger(5);
  // The table gets a unique primary index on pk and a unique index on u.
  TTestTable T("t", {{"pk", aftInteger}, {"u", aftInteger}, {"nn", aftInteger}, {"ck", aftInteger}, {"mx", aftInteger}},
               {{"ipk", {"pk"}, true, true}, {"iu", {"u"}, true}}, 1000, &C);
  struct TRow {
    int64_t Pk, U, Nn, Ck, Mx; // INT64_MIN = NULL
    int32_t Code;
  };
  // INT64_MIN marks a column that is set NULL.
  const int64_t Null = INT64_MIN;
  const TRow Rows[] = {
      {1, 1, 1, 1, 1, 0},           {1, 2, 1, 1, 1, 30319}, // duplicate primary key
      {Null, 2, 1, 1, 1, 30330},                            // NULL primary key
      {2, 1, 1, 1, 1, 30320},                               // duplicate unique value
      {2, Null, 1, 1, 1, 0},                                // NULL unique value passes
      {3, Null, Null, 1, 1, 30026},                         // not null
      {3, 3, 1, -1, 1, 30029},                              // below the minimum
      {3, 3, 1, 11, 1, 30030},                              // above the maximum
      {3, 3, 1, Null, 1, 0},                                // NULL passes the check
      {4, 4, 1, 10, 6, 30030},                              // only a maximum
      {4, 4, 1, 0, -100, 0},
  };
  // Rows are posted in order, and a refused row is not stored. Only the four rows expecting 0,
  // with pk 1 to 4, remain.
  for (const TRow &R : Rows) {
    T.NewRecord();
    // Sets the column NULL for the marker and the integer otherwise.
    auto Set = [&](const char *N, int64_t V) {
      if (V == Null) T.SetNull(N);
      else T.SetInt(N, V);
    };
    Set("pk", R.Pk);
    Set("u", R.U);
    Set("nn", R.Nn);
    Set("ck", R.Ck);
    Set("mx", R.Mx);
    EXPECT_EQ(R.Code, CodeOf([&] { T.Post(); })) << R.Pk << " " << R.U;
  }
  EXPECT_EQ(4, T.Table->GetRecordCount());
  // Unnamed NOT NULL and CHECK constraints got generated names.
  EXPECT_EQ("$C_NotNull$t$nn", NN->Name.empty() ? T.Table->ConstraintManager()->ConstraintDefs().GetDef(0)->Name : "");
}

TEST(ACRBaseConstraintManager, UnnamedConstraintsGetDistinctNames) {
  TACRConstraintDefs C;
  // Two unnamed NOT NULL constraints on the same column.
  C.AddNotNull()->Pairs[2].Name = "a";
  C.AddNotNull()->Pairs[2].Name = "a";
  TTestTable T("t", {{"a", aftInteger}}, {}, 1000, &C);
  auto &D = T.Table->ConstraintManager()->ConstraintDefs();
  EXPECT_EQ("$C_NotNull$t$a", D.GetDef(0)->Name);
  EXPECT_NE(D.GetDef(0)->Name, D.GetDef(1)->Name);
  // The second name starts with the first and still differs, following the same scheme as the
  // sequence names.
  EXPECT_EQ(0u, D.GetDef(1)->Name.rfind("$C_NotNull$t$a", 0));
}

// ---- Database data and DDL checks -------------------------------------------------------------

TEST(ACRDatabaseData, LookupIgnoresCase) {
  TTestTable T("Words", {{"a", aftInteger}});
  // Table names match whatever their case.
  EXPECT_TRUE(T.Database.TableExists("WORDS"));
  TACRTableCursor C;
  C.TableName = "wOrDs";
  EXPECT_EQ(T.Table, T.Database.FindTableData(C));
  // GetTableData returns the existing table under another case instead of making a second one, so
  // the count stays 1.
  EXPECT_EQ(T.Table, T.Database.GetTableData(C));
  EXPECT_EQ(1, T.Database.TableCount());
  EXPECT_EQ("MEMORY", T.Database.DatabaseName());
}

TEST(ACRTableData, DDLChecks) {
  struct TCase {
    std::vector<TTestField> Fields;
    std::vector<TTestIndex> Indexes;
    int32_t Code;
  } Cases[] = {
      {{}, {}, 10025},
      {{{"", aftInteger}}, {}, 11432},
      {{{"a", aftInteger}, {"A", aftInteger}}, {}, 11430},
      {{{"a", aftInteger}}, {{"", {"a"}}}, 11433},
      {{{"a", aftInteger}}, {{"i", {}}}, 11434},
      {{{"a", aftInteger}}, {{"i", {"a"}}, {"I", {"a"}}}, 11428},
      {{{"a", aftInteger}}, {{"i", {"a"}, true, true}, {"j", {"a"}, true, true}}, 11427},
      {{{"a", aftInteger}}, {{"i", {"a"}}}, 0},
  };
  // Each case gets a fresh database. The inputs are: no fields, an empty field name, two field
  // names differing only in case, an unnamed index, an index without columns, two index names
  // differing only in case, and two primary indexes. The last case is valid and expects 0.
  for (const auto &C : Cases) {
    TACRMemoryDatabaseData DB;
    TACRTableCursor Cur;
    Cur.TableName = "t";
    auto *T = static_cast<TACRMemoryTableData *>(DB.GetTableData(Cur));
    TACRFieldDefs F;
    FillFieldDefs(F, C.Fields);
    TACRIndexDefs I;
    FillIndexDefs(I, C.Indexes);
    EXPECT_EQ(C.Code, CodeOf([&] { T->CreateTable(Cur, F, I, TACRConstraintDefs()); }));
  }
}

TEST(ACRMemoryTableData, UpdateDeleteAndBLOBOwnership) {
  const int64_t Base = MemoryManager.BytesInUse();
  {
    TTestTable T("t", {{"a", aftInteger}, {"b", aftBLOB}}, {{"ia", {"a"}}});
    T.NewRecord();
    T.SetInt("a", 1);
    T.Table->WriteBLOBBytes(T.Cursor, 1, "first");
    // The written block is reported as owned until the row is posted, and not owned afterwards.
    EXPECT_TRUE(T.Table->IsBLOBOwned(T.Cursor.Record(), 1));
    ASSERT_TRUE(T.Post());
    EXPECT_FALSE(T.Table->IsBLOBOwned(T.Cursor.Record(), 1));
    EXPECT_EQ(1, T.Table->LiveBLOBBlockCount());
    // An edit writes a new value, then is cancelled: the stored value stays.
    T.Table->WriteBLOBBytes(T.Cursor, 1, "edited");
    EXPECT_EQ(2, T.Table->LiveBLOBBlockCount());
    T.Table->FreeEditBLOBs(T.Cursor);
    EXPECT_EQ(1, T.Table->LiveBLOBBlockCount());
    EXPECT_EQ("first", T.Table->ReadBLOBBytes(T.Rows()[0].data(), 1));
    // An edit that is posted replaces the stored block.
    T.Cursor.RecordBuffer = T.Rows()[0];
    T.Table->WriteBLOBBytes(T.Cursor, 1, "second");
    T.SetInt("a", 9);
    // The update keeps the new block, frees the old one and changes the indexed column.
    ASSERT_TRUE(T.Table->UpdateRecord(T.Cursor));
    EXPECT_EQ(1, T.Table->LiveBLOBBlockCount());
    EXPECT_EQ("second", T.Table->ReadBLOBBytes(T.Rows()[0].data(), 1));
    EXPECT_EQ(9, T.GetInt(T.Rows()[0].data(), "a"));
    // Deleting the row frees its block.
    ASSERT_TRUE(T.Table->DeleteRecord(T.Cursor));
    EXPECT_EQ(0, T.Table->LiveBLOBBlockCount());
    EXPECT_TRUE(T.Cursor.Bof);
    EXPECT_TRUE(T.IndexOrder("ia").empty());
  }
  // Every block and row was returned once the table went away.
  EXPECT_EQ(Base, MemoryManager.BytesInUse());
}

} // namespace
