// The typed value cell: storage, typed access, stream form, arithmetic and comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/values/ACRConverts.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/CodePage.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "platform/rtl/Streams.h"

namespace {

// Fixes code page 1252, collation locale en_US and short date format yyyy-mm-dd for each test, so
// text results such as "1900-01-01" follow this fixture. TearDown undoes all three in reverse
// order so later tests see the defaults.
class VariantTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::SetSystemCodePage(1252);
    SetACRCollationLocale("en_US");
    TACRFormatSettings S;
    S.ShortDateFormat = "yyyy-mm-dd";
    SetACRFormatSettings(S);
  }
  void TearDown() override {
    ResetACRFormatSettings();
    SetACRCollationLocale("");
    plat::SetSystemCodePage(0);
  }
};

// Returns what() of the std::exception F throws, or an empty string when F returns normally.
// Anything not derived from std::exception passes through.
std::string Message(const std::function<void()> &F) {
  try {
    F();
  } catch (const std::exception &E) {
    return E.what();
  }
  return "";
}

// The saved stream as a string, used both to pin exact bytes and to compare two cells.
std::string Saved(const TACRVariant &V) {
  TMemoryStream S;
  V.SaveToStream(S);
  return S.ToString();
}

} // namespace

// A cell typed 7 starts NULL. Setting 42 gives it a 4-byte block, which SetNull keeps, so the
// later value is written to the same address.
TEST_F(VariantTest, NullStateKeepsTheBlock) {
  TACRVariant V(7);
  EXPECT_TRUE(V.IsNull());
  V.SetAsInteger(42);
  EXPECT_FALSE(V.IsNull());
  EXPECT_EQ(V.DataSize(), 4);
  const void *Block = V.Data();
  V.SetNull();
  EXPECT_TRUE(V.IsNull());
  EXPECT_EQ(V.Data(), Block);
  V.SetAsInteger(7);
  EXPECT_EQ(V.Data(), Block); // written in place
  EXPECT_EQ(V.GetAsInteger(), 7);
  // Reading an integer from a NULL cell raises 30016.
  EXPECT_EQ(CodeOf([&] {
              V.SetNull();
              V.GetAsInteger();
            }),
            30016);
}

// A cell keeps its declared type: an integer put into type 3 is stored as text, so 5 reads back as
// "5" and the type stays 3.
TEST_F(VariantTest, TypedCellKeepsItsType) {
  TACRVariant S(3);
  S.SetAsString("");
  EXPECT_TRUE(S.IsNull());
  S.SetAsInteger(5);
  EXPECT_EQ(S.DataType(), 3);
  EXPECT_EQ(S.GetAsString(), "5");

  TACRVariant W(4);
  // Type 4 stores 12 as two two-byte characters plus a two-byte terminator, hence 6 bytes.
  W.SetAsInteger(12);
  EXPECT_EQ(W.DataSize(), 6);
  EXPECT_EQ(W.GetAsWideString(), u"12");

  // A cell built without a type takes one from its first setter, here 13 for a double.
  TACRVariant D;
  D.SetAsDouble(1.5);
  EXPECT_EQ(D.DataType(), 13);

  TACRVariant I(7);
  I.SetAsString("12");
  EXPECT_EQ(I.GetAsInteger(), 12);
  I.SetAsString(""); // an empty text makes any cell NULL
  EXPECT_TRUE(I.IsNull());
  // "x" cannot become an integer and raises 30051.
  EXPECT_EQ(CodeOf([&] { I.SetAsString("x"); }), 30051);

  TACRVariant X(4);
  X.SetAsWideString(u"xy");
  EXPECT_EQ(X.GetAsWideString(), u"xy");
  // GetStringLength counts characters (2), not stored bytes.
  EXPECT_EQ(X.GetStringLength(), 2);
  EXPECT_EQ(X.GetAsString(), "xy");
}

