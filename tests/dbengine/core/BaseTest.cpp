// Tests of the table metadata: the stream form of every definition kind, damaged forms, the
// column size limit and the record layout.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>
#include <set>
#include <string>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/base/ACRExcept.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"

namespace {

// Each value is narrowed to char, so values from 0x80 to 0xFF become single bytes, letting the
// expected stream forms be written as plain numbers and quoted letters.
std::string Bytes(std::initializer_list<int> B) {
  std::string S;
  for (int V : B) S.push_back(static_cast<char>(V));
  return S;
}

// Any object with a SaveToStream taking a memory stream can be saved. Each call writes into a new
// stream, so no bytes from an earlier save are carried over.
template <class T>
std::string Save(const T &Obj) {
  TMemoryStream S;
  Obj.SaveToStream(S);
  return S.ToString();
}

// ---- golden bytes ----

TEST(ACRMetaDefs, GoldenBytesOfEachKind) {
  // Each kind is saved and compared byte for byte with the whole expected form, so any change to
  // field order, width or defaults in a stream format fails here.
  TACRSequenceDef Seq;
  Seq.Name = "S1";
  Seq.ObjectID = 7;
  EXPECT_EQ(Save(Seq), Bytes({2, 'S', '1', 7, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                              0, 0,   0,   0, 0, 0, 0, 0,  0, 0, 0, 1, 0, 0, 0, 0, 0,    0,    0,    1}));

  TACRFieldDef Int;
  Int.Name = "ID";
  Int.ObjectID = 3;
  Int.SetFieldType(aftInteger, 0);
  // A NULL default is written with the column's type.
  EXPECT_EQ(Save(Int), Bytes({2, 'I', 'D', 3, 0, 0, 0, 7, 7, 0, 0, 0, 0, 7, 0xFF}));

  TACRFieldDef Auto;
  Auto.Name = "A";
  Auto.ObjectID = 1;
  Auto.SetFieldType(aftAutoInc, 0);
  Auto.SequenceID = 2;
  std::string AutoBytes = Bytes({1, 'A', 1, 0, 0, 0, 7, 12, 0, 0, 0, 0, 2, 0, 0, 0});
  AutoBytes += Bytes({1, 0, 0, 0, 0, 0, 0, 0}) + std::string(8, '\0') + std::string(8, '\0') +
               Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0});
  EXPECT_EQ(Save(Auto), AutoBytes) << "an AutoInc column stores no default";

  TACRIndexDef Ix;
  Ix.Name = "IX";
  Ix.ObjectID = 4;
  Ix.Unique = 1;
  Ix.IndexHandle = 5;
  // The column count is set first, because GetColumn(0) is only used once a column exists.
  Ix.SetColumnCount(1);
  Ix.GetColumn(0)->Name = "NAME";
  Ix.GetColumn(0)->Descending = 1;
  Ix.GetColumn(0)->CaseInsensitive = 1;
  EXPECT_EQ(Save(Ix), Bytes({2, 'I', 'X', 4, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 0, 4, 'N', 'A', 'M', 'E', 1, 1}));

  TACRConstraintDefs Fk;
  auto *F = Fk.AddForeignKey();
  F->Name = "FK";
  F->ObjectID = 9;
  F->Table = {"T", 10};
  F->OnDelete = rrCascade;
  F->OnUpdate = rrNoAction;
  F->Columns = {{"C", 2}};
  // Adding a foreign key sets HasForeignKeys, and that is checked before the list is saved.
  EXPECT_TRUE(Fk.HasForeignKeys);
  EXPECT_EQ(Save(Fk), Bytes({1, 0, 0,    0,    1,    2,    'F', 'K', 9, 0, 0, 0, 1, 0, 0, 0, 'T', 10, 0, 0, 0, 0,  0,
                             0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1,   4,   0, 1, 0, 0, 0, 2, 0, 0, 0,   1,  0, 0, 0, 'C'}));

  TACRConstraintDefNotNull Nn;
  Nn.Name = "NN";
  Nn.ObjectID = 1;
  Nn.Pairs[2] = {"COL", 2};
  EXPECT_EQ(Save(Nn), Bytes({2,    'N', 'N', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 2,   0,   0, 0, 1, 0, 1,    0,    4,    3,    'C',  'O',  'L'}));

  TACRConstraintDefUnique Uq;
  Uq.Name = "UQ";
  Uq.ObjectID = 6;
  Uq.Pairs[2] = {"IX", 4};
  Uq.Columns = {{"C", 2}};
  EXPECT_EQ(Save(Uq), Bytes({2,   'U', 'Q', 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4,  0,
                             0,   0,   1,   0, 0, 0, 0, 1,    0,    0,    0,    0,    3,    0,    0,    0,  2,
                             'I', 'X', 1,   0, 0, 0, 2, 0,    0,    0,    2,    0,    0,    0,    1,    'C'}));
}

