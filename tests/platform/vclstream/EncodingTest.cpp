// Byte-exact encodings of single values and of property lists, and reading them back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestClasses.h"

namespace {

// Renders bytes as uppercase hex pairs joined by single spaces, so a failed EXPECT_EQ shows a
// readable byte diff. For example, the bytes 0x0C and 0xFF give "0C FF", and empty input gives "".
std::string Hex(std::string_view b) {
  static const char *d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Runs Fn against a writer on a fresh memory stream and returns the stream's contents, read while
// the writer is still in scope.
template <class F>
std::string Written(F Fn) {
  TMemoryStream ms;
  TWriter w(ms);
  Fn(w);
  return ms.ToString();
}

// Downcasts the item that Add() returns. The caller must have built the collection with
// TTestStyle's class meta.
TTestStyle &AddStyle(TCollection &c) { return static_cast<TTestStyle &>(c.Add()); }

// One style item's property bytes, as the collection writer puts them between 01 and 00.
std::string StyleBytes(const std::function<void(TTestStyle &)> &Setup) {
  TCollection c(TTestStyle::StaticClassMeta());
  Setup(AddStyle(c));
  const std::string all = Written([&](TWriter &w) { w.WriteCollection(c); });
  // Four bytes is the frame alone. An item whose properties are all at their defaults writes just
  // "0E 01 00 00", and the function then returns "".
  EXPECT_GE(all.size(), 4u);
  EXPECT_EQ(all.substr(0, 2), H("0E 01"));
  EXPECT_EQ(all.substr(all.size() - 2), H("00 00"));
  // Drops the leading "0E 01" and the trailing "00 00". A 10-byte result yields the 6 bytes from
  // offset 2.
  return all.substr(2, all.size() - 4);
}

// Each value must take the narrowest tag whose range holds it: 02 for 8 bits, 03 for 16, 04 for 32
// and 13 for 64, all little-endian. For example, 128 is just past the int8 maximum of 127, so it
// becomes "03 80 00". Likewise, 2147483648 is past the int32 maximum, so it needs the 13 form.
TEST(ComponentStreamEncoding, IntegersUseTheSmallestWidthAndReadBack) {
  const struct {
    int64_t Value;
    const char *Bytes;
  } cases[] = {
      {0, "02 00"},
      {-128, "02 80"},
      {127, "02 7F"},
      {128, "03 80 00"},
      {-129, "03 7F FF"},
      {32767, "03 FF 7F"},
      {-32768, "03 00 80"},
      {32768, "04 00 80 00 00"},
      {-32769, "04 FF 7F FF FF"},
      {2147483647, "04 FF FF FF 7F"},
      {-2147483647 - 1, "04 00 00 00 80"},
      {2147483648LL, "13 00 00 00 80 00 00 00 00"},
      {-2147483649LL, "13 FF FF FF 7F FF FF FF FF"},
      {std::numeric_limits<int64_t>::min(), "13 00 00 00 00 00 00 00 80"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Value);
    const std::string bytes = Written([&](TWriter &w) { w.WriteInteger(c.Value); });
    EXPECT_EQ(Hex(bytes), Hex(H(c.Bytes)));
    // Reading back with ReadInt64 and then checking that nothing remains catches both a wrong
    // value and a width that differs from what the writer produced.
    TMemoryStream in(bytes);
    TReader r(in);
    EXPECT_EQ(r.ReadInt64(), c.Value);
    EXPECT_EQ(in.Remaining(), 0);
  }
  // ReadInteger accepts any width whose value fits 32 bits, and refuses the rest.
  TMemoryStream fits(H("13 FF FF FF FF FF FF FF FF 13 00 00 00 80 00 00 00 00"));
  // The first value is -1 in the 8-byte form and fits 32 bits. The second is 2^31, one past the
  // int32 maximum, so ReadInteger must refuse it.
  TReader r(fits);
  EXPECT_EQ(r.ReadInteger(), -1);
  EXPECT_THROW(r.ReadInteger(), EPropertyError);
}

TEST(ComponentStreamEncoding, StringsShortLongAndWide) {
  const std::string s255(255, 'a'), s256(256, 'b');
  // 255 bytes is the most a one-byte length can hold, so the short form 06 still applies here.
  EXPECT_EQ(Written([&](TWriter &w) { w.WriteString(s255); }), H("06 FF") + s255);
  // At 256 the writer switches to 0C with a four-byte little-endian length. The bytes 00 01 00 00
  // read as 256.
  EXPECT_EQ(Written([&](TWriter &w) { w.WriteString(s256); }), H("0C 00 01 00 00") + s256);
  // Wide strings are 12, then a four-byte count of UTF-16 units (3 here), then each unit in
  // little-endian order.
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteWideString(u"Hi\u20AC"); })),
            Hex(H("12 03 00 00 00 48 00 69 00 AC 20")));
  // The empty string keeps the short form with a zero length rather than being omitted.
  EXPECT_EQ(Written([&](TWriter &w) { w.WriteString(""); }), H("06 00"));

  // Reading converts between the forms: wide and UTF-8 text to the system page (1252 in
  // the tests) and back.
  const std::string in = H("06 FF") + s255 + H("0C 00 01 00 00") + s256 + H("12 01 00 00 00 AC 20") + H("06 01 80") +
                         H("14 03 00 00 00 E2 82 AC") + H("14 03 00 00 00 E2 82 AC");
  // Each read consumes exactly one value, so the expectations must follow the order of the
  // concatenated input. The reads alternate between asking for a narrow string and a wide string
  // from differently encoded values.
  TMemoryStream ms(in);
  TReader r(ms);
  EXPECT_EQ(r.ReadString(), s255);
  EXPECT_EQ(r.ReadString(), s256);
  // The third value is in the wide form (12), yet ReadString accepts it and converts it to a
  // single narrow byte.
  EXPECT_EQ(r.ReadString(), "\x80");
  EXPECT_EQ(r.ReadWideString(), u"\u20AC");
  // The UTF-8 form (14) carries three bytes here, and ReadString also turns them into the same
  // single narrow byte.
  EXPECT_EQ(r.ReadString(), "\x80");
  EXPECT_EQ(r.ReadWideString(), u"\u20AC");
}