TEST_F(VariantTest, TypedAccessorsRoundTrip) {
  TACRVariant V;
  V.SetAsShortInt(-5);
  EXPECT_EQ(V.GetAsShortInt(), -5);
  EXPECT_EQ(V.GetAsLargeInt(), -5);
  // -5 does not fit a byte, so GetAsByte raises 30051 instead of wrapping.
  EXPECT_EQ(CodeOf([&] { V.GetAsByte(); }), 30051);
  TACRVariant L;
  L.SetAsLargeInt(INT64_MAX);
  EXPECT_EQ(L.GetAsLargeInt(), INT64_MAX);
  TACRVariant E;
  E.SetAsExtended(2.5L);
  EXPECT_EQ(E.DataSize(), 10);
  EXPECT_EQ(E.GetAsExtended(), 2.5L);
  EXPECT_EQ(E.GetAsDouble(), 2.5);
  TACRVariant Dt;
  Dt.SetAsDateTime(1.25);
  // A date-time of 1.25 becomes type 17, holding day 693595 and 21600000 ms, the same split the
  // timestamp routines give.
  EXPECT_EQ(Dt.DataType(), 17);
  EXPECT_EQ(Dt.GetAsTimeStamp(), (TACRTimeStamp{693595, 21600000}));
  EXPECT_DOUBLE_EQ(Dt.GetAsDateTime(), 1.25);
  EXPECT_EQ(Dt.GetAsACRDate(), 693595);
  TACRVariant Bo;
  Bo.SetAsBoolean(true);
  EXPECT_EQ(Bo.DataSize(), 2);
  // True is stored as two 0xFF bytes and reads as the text "True".
  EXPECT_EQ(std::memcmp(Bo.Data(), "\xFF\xFF", 2), 0);
  EXPECT_EQ(Bo.GetAsString(), "True");
  TACRVariant Dd;
  Dd.SetAsDate(2.0);
  EXPECT_EQ(Dd.GetAsACRDate(), 693596);
  // Date 2.0 is day 693596 and, under the fixture's yyyy-mm-dd format, prints as 1900-01-01.
  EXPECT_EQ(Dd.GetAsString(), "1900-01-01");
  TACRVariant T;
  T.SetAsTime(0.5);
  // Half a day is 43200000 ms.
  EXPECT_EQ(T.GetAsACRTime(), 43200000);
}

TEST_F(VariantTest, RawDataAndOwnership) {
  int32_t Outside = 99;
  TACRVariant V;
  // A third argument of 0 borrows the caller's buffer: OwnsData is false, and a later change to
  // Outside shows through the cell.
  V.SetData(&Outside, 4, 0, 7);
  EXPECT_FALSE(V.OwnsData());
  EXPECT_EQ(V.Data(), &Outside);
  Outside = 100;
  EXPECT_EQ(V.GetAsInteger(), 100);
  V.SetAsInteger(5); // never writes into a buffer it does not own
  EXPECT_EQ(Outside, 100);
  // After that set, the cell owns a new block and Outside stays at 100.
  EXPECT_TRUE(V.OwnsData());

  TACRVariant C;
  // A third argument of 1 copies instead, so the cell owns a block at a different address.
  C.SetData(&Outside, 4, 1, 7);
  EXPECT_TRUE(C.OwnsData());
  EXPECT_NE(C.Data(), &Outside);

  int32_t Buf = 0;
  EXPECT_TRUE(C.GetData(&Buf, 4));
  EXPECT_EQ(Buf, 100);
  // A 3-byte target is too small for the 4-byte value and raises 20056. A NULL cell returns false
  // even when given -1 as the size.
  EXPECT_EQ(CodeOf([&] { C.GetData(&Buf, 3); }), 20056);
  C.SetNull();
  EXPECT_FALSE(C.GetData(&Buf, -1));

  TACRVariant Shared;
  // Assign with 0 shares V's block without owning it; with 1 it copies into an owned block that
  // still holds 5.
  Shared.Assign(V, 0);
  EXPECT_EQ(Shared.Data(), V.Data());
  EXPECT_FALSE(Shared.OwnsData());
  TACRVariant Copy;
  Copy.Assign(V, 1);
  EXPECT_NE(Copy.Data(), V.Data());
  EXPECT_EQ(Copy.GetAsInteger(), 5);

  // For type 23 the size alone decides NULL: 3 bytes make the cell non-NULL and 0 makes it NULL
  // again.
  TACRVariant Sz(23);
  Sz.SetDataSize(3);
  EXPECT_FALSE(Sz.IsNull());
  Sz.SetDataSize(0);
  EXPECT_TRUE(Sz.IsNull());
}