TEST(ACRMetaDefs, VarcharCompressionFieldsFollowTheFormatVersion) {
  // Version 2.0 is below the 2.099 threshold used for Blob, so no extra bytes are expected; 4.0 is
  // above it, so six bytes come between the head and the tail. After reloading, both versions give
  // a MemorySize of 11 (one more than the declared 10) and a StoredSize of 6.
  for (double Version : {2.0, 4.0}) {
    TACRFieldDefs L;
    L.FormatVersion = Version;
    TACRFieldDef *F = L.AddFieldDef();
    F->Name = "W";
    F->SetFieldType(aftVarchar, 10);
    const std::string S = Save(L);
    const std::string Head = Bytes({1, 0, 0, 0, 1, 'W', 0xFF, 0xFF, 0xFF, 0xFF, 3, 2, 10, 0, 0, 0});
    const std::string Blob = Version >= 2.099 ? Bytes({0, 0, 0, 0x90, 1, 0}) : "";
    EXPECT_EQ(S, Head + Blob + Bytes({3, 0xFF})) << Version;
    TACRFieldDefs Back;
    // The reader gets the same version as the writer. Remaining() being zero shows it read exactly
    // the bytes written for that version, no more and no fewer.
    Back.FormatVersion = Version;
    TReadOnlyMemoryStream In(S);
    Back.LoadFromStream(In);
    EXPECT_EQ(In.Remaining(), 0);
    EXPECT_EQ(Back.GetFieldDef(0)->MemorySize, 11);
    EXPECT_EQ(Back.GetFieldDef(0)->StoredSize, 6);
  }
}

// ---- round trips and truncation ----

// One list of every kind, filled with a bit of everything their stream forms hold.
struct TAllForms {
  TACRFieldDefs Fields;
  TACRIndexDefs Indexes;
  TACRConstraintDefs Constraints;
  TACRSequenceDefs Sequences;
  // Every list kind gets at least one definition, including an AutoInc column, a default text, a
  // two-column index, a temporary index and each constraint kind. Round trips and truncations
  // therefore exercise each branch of the readers.
  TAllForms() {
    auto *A = Fields.AddFieldDef();
    A->Name = "id";
    A->SetFieldType(aftAutoIncInteger, 0);
    auto *T = Fields.AddFieldDef();
    T->Name = "text";
    T->SetFieldType(aftVarchar, 20);
    T->DefaultValue->SetAsString("abc");
    auto *B = Fields.AddFieldDef();
    B->Name = "blob";
    B->SetFieldType(aftBLOB, 0);
    auto *I = Indexes.AddIndexDef();
    I->Name = "ByText";
    I->SetColumnCount(2);
    I->GetColumn(0)->Name = "text";
    I->GetColumn(1)->Name = "id";
    auto *Tmp = Indexes.AddIndexDef();
    Tmp->Name = "Temp";
    Tmp->Temporary = 1;
    Constraints.AddPrimaryKey()->Columns = {{"id", 0}};
    Constraints.AddForeignKey()->Table = {"other", 3};
    Constraints.AddUnique()->Pairs[0] = {"u", 1};
    Constraints.AddNotNull()->Pairs[2] = {"text", 1};
    auto *C = Constraints.AddCheck();
    C->MinValue->SetAsInteger(1);
    Constraints.AddForeignKeyAction()->ForeignKey = {"fk", 2};
    Sequences.AddSequenceDef()->Name = "$S_Autoinc$t$id";
  }
};

