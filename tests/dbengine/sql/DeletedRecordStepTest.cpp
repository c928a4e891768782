// A dataset whose current record another dataset deletes: its next move goes on from where the
// record stood in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

struct TGoneDataSetCase {
  std::string Name;
  std::string Index; // "" row order, "Byk" ascending, "Bykd" descending
  bool Duplicates;
  int Restriction; // 0 none, 1 range, 2 filter
  int At;          // 0 first, 1 middle, 2 last record the reader sees
  bool Forward;
};
void PrintTo(const TGoneDataSetCase &C, std::ostream *Os) { *Os << C.Name; }

class ACRDeletedCurrentDataSet : public ACREngineTest, public ::testing::WithParamInterface<TGoneDataSetCase> {};

// The reader moves onto a record, another dataset deletes it, the reader moves on: it shows the
// record's neighbour in its order (or ends there), then every other record it saw before, and
// an edit through it changes the record it shows.
TEST_P(ACRDeletedCurrentDataSet, MovesOnFromWhereTheRecordStood) {
  const TGoneDataSetCase P = GetParam();
  const int32_t Rows = 60;
  {
    TACRTable M;
    M.SetInMemory(true);
    M.SetTableName("gone");
    M.FieldDefs().Clear();
    M.FieldDefs().Add("k", ftInteger);
    M.FieldDefs().Add("v", ftInteger);
    M.IndexDefs().Add("Byk", "k", 0);
    M.IndexDefs().Add("Bykd", "k", ixDescending);
    M.CreateTable();
    M.Open();
    for (int32_t I = 0; I < Rows; ++I) {
      M.Append();
      M.FieldByName("k").SetAsInteger(P.Duplicates ? (I * 7) % 11 : (I * 37) % Rows);
      M.FieldByName("v").SetAsInteger(I);
      M.Post();
    }
    M.Close();
  }
  TACRTable Reader, Writer;
  for (TACRTable *T : {&Reader, &Writer}) {
    T->SetInMemory(true);
    T->SetTableName("gone");
    T->Open();
  }
  Reader.SetIndexName(P.Index);
  if (P.Restriction == 1) {
    const int32_t Low = P.Duplicates ? 2 : 10, High = P.Duplicates ? 8 : 50;
    if (P.Index == "Bykd") Reader.SetRange({TVariant::FromInt(High)}, {TVariant::FromInt(Low)});
    else Reader.SetRange({TVariant::FromInt(Low)}, {TVariant::FromInt(High)});
  } else if (P.Restriction == 2) {
    Reader.SetFilterData("v >= 4 AND v <> 20", 0);
    Reader.SetFiltered(true);
  }
  // The records (by v) the reader sees, in its order.
  std::vector<int32_t> Before;
  for (Reader.First(); !Reader.Eof(); Reader.Next()) Before.push_back(Reader.FieldByName("v").AsInteger());
  ASSERT_GT(Before.size(), 10u);
  const size_t Pos = P.At == 0 ? 0 : P.At == 1 ? Before.size() / 2 : Before.size() - 1;
  Reader.First();
  for (size_t I = 0; I < Pos; ++I) Reader.Next();
  ASSERT_EQ(Before[Pos], Reader.FieldByName("v").AsInteger());
  ASSERT_TRUE(Writer.Locate("v", {TVariant::FromInt(Before[Pos])}, 0));
  Writer.Delete();
  std::vector<int32_t> After = Before;
  After.erase(After.begin() + static_cast<std::ptrdiff_t>(Pos));

  std::vector<int32_t> Seen;
  if (P.Forward) {
    for (Reader.Next(); !Reader.Eof() && Seen.size() <= Before.size(); Reader.Next())
      Seen.push_back(Reader.FieldByName("v").AsInteger());
    EXPECT_EQ(std::vector<int32_t>(After.begin() + static_cast<std::ptrdiff_t>(Pos), After.end()), Seen);
  } else {
    for (Reader.Prior(); !Reader.Bof() && Seen.size() <= Before.size(); Reader.Prior())
      Seen.push_back(Reader.FieldByName("v").AsInteger());
    std::vector<int32_t> Want(After.begin(), After.begin() + static_cast<std::ptrdiff_t>(Pos));
    std::reverse(Want.begin(), Want.end());
    EXPECT_EQ(Want, Seen);
  }
  // From the end the reader comes back to the record next to where the deleted one stood.
  const bool HasNeighbour = P.Forward ? Pos < After.size() : Pos > 0;
  if (HasNeighbour) {
    const int32_t Neighbour = After[P.Forward ? Pos : Pos - 1];
    ASSERT_TRUE(Reader.Locate("v", {TVariant::FromInt(Neighbour)}, 0));
    Reader.Edit();
    Reader.FieldByName("v").SetAsInteger(Neighbour + 1000);
    Reader.Post();
    ASSERT_TRUE(Writer.Locate("v", {TVariant::FromInt(Neighbour + 1000)}, 0));
    EXPECT_FALSE(Writer.Locate("v", {TVariant::FromInt(Neighbour)}, 0));
  }
  EXPECT_FALSE(Writer.Locate("v", {TVariant::FromInt(Before[Pos])}, 0));
  // A restricted reader's set lets the record go when a move of the reader meets it (Prior on
  // the first record of a dataset at BOF asks nothing).
  if (P.Forward || Pos > 0) EXPECT_EQ(static_cast<int32_t>(After.size()), Reader.RecordCount());
  Reader.Close();
  Writer.Close();
}

std::vector<TGoneDataSetCase> GoneDataSetCases() {
  static const char *const RestrictionNames[] = {"", "Range", "Filter"};
  static const char *const AtNames[] = {"First", "Middle", "Last"};
  std::vector<TGoneDataSetCase> Out;
  for (const std::string Index : {"", "Byk", "Bykd"})
    for (bool Dup : {false, true})
      for (int Restriction = 0; Restriction < 3; ++Restriction)
        for (int At = 0; At < 3; ++At)
          for (bool Forward : {true, false}) {
            if (Index.empty() && (Dup || Restriction == 1)) continue; // no keys, no range
            Out.push_back({(Index.empty() ? std::string("Rows") : Index) + (Dup ? "Dup" : "") +
                               RestrictionNames[Restriction] + AtNames[At] + (Forward ? "Next" : "Prior"),
                           Index, Dup, Restriction, At, Forward});
          }
  return Out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ACRDeletedCurrentDataSet, ::testing::ValuesIn(GoneDataSetCases()),
                         [](const ::testing::TestParamInfo<TGoneDataSetCase> &I) { return I.param.Name; });

} // namespace
