// The query component in a component stream: the published switches, the stored data and the
// parameters come back as written; what is absent is not written; damaged streams are refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/sql/ACRMain.h"
#include "platform/rtl/Streams.h"
#include "platform/vclstream/Filer.h"

namespace {

std::string Written(TACRQuery &Q) {
  TMemoryStream S;
  TWriter W(S);
  W.WriteRootComponent(Q);
  return S.ToString();
}

void ReadInto(TACRQuery &Q, const std::string &Bytes) {
  TReadOnlyMemoryStream S(Bytes);
  TReader R(S);
  R.ReadRootComponent(Q);
}

TEST(QueryStream, DataAndParamDataComeBackAsWritten) {
  TACRQuery Q;
  Q.RequestLive = true;
  Q.ParamCheck = false;
  Q.Params().CreateParam("n").DataType = ftInteger;
  Q.Params().Items(0).SetValue(TVariant::FromInt(70000));
  TParam &S = Q.Params().CreateParam("s");
  S.DataType = ftString;
  S.SetValue(TVariant::FromString("text"));
  TParam &F = Q.Params().CreateParam("f");
  F.DataType = ftFloat;
  F.SetValue(TVariant::FromFloat(2.5));
  TParam &W = Q.Params().CreateParam("w");
  W.DataType = ftWideString;
  W.SetValue(TVariant::FromWide(u"\u00e9t\u00e9"));
  Q.Params().CreateParam("nul").SetValue(TVariant::Null());
  Q.Params().CreateParam("unset").DataType = ftDate; // no value: none written
  Q.SetStoredData(std::string("a\0b", 3));
  const std::string Bytes = Written(Q);
  EXPECT_NE(Bytes.find("TACRQuery"), std::string::npos);

  TACRQuery R;
  ReadInto(R, Bytes);
  EXPECT_TRUE(R.RequestLive);
  EXPECT_FALSE(R.ParamCheck);
  ASSERT_NE(R.StoredData(), nullptr);
  EXPECT_EQ(*R.StoredData(), std::string("a\0b", 3));
  ASSERT_EQ(R.Params().Count(), 6);
  const TParams &P = R.Params();
  EXPECT_EQ(P.Items(0).Name, "n");
  EXPECT_EQ(P.Items(0).DataType, ftInteger);
  EXPECT_EQ(P.Items(0).Value, TVariant::FromInt(70000));
  EXPECT_TRUE(P.Items(0).Bound);
  EXPECT_EQ(P.Items(1).DataType, ftString);
  EXPECT_EQ(P.Items(1).Value, TVariant::FromString("text"));
  EXPECT_EQ(P.Items(2).Value, TVariant::FromFloat(2.5));
  EXPECT_EQ(P.Items(3).DataType, ftWideString);
  EXPECT_EQ(P.Items(3).Value, TVariant::FromWide(u"\u00e9t\u00e9"));
  EXPECT_EQ(P.Items(4).Name, "nul");
  EXPECT_EQ(P.Items(4).DataType, ftUnknown);
  EXPECT_EQ(P.Items(4).Value.Kind, TVariant::vkNull);
  EXPECT_EQ(P.Items(5).DataType, ftDate);
  EXPECT_EQ(P.Items(5).Value.Kind, TVariant::vkEmpty);
  EXPECT_FALSE(P.Items(5).Bound);
  // Reading replaces the parameters the query had.
  TACRQuery Again;
  Again.Params().CreateParam("old");
  ReadInto(Again, Bytes);
  EXPECT_EQ(Again.Params().Count(), 6);
  EXPECT_EQ(Again.Params().FindParam("old"), nullptr);
}

TEST(QueryStream, NothingIsWrittenForNoDataAndNoParametersAndANewTextDropsTheData) {
  TACRQuery Q;
  const std::string Bytes = Written(Q);
  EXPECT_EQ(Bytes.find("Data"), std::string::npos);
  EXPECT_EQ(Bytes.find("ParamCheck"), std::string::npos) << "defaults are not written";
  Q.SetStoredData("");
  EXPECT_NE(Written(Q).find("Data"), std::string::npos) << "empty data that exists is written";
  Q.SetSQL("SELECT 1");
  EXPECT_EQ(Q.StoredData(), nullptr);
  EXPECT_EQ(Written(Q).find("Data"), std::string::npos);
}

// The SQL text travels as the list of its lines ("SQL.Strings"), before the data and the
// parameters, which keep what the stream gives: the text read does not rebuild them.
TEST(QueryStream, TheSQLTextComesBackAsItsLines) {
  TACRQuery Q;
  Q.SetSQL("select a, b\nfrom t\r\nwhere a = :n\rand b = 'x'");
  Q.Params().Items(0).SetValue(TVariant::FromInt(7));
  Q.SetStoredData("d");
  const std::string Bytes = Written(Q);
  const std::size_t Lines = Bytes.find("SQL.Strings");
  ASSERT_NE(Lines, std::string::npos);
  EXPECT_LT(Lines, Bytes.find("ParamData"));
  EXPECT_EQ(static_cast<uint8_t>(Bytes[Lines + 11]), vaList);
  EXPECT_EQ(Bytes.substr(Lines + 12, 13), std::string("\x06\x0bselect a, b", 13)) << "one string a line";

  TACRQuery R;
  R.Params().CreateParam("old");
  ReadInto(R, Bytes);
  EXPECT_EQ(R.SQL(), "select a, b\nfrom t\nwhere a = :n\nand b = 'x'");
  ASSERT_EQ(R.Params().Count(), 1);
  EXPECT_EQ(R.Params().Items(0).Name, "n");
  EXPECT_EQ(R.Params().Items(0).Value, TVariant::FromInt(7));
  ASSERT_NE(R.StoredData(), nullptr);
  EXPECT_EQ(*R.StoredData(), "d");
  // Written again, the same bytes; an empty text writes nothing.
  EXPECT_EQ(Written(R), Written(R));
  TACRQuery Again;
  ReadInto(Again, Written(R));
  EXPECT_EQ(Again.SQL(), R.SQL());
  EXPECT_EQ(Written(Again), Written(R));
  EXPECT_EQ(Written(*std::make_unique<TACRQuery>()).find("SQL"), std::string::npos);
  // Lines that are not strings, or no list, are refused.
  std::string NotAList = Bytes;
  NotAList[Lines + 11] = static_cast<char>(vaInt8);
  TACRQuery B;
  EXPECT_THROW(ReadInto(B, NotAList), EReadError);
  for (std::size_t N = Lines; N < Lines + 30; ++N) {
    TACRQuery C;
    EXPECT_THROW(ReadInto(C, Bytes.substr(0, N)), EReadError) << N;
  }
}

TEST(QueryStream, DamagedParamDataIsRefused) {
  TACRQuery Q;
  Q.Params().CreateParam("n").DataType = ftInteger;
  Q.Params().Items(0).SetValue(TVariant::FromInt(1));
  const std::string Bytes = Written(Q);
  // Every shortened stream gives a read error, never a crash.
  for (std::size_t N = 0; N < Bytes.size(); ++N) {
    TACRQuery R;
    EXPECT_THROW(ReadInto(R, Bytes.substr(0, N)), EReadError) << N;
  }
  // An unknown data type name and a value of a kind a parameter cannot hold.
  std::string Unknown = Bytes;
  Unknown.replace(Unknown.find("ftInteger"), 9, "ftIntegex");
  TACRQuery R;
  EXPECT_THROW(ReadInto(R, Unknown), EReadError);
  std::string Listed = Bytes;
  const std::size_t Value = Listed.find("Value") + 5;
  Listed[Value] = static_cast<char>(vaList);
  EXPECT_THROW(ReadInto(R, Listed), EReadError);
}

} // namespace