TEST(ACRMetaDefs, RoundTripOfEveryListAndTemporaryIndexesStayOut) {
  TAllForms A;
  // Two indexes were added, yet the saved list begins 1, 0, 0, 0, and after reloading B holds one
  // index, so the temporary index is not written.
  const std::string Ix = Save(A.Indexes);
  EXPECT_EQ(Ix.substr(0, 4), Bytes({1, 0, 0, 0}));
  TAllForms B;
  // B's constructor has already filled its lists. They are emptied so that the checks below see
  // only what was loaded.
  B.Fields.Clear();
  B.Indexes.Clear();
  B.Constraints.Clear();
  B.Sequences.Clear();
  // For each list: save, rewind, load, confirm the whole stream was read, then save again.
  // Identical bytes on the second save show the load kept everything the stream form holds.
  for (auto [Src, Dst] : {std::pair<TACRMetaObjectDefs *, TACRMetaObjectDefs *>{&A.Fields, &B.Fields},
                          {&A.Indexes, &B.Indexes},
                          {&A.Constraints, &B.Constraints},
                          {&A.Sequences, &B.Sequences}}) {
    TMemoryStream S;
    Src->SaveToStream(S);
    // Writing leaves the position after the last byte, so without the rewind the load would start
    // at the end of the stream.
    S.SetPosition(0);
    Dst->LoadFromStream(S);
    EXPECT_EQ(S.Remaining(), 0);
    TMemoryStream Again;
    Dst->SaveToStream(Again);
    EXPECT_EQ(Again.ToString(), S.ToString());
  }
  EXPECT_EQ(B.Indexes.GetCount(), 1);
  EXPECT_EQ(B.Fields.GetFieldDef(1)->DefaultValue->GetAsString(), "abc");
  EXPECT_TRUE(B.Constraints.HasForeignKeys);
  EXPECT_TRUE(B.Constraints.HasActions);
}

TEST(ACRMetaDefs, EveryTruncationFailsCleanlyWithAReadCode) {
  // An immediately called lambda builds the set of accepted codes, each range including both ends.
  // A cut that fails with any other code, or loads without failing, fails the assertion.
  const std::set<int32_t> ReadCodes = [] {
    std::set<int32_t> S = {10159, 10220, 30303, 30304, 30317};
    for (int C = 10166; C <= 10169; ++C) S.insert(C);
    for (int C = 10183; C <= 10195; ++C) S.insert(C);
    for (int C = 10690; C <= 10694; ++C) S.insert(C);
    for (int C = 10349; C <= 10361; ++C) S.insert(C);
    for (int C = 10212; C <= 10217; ++C) S.insert(C);
    for (int C = 10230; C <= 10238; ++C) S.insert(C);
    for (int C = 10249; C <= 10257; ++C) S.insert(C);
    for (int C = 30305; C <= 30312; ++C) S.insert(C);
    for (int C = 30321; C <= 30322; ++C) S.insert(C);
    for (int C = 11398; C <= 11407; ++C) S.insert(C);
    for (int C = 11439; C <= 11441; ++C) S.insert(C);
    return S;
  }();
  TAllForms A;
  std::vector<std::pair<std::string, std::function<void(TStream &)>>> Forms;
  // Each form keeps its saved bytes and a loader that makes a new empty list for every attempt, so
  // no cut reads into a list already partly filled by an earlier cut.
  auto Add = [&](TACRMetaObjectDefs &L, std::function<std::unique_ptr<TACRMetaObjectDefs>()> Make) {
    Forms.push_back({Save(L), [Make](TStream &S) { Make()->LoadFromStream(S); }});
  };
  Add(A.Fields, [] { return std::make_unique<TACRFieldDefs>(); });
  Add(A.Indexes, [] { return std::make_unique<TACRIndexDefs>(); });
  Add(A.Constraints, [] { return std::make_unique<TACRConstraintDefs>(); });
  Add(A.Sequences, [] { return std::make_unique<TACRSequenceDefs>(); });
  for (const auto &[Full, Load] : Forms) {
    // N runs from 0, an empty stream, up to one byte short of the full form, so every proper
    // prefix is tried and the complete form never is.
    for (size_t N = 0; N < Full.size(); ++N) {
      TReadOnlyMemoryStream S(Full.data(), N);
      const int32_t Code = CodeOf([&] { Load(S); });
      // ASSERT stops at the first bad cut rather than reporting every later prefix of the same
      // form.
      ASSERT_TRUE(ReadCodes.count(Code)) << "cut at " << N << " of " << Full.size() << " gave " << Code;
    }
  }
}

