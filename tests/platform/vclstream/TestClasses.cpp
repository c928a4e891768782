// Small streamable classes for the component-stream tests and the helpers that build stream
// bytes.
#include "TestClasses.h"

#include <stdexcept>

// Reads hex digits in pairs of either case and ignores every other character, so spaces serve only
// as separators. For example, "0E 01" gives two bytes. A leftover half digit throws.
std::string H(std::string_view Hex) {
  std::string out;
  int hi = -1;
  for (char c : Hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (hi < 0) hi = v;
    else {
      out.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::logic_error("odd hex");
  return out;
}

std::string S(std::string_view Text) {
  // The length has to fit in the single prefix byte, so text longer than 255 bytes is refused.
  if (Text.size() > 255) throw std::logic_error("short string too long");
  return std::string(1, static_cast<char>(Text.size())) + std::string(Text);
}

const TClassMeta &TTestSides::StaticClassMeta() {
  // Both sides default to true, so only a false side is written, as "VisibleBorders.Right" with 08
  // in the encoding tests.
  static const TClassMeta M = TClassBuilder<TTestSides>("TTestSides", TPersistent::StaticClassMeta())
                                  .Bool("Left", Field(&TTestSides::Left), true)
                                  .Bool("Right", Field(&TTestSides::Right), true)
                                  .Build();
  return M;
}

const TClassMeta &TTestBorder::StaticClassMeta() {
  // Width defaults to 1, so a Width of 3 is written while 1 would not be.
  static const TClassMeta M = TClassBuilder<TTestBorder>("TTestBorder", TPersistent::StaticClassMeta())
                                  .Integer("Width", Field(&TTestBorder::Width), 1)
                                  .Ident("Color", Field(&TTestBorder::Color), ColorIdents(), clWindowText)
                                  .Object("VisibleBorders", [](TTestBorder &o) { return &o.VisibleBorders; })
                                  .Build();
  return M;
}

const TClassMeta &TTestPicture::StaticClassMeta() {
  // The class has no registered properties; Data reaches the stream only through DefineProperties.
  static const TClassMeta M = TClassBuilder<TTestPicture>("TTestPicture", TPersistent::StaticClassMeta()).Build();
  return M;
}

void TTestPicture::DefineProperties(TFiler &Filer) {
  // The read lambda takes s.Size() bytes, which treats the whole stream it is given as the value.
  // The last argument stores Data only when it is non-empty.
  Filer.DefineBinaryProperty(
      "Data", [this](TStream &s) { Data = s.ReadBytes(static_cast<std::size_t>(s.Size())); },
      [this](TStream &s) { s.WriteBytes(Data); }, !Data.empty());
}

const TClassMeta &TTestTab::StaticClassMeta() {
  // Align defaults to 0, so it is written only when non-zero. Position has no default and is
  // written even as 48 on a tab that sets nothing else.
  static const TClassMeta M = TClassBuilder<TTestTab>("TTestTab", TCollectionItem::StaticClassMeta())
                                  .Enum("Align", Field(&TTestTab::Align), {"rvtaLeft", "rvtaRight", "rvtaCenter"}, 0)
                                  .Integer("Position", Field(&TTestTab::Position))
                                  .String("Leader", Field(&TTestTab::Leader))
                                  .Build();
  return M;
}

// Tabs is built with TTestTab's meta, so Add() on it creates tabs.
TTestStyle::TTestStyle(TPersistent *Collection) : TCollectionItem(Collection), Tabs(TTestTab::StaticClassMeta()) {}

const TClassMeta &TTestStyle::StaticClassMeta() {
  using T = TTestStyle;
  // The properties are written in this registration order. Each Stored call applies to the
  // property just before it (Hidden and Tabs). JumpCursor is the stream name for the Cursor field,
  // with 101 as its default.
  static const TClassMeta M = TClassBuilder<T>("TTestStyle", TCollectionItem::StaticClassMeta())
                                  .String("StyleName", Field(&T::StyleName))
                                  .Ident("Charset", Field(&T::Charset), CharsetIdents(), DEFAULT_CHARSET)
                                  .String("FontName", Field(&T::FontName))
                                  .Integer("Size", Field(&T::Size), 10)
                                  .Set("Style", Field(&T::Style), {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})
                                  .Ident("Color", Field(&T::Color), ColorIdents(), clWindowText)
                                  .Ident("JumpCursor", Field(&T::Cursor), CursorIdents(), 101)
                                  .Enum("Alignment", Field(&T::Alignment), {"rvaLeft", "rvaRight", "rvaCenter"}, 0)
                                  .Bool("Unicode", Field(&T::Unicode), false)
                                  .Bool("Hidden", Field(&T::Hidden), false)
                                  .Stored([](const T &o) { return o.Unicode; })
                                  .Integer("Big", Field(&T::Big), 0)
                                  .Float("Scale", Field(&T::Scale), TFloatType::Single)
                                  .Float("Ratio", Field(&T::Ratio), TFloatType::Extended)
                                  .Char("Mark", Field(&T::Mark), '*')
                                  .WString("Caption", Field(&T::Caption))
                                  .Object("Border", [](T &o) { return &o.Border; })
                                  .Object("Picture", [](T &o) { return &o.Picture; })
                                  .Collection("Tabs", [](T &o) { return &o.Tabs; })
                                  .Stored([](const T &o) { return o.Tabs.Count() > 0; })
                                  .Ignored("OnClick")
                                  .Build();
  return M;
}

void TTestStyle::DefineProperties(TFiler &Filer) {
  // There is no writer and the stored flag is false, so SingleSymbols is only ever read, never
  // written.
  Filer.DefineProperty(
      "SingleSymbols", [this](TReader &r) { SingleSymbols = r.ReadBoolean(); }, nullptr, false);
  // LstID is written only when non-zero, through WriteInteger, so 300 takes the int16 form.
  Filer.DefineProperty(
      "LstID", [this](TReader &r) { LstID = r.ReadInteger(); }, [this](TWriter &w) { w.WriteInteger(LstID); },
      LstID != 0);
}

const TClassMeta &TFakeCtl::StaticClassMeta() {
  // Left and Width have no defaults and are always written. Caption appears in the stream only
  // when non-empty.
  static const TClassMeta M = TClassBuilder<TFakeCtl>("TFakeCtl", TComponent::StaticClassMeta())
                                  .Integer("Left", Field(&TFakeCtl::Left))
                                  .Integer("Width", Field(&TFakeCtl::Width))
                                  .WString("Caption", Field(&TFakeCtl::Caption))
                                  .Build();
  return M;
}

void TFakeCtl::DefineProperties(TFiler &Filer) {
  // Blob follows the same pattern as TTestPicture's Data. It is stored only when non-empty and
  // reads the whole stream it is given.
  Filer.DefineBinaryProperty(
      "Blob", [this](TStream &s) { Blob = s.ReadBytes(static_cast<std::size_t>(s.Size())); },
      [this](TStream &s) { s.WriteBytes(Blob); }, !Blob.empty());
}

const TClassMeta &TFakeGrid::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TFakeGrid>("TFakeGrid", TComponent::StaticClassMeta()).Build();
  return M;
}

void TFakeGrid::DefineProperties(TFiler &Filer) {
  Filer.DefineProperty(
      "Cells",
      [this](TReader &r) {
        // The count comes first and Cells is cleared before the list is opened. A count larger
        // than the cells present is caught inside the loop, and a smaller one by the check after
        // it. Both raise EReadError.
        const int32_t n = r.ReadInteger();
        Cells.clear();
        r.ReadListBegin();
        for (int32_t i = 0; i < n; ++i) {
          if (r.EndOfList()) throw EReadError("Wrong end of cells list");
          auto cell = std::make_unique<TFakeCtl>();
          r.ReadComponent(*cell);
          Cells.push_back(std::move(cell));
        }
        if (!r.EndOfList()) throw EReadError("Wrong end of cells list");
        r.ReadListEnd();
      },
      [this](TWriter &w) {
        // The writer emits the count, then a list of the cells as components. This is the layout
        // the reader above requires.
        w.WriteInteger(static_cast<int64_t>(Cells.size()));
        w.WriteListBegin();
        for (auto &c : Cells) w.WriteComponent(*c);
        w.WriteListEnd();
      },
      !Cells.empty());
}

// Registers both classes so reading a root or child component can find them by name. Tests call
// this before reading any stream that names these classes.
void RegisterTestClasses() {
  RegisterClass(TFakeCtl::StaticClassMeta());
  RegisterClass(TFakeGrid::StaticClassMeta());
}