// The keywords False, true, nil and Null each get a one-byte tag whatever their case. Any other
// identifier is written as 07 followed by a short string.
TEST(ComponentStreamEncoding, IdentsSetsAndFloats) {
  const struct {
    const char *Ident;
    const char *Bytes;
  } idents[] = {{"False", "08"}, {"true", "09"}, {"nil", "0D"}, {"Null", "00"}, {"clBlue", "07 06 63 6C 42 6C 75 65"}};
  for (const auto &c : idents) {
    SCOPED_TRACE(c.Ident);
    const std::string bytes = Written([&](TWriter &w) { w.WriteIdent(c.Ident); });
    EXPECT_EQ(Hex(bytes), Hex(H(c.Bytes)));
    TMemoryStream in(bytes);
    TReader r(in);
    // The comparison ignores ASCII case, so a keyword tag need not read back with the spelling
    // that was written.
    EXPECT_TRUE(plat::SameTextAscii(r.ReadIdent(), c.Ident));
  }

  const std::vector<std::string> names{"fsBold", "fsItalic", "fsUnderline"};
  // Bit 0 and bit 2 of 0b101 select fsBold and fsUnderline. They are written in name order as
  // short strings, and 00 ends the set.
  EXPECT_EQ(Written([&](TWriter &w) { w.WriteSet(0b101, names); }), H("0B") + S("fsBold") + S("fsUnderline") + H("00"));
  TMemoryStream set(H("0B") + S("FSUNDERLINE") + S("fsItalic") + H("00"));
  // Set names are matched without regard to case or order: FSUNDERLINE is bit 2 and fsItalic is
  // bit 1, which gives 0b110.
  EXPECT_EQ(TReader(set).ReadSet(names), 0b110u);

  // Extended values are the exact 80-bit pattern.
  EXPECT_EQ(Hex(Written([](TWriter &w) { w.WriteFloat(1.5L); })), Hex(H("05 00 00 00 00 00 00 00 C0 FF 3F")));
  // Negating 2.0 sets only the sign bit in the last byte. The other bytes match the exponent and
  // mantissa pattern of a positive value.
  EXPECT_EQ(Hex(Written([](TWriter &w) { w.WriteFloat(-2.0L); })), Hex(H("05 00 00 00 00 00 00 00 80 00 C0")));
  // Singles are 0F followed by the four little-endian bytes of the IEEE float.
  EXPECT_EQ(Hex(Written([](TWriter &w) { w.WriteSingle(0.5f); })), Hex(H("0F 00 00 00 3F")));
  // The round trip through the 10-byte form is checked on edge values: a denormal, the maximum,
  // negative zero and infinity.
  const long double values[] = {1.0L / 3.0L,
                                -1e4000L,
                                std::numeric_limits<long double>::denorm_min(),
                                std::numeric_limits<long double>::max(),
                                -0.0L,
                                std::numeric_limits<long double>::infinity()};
  for (long double v : values) {
    uint8_t b[10];
    plat::ExtendedToBytes(v, b);
    const long double back = plat::BytesToExtended(b);
    EXPECT_EQ(back, v);
    // The signbit check is needed because -0.0 compares equal to 0.0, so EXPECT_EQ alone would
    // miss a lost sign.
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  uint8_t nan[10];
  plat::ExtendedToBytes(std::numeric_limits<long double>::quiet_NaN(), nan);
  // NaN never compares equal to itself, so only its NaN-ness is checked.
  EXPECT_TRUE(std::isnan(plat::BytesToExtended(nan)));
}

TEST(ComponentStreamEncoding, WorkedTextStyleBytes) {
  TCollection c(TTestStyle::StaticClassMeta());
  TTestStyle &s = AddStyle(c);
  s.StyleName = "Normal text";
  s.FontName = "Arial";
  s.Unicode = true;
  const std::string expected = H("0E 01") + S("StyleName") + H("06") + S("Normal text") + S("FontName") + H("06") +
                               S("Arial") + S("Unicode") + H("09 00 00");
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteCollection(c); })), Hex(expected));
  // The first 12 bytes are the collection and item tags plus the length byte and the nine
  // characters of the first property name, which pins down where item properties begin.
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteCollection(c); }).substr(0, 12)),
            Hex(H("0E 01 09 53 74 79 6C 65 4E 61 6D 65")));

  TCollection back(TTestStyle::StaticClassMeta());
  TMemoryStream in(expected);
  TReader r(in);
  // Reading into an empty collection must rebuild the one item and leave no bytes unread.
  r.ReadCollectionValue(back);
  ASSERT_EQ(back.Count(), 1);
  const auto &b = static_cast<TTestStyle &>(back.Items(0));
  EXPECT_EQ(b.StyleName, "Normal text");
  EXPECT_EQ(b.FontName, "Arial");
  EXPECT_TRUE(b.Unicode);
  EXPECT_EQ(in.Remaining(), 0);
}

