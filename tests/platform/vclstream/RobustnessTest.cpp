// Unknown and ill-typed properties, damaged and hostile streams.
#include <gtest/gtest.h>

#include "TestClasses.h"

namespace {

// Holds one OnError call: the property name passed to the handler and its message.
struct TWarning {
  std::string Prop, Message;
};

// Reads one style collection payload with an error handler that accepts property errors.
std::vector<TWarning> ReadStyles(const std::string &Bytes, TCollection &Into) {
  std::vector<TWarning> warnings;
  TMemoryStream in(Bytes);
  TReader r(in);
  // Returning true tells the reader to skip the faulty property and keep going. Each call is
  // recorded so tests can count the warnings.
  r.OnError = [&](const std::string &Prop, const std::string &Message) {
    warnings.push_back({Prop, Message});
    return true;
  };
  r.ReadCollectionValue(Into);
  // Checking for unread bytes proves that skipping consumed the whole value, and no more.
  EXPECT_EQ(in.Remaining(), 0);
  return warnings;
}

// Wraps the property bytes in a collection tag, one item tag, and the end markers for the item and
// the collection.
std::string OneStyle(const std::string &Props) { return H("0E 01") + Props + H("00 00"); }

// Every value tag from 00 to 14 is tried as the value of an unknown property. The Size property
// that follows must still read as 12, which only works if the skipper steps over exactly that
// value.
TEST(ComponentStreamRobustness, UnknownPropertyOfEveryValueTypeIsSkippedWithAWarning) {
  const struct {
    const char *Type;
    std::string Value;
  } values[] = {
      {"null", H("00")},
      {"list", H("01 02 05 01 06 01 41 01 00 00 00")},
      {"int8", H("02 FF")},
      {"int16", H("03 FF 7F")},
      {"int32", H("04 01 02 03 04")},
      {"extended", H("05 00 00 00 00 00 00 00 C0 FF 3F")},
      {"string", H("06 03 41 42 43")},
      {"ident", H("07") + S("clRed")},
      {"false", H("08")},
      {"true", H("09")},
      {"binary", H("0A 03 00 00 00 00 01 02")},
      {"set", H("0B") + S("a") + S("bc") + H("00")},
      {"long string", H("0C 02 00 00 00 41 42")},
      {"nil", H("0D")},
      {"collection", H("0E 02 03 01") + S("X") + H("01 00 00 01") + S("Y") + H("0E 01 00 00 00 00")},
      {"single", H("0F 00 00 80 3F")},
      {"currency", H("10 10 27 00 00 00 00 00 00")},
      {"date", H("11 00 00 00 00 00 00 F0 3F")},
      {"wide string", H("12 02 00 00 00 41 00 42 00")},
      {"int64", H("13 01 00 00 00 00 00 00 80")},
      {"utf8 string", H("14 02 00 00 00 C3 A9")},
  };
  for (const auto &v : values) {
    SCOPED_TRACE(v.Type);
    // The unknown names take four forms: a missing top-level name, a missing member under the
    // known Border object, an unknown first path segment, and a name that only begins like the
    // defined property SingleSymbols.
    for (const char *name : {"Bogus", "Border.Bogus", "Nothing.Width", "SingleSymbolsX"}) {
      TCollection styles(TTestStyle::StaticClassMeta());
      const auto warnings = ReadStyles(OneStyle(S(name) + v.Value + S("Size") + H("02 0C")), styles);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].Prop, name);
      EXPECT_NE(warnings[0].Message.find("does not exist"), std::string::npos) << warnings[0].Message;
      ASSERT_EQ(styles.Count(), 1);
      EXPECT_EQ(static_cast<TTestStyle &>(styles.Items(0)).Size, 12);
    }
    // An ignored (known but unbound) property takes any value without a warning.
    TCollection styles(TTestStyle::StaticClassMeta());
    // OnClick is registered through Ignored, so the same values are skipped silently and OnError
    // never runs.
    EXPECT_TRUE(ReadStyles(OneStyle(S("OnClick") + v.Value + S("Size") + H("02 0C")), styles).empty());
    EXPECT_EQ(static_cast<TTestStyle &>(styles.Items(0)).Size, 12);
  }
}