TEST_F(VariantTest, CastAndSetDataType) {
  // CastTo converts the value in place: the text "12" becomes integer 12 under type 7, and type 5
  // still holds 12.
  TACRVariant V(3);
  V.SetAsString("12");
  V.CastTo(7);
  EXPECT_EQ(V.DataType(), 7);
  EXPECT_EQ(V.GetAsInteger(), 12);
  V.CastTo(5);
  EXPECT_EQ(V.GetAsShortInt(), 12);
  TACRVariant Big(7);
  Big.SetAsInteger(1000);
  // 1000 does not fit type 5, so the cast raises 30051.
  EXPECT_EQ(CodeOf([&] { Big.CastTo(5); }), 30051);
  Big.SetDataType(5); // a failure leaves an empty NULL cell of the new type
  EXPECT_EQ(Big.DataType(), 5);
  EXPECT_TRUE(Big.IsNull());
  TACRVariant N(7);
  // A NULL cell can change to another type without any conversion failing.
  N.SetDataType(3);
  EXPECT_EQ(N.DataType(), 3);
}

// The expected byte strings fix the stream form exactly: 2 bytes for the NULL cell, 10 for integer
// 5 and 9 for "ab" with its terminator.
TEST_F(VariantTest, StreamBytes) {
  TACRVariant N(7);
  EXPECT_EQ(Saved(N), std::string("\x07\xFF", 2));
  TACRVariant V(7);
  V.SetAsInteger(5);
  EXPECT_EQ(Saved(V), std::string("\x07\x00\x04\x00\x00\x00\x05\x00\x00\x00", 10));
  TACRVariant S(3);
  S.SetAsString("ab");
  EXPECT_EQ(Saved(S), std::string("\x03\x00\x03\x00\x00\x00"
                                  "ab\x00",
                                  9));

  // Each saved form is loaded into a cell of a different type, 13. Type, NULL state and ownership
  // must come from the stream, and saving again must give the same bytes.
  for (TACRVariant *Src : {&N, &V, &S}) {
    TMemoryStream M(Saved(*Src));
    TACRVariant L(13);
    L.LoadFromStream(M);
    EXPECT_EQ(L.DataType(), Src->DataType());
    EXPECT_EQ(L.IsNull(), Src->IsNull());
    EXPECT_TRUE(L.OwnsData());
    EXPECT_EQ(Saved(L), Saved(*Src));
  }
}

TEST_F(VariantTest, LoadRejectsDamagedStreams) {
  struct Case {
    std::string Bytes;
    int Code;
  } Cases[] = {
      {"", 10183},
      {std::string("\x07", 1), 10184},
      {std::string("\x07\x00\x04\x00", 4), 10185},
      {std::string("\x07\x00\x04\x00\x00\x00\x05\x00", 8), 10185}, // size beyond the stream
      {std::string("\x07\x00\x02\x00\x00\x00\x05\x00", 8), 10185}, // wrong size for Int32
      {std::string("\x03\x00\xFF\xFF\xFF\x7F", 6), 10185},         // huge size
      {std::string("\x03\x00\xFF\xFF\xFF\xFF", 6), 10185},         // negative size
      {std::string("\x04\x00\x03\x00\x00\x00"
                   "abc",
                   9),
       10185}, // odd wide size
      {std::string("\x30\x00\x01\x00\x00\x00"
                   "a",
                   7),
       10183}, // unknown type
  };
  // Every case gets a fresh stream and cell, so each error code belongs to that input alone.
  for (const auto &C : Cases) {
    TMemoryStream M(C.Bytes);
    TACRVariant L;
    EXPECT_EQ(CodeOf([&] { L.LoadFromStream(M); }), C.Code) << C.Bytes.size();
  }
  // A loaded text without terminator is cut at its own size.
  TMemoryStream M(std::string("\x03\x00\x03\x00\x00\x00"
                              "abc",
                              9));
  TACRVariant L;
  L.LoadFromStream(M);
  EXPECT_EQ(L.GetAsString(), "ab");
}