TEST(ComponentStreamEncoding, DefaultsStoredRulesAndIdentifierProperties) {
  // Every property at its default: only the strings that have a value are written.
  EXPECT_EQ(StyleBytes([](TTestStyle &s) { s.FontName = "Arial"; }), S("FontName") + H("06") + S("Arial"));
  // Hidden is only stored while Unicode is set.
  EXPECT_EQ(StyleBytes([](TTestStyle &s) { s.Hidden = true; }), "");
  // Once Unicode is set, Hidden's stored predicate lets it through. The expected bytes follow the
  // order in which TTestStyle's meta registers the two properties.
  EXPECT_EQ(StyleBytes([](TTestStyle &s) { s.Hidden = s.Unicode = true; }),
            S("Unicode") + H("09") + S("Hidden") + H("09"));

  // Each case changes one property away from its default and gives the exact bytes that property
  // alone produces inside the item.
  const struct {
    const char *Name;
    std::function<void(TTestStyle &)> Setup;
    std::string Bytes;
  } cases[] = {
      {"named colour", [](TTestStyle &s) { s.Color = clBlue; }, S("Color") + H("07") + S("clBlue")},
      {"plain colour", [](TTestStyle &s) { s.Color = 0x123456; }, S("Color") + H("04 56 34 12 00")},
      {"system colour", [](TTestStyle &s) { s.Color = clBtnFace; }, S("Color") + H("07") + S("clBtnFace")},
      {"clNone", [](TTestStyle &s) { s.Color = clNone; }, S("Color") + H("07") + S("clNone")},
      {"charset name", [](TTestStyle &s) { s.Charset = RUSSIAN_CHARSET; },
       S("Charset") + H("07") + S("RUSSIAN_CHARSET")},
      {"charset number", [](TTestStyle &s) { s.Charset = 100; }, S("Charset") + H("02 64")},
      {"cursor alias", [](TTestStyle &s) { s.Cursor = crSizeAll; }, S("JumpCursor") + H("07") + S("crSizeAll")},
      {"unnamed cursor", [](TTestStyle &s) { s.Cursor = 106; }, S("JumpCursor") + H("02 6A")},
      {"cursor zero", [](TTestStyle &s) { s.Cursor = 0; }, S("JumpCursor") + H("07") + S("crDefault")},
      {"integer", [](TTestStyle &s) { s.Size = 12; }, S("Size") + H("02 0C")},
      {"integer zero", [](TTestStyle &s) { s.Size = 0; }, S("Size") + H("02 00")},
      {"int64", [](TTestStyle &s) { s.Big = 1LL << 40; }, S("Big") + H("13 00 00 00 00 00 01 00 00")},
      {"set", [](TTestStyle &s) { s.Style = 1; }, S("Style") + H("0B") + S("fsBold") + H("00")},
      {"enum", [](TTestStyle &s) { s.Alignment = TTestAlign::taCenter; }, S("Alignment") + H("07") + S("rvaCenter")},
      {"single", [](TTestStyle &s) { s.Scale = 2.0f; }, S("Scale") + H("0F 00 00 00 40")},
      {"extended", [](TTestStyle &s) { s.Ratio = 1.5L; }, S("Ratio") + H("05 00 00 00 00 00 00 00 C0 FF 3F")},
      {"char", [](TTestStyle &s) { s.Mark = '#'; }, S("Mark") + H("06 01 23")},
      {"wide string", [](TTestStyle &s) { s.Caption.assign(1, u'\u0416'); }, S("Caption") + H("12 01 00 00 00 16 04")},
      {"nested", [](TTestStyle &s) { s.Border.Width = 3; }, S("Border.Width") + H("02 03")},
      {"nested twice", [](TTestStyle &s) { s.Border.VisibleBorders.Right = false; },
       S("Border.VisibleBorders.Right") + H("08")},
      {"binary of a nested object", [](TTestStyle &s) { s.Picture.Data = "\x01\x02"; },
       S("Picture.Data") + H("0A 02 00 00 00 01 02")},
      {"defined integer", [](TTestStyle &s) { s.LstID = 300; }, S("LstID") + H("03 2C 01")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Colours with a name in the ident table are written as identifiers. 0x123456 exceeds 16 bits,
    // so it falls back to an int32. Charset 100 has no name, so it becomes "02 64".
    EXPECT_EQ(Hex(StyleBytes(c.Setup)), Hex(c.Bytes));
    // And each reads back into a fresh style with the same bytes when written again.
    TCollection back(TTestStyle::StaticClassMeta());
    // Each expected fragment is rewrapped in the collection frame, read into a new collection and
    // written again. The output must match byte for byte, so reading must set exactly the fields
    // the setup changed.
    TMemoryStream in(H("0E 01") + c.Bytes + H("00 00"));
    TReader(in).ReadCollectionValue(back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteCollection(back); })), Hex(H("0E 01") + c.Bytes + H("00 00")));
  }
}