// Each case is a known property with a value of the wrong type or out of range. The examples
// include a charset of 300 above a byte, a cursor of 65536 beyond 16 bits, and an extended too
// large for a single.
TEST(ComponentStreamRobustness, BadValuesOfKnownPropertiesAreSkippedOrRaised) {
  const struct {
    const char *Name;
    std::string Prop;
  } cases[] = {
      {"string for an integer", S("Size") + H("06 01 31")},
      {"integer for an enum", S("Alignment") + H("02 01")},
      {"unknown enum name", S("Alignment") + H("07") + S("rvaNowhere")},
      {"unknown set element", S("Style") + H("0B") + S("fsBold") + S("fsShadow") + H("00")},
      {"unknown colour name", S("Color") + H("07") + S("clPlaid")},
      {"charset out of byte range", S("Charset") + H("03 2C 01")},
      {"cursor out of 16 bits", S("JumpCursor") + H("04 00 00 01 00")},
      {"Int64 for a 32-bit integer", S("Size") + H("13 00 00 00 00 01 00 00 00")},
      {"two characters for a char", S("Mark") + H("06 02 41 42")},
      {"list for a string", S("StyleName") + H("01 02 01 00")},
      {"integer for a collection", S("Tabs") + H("02 01")},
      {"value for a nested object", S("Border") + H("02 01")},
      {"string for a defined integer", S("LstID") + H("06 01 31")},
      {"string for a Boolean", S("Unicode") + H("06 04 54 72 75 65")},
      {"extended beyond a single", S("Scale") + H("05 00 00 00 00 00 00 00 80 00 7F")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TCollection styles(TTestStyle::StaticClassMeta());
    // StyleName follows the bad property, so reading it as "OK" shows the reader resumed. The
    // other checks show the bad value left each field at its default, such as Size 10 and Style 0.
    const auto warnings = ReadStyles(OneStyle(c.Prop + S("StyleName") + H("06 02 4F 4B")), styles);
    ASSERT_EQ(warnings.size(), 1u);
    const auto &s = static_cast<TTestStyle &>(styles.Items(0));
    EXPECT_EQ(s.StyleName, "OK");
    EXPECT_EQ(s.Size, 10);
    EXPECT_EQ(s.Charset, DEFAULT_CHARSET);
    EXPECT_EQ(s.Alignment, TTestAlign::taLeft);
    EXPECT_EQ(s.Style, 0);

    // Without a handler the same stream fails with a read error naming the property.
    TCollection strict(TTestStyle::StaticClassMeta());
    // Without OnError the bad property alone must raise an EReadError whose text contains "Error
    // reading property".
    TMemoryStream in(OneStyle(c.Prop));
    TReader r(in);
    try {
      r.ReadCollectionValue(strict);
      FAIL() << "no error";
    } catch (const EReadError &e) {
      EXPECT_NE(std::string(e.what()).find("Error reading property"), std::string::npos) << e.what();
    }
  }
  // A handler that declines stops the read.
  TCollection styles(TTestStyle::StaticClassMeta());
  TMemoryStream in(OneStyle(S("Bogus") + H("02 01")));
  TReader r(in);
  // A handler that returns false makes the reader raise EPropertyError.
  r.OnError = [](const std::string &, const std::string &) { return false; };
  EXPECT_THROW(r.ReadCollectionValue(styles), EPropertyError);

  // Case-insensitive names and identifiers are fine; the read-only defined property reads.
  TCollection ok(TTestStyle::StaticClassMeta());
  // Property names and identifiers are matched without regard to case. SingleSymbols has no writer
  // but still reads, Charset accepts a plain number, and crSize reads back as crSizeAll's value.
  EXPECT_TRUE(ReadStyles(OneStyle(S("size") + H("02 0C") + S("COLOR") + H("07") + S("CLRED") + S("alignment") +
                                  H("07") + S("RVACENTER") + S("SingleSymbols") + H("09") + S("Charset") +
                                  H("03 CC 00") + S("JumpCursor") + H("07") + S("crSize")),
                         ok)
                  .empty());
  const auto &s = static_cast<TTestStyle &>(ok.Items(0));
  EXPECT_EQ(s.Size, 12);
  EXPECT_EQ(s.Color, clRed);
  EXPECT_EQ(s.Alignment, TTestAlign::taCenter);
  EXPECT_TRUE(s.SingleSymbols);
  EXPECT_EQ(s.Charset, RUSSIAN_CHARSET);
  EXPECT_EQ(s.Cursor, crSizeAll);
}

// A fixture using every feature of the format: the truncation sweep cuts it everywhere.
std::string RichFixture() {
  TFakeGrid grid;
  // -70000 needs the int32 form. Together with Left 300 (int16), Width 1<<20, a non-ASCII caption
  // and blobs of 5 and 6 bytes, the fixture covers several integer widths, wide strings, binaries,
  // the Cells list and a child.
  grid.SetTag(-70000);
  for (int i = 0; i < 2; ++i) {
    auto cell = std::make_unique<TFakeCtl>();
    cell->Left = 300 * i;
    cell->Caption = u"c\u00E9ll";
    cell->Blob = std::string(5 + i, 'x');
    grid.Cells.push_back(std::move(cell));
  }
  auto child = std::make_unique<TFakeCtl>();
  child->SetName("Child");
  child->Width = 1 << 20;
  child->Blob = "blob";
  grid.InsertComponent(std::move(child));
  TMemoryStream ms;
  TWriter w(ms);
  w.WriteRootComponent(grid);
  return ms.ToString();
}

std::string RichStyles() {
  TCollection c(TTestStyle::StaticClassMeta());
  auto &s = static_cast<TTestStyle &>(c.Add());
  // A 300-character name is past the 255-byte short form, so it forces the long string form 0C.
  s.StyleName = std::string(300, 'n');
  s.FontName = "Arial";
  s.Style = 5;
  s.Color = 0x123456;
  s.Ratio = 2.5L;
  s.Scale = 1.25f;
  s.Caption = u"w";
  s.Border.VisibleBorders.Left = false;
  s.Picture.Data = "pic";
  s.LstID = 7;
  static_cast<TTestTab &>(s.Tabs.Add()).Leader = "-";
  TMemoryStream ms;
  TWriter w(ms);
  w.WriteCollection(c);
  return ms.ToString();
}

TEST(ComponentStreamRobustness, EveryTruncationFailsCleanly) {
  RegisterTestClasses();
  const std::string component = RichFixture();
  {
    TMemoryStream in(component);
    auto c = TReader(in).ReadRootComponent();
    auto &grid = dynamic_cast<TFakeGrid &>(*c);
    ASSERT_EQ(grid.Cells.size(), 2u);
    EXPECT_EQ(grid.Cells[0]->Caption, u"c\u00E9ll");
    EXPECT_EQ(grid.Tag(), -70000);
  }
  // Every strict prefix, from empty up to one byte short, must end in EReadError. Accepting
  // property errors must not let a truncated stream pass.
  for (std::size_t n = 0; n < component.size(); ++n) {
    TReadOnlyMemoryStream in(component.data(), n);
    TReader r(in);
    r.OnError = [](const std::string &, const std::string &) { return true; };
    EXPECT_THROW(r.ReadRootComponent(), EReadError) << "cut at " << n;
  }
  const std::string styles = RichStyles();
  {
    TCollection c(TTestStyle::StaticClassMeta());
    // The complete styles stream must read with no warnings, so any failure in the loop below
    // comes from truncation alone.
    EXPECT_TRUE(ReadStyles(styles, c).empty());
  }
  for (std::size_t n = 0; n < styles.size(); ++n) {
    TCollection c(TTestStyle::StaticClassMeta());
    TReadOnlyMemoryStream in(styles.data(), n);
    TReader r(in);
    r.OnError = [](const std::string &, const std::string &) { return true; };
    EXPECT_THROW(r.ReadCollectionValue(c), EReadError) << "cut at " << n;
  }
}

// Each length claims far more bytes than follow, or is negative as an int32. Two examples are 0C
// FF FF FF FF, which is -1, and the short length 255 followed by one byte.
TEST(ComponentStreamRobustness, HostileLengthsAndFormatsFail) {
  RegisterTestClasses();
  const struct {
    const char *Name;
    std::string Bytes;
  } cases[] = {
      {"huge long string", OneStyle(S("StyleName") + H("0C FF FF FF 7F 41"))},
      {"negative long string", OneStyle(S("StyleName") + H("0C FF FF FF FF"))},
      {"huge wide string", OneStyle(S("Caption") + H("12 FF FF FF 3F 41 00"))},
      {"negative wide string", OneStyle(S("Caption") + H("12 00 00 00 80"))},
      {"huge binary", OneStyle(S("Picture.Data") + H("0A 00 00 00 40 01"))},
      {"huge unknown binary", OneStyle(S("Bogus") + H("0A 00 00 00 40 01"))},
      {"short string past the end", OneStyle(S("StyleName") + H("06 FF 41"))},
      {"unknown value type", OneStyle(S("Bogus") + H("15 00"))},
      {"item without a list", H("0E 02 00 05 00")},
      {"value type 0xFF", OneStyle(S("Size") + H("FF"))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TCollection styles(TTestStyle::StaticClassMeta());
    TMemoryStream in(c.Bytes);
    TReader r(in);
    r.OnError = [](const std::string &, const std::string &) { return true; };
    // Tag 15 lies past the 14 tag used in the unknown-values table, and FF lies past it too. The
    // case "item without a list" puts 05 where the item tag 01 should be.
    EXPECT_THROW(r.ReadCollectionValue(styles), EReadError);
  }

  const struct {
    const char *Name;
    std::string Bytes;
  } components[] = {
      {"bad signature", H("54 50 46 31") + S("TFakeCtl") + H("00 00 00")},
      {"no signature", H("54 50")},
      {"unregistered class", H("54 50 46 30") + S("TNoSuchClass") + H("00 00 00")},
      {"registered but not a component", H("54 50 46 30") + S("TCollection") + H("00 00 00")},
      {"unregistered child", H("54 50 46 30") + S("TFakeCtl") + H("00 00") + S("TEvil") + H("00 00 00 00")},
      {"child position that is not an integer", H("54 50 46 30") + S("TFakeCtl") + H("00 00 F2 06 00")},
  };
  // TCollection is registered only for this loop, so the "registered but not a component" case
  // really finds a registered class. It is unregistered afterwards so later tests see no trace of
  // it.
  RegisterClass(TCollection::StaticClassMeta());
  for (const auto &c : components) {
    SCOPED_TRACE(c.Name);
    TMemoryStream in(c.Bytes);
    TReader r(in);
    r.OnError = [](const std::string &, const std::string &) { return true; };
    EXPECT_THROW(r.ReadRootComponent(), EReadError);
  }
  UnRegisterClass(TCollection::StaticClassMeta());
  EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
  // GetClass matches class names without regard to case, while FindClass throws EClassNotFound for
  // a name that is not registered.
  EXPECT_EQ(GetClass("tfakectl"), &TFakeCtl::StaticClassMeta());
}

TEST(ComponentStreamRobustness, DeepNestingFailsAtTheBudget) {
  RegisterTestClasses();
  // Depth 01 list tags followed by the same number of 00 ends.
  auto nestedLists = [](int depth) { return std::string(depth, '\x01') + std::string(depth, '\x00'); };
  auto nestedCollections = [](int depth) {
    std::string s;
    // Each level is a collection tag, an item tag and an unknown property X whose value is the
    // next level. The innermost value is the int8 0, and each level is closed by "00 00".
    for (int i = 0; i < depth; ++i) s += H("0E 01") + S("X");
    s += H("02 00");
    for (int i = 0; i < depth; ++i) s += H("00 00");
    return s;
  };
  auto nestedTabs = [](int depth) {
    // Known collections inside unknown items: Tabs of a style hold tabs, whose unknown
    // property holds a list bomb.
    return S("Tabs") + H("0E 01") + S("Deep") + std::string(depth, '\x01') + std::string(depth, '\x00') + H("00 00");
  };
  // Depths 10 and 60 must stay within the budget. Collections nest at half the depth, so 5 and 30
  // levels.
  for (int depth : {10, 60}) {
    SCOPED_TRACE(depth);
    for (const std::string &prop :
         {S("Bogus") + nestedLists(depth), S("Bogus") + nestedCollections(depth / 2), nestedTabs(depth)}) {
      TCollection styles(TTestStyle::StaticClassMeta());
      EXPECT_NO_THROW(ReadStyles(OneStyle(prop), styles));
    }
  }
  // These depths must fail with the exact budget message rather than exhausting the stack or
  // throwing another error.
  for (const std::string &prop :
       {S("Bogus") + nestedLists(100000), S("Bogus") + nestedCollections(5000), nestedTabs(100000)}) {
    TCollection styles(TTestStyle::StaticClassMeta());
    TMemoryStream in(OneStyle(prop));
    TReader r(in);
    r.OnError = [](const std::string &, const std::string &) { return true; };
    try {
      r.ReadCollectionValue(styles);
      FAIL() << "no error";
    } catch (const EReadError &e) {
      EXPECT_STREQ(e.what(), "Component stream nested too deeply");
    }
  }

  // Children of children of ...
  std::string deep = H("54 50 46 30");
  const int levels = 10000;
  // Each level is a class name, an empty name and the end of properties, which leaves the
  // component waiting for its children. The trailing zeros close all 10000 children lists.
  for (int i = 0; i < levels; ++i) deep += S("TFakeCtl") + H("00 00");
  deep += std::string(levels, '\x00');
  TMemoryStream in(deep);
  EXPECT_THROW(TReader(in).ReadRootComponent(), EReadError);

  // A cyclic object graph cannot hang the writer either.
  class TLoop : public TPersistent {
  public:
    const TClassMeta &ClassMeta() const override {
      // Self returns the object itself, so writing nested properties would meet the same object at
      // every level.
      static const TClassMeta M = TClassBuilder<TLoop>("TLoop", TPersistent::StaticClassMeta())
                                      .Object("Self", [](TLoop &o) { return &o; })
                                      .Build();
      return M;
    }
  };
  TLoop loop;
  TMemoryStream out;
  TWriter w(out);
  EXPECT_THROW(w.WriteProperties(loop), EWriteError);
}

} // namespace