TEST(ACRMetaDefs, ForgedCountsAndTypesAreRefused) {
  struct Case {
    std::string Bytes;
    std::function<void(TStream &)> Load;
    int32_t Code;
  } Cases[] = {
      {Bytes({0xFF, 0xFF, 0xFF, 0x7F}), [](TStream &S) { TACRFieldDefs().LoadFromStream(S); }, 10159},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), [](TStream &S) { TACRIndexDefs().LoadFromStream(S); }, 10159},
      {Bytes({1, 0, 0, 0, 9, 0, 0, 0, 0, 0}), [](TStream &S) { TACRConstraintDefs().LoadFromStream(S); }, 30316},
      // an index claiming a million columns
      {Bytes({0, 1, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
       [](TStream &S) { TACRIndexDef().LoadFromStream(S); }, 10352},
      // a foreign-key name longer than a name can be
      {Bytes({0, 1, 0, 0, 0, 0, 1, 0, 0}), [](TStream &S) { TACRConstraintDefForeignKey().LoadFromStream(S); }, 11398},
      // a column type pair that does not belong together
      {Bytes({0, 1, 0, 0, 0, 7, 2, 0, 0, 0, 0}), [](TStream &S) { TACRFieldDef().LoadFromStream(S); }, 10188},
  };
  for (const auto &C : Cases) {
    // Each case reads from its own stream over its forged bytes and must fail with exactly its own
    // code.
    TReadOnlyMemoryStream S(C.Bytes);
    EXPECT_EQ(CodeOf([&] { C.Load(S); }), C.Code);
  }
}

TEST(ACRMetaDefs, ColumnSizeLimitHoldsWhenDefiningSavingAndLoading) {
  // At the limit a column saves and loads again; above it nothing unreadable can be written.
  for (TACRAdvFieldType Type : {aftVarchar, aftBytes, aftWideVarchar}) {
    SCOPED_TRACE(int(Type));
    TACRFieldDefs L;
    TACRFieldDef *F = L.AddFieldDef();
    F->Name = "c";
    F->SetFieldType(Type, ACRMaxColumnSize);
    TACRFieldDefs Back;
    const std::string Saved = Save(L);
    TReadOnlyMemoryStream In(Saved);
    Back.LoadFromStream(In);
    EXPECT_EQ(Back.GetFieldDef(0)->Size, ACRMaxColumnSize);
    EXPECT_EQ(Back.GetFieldDef(0)->MemorySize, F->MemorySize);

    // Each refused size, one over the limit, far over it, or negative, must leave Size at the
    // limit set earlier; a failed SetFieldType changes nothing.
    for (int32_t Bad : {ACRMaxColumnSize + 1, 70000, 100000, -1}) {
      EXPECT_EQ(CodeOf([&] { F->SetFieldType(Type, Bad); }), 30008) << Bad;
      EXPECT_EQ(F->Size, ACRMaxColumnSize);
    }
    // Assigning Size directly skips SetFieldType's check. The save must then refuse on its own, so
    // an oversized column cannot reach the stream.
    F->Size = 100000;
    TMemoryStream Out;
    EXPECT_EQ(CodeOf([&] { L.SaveToStream(Out); }), 10172);
  }
}

// ---- list operations ----

// A copied list refuses the first name an earlier one repeats (upper-cased), after copying the
// definitions before it, for short lists and for long ones alike.
TEST(ACRMetaDefs, CopyRefusesTheFirstRepeatedName) {
  struct Case {
    int32_t Count;                                        // names "N0".. "N<Count-1>"
    std::vector<std::pair<int32_t, std::string>> Renamed; // position, name
    int32_t Refused;                                      // position of the refused name; -1 when copied whole
  };
  // Worked case: with 40 names and position 25 renamed "n39", positions 25 and 39 match once
  // upper-cased. The copy takes 0 to 38 and fails at 39, leaving 39 definitions. In the next case,
  // position 20 ("N3") repeats position 3, so the copy stops there before reaching 35. "ab" and
  // "abc" differ, so that list is copied whole.
  const std::vector<Case> Cases = {
      {5, {}, -1},
      {5, {{3, "n1"}}, 3},
      {40, {}, -1},
      {40, {{30, "n2"}}, 30},
      {40, {{25, "n39"}}, 39},                       // the later of the two is refused
      {40, {{35, "n7"}, {20, "N3"}, {10, "x"}}, 20}, // the earliest repeat wins
      {40, {{38, "\xE9t\xE9"}, {39, "\xC9T\xC9"}}, 39},
      {40, {{38, "ab"}, {39, "abc"}}, -1},
  };
  for (const Case &C : Cases) {
    TACRFieldDefs Source;
    for (int32_t I = 0; I < C.Count; ++I) Source.AddFieldDef()->Name = "N" + std::to_string(I);
    // Renames are applied after the numbered names, in the order listed, so a rename can replace a
    // name another rename would otherwise collide with.
    for (const auto &[Pos, Name] : C.Renamed) Source.GetDef(Pos)->Name = Name;
    TACRFieldDefs Copy;
    const int32_t Code = CodeOf([&] { Copy.Assign(Source); });
    if (C.Refused < 0) {
      EXPECT_EQ(Code, 0) << C.Count;
      EXPECT_EQ(Copy.GetCount(), C.Count);
    } else {
      EXPECT_EQ(Code, 10424) << C.Count << " refused at " << C.Refused;
      EXPECT_EQ(Copy.GetCount(), C.Refused) << C.Count;
    }
    // Whatever was copied must match the source position by position, for full copies and stopped
    // ones alike.
    for (int32_t I = 0; I < Copy.GetCount(); ++I) EXPECT_EQ(Copy.GetDef(I)->Name, Source.GetDef(I)->Name);
  }
}