// Tab 1's Position of 48 fits int8 ("02 30"), while tab 2's 200 needs int16 ("03 C8 00"). Align
// appears only on tab 2 because tab 1 keeps the default of 0. The second style has no tabs, so the
// Stored predicate on Tabs leaves the property out entirely.
TEST(ComponentStreamEncoding, NestedCollectionsWithAndWithoutItemIndexes) {
  TCollection c(TTestStyle::StaticClassMeta());
  TTestStyle &s = AddStyle(c);
  auto &t1 = static_cast<TTestTab &>(s.Tabs.Add());
  t1.Position = 48;
  auto &t2 = static_cast<TTestTab &>(s.Tabs.Add());
  t2.Position = 200;
  t2.Align = TTestAlign::taRight;
  t2.Leader = ".";
  AddStyle(c).StyleName = "Second";
  const std::string tabs = H("0E 01") + S("Position") + H("02 30 00 01") + S("Align") + H("07") + S("rvtaRight") +
                           S("Position") + H("03 C8 00") + S("Leader") + H("06 01 2E 00 00");
  const std::string expected =
      H("0E 01") + S("Tabs") + tabs + H("00 01") + S("StyleName") + H("06") + S("Second") + H("00 00");
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteCollection(c); })), Hex(expected));

  // Item indexes (any integer width) before the items are accepted on reading; reading
  // replaces whatever the collection held.
  const std::string indexed = H("0E 02 00 01") + S("Tabs") + H("0E 02 05 01") + S("Position") + H("02 07 00 00 00") +
                              H("03 01 00 01") + S("StyleName") + H("06") + S("B") + H("00 00");
  // The collection is preloaded with a stale item to show that the read clears it rather than
  // appending.
  TCollection back(TTestStyle::StaticClassMeta());
  AddStyle(back).StyleName = "stale";
  TMemoryStream in(indexed);
  TReader(in).ReadCollectionValue(back);
  // The index bytes (02 00, 02 05, 03 01 00) do not place the items. The inner index of 5 still
  // yields a single tab at position 0, and the int16 index puts "B" second.
  ASSERT_EQ(back.Count(), 2);
  const auto &b0 = static_cast<TTestStyle &>(back.Items(0));
  EXPECT_EQ(b0.StyleName, "");
  ASSERT_EQ(b0.Tabs.Count(), 1);
  EXPECT_EQ(static_cast<TTestTab &>(b0.Tabs.Items(0)).Position, 7);
  EXPECT_EQ(static_cast<TTestStyle &>(back.Items(1)).StyleName, "B");
  EXPECT_EQ(static_cast<TTestStyle &>(back.Items(1)).Tabs.Count(), 0);
}

