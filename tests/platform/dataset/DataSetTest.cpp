// Tests of parameter parsing, variant conversions and the field and index definition lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"

namespace {

// Parameters are found outside quotes, bracketed names and comments; "::" is a colon.
TEST(TParams, ParseSQL) {
  struct TCase {
    const char *SQL;
    const char *Out;
    std::vector<std::string> Names;
  };
  // Each parameter becomes "?", while quotes, brackets and comments are left untouched. "::"
  // collapses to ":", and ":a" then ":A" yield one parameter named "a", so names match without
  // regard to case. An unclosed quote leaves the rest as it is.
  const TCase Cases[] = {
      {"select * from t where a = :a and b = :B1", "select * from t where a = ? and b = ?", {"a", "B1"}},
      {"select ':x', \"y:z\", [w:v] from t where c = :c", "select ':x', \"y:z\", [w:v] from t where c = ?", {"c"}},
      {"select 'it''s :no' from t -- :comment\nwhere d = :d",
       "select 'it''s :no' from t -- :comment\nwhere d = ?",
       {"d"}},
      {"select /* :c */ a::b, :a, :A from t", "select /* :c */ a:b, ?, ? from t", {"a"}},
      {"select 'open :x", "select 'open :x", {}},
  };
  for (const TCase &C : Cases) {
    TParams P;
    EXPECT_EQ(C.Out, P.ParseSQL(C.SQL, true)) << C.SQL;
    std::vector<std::string> Names;
    for (int32_t I = 0; I < P.Count(); ++I) Names.push_back(P.Items(I).Name);
    EXPECT_EQ(C.Names, Names) << C.SQL;
  }
  // ParseSQL with false rewrites nothing into params. AssignValues then copies by name without
  // regard to case ("A" onto "a"), and ParamByName raises EDatabaseError for an unknown name.
  TParams Q;
  Q.ParseSQL("x = :a", false);
  EXPECT_EQ(0, Q.Count());
  Q.CreateParam("A").SetValue(TVariant::FromInt(3));
  TParams R;
  R.CreateParam("a");
  R.AssignValues(Q);
  EXPECT_EQ(TVariant::FromInt(3), R.ParamByName("A").Value);
  EXPECT_THROW(R.ParamByName("b"), EDatabaseError);
}

// Numeric strings are read with the surrounding blanks ignored, Null reads as "", and a
// non-numeric string or an array raises EVariantError. Equality also compares the type, so integer
// 1 and float 1 differ.
TEST(TVariant, Conversions) {
  EXPECT_EQ(12, TVariant::FromString(" 12 ").AsInt64());
  EXPECT_EQ("12", TVariant::FromInt(12).AsString());
  EXPECT_EQ(2.5, TVariant::FromString("2.5").AsFloat());
  EXPECT_TRUE(TVariant::FromString("true").AsBool());
  EXPECT_EQ("", TVariant::Null().AsString());
  EXPECT_THROW(TVariant::FromString("abc").AsInt64(), EVariantError);
  EXPECT_THROW(TVariant::FromArray({}).AsString(), EVariantError);
  EXPECT_FALSE(TVariant::FromInt(1) == TVariant::FromFloat(1));
}

// IndexOf is not case sensitive, FieldNo counts from 1, Find returns nullptr for an unknown name,
// and Items raises ERangeError past the end. FindIndexForFields matches "name" to the index led by
// Name and raises EDatabaseError when no index has the fields in that order. SplitFieldNames trims
// each part, drops the empty ones and keeps inner spaces.
TEST(TDefs, FieldAndIndexLookups) {
  TFieldDefs F;
  F.Add("Name", ftString, 10);
  F.Add("id", ftInteger);
  EXPECT_EQ(1, F.IndexOf("ID"));
  EXPECT_EQ(2, F.Items(1).FieldNo);
  EXPECT_EQ(nullptr, F.Find("x"));
  EXPECT_THROW(F.Items(2), ERangeError);
  TIndexDefs X;
  X.Add("ByName", "Name;id", ixUnique);
  X.Add("ById", "id", ixPrimary);
  EXPECT_EQ("ByName", X.FindIndexForFields("name").Name);
  EXPECT_EQ("ById", X.FindIndexForFields("ID").Name);
  EXPECT_THROW(X.FindIndexForFields("id;Name"), EDatabaseError);
  EXPECT_EQ(1, X.IndexOf("byid"));
  EXPECT_EQ((std::vector<std::string>{"a", "b c", "d"}), SplitFieldNames(" a ;b c;;d;"));
}

} // namespace