TEST_F(VariantTest, PlatformVariantExchange) {
  struct Case {
    TACRVarValue In;
    int Type;
  } Cases[] = {{{varSmallint, int64_t{-3}}, 6},
               {{varInteger, int64_t{7}}, 7},
               {{varSingle, 1.5}, 12},
               {{varDouble, 2.5}, 13},
               {{varCurrency, 3.25}, 22},
               {{varDate, 1.5}, 17},
               {{varOleStr, std::u16string(u"w")}, 4},
               {{varBoolean, true}, 21},
               {{varShortInt, int64_t{-1}}, 5},
               {{varByte, int64_t{200}}, 9},
               {{varWord, int64_t{60000}}, 10},
               {{varLongWord, int64_t{1}}, 11},
               {{varInt64, int64_t{1} << 40}, 8},
               {{varString, std::string("a")}, 3}};
  // Each platform variant kind must land on the listed cell type and, apart from the two noted,
  // come back as the same kind.
  for (const auto &C : Cases) {
    TACRVariant V;
    V.SetAsVariant(C.In);
    EXPECT_EQ(V.DataType(), C.Type) << C.In.VType;
    TACRVarValue Out = V.GetAsVariant();
    if (C.Type == 22 || C.Type == 12) { // floats come back as double
      EXPECT_EQ(Out.VType, varDouble);
    } else {
      EXPECT_EQ(Out.VType, C.In.VType) << C.In.VType;
    }
  }
  TACRVariant V(7);
  V.SetAsInteger(1);
  // A null variant empties the cell but keeps its type 7.
  V.SetAsVariant(TACRVarValue::Null());
  EXPECT_TRUE(V.IsNull());
  EXPECT_EQ(V.DataType(), 7);
  // varDispatch is refused with 30113, with its kind number in the message.
  EXPECT_EQ(Message([&] { V.SetAsVariant({varDispatch, {}}); }), "Unsupported Variant Type 9 - Native error: 30113");
  EXPECT_EQ(CodeOf([&] { V.GetAsVariant(); }), 30016);
  TACRVariant Bytes(23);
  // A type-23 cell with no data yields varNull; once it holds 2 bytes, it is refused with 30114.
  EXPECT_EQ(Bytes.GetAsVariant().VType, varNull);
  Bytes.SetDataSize(2);
  EXPECT_EQ(Message([&] { Bytes.GetAsVariant(); }), "Unsupported Variant Type BYTES - Native error: 30114");
  TACRVariant D;
  // Day 693596 comes back as the double 2.0, in line with 693595 ↔ 1.0 in the date routines.
  D.SetAsACRDate(693596);
  TACRVarValue Dv = D.GetAsVariant();
  EXPECT_EQ(Dv.VType, varDouble);
  EXPECT_EQ(std::get<double>(Dv.Value), 2.0);
}

namespace {
// Returns a heap-allocated cell holding V; a temporary such as *Int32(1) lives until the end of
// the full expression that uses it.
std::unique_ptr<TACRVariant> Int32(int32_t V) {
  auto R = std::make_unique<TACRVariant>();
  R->SetAsInteger(V);
  return R;
}
} // namespace

TEST_F(VariantTest, Arithmetic) {
  TACRVariant Null7(7);
  auto A = Int32(5);
  // NULL plus 5 gives 5, yet 5 plus NULL gives NULL, so operand order matters; NULL times 5 stays
  // NULL.
  Null7.Add(*A);
  EXPECT_EQ(Null7.GetAsInteger(), 5);
  A->Add(TACRVariant(7));
  EXPECT_TRUE(A->IsNull());
  TACRVariant M(7);
  M.Multiply(*Int32(5));
  EXPECT_TRUE(M.IsNull());

  auto Max = Int32(INT32_MAX);
  // Type 7 addition wraps INT32_MAX + 1 to INT32_MIN, while short ints 100 + 100 exceed their
  // range and raise ERangeError.
  Max->Add(*Int32(1));
  EXPECT_EQ(Max->GetAsInteger(), INT32_MIN);
  TACRVariant I8;
  I8.SetAsShortInt(100);
  TACRVariant I8b;
  I8b.SetAsShortInt(100);
  EXPECT_THROW(I8.Add(I8b), ERangeError);

  TACRVariant S1(3), S2(3);
  S1.SetAsString("ab");
  S2.SetAsString("cd");
  // Two texts concatenate. An integer plus a text turns the integer cell into type 3 and
  // concatenates, giving "12".
  S1.Add(S2);
  EXPECT_EQ(S1.GetAsString(), "abcd");
  auto One = Int32(1);
  TACRVariant Two(3);
  Two.SetAsString("2");
  One->Add(Two);
  EXPECT_EQ(One->DataType(), 3);
  EXPECT_EQ(One->GetAsString(), "12");

  TACRVariant Ts1, Ts2;
  Ts1.SetAsTimeStamp({10, 80000000});
  Ts2.SetAsTimeStamp({1, 10000000});
  // Days and milliseconds add separately with a carry: 11 days and 90000000 ms, less one day of
  // 86400000, give {12, 3600000}.
  Ts1.Add(Ts2);
  EXPECT_EQ(Ts1.GetAsTimeStamp(), (TACRTimeStamp{12, 3600000}));

  auto Seven = Int32(7);
  // Integer division by zero raises 30128. -9 / 2 truncates toward zero to -4, and INT32_MIN / -1
  // also raises 30128 rather than wrapping. Double division by zero gives 30128 with its own
  // message.
  EXPECT_EQ(Message([&] { Seven->Divide(*Int32(0)); }), "Division error: Division by zero - Native error: 30128");
  auto Nine = Int32(-9);
  Nine->Divide(*Int32(2));
  EXPECT_EQ(Nine->GetAsInteger(), -4);
  auto Min = Int32(INT32_MIN);
  EXPECT_EQ(CodeOf([&] { Min->Divide(*Int32(-1)); }), 30128);
  TACRVariant Dbl;
  Dbl.SetAsDouble(1);
  TACRVariant Zero;
  Zero.SetAsDouble(0);
  EXPECT_EQ(Message([&] { Dbl.Divide(Zero); }),
            "Division error: Floating point division by zero - Native error: 30128");
  TACRVariant Blob(18);
  Blob.SetAsString("x");
  EXPECT_EQ(CodeOf([&] { Blob.Divide(Blob); }), 30052); // no common type: the cast fails first
  TACRVariant Txt(3);
  Txt.SetAsString("x");
  // Text operands give 30126 for multiply and 30127 for divide.
  EXPECT_EQ(Message([&] { Txt.Multiply(Txt); }), "Not numeric argument in numeric operator '*' - Native error: 30126");
  EXPECT_EQ(CodeOf([&] { Txt.Divide(Txt); }), 30127);

  auto P = Int32(6);
  P->Multiply(*Int32(7));
  EXPECT_EQ(P->GetAsInteger(), 42);
  TACRVariant B1, B2;
  B1.SetAsBoolean(false);
  B2.SetAsBoolean(true);
  B1.Multiply(B2); // logical or
  EXPECT_TRUE(B1.GetAsBoolean());
}