// A list copied onto itself keeps its definitions (it used to empty itself first).
TEST(ACRMetaDefs, CopyOntoItselfKeepsTheList) {
  TACRFieldDefs Fields;
  for (int32_t I = 0; I < 3; ++I) Fields.AddFieldDef()->Name = "F" + std::to_string(I);
  // Assign is passed the list itself through a base-class reference, so source and destination are
  // the same object.
  TACRMetaObjectDefs &AsList = Fields;
  Fields.Assign(AsList);
  ASSERT_EQ(Fields.GetCount(), 3);
  EXPECT_EQ(Fields.GetDef(2)->Name, "F2");
  TACRConstraintDefs Constraints;
  Constraints.AddByType(ctNotNull);
  const TACRMetaObjectDefs &Same = Constraints;
  Constraints.Assign(Same);
  EXPECT_EQ(Constraints.GetCount(), 1);
}

// A row's width is the layout's: up to the record buffer's limit it passes, one byte more is
// refused with 30393, and a record past any 32-bit size is refused by the layout itself, which
// then stays as it was.
TEST(ACRMetaDefs, RecordLayoutPastAnyBufferIsRefused) {
  TACRFieldDefs L;
  TACRFieldDef *F = L.AddFieldDef();
  // 65,527 bytes of text, one byte of NULL flags, the 6-byte id and the flag byte.
  F->SetFieldType(aftVarchar, 65526);
  // At 65526 the check passes and the buffer is exactly the limit; at 65527 it is 65536, one byte
  // past it.
  L.CheckRecordBufferSize();
  EXPECT_EQ(L.RecordBufferSize(), ACRMaxRecordBufferSize);
  F->SetFieldType(aftVarchar, 65527);
  EXPECT_EQ(CodeOf([&] { L.CheckRecordBufferSize(); }), 30393);
  EXPECT_EQ(L.RecordBufferSize(), 65536);
  // 32,768 texts of 65,536 bytes: 2^31 bytes and more.
  for (int I = 1; I < 32768; ++I) L.AddFieldDef()->SetFieldType(aftVarchar, 65535);
  EXPECT_EQ(CodeOf([&] { L.CalculateRecordLayout(); }), 30393);
  // These are the values the single 65527-byte column gave, so the refused layout left the earlier
  // layout untouched.
  EXPECT_EQ(L.RecordMemorySize(), 65529);
  EXPECT_EQ(L.GetFieldDef(0)->MemoryOffset, 1);
}