// The body is the signature, the class name, an empty name (00), the properties, then 00 to end
// the properties and 00 to end the children. Left 10 fits int8 and Width 200 needs int16. The
// empty Caption is not written at all.
TEST(ComponentStreamEncoding, MinimalControlBodyRoundTripsByteExactly) {
  RegisterTestClasses();
  const std::string body = H("54 50 46 30") + S("TFakeCtl") + H("00") + S("Left") + H("02 0A") + S("Width") +
                           H("03 C8 00") + S("Blob") + H("0A 04 00 00 00 01 02 03 04 00 00");
  TMemoryStream in(body);
  TReader r(in);
  std::unique_ptr<TComponent> c = r.ReadRootComponent();
  auto *ctl = dynamic_cast<TFakeCtl *>(c.get());
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl->Name(), "");
  EXPECT_EQ(ctl->Left, 10);
  EXPECT_EQ(ctl->Width, 200);
  EXPECT_EQ(ctl->Blob, H("01 02 03 04"));
  EXPECT_EQ(in.Remaining(), 0);
  // Writing the object that was read must reproduce the input, which also checks that Blob's
  // binary bytes are stored only because Blob is non-empty.
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteRootComponent(*ctl); })), Hex(body));

  // Reading into an existing object works the same; the stream's name is taken over.
  TFakeCtl existing;
  // This read targets an object the caller owns. Tag is written as "02 05", and the final "00 00"
  // closes the properties and the children.
  TMemoryStream in2(H("54 50 46 30") + S("TFakeCtl") + S("Ctl1") + S("Tag") + H("02 05 00 00"));
  TReader(in2).ReadRootComponent(existing);
  EXPECT_EQ(existing.Name(), "Ctl1");
  EXPECT_EQ(existing.Tag(), 5);
}

