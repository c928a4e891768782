#pragma once
// Small streamable classes shaped like the style and control classes that build on the
// streaming layer, and byte-building helpers for the tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vclstream/Classes.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"

using namespace plat::idents;

// Bytes from hex digits ("0E 01 FF"); blanks are ignored.
std::string H(std::string_view Hex);
// A short string: length byte + bytes.
std::string S(std::string_view Text);

enum class TTestAlign : uint8_t { taLeft, taRight, taCenter };

class TTestSides : public TPersistent {
public:
  FM_CLASS_META
  bool Left = true, Right = true;
};

class TTestBorder : public TPersistent {
public:
  FM_CLASS_META
  int32_t Width = 1;
  int32_t Color = clWindowText;
  TTestSides VisibleBorders;
};

// A picture-like object whose content is a defined binary property "Data".
class TTestPicture : public TPersistent {
public:
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;
  std::string Data;
};

class TTestTab : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;
  FM_CLASS_META
  TTestAlign Align = TTestAlign::taLeft;
  int32_t Position = 0;
  std::string Leader;
};

class TTestStyle : public TCollectionItem {
public:
  explicit TTestStyle(TPersistent *Collection = nullptr);
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;

  std::string StyleName;
  std::string FontName;
  uint8_t Charset = DEFAULT_CHARSET;
  int32_t Size = 10;
  uint8_t Style = 0; // fsBold, fsItalic, fsUnderline, fsStrikeOut
  int32_t Color = clWindowText;
  int16_t Cursor = 101;
  TTestAlign Alignment = TTestAlign::taLeft;
  bool Unicode = false;
  bool Hidden = false; // stored only while Unicode is set
  int64_t Big = 0;
  float Scale = 0;
  long double Ratio = 0;
  char Mark = '*';
  std::u16string Caption;
  TTestBorder Border;
  TTestPicture Picture;
  TCollection Tabs;
  // defined properties
  int32_t LstID = 0;          // "LstID" when not 0
  bool SingleSymbols = false; // "SingleSymbols": read only
};

class TFakeCtl : public TComponent {
public:
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;
  int32_t Left = 0;
  int32_t Width = 0;
  std::u16string Caption;
  std::string Blob; // "Blob": binary, when not empty
};

// A component whose defined property "Cells" holds a list of nested TFakeCtl components,
// the way a table keeps its cells.
class TFakeGrid : public TComponent {
public:
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override;
  std::vector<std::unique_ptr<TFakeCtl>> Cells;
};

// Registers TFakeCtl and TFakeGrid (idempotent).
void RegisterTestClasses();