TEST(ACRMetaDefs, LayoutLookupsSequencesAndActions) {
  TACRFieldDefs L;
  for (int I = 0; I < 9; ++I) {
    auto *F = L.AddFieldDef();
    F->Name = "F" + std::to_string(I);
    F->SetFieldType(aftInteger, 0);
  }
  L.CalculateRecordLayout();
  // Nine columns need a two-byte null bitmap. Column offsets start after it, at 2, and each
  // integer takes 4 bytes, so F8 sits at 2 + 32 = 34. Deleting F8 leaves eight columns and a
  // one-byte bitmap.
  EXPECT_EQ(L.NullBitmapSize(), 2);
  EXPECT_EQ(L.GetFieldDef(0)->MemoryOffset, 2);
  EXPECT_EQ(L.GetFieldDef(8)->MemoryOffset, 2 + 8 * 4);
  L.Delete(8);
  EXPECT_EQ(L.NullBitmapSize(), 1);
  // The lookup ignores case: "f3" finds F3 at position 3.
  EXPECT_EQ(L.IndexOfName("f3"), 3);
  EXPECT_EQ(L.FindFieldDef("nope"), nullptr);
  TACRFieldDefs Dup;
  Dup.AddFieldDef()->Name = "x";
  Dup.AddFieldDef()->Name = "X";
  // "x" and "X" are the same name once upper-cased, so the copy is refused.
  EXPECT_EQ(CodeOf([&] { L.Assign(Dup); }), 10424);
  TACRFieldDef Bad;
  EXPECT_EQ(CodeOf([&] { Bad.SetFieldType(aftNone, 0); }), 30007);
  EXPECT_EQ(CodeOf([&] { TACRMetaObjectDefs().InternalAddCreated(); }), 30339);

  TACRSequenceDef S;
  // CurrentValue equals MaxValue. With Cycle at its default the next value wraps to MinValue, -1;
  // with Cycle set to 0 the same step fails.
  S.MaxValue = 3;
  S.CurrentValue = 3;
  S.MinValue = -1;
  EXPECT_EQ(S.NextValue(), -1);
  S.CurrentValue = 3;
  S.Cycle = 0;
  EXPECT_EQ(CodeOf([&] { S.NextValue(); }), 30009);

  TACRIndexDefs Ix;
  auto *Asc = Ix.AddIndexDef();
  Asc->ObjectID = 1;
  Asc->SetColumnCount(1);
  Asc->GetColumn(0)->Name = "NAME";
  auto *Desc = Ix.AddIndexDef();
  Desc->ObjectID = 2;
  Desc->SetColumnCount(2);
  Desc->GetColumn(0)->Name = "NAME";
  Desc->GetColumn(0)->Descending = 1;
  Desc->GetColumn(0)->CaseInsensitive = 1;
  Desc->GetColumn(1)->Name = "ID";
  std::vector<std::string> Names{"name"}, Dirs{"DESC"}, Cases{"NO_CASE"}, Two{"a", "b"};
  // "name" matches NAME regardless of case. DESC with NO_CASE selects the second index, whose
  // ObjectID is 2, even though it has a further column; ASC with CASE selects the first.
  EXPECT_EQ(Ix.FindIndexForColumns(&Names, &Dirs, &Cases), 2);
  Dirs = {"ASC"};
  Cases = {"CASE"};
  EXPECT_EQ(Ix.FindIndexForColumns(&Names, &Dirs, &Cases), 1);
  // Direction and case lists are required, and each must be as long as the column list; two
  // entries against one name is refused.
  EXPECT_EQ(CodeOf([&] { Ix.FindIndexForColumns(&Names, nullptr, &Cases); }), 10390);
  EXPECT_EQ(CodeOf([&] { Ix.FindIndexForColumns(&Names, &Two, &Cases); }), 10276);
  EXPECT_EQ(CodeOf([&] { Ix.FindIndexForColumns(&Names, &Dirs, &Two); }), 10277);

  TACRConstraintDefs C;
  EXPECT_FALSE(C.HasDeleteActions());
  auto *Act = C.AddForeignKeyAction();
  Act->OnDelete = rrNoAction;
  Act->OnUpdate = rrCascade;
  EXPECT_FALSE(C.HasDeleteActions());
  EXPECT_TRUE(C.HasUpdateActions());
  TACRConstraintDefs Copy;
  Copy.Assign(C);
  EXPECT_TRUE(Copy.HasUpdateActions());
  // A type number with no constraint kind is refused rather than creating a definition.
  EXPECT_EQ(CodeOf([&] { C.AddByType(6); }), 30035);

  TACRConstraintDefNotNull Long;
  Long.Pairs[0].Name = std::string(255, 'n');
  TMemoryStream Out;
  // A 255-character name makes the save throw ERangeError, and the stream stays empty, so no
  // partial definition is written.
  EXPECT_THROW(Long.SaveToStream(Out), ERangeError);
  EXPECT_EQ(Out.Size(), 0);
}

} // namespace