TEST(ComponentStreamEncoding, ChildrenAndNestedComponentsInDefinedProperties) {
  RegisterTestClasses();
  TFakeGrid grid;
  // Width is set to 0 on purpose. Integer properties registered without a default are written even
  // when zero, so each cell still carries "02 00".
  for (int i = 0; i < 2; ++i) {
    grid.Cells.push_back(std::make_unique<TFakeCtl>());
    grid.Cells.back()->Left = i + 1;
    grid.Cells.back()->Width = 0;
  }
  auto child = std::make_unique<TFakeCtl>();
  child->SetName("Child");
  child->Left = 7;
  grid.InsertComponent(std::move(child));
  const std::string cell1 = S("TFakeCtl") + H("00") + S("Left") + H("02 01") + S("Width") + H("02 00 00 00");
  const std::string cell2 = S("TFakeCtl") + H("00") + S("Left") + H("02 02") + S("Width") + H("02 00 00 00");
  // The Cells value is the int8 count 2 followed by a list. Each cell closes its properties and
  // children with "00 00", and the next "00 00" closes the list and then the root's properties.
  // The child comes after that, and the final 00 ends the root's children.
  const std::string expected = H("54 50 46 30") + S("TFakeGrid") + H("00") + S("Cells") + H("02 02 01") + cell1 +
                               cell2 + H("00 00") + S("TFakeCtl") + S("Child") + S("Left") + H("02 07") + S("Width") +
                               H("02 00 00 00 00");
  EXPECT_EQ(Hex(Written([&](TWriter &w) { w.WriteRootComponent(grid); })), Hex(expected));

  std::string withPrefix = expected;
  // A header prefix with a child position (F2 + integer) before the child's class name.
  const std::size_t childAt = expected.find(S("TFakeCtl") + S("Child"));
  // The inserted bytes are the F2 tag followed by the int8 integer 0. Both streams must yield the
  // same grid.
  withPrefix.insert(childAt, H("F2 02 00"));
  for (const std::string &bytes : {expected, withPrefix}) {
    TMemoryStream in(bytes);
    TFakeGrid back;
    TReader(in).ReadRootComponent(back);
    ASSERT_EQ(back.Cells.size(), 2u);
    EXPECT_EQ(back.Cells[1]->Left, 2);
    ASSERT_EQ(back.ComponentCount(), 1);
    auto &c = dynamic_cast<TFakeCtl &>(back.Components(0));
    EXPECT_EQ(c.Name(), "Child");
    EXPECT_EQ(c.Left, 7);
    EXPECT_EQ(c.Owner(), &back);
    EXPECT_EQ(in.Remaining(), 0);
  }

  // One cell fewer than announced: the defined property's own EReadError ends the read,
  // even with an error handler that accepts property errors.
  std::string shortList = expected;
  // S("Cells") is six bytes, so offset +6 is the int8 tag and +7 is the count byte. Changing it
  // from 2 to 3 makes TFakeGrid's reader meet the end of the list at i == 2 and throw.
  shortList[expected.find(S("Cells")) + 7] = 3;
  TMemoryStream in(shortList);
  TReader r(in);
  // The handler accepts property errors, yet the test expects the EReadError to reach the caller
  // with the reader lambda's own message.
  r.OnError = [](const std::string &, const std::string &) { return true; };
  TFakeGrid g2;
  try {
    r.ReadRootComponent(g2);
    FAIL() << "no error";
  } catch (const EReadError &e) {
    EXPECT_STREQ(e.what(), "Wrong end of cells list");
  }
}

} // namespace