TEST_F(VariantTest, Negate) {
  TACRVariant B;
  B.SetAsBoolean(false);
  // Negate flips a boolean, refuses TIME with 30123 and leaves NULL as NULL.
  B.Negate();
  EXPECT_TRUE(B.GetAsBoolean());
  TACRVariant T;
  T.SetAsACRTime(5);
  EXPECT_EQ(Message([&] { T.Negate(); }), "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
  TACRVariant I8;
  I8.SetAsShortInt(-128);
  // -128 has no positive short int and raises ERangeError, while INT32_MIN raises EIntOverflow
  // instead.
  EXPECT_THROW(I8.Negate(), ERangeError);
  auto I = Int32(INT32_MIN);
  EXPECT_THROW(I->Negate(), EIntOverflow);
  auto J = Int32(3);
  J->Negate();
  EXPECT_EQ(J->GetAsInteger(), -3);
  TACRVariant U;
  U.SetAsByte(0);
  // Byte 0 negates to 0. 5 would give -5 and is refused with 30051, while 200 raises ERangeError
  // instead.
  U.Negate();
  EXPECT_EQ(U.GetAsByte(), 0);
  U.SetAsByte(5);
  EXPECT_EQ(CodeOf([&] { U.Negate(); }), 30051);
  U.SetAsByte(200);
  EXPECT_THROW(U.Negate(), ERangeError);
  TACRVariant Null(7);
  Null.Negate();
  EXPECT_TRUE(Null.IsNull());
}

TEST_F(VariantTest, Compare) {
  TACRVariant Null(7);
  auto Three = Int32(3);
  // The three flags are positional. With the first false, NULL sorts below a value and equals
  // another NULL; set to true, a NULL left side reports crLeftNull.
  EXPECT_EQ(Null.Compare(*Three, false, false, false), crLess);
  EXPECT_EQ(Null.Compare(*Three, true, false, false), crLeftNull);
  EXPECT_EQ(Three->Compare(Null, false, false, false), crGreater);
  EXPECT_EQ(Null.Compare(Null, false, false, false), crEqual);
  TACRVariant A(3), B(3);
  A.SetAsString("abX");
  B.SetAsString("ABy");
  EXPECT_EQ(A.Compare(B, false, true, false), crLess);
  TACRVariant C(3);
  C.SetAsString("ab");
  // With the third flag set, only the shorter length (2 characters) is compared, so "abX" equals
  // "ab"; without it, the longer text is greater.
  EXPECT_EQ(A.Compare(C, false, true, true), crEqual); // partial: the shorter length
  EXPECT_EQ(A.Compare(C, false, true, false), crGreater);
}
