// Property tables of the style classes and the style collections' stream form in RVF.
#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/vclstream/Filer.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

// The identifier tables of the component streaming layer (declared here rather than through
// its header, whose colour and charset constants repeat those of the graphics layer).
const TIdentMap &ColorIdents();
const TIdentMap &CharsetIdents();
const TIdentMap &CursorIdents();

namespace {

// Streams a set field as an int64 through its Bits value. The setter narrows the streamed value
// back to the integer type of Bits before FromBits, so bits beyond that width are dropped.
template <class T, class S>
TPropAccess<T, int64_t> SetBits(S T::*Member) {
  return {[Member](const T &o) { return static_cast<int64_t>((o.*Member).Bits()); },
          [Member](T &o, int64_t v) { o.*Member = S::FromBits(static_cast<decltype((o.*Member).Bits())>(v)); }};
}

// Enum names shared by the BiDiMode properties of text and paragraph styles.
const std::initializer_list<const char *> kBiDiNames = {"rvbdUnspecified", "rvbdLeftToRight", "rvbdRightToLeft"};
// 27 names, one for each of bits 0 to 26 of the first paragraph property set, matching the mask in
// ParaSet1.
const std::initializer_list<const char *> kParaProps1Names = {
    "rvpiFirstIndent",       "rvpiLeftIndent",          "rvpiRightIndent",          "rvpiSpaceBefore",
    "rvpiSpaceAfter",        "rvpiAlignment",           "rvpiNextParaNo",           "rvpiDefStyleNo",
    "rvpiLineSpacing",       "rvpiLineSpacingType",     "rvpiBackground_Color",     "rvpiBackground_BO_Left",
    "rvpiBackground_BO_Top", "rvpiBackground_BO_Right", "rvpiBackground_BO_Bottom", "rvpiBorder_Color",
    "rvpiBorder_Style",      "rvpiBorder_Width",        "rvpiBorder_InternalWidth", "rvpiBorder_BO_Left",
    "rvpiBorder_BO_Top",     "rvpiBorder_BO_Right",     "rvpiBorder_BO_Bottom",     "rvpiBorder_Vis_Left",
    "rvpiBorder_Vis_Top",    "rvpiBorder_Vis_Right",    "rvpiBorder_Vis_Bottom"};
// 8 names for the members kept at bits 27 to 34, matching the 0xFF mask in ParaSet2.
const std::initializer_list<const char *> kParaProps2Names = {
    "rvpiNoWrap",       "rvpiReadOnly", "rvpiStyleProtect", "rvpiDoNotWantReturns", "rvpiKeepLinesTogether",
    "rvpiKeepWithNext", "rvpiTabs",     "rvpiBiDiMode"};
// 26 names, used for the bits of ModifiedProperties in TFontInfo and of ValidTextProperties in
// TRVStyleTemplate.
const std::initializer_list<const char *> kFontProps = {
    "rvfiFontName",   "rvfiSize",      "rvfiCharset",        "rvfiUnicode",    "rvfiBold",        "rvfiItalic",
    "rvfiUnderline",  "rvfiStrikeout", "rvfiOverline",       "rvfiAllCaps",    "rvfiVShift",      "rvfiColor",
    "rvfiBackColor",  "rvfiJump",      "rvfiHoverBackColor", "rvfiHoverColor", "rvfiJumpCursor",  "rvfiNextStyleNo",
    "rvfiProtection", "rvfiCharScale", "rvfiBaseStyleNo",    "rvfiBiDiMode",   "rvfiCharSpacing", "rvfiHTMLCode",
    "rvfiRTFCode",    "rvfiCustom"};

// The second paragraph property set keeps members 27 to 34 at their own bit numbers; the
// stream names them from bit 0.
template <class T>
TPropAccess<T, int64_t> ParaSet2(TRVParaInfoProperties T::*Member) {
  // Reading shifts the set down so that bit 27 streams as bit 0. For example, a set holding only
  // bit 28 streams as 2, which is the name rvpiReadOnly.
  return {[Member](const T &o) { return static_cast<int64_t>((o.*Member).Bits() >> 27); },
          [Member](T &o, int64_t v) {
            // Writing keeps the low 8 streamed bits and shifts them back up to bits 27 to 34, so
            // the new set has nothing below bit 27.
            o.*Member = TRVParaInfoProperties::FromBits((static_cast<uint64_t>(v) & 0xFF) << 27);
          }};
}
template <class T>
TPropAccess<T, int64_t> ParaSet1(TRVParaInfoProperties T::*Member) {
  // Only the low 27 bits are streamed. Members 27 to 34 travel through the second property, and
  // this setter leaves them cleared.
  return {[Member](const T &o) { return static_cast<int64_t>((o.*Member).Bits() & ((1u << 27) - 1)); },
          [Member](T &o, int64_t v) {
            o.*Member = TRVParaInfoProperties::FromBits(static_cast<uint64_t>(v) & ((1u << 27) - 1));
          }};
}

} // namespace

// ---- base ----

const TClassMeta &TCustomRVInfo::StaticClassMeta() {
  // Built once, on the first call. The parent table is passed in, so the four base properties are
  // inherited by the text, paragraph and list style tables built on this one.
  static const TClassMeta M =
      TClassBuilder<TCustomRVInfo>("TCustomRVInfo", TCollectionItem::StaticClassMeta())
          .Integer("BaseStyleNo", Access(&TCustomRVInfo::BaseStyleNo, &TCustomRVInfo::SetBaseStyleNo), -1)
          .String("StyleName",
                  TPropAccess<TCustomRVInfo, AnsiString>{[](const TCustomRVInfo &o) { return o.StyleName(); },
                                                         [](TCustomRVInfo &o, AnsiString v) { o.SetStyleName(v); }})
          .Bool("Standard", Access(&TCustomRVInfo::Standard, &TCustomRVInfo::SetStandard), true)
          .Integer("StyleTemplateId", Access(&TCustomRVInfo::StyleTemplateId, &TCustomRVInfo::SetStyleTemplateId), -1)
          .Build();
  return M;
}

// ---- text styles ----

const TClassMeta &TCustomRVFontInfo::StaticClassMeta() {
  using T = TCustomRVFontInfo;
  // Colours, charsets and cursors stream as identifiers through the shared tables. Style holds the
  // four font styles and is narrowed to a byte when read back.
  static const TClassMeta M =
      TClassBuilder<T>("TCustomRVFontInfo", TCustomRVInfo::StaticClassMeta())
          .Ident("Charset", Field(&T::Charset), CharsetIdents(), DEFAULT_CHARSET)
          .String("FontName", Field(&T::FontName))
          .Integer("Size", Field(&T::Size), 10)
          .Set("Style",
               TPropAccess<T, int64_t>{
                   [](const T &o) { return static_cast<int64_t>(o.Style.Bits()); },
                   [](T &o, int64_t v) { o.Style = TFontStyles::FromBits(static_cast<uint8_t>(v)); }},
               {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})
          .Integer("VShift", Field(&T::VShift), 0)
          .Ident("Color", Field(&T::Color), ColorIdents(), clWindowText)
          .Ident("BackColor", Field(&T::BackColor), ColorIdents(), clNone)
          .Ident("HoverBackColor", Field(&T::HoverBackColor), ColorIdents(), clNone)
          .Ident("HoverColor", Field(&T::HoverColor), ColorIdents(), clNone)
          .Set("StyleEx", SetBits(&T::StyleEx), {"rvfsOverline", "rvfsAllCaps"})
          .Bool("Jump", Field(&T::Jump), false)
          .Ident("JumpCursor", Field(&T::JumpCursor), CursorIdents(), crJump)
          .Integer("CharScale", Field(&T::CharScale), 100)
          .Integer("CharSpacing", Field(&T::CharSpacing), 0)
          .Enum("BiDiMode", Field(&T::BiDiMode), kBiDiNames, rvbdUnspecified)
          .Set("Protection", SetBits(&T::Protection),
               {"rvprStyleProtect", "rvprModifyProtect", "rvprDeleteProtect", "rvprConcateProtect",
                "rvprRVFInsertProtect", "rvprDoNotAutoSwitch", "rvprParaStartProtect", "rvprSticking", "rvprStickToTop",
                "rvprStickToBottom"})
          .Set("Options", SetBits(&T::Options), {"rvteoHTMLCode", "rvteoRTFCode"})
          .Build();
  return M;
}

const TClassMeta &TFontInfo::StaticClassMeta() {
  using T = TFontInfo;
  // Adds the properties that only text styles carry; ModifiedProperties names its bits with
  // kFontProps.
  static const TClassMeta M = TClassBuilder<T>("TFontInfo", TCustomRVFontInfo::StaticClassMeta())
                                  .Integer("NextStyleNo", Field(&T::NextStyleNo), -1)
                                  .Bool("Unicode", Field(&T::Unicode), false)
                                  .Set("ModifiedProperties", SetBits(&T::ModifiedProperties), kFontProps)
                                  .Build();
  return M;
}

// Adds a property on top of the base definitions. With a null writer and a false stored flag, it
// is never written and is only accepted when a stream carries it.
void TFontInfo::DefineProperties(TFiler &Filer) {
  TCustomRVFontInfo::DefineProperties(Filer);
  // A legacy switch: true protects the style and stops automatic switching.
  Filer.DefineProperty(
      "SingleSymbols",
      [this](TReader &R) {
        // A false value leaves Protection as it was; a true value only adds flags and never
        // removes any.
        if (R.ReadBoolean()) {
          Protection.Include(rvprStyleProtect);
          Protection.Include(rvprDoNotAutoSwitch);
        }
      },
      nullptr, false);
}

// ---- paragraph styles ----

const TClassMeta &TRVRect::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TRVRect>("TRVRect", TPersistent::StaticClassMeta())
                                  .Integer("Left", Field(&TRVRect::Left), 0)
                                  .Integer("Right", Field(&TRVRect::Right), 0)
                                  .Integer("Top", Field(&TRVRect::Top), 0)
                                  .Integer("Bottom", Field(&TRVRect::Bottom), 0)
                                  .Build();
  return M;
}

const TClassMeta &TRVBooleanRect::StaticClassMeta() {
  using T = TRVBooleanRect;
  // Every side defaults to visible.
  static const TClassMeta M = TClassBuilder<T>("TRVBooleanRect", TPersistent::StaticClassMeta())
                                  .Bool("Left", Field(&T::Left), true)
                                  .Bool("Right", Field(&T::Right), true)
                                  .Bool("Top", Field(&T::Top), true)
                                  .Bool("Bottom", Field(&T::Bottom), true)
                                  .Build();
  return M;
}

const TClassMeta &TRVBorder::StaticClassMeta() {
  using T = TRVBorder;
  // VisibleBorders and BorderOffsets are nested objects, streamed through the pointers the lambdas
  // return.
  static const TClassMeta M =
      TClassBuilder<T>("TRVBorder", TPersistent::StaticClassMeta())
          .Integer("Width", Field(&T::Width), 1)
          .Integer("InternalWidth", Field(&T::InternalWidth), 1)
          .Ident("Color", Field(&T::Color), ColorIdents(), clWindowText)
          .Enum("Style", Field(&T::Style),
                {"rvbNone", "rvbSingle", "rvbDouble", "rvbTriple", "rvbThickInside", "rvbThickOutside"}, rvbNone)
          .Object("VisibleBorders", [](T &o) { return &o.VisibleBorders(); })
          .Object("BorderOffsets", [](T &o) { return &o.BorderOffsets(); })
          .Build();
  return M;
}

const TClassMeta &TRVBackgroundRect::StaticClassMeta() {
  using T = TRVBackgroundRect;
  // The background colour, plus the background's own BorderOffsets object.
  static const TClassMeta M = TClassBuilder<T>("TRVBackgroundRect", TPersistent::StaticClassMeta())
                                  .Ident("Color", Field(&T::Color), ColorIdents(), clNone)
                                  .Object("BorderOffsets", [](T &o) { return &o.BorderOffsets(); })
                                  .Build();
  return M;
}

const TClassMeta &TRVTabInfo::StaticClassMeta() {
  using T = TRVTabInfo;
  // Position is read and written through Position and SetPosition rather than through a plain
  // field.
  static const TClassMeta M = TClassBuilder<T>("TRVTabInfo", TCollectionItem::StaticClassMeta())
                                  .Enum("Align", Field(&T::Align), {"rvtaLeft", "rvtaRight", "rvtaCenter"}, rvtaLeft)
                                  .Integer("Position", Access(&T::Position, &T::SetPosition))
                                  .String("Leader", Field(&T::Leader))
                                  .Build();
  return M;
}

const TClassMeta &TRVTabInfos::StaticClassMeta() {
  // Adds no properties of its own to TCollection.
  static const TClassMeta M = TClassBuilder<TRVTabInfos>("TRVTabInfos", TCollection::StaticClassMeta()).Build();
  return M;
}

const TClassMeta &TCustomRVParaInfo::StaticClassMeta() {
  using T = TCustomRVParaInfo;
  // Border and Background are nested objects, and Tabs is a nested collection. Each of the six
  // Options names is also weighed in SimilarityTo.
  static const TClassMeta M =
      TClassBuilder<T>("TCustomRVParaInfo", TCustomRVInfo::StaticClassMeta())
          .Integer("FirstIndent", Field(&T::FirstIndent), 0)
          .Integer("LeftIndent", Field(&T::LeftIndent), 0)
          .Integer("RightIndent", Field(&T::RightIndent), 0)
          .Integer("SpaceBefore", Field(&T::SpaceBefore), 0)
          .Integer("SpaceAfter", Field(&T::SpaceAfter), 0)
          .Enum("Alignment", Field(&T::Alignment), {"rvaLeft", "rvaRight", "rvaCenter", "rvaJustify"}, rvaLeft)
          .Object("Border", [](T &o) { return &o.Border(); })
          .Object("Background", [](T &o) { return &o.Background(); })
          .Integer("LineSpacing", Field(&T::LineSpacing), 100)
          .Enum("LineSpacingType", Field(&T::LineSpacingType), {"rvlsPercent", "rvlsSpaceBetween"}, rvlsPercent)
          .Set("Options", SetBits(&T::Options),
               {"rvpaoNoWrap", "rvpaoReadOnly", "rvpaoStyleProtect", "rvpaoDoNotWantReturns", "rvpaoKeepLinesTogether",
                "rvpaoKeepWithNext"})
          .Enum("BiDiMode", Field(&T::BiDiMode), kBiDiNames, rvbdUnspecified)
          .Collection("Tabs", [](T &o) { return &o.Tabs(); })
          .Build();
  return M;
}

const TClassMeta &TParaInfo::StaticClassMeta() {
  using T = TParaInfo;
  // Two ModifiedProperties sets share one set type and are split across bit ranges by ParaSet1 and
  // ParaSet2, so each name list starts at its own bit 0.
  static const TClassMeta M = TClassBuilder<T>("TParaInfo", TCustomRVParaInfo::StaticClassMeta())
                                  .Integer("NextParaNo", Field(&T::NextParaNo), -1)
                                  .Integer("DefStyleNo", Field(&T::DefStyleNo), -1)
                                  .Set("ModifiedProperties1", ParaSet1(&T::ModifiedProperties1), kParaProps1Names)
                                  .Set("ModifiedProperties2", ParaSet2(&T::ModifiedProperties2), kParaProps2Names)
                                  .Build();
  return M;
}

// ---- list styles ----

const TClassMeta &TRVMarkerFont::StaticClassMeta() {
  using T = TRVMarkerFont;
  // Height is streamed only when Size is not 8, and Size itself is never streamed, so a size comes
  // back through Height. Name is streamed only when it is not Arial.
  static const TClassMeta M =
      TClassBuilder<T>("TRVMarkerFont", TPersistent::StaticClassMeta())
          .Ident(
              "Charset",
              TPropAccess<T, uint8_t>{[](const T &o) { return o.Charset(); }, [](T &o, uint8_t v) { o.SetCharset(v); }},
              CharsetIdents(), DEFAULT_CHARSET)
          .Ident("Color",
                 TPropAccess<T, int32_t>{[](const T &o) { return o.Color(); }, [](T &o, int32_t v) { o.SetColor(v); }},
                 ColorIdents(), clWindowText)
          .Integer("Height", TPropAccess<T, int32_t>{[](const T &o) { return o.Height(); },
                                                     [](T &o, int32_t v) { o.SetHeight(v); }})
          .Stored([](const T &o) { return o.Size() != 8; })
          .String("Name", TPropAccess<T, AnsiString>{[](const T &o) { return o.Name(); },
                                                     [](T &o, AnsiString v) { o.SetName(v); }})
          .Stored([](const T &o) { return o.Name() != "Arial"; })
          .Enum("Pitch",
                TPropAccess<T, TFontPitch>{[](const T &o) { return o.Pitch(); },
                                           [](T &o, TFontPitch v) { o.SetPitch(v); }},
                {"fpDefault", "fpVariable", "fpFixed"}, fpDefault)
          .Integer("Size",
                   TPropAccess<T, int32_t>{[](const T &o) { return o.Size(); }, [](T &o, int32_t v) { o.SetSize(v); }})
          .Stored(false)
          .Set("Style",
               TPropAccess<T, int64_t>{
                   [](const T &o) { return static_cast<int64_t>(o.Style().Bits()); },
                   [](T &o, int64_t v) { o.SetStyle(TFontStyles::FromBits(static_cast<uint8_t>(v))); }},
               {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})
          .Build();
  return M;
}

// The level's picture as a streamed object: its one binary property "Data" holds the
// graphic's class name (a short string) and the graphic's bytes (a bitmap with a 32-bit
// length before them).
class TRVListLevel::TPictureHolder : public TPersistent {
public:
  // Keeps a reference to its level and reads or writes the level's picture through it.
  explicit TPictureHolder(TRVListLevel &Level) : FLevel(Level) {}
  FM_CLASS_META
  void DefineProperties(TFiler &Filer) override {
    // Data is written only when the level has a picture.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream &S) { ReadData(S); }, [this](TStream &S) { WriteData(S); }, FLevel.HasPicture());
  }

private:
  void ReadData(TStream &S) {
    // The class name has a single length byte, so names longer than 255 bytes cannot be read.
    const uint8_t len = S.ReadByte();
    const std::string cls = S.ReadBytes(len);
    std::unique_ptr<TGraphic> g = RV_CreateGraphics(cls);
    // A class that RV_CreateGraphics does not know stops the whole read with EReadError.
    if (!g) throw EReadError("Unknown picture class " + cls);
    if (cls == "TBitmap") {
      // Only bitmaps carry a length. The length is checked against the bytes left before the
      // bitmap is cut out into its own memory stream.
      const int32_t n = S.ReadInt32();
      if (n < 0 || n > S.Remaining()) throw EReadError(SReadError);
      TMemoryStream m(S.ReadBytes(static_cast<std::size_t>(n)));
      g->LoadFromStream(m);
    } else {
      // Other graphics load straight from the stream, with no length before them.
      g->LoadFromStream(S);
    }
    TPicture pic;
    pic.SetGraphic(std::move(g));
    FLevel.SetPicture(&pic);
  }
  // Mirrors ReadData: the name length byte, the name, the 32-bit length for bitmaps only, then the
  // saved bytes.
  void WriteData(TStream &S) {
    TGraphic *g = FLevel.GetPicture()->Graphic();
    if (!g) return;
    const std::string &cls = g->ClassName();
    S.WriteByte(static_cast<uint8_t>(cls.size()));
    S.WriteBytes(cls);
    TMemoryStream m;
    g->SaveToStream(m);
    if (cls == "TBitmap") S.WriteInt32(static_cast<int32_t>(m.Size()));
    S.WriteBytes(m.View());
  }
  TRVListLevel &FLevel;
};

const TClassMeta &TRVListLevel::TPictureHolder::StaticClassMeta() {
  // The meta table registers the holder under the class name TPicture.
  static const TClassMeta M =
      TClassBuilder<TRVListLevel::TPictureHolder>("TPicture", TPersistent::StaticClassMeta()).Build();
  return M;
}

// Each level creates its picture holder at once, bound to the level itself.
TRVListLevel::TRVListLevel(TPersistent *Collection)
    : TCollectionItem(Collection), FPictureHolder(std::make_unique<TPictureHolder>(*this)) {}

// Defined here, where TPictureHolder is a complete type, because the unique_ptr member must be
// able to destroy it.
TRVListLevel::~TRVListLevel() = default;

const TClassMeta &TRVListLevel::StaticClassMeta() {
  using T = TRVListLevel;
  // ImageList is marked ignored; it travels as ILTag in DefineProperties instead. FormatString and
  // FormatStringW are not stored directly but as hex codes. Options defaults to continuous with
  // level reset.
  static const TClassMeta M =
      TClassBuilder<T>("TRVListLevel", TCollectionItem::StaticClassMeta())
          .Enum("ListType", Field(&T::ListType),
                {"rvlstBullet", "rvlstPicture", "rvlstImageList", "rvlstDecimal", "rvlstLowerAlpha", "rvlstUpperAlpha",
                 "rvlstLowerRoman", "rvlstUpperRoman", "rvlstImageListCounter", "rvlstUnicodeBullet"},
                rvlstBullet)
          .Integer("StartFrom", Field(&T::StartFrom), 1)
          .Ignored("ImageList")
          .Integer("ImageIndex", Field(&T::ImageIndex), 0)
          .String("FormatString", Field(&T::FormatString))
          .Stored(false)
          .WString("FormatStringW", Field(&T::FormatStringW))
          .Stored(false)
          .Integer("LeftIndent", Field(&T::LeftIndent), 0)
          .Integer("FirstIndent", Field(&T::FirstIndent), 10)
          .Integer("MarkerIndent", Field(&T::MarkerIndent), 0)
          .Enum("MarkerAlignment", Field(&T::MarkerAlignment), {"rvmaLeft", "rvmaRight", "rvmaCenter"}, rvmaLeft)
          .Object("Picture", [](T &o) -> TPersistent * { return o.FPictureHolder.get(); })
          .Object("Font", [](T &o) -> TPersistent * { return o.GetFont(); })
          .Set("Options", SetBits(&T::Options), {"rvloContinuous", "rvloLevelReset", "rvloLegalStyleNumbering"},
               TRVListLevelOptions{rvloContinuous, rvloLevelReset}.Bits())
          .Build();
  return M;
}

namespace {
// The document a list level is streamed through (set on the list-style collection while a
// document reads or writes its styles); null otherwise.
TCustomRVData *StreamingDocument(const TRVListLevel &Level) {
  // Walks from the level to its level collection, to the owning list style, then to that style's
  // collection. A null at any step gives null.
  auto *levels = dynamic_cast<TRVListLevelCollection *>(Level.Collection());
  auto *info = levels ? dynamic_cast<TRVListInfo *>(levels->Owner()) : nullptr;
  auto *infos = info ? dynamic_cast<TRVListInfos *>(info->Collection()) : nullptr;
  return infos ? infos->RVData : nullptr;
}
} // namespace

void TRVListLevel::DefineProperties(TFiler &Filer) {
  TCollectionItem::DefineProperties(Filer);
  // Image lists belong to the application: a document stores the list's Tag and asks for the
  // list by that tag when it reads the level back. Outside a document the level has none.
  Filer.DefineProperty(
      "ILTag",
      [this](TReader &R) {
        // The tag is read even outside a document, so the reader stays in step with the stream;
        // only the image list lookup is skipped.
        const int32_t tag = static_cast<int32_t>(R.ReadInteger());
        if (TCustomRVData *doc = StreamingDocument(*this)) ImageList = doc->RVFImageListNeeded(tag);
      },
      [this](TWriter &W) { W.WriteInteger(ImageList->Tag()); },
      ImageList != nullptr && StreamingDocument(*this) != nullptr);
  // Wide format strings are written in hex, and only when they are not empty.
  Filer.DefineProperty(
      "FormatStringWCode", [this](TReader &R) { FormatStringW = HexToWide(R.ReadString()); },
      [this](TWriter &W) { W.WriteString(WideToHex(FormatStringW)); }, !FormatStringW.empty());
  // The byte format string is written in hex unless it equals the one-byte value it is compared
  // against.
  Filer.DefineProperty(
      "FormatStringCode", [this](TReader &R) { FormatString = HexToBytes(R.ReadString()); },
      [this](TWriter &W) { W.WriteString(BytesToHex(FormatString)); }, FormatString != std::string(1, '\xB7'));
}

const TClassMeta &TRVListLevelCollection::StaticClassMeta() {
  static const TClassMeta M =
      TClassBuilder<TRVListLevelCollection>("TRVListLevelCollection", TCollection::StaticClassMeta()).Build();
  return M;
}

const TClassMeta &TRVListInfo::StaticClassMeta() {
  using T = TRVListInfo;
  // Levels is a nested collection of TRVListLevel items, which add their own streamed data through
  // TRVListLevel::DefineProperties.
  static const TClassMeta M = TClassBuilder<T>("TRVListInfo", TCustomRVInfo::StaticClassMeta())
                                  .Collection("Levels", [](T &o) { return &o.Levels(); })
                                  .Bool("OneLevelPreview", Field(&T::OneLevelPreview), false)
                                  .Build();
  return M;
}

void TRVListInfo::DefineProperties(TFiler &Filer) {
  TCustomRVInfo::DefineProperties(Filer);
  // LstID is written unless OmitListIds is set, and reading it sets FListID directly.
  Filer.DefineProperty(
      "LstID", [this](TReader &R) { FListID = R.ReadInteger(); }, [this](TWriter &W) { W.WriteInteger(GetListID()); },
      !OmitListIds);
}

// ---- collections ----

const TClassMeta &TCustomRVInfos::StaticClassMeta() {
  // The collection classes add nothing but their own class names.
  static const TClassMeta M = TClassBuilder<TCustomRVInfos>("TCustomRVInfos", TCollection::StaticClassMeta()).Build();
  return M;
}
const TClassMeta &TFontInfos::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TFontInfos>("TFontInfos", TCustomRVInfos::StaticClassMeta()).Build();
  return M;
}
const TClassMeta &TParaInfos::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TParaInfos>("TParaInfos", TCustomRVInfos::StaticClassMeta()).Build();
  return M;
}
const TClassMeta &TRVListInfos::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TRVListInfos>("TRVListInfos", TCustomRVInfos::StaticClassMeta()).Build();
  return M;
}

// ---- templates ----

namespace {
// Redefines the four base properties for the style-template classes as unstored integers whose
// setter throws. A template style read from a stream that carries any of them raises
// ERichPaneError.
template <class T>
TClassBuilder<T> &RefuseBase(TClassBuilder<T> &B) {
  // Write-only integers whose setter refuses: never written, an error when read.
  auto refuse = [](T &, int32_t) { throw ERichPaneError(errRVInvalidProperty); };
  auto none = [](const T &) { return int32_t(0); };
  // StyleName is registered here as an integer, like the other three.
  B.Integer("BaseStyleNo", TPropAccess<T, int32_t>{none, refuse}).Stored(false);
  B.Integer("StyleName", TPropAccess<T, int32_t>{none, refuse}).Stored(false);
  B.Integer("Standard", TPropAccess<T, int32_t>{none, refuse}).Stored(false);
  B.Integer("StyleTemplateId", TPropAccess<T, int32_t>{none, refuse}).Stored(false);
  return B;
}
} // namespace

const TClassMeta &TRVSTFontInfo::StaticClassMeta() {
  // The table is built inside a lambda because RefuseBase takes the builder as a named object.
  static const TClassMeta M = [] {
    TClassBuilder<TRVSTFontInfo> b("TRVSTFontInfo", TCustomRVFontInfo::StaticClassMeta());
    return RefuseBase(b).Build();
  }();
  return M;
}
const TClassMeta &TRVSTParaInfo::StaticClassMeta() {
  static const TClassMeta M = [] {
    TClassBuilder<TRVSTParaInfo> b("TRVSTParaInfo", TCustomRVParaInfo::StaticClassMeta());
    return RefuseBase(b).Build();
  }();
  return M;
}
const TClassMeta &TRVSTListInfo::StaticClassMeta() {
  static const TClassMeta M = [] {
    TClassBuilder<TRVSTListInfo> b("TRVSTListInfo", TRVListInfo::StaticClassMeta());
    return RefuseBase(b).Build();
  }();
  return M;
}

const TClassMeta &TRVStyleTemplate::StaticClassMeta() {
  using T = TRVStyleTemplate;
  // ValidParaProperties1 and ValidParaProperties2 use the same bit split as the ModifiedProperties
  // sets of TParaInfo.
  static const TClassMeta M = TClassBuilder<T>("TRVStyleTemplate", TCollectionItem::StaticClassMeta())
                                  .Object("TextStyle", [](T &o) -> TPersistent * { return &o.TextStyle(); })
                                  .Object("ParaStyle", [](T &o) -> TPersistent * { return &o.ParaStyle(); })
                                  .Set("ValidTextProperties", SetBits(&T::ValidTextProperties), kFontProps)
                                  .Set("ValidParaProperties1", ParaSet1(&T::ValidParaProperties1), kParaProps1Names)
                                  .Set("ValidParaProperties2", ParaSet2(&T::ValidParaProperties2), kParaProps2Names)
                                  .String("Name", TPropAccess<T, AnsiString>{[](const T &o) { return o.Name(); },
                                                                             [](T &o, AnsiString v) { o.SetName(v); }})
                                  .Integer("ParentId", Access(&T::ParentId, &T::SetParentId), -1)
                                  .Build();
  return M;
}

void TRVStyleTemplate::DefineProperties(TFiler &Filer) {
  TCollectionItem::DefineProperties(Filer);
  // The ID is always written, and on reading it goes straight into FId.
  Filer.DefineProperty(
      "IDProp", [this](TReader &R) { FId = R.ReadInteger(); }, [this](TWriter &W) { W.WriteInteger(GetId()); }, true);
}

const TClassMeta &TRVStyleTemplateCollection::StaticClassMeta() {
  using T = TRVStyleTemplateCollection;
  // DefStyleName is stored only when it differs from "Style %d".
  static const TClassMeta M = TClassBuilder<T>("TRVStyleTemplateCollection", TCollection::StaticClassMeta())
                                  .String("DefStyleName", Field(&T::DefStyleName))
                                  .Stored([](const T &o) { return o.DefStyleName != "Style %d"; })
                                  .Build();
  return M;
}

// ---- the style sheet component ----

const TClassMeta &TRVStyle::StaticClassMeta() {
  using T = TRVStyle;
  // Events and InvalidPicture are marked ignored. Creator builds a fresh TRVStyle when the
  // streaming layer needs a new instance.
  static const TClassMeta M =
      TClassBuilder<T>("TRVStyle", TComponent::StaticClassMeta())
          .Collection("TextStyles", [](T &o) { return o.TextStyles(); })
          .Collection("ParaStyles", [](T &o) { return o.ParaStyles(); })
          .Collection("ListStyles", [](T &o) { return o.ListStyles(); })
          .Integer("SpacesInTab", Field(&T::SpacesInTab), 0)
          .Integer("DefTabWidth", Field(&T::DefTabWidth), 48)
          .Ident("JumpCursor", Field(&T::JumpCursor), CursorIdents(), crJump)
          .Ident("LineSelectCursor", Field(&T::LineSelectCursor), CursorIdents(), crRVFlipArrow)
          .Bool("FullRedraw", Field(&T::FullRedraw), false)
          .Bool("UseSound", Field(&T::UseSound), true)
          .Ident("Color", Field(&T::Color), ColorIdents(), clWindow)
          .Ident("HoverColor", Field(&T::HoverColor), ColorIdents(), clNone)
          .Ident("CurrentItemColor", Field(&T::CurrentItemColor), ColorIdents(), clNone)
          .Ident("SelColor", Field(&T::SelColor), ColorIdents(), clHighlight)
          .Ident("SelTextColor", Field(&T::SelTextColor), ColorIdents(), clHighlightText)
          .Ident("InactiveSelColor", Field(&T::InactiveSelColor), ColorIdents(), clHighlight)
          .Ident("InactiveSelTextColor", Field(&T::InactiveSelTextColor), ColorIdents(), clHighlightText)
          .Ident("CheckpointColor", Field(&T::CheckpointColor), ColorIdents(), clGreen)
          .Ident("CheckpointEvColor", Field(&T::CheckpointEvColor), ColorIdents(), clLime)
          .Ident("PageBreakColor", Field(&T::PageBreakColor), ColorIdents(), clBtnShadow)
          .Ident("SoftPageBreakColor", Field(&T::SoftPageBreakColor), ColorIdents(), clBtnFace)
          .Ident("LiveSpellingColor", Field(&T::LiveSpellingColor), ColorIdents(), clRed)
          .Enum("SelectionMode", Field(&T::SelectionMode), {"rvsmChar", "rvsmWord", "rvsmParagraph"}, rvsmWord)
          .Enum("SelectionStyle", Field(&T::SelectionStyle), {"rvssItems", "rvssLines"}, rvssItems)
          .Integer("DefUnicodeStyle", Field(&T::DefUnicodeStyle), -1)
          .Integer("DefCodePage", Field(&T::DefCodePage), 0)
          .Ignored("InvalidPicture")
          .Ignored("OnApplyStyle")
          .Ignored("OnApplyStyleColor")
          .Ignored("OnDrawStyleText")
          .Ignored("OnStyleHoverSensitive")
          .Ignored("OnDrawTextBack")
          .Ignored("OnDrawCheckpoint")
          .Ignored("OnDrawPageBreak")
          .Ignored("OnDrawParaBack")
          .Collection("StyleTemplates", [](T &o) { return o.StyleTemplates(); })
          .Creator([](TPersistent *) -> std::unique_ptr<TPersistent> { return std::make_unique<TRVStyle>(); })
          .Build();
  return M;
}

// ---- style blocks in RVF ----

std::string WriteStyleCollection(TCustomRVInfos &Collection, TCustomRVData *RVData) {
  // Writes the collection into a memory stream and returns its bytes.
  TMemoryStream m;
  auto *lists = dynamic_cast<TRVListInfos *>(&Collection);
  // For list styles, RVData is set while writing so that levels can reach the document for ILTag.
  // It is cleared again whether the write succeeds or throws.
  if (lists) lists->RVData = RVData;
  try {
    TWriter w(m);
    w.WriteCollection(Collection);
  } catch (...) {
    if (lists) lists->RVData = nullptr;
    throw;
  }
  if (lists) lists->RVData = nullptr;
  return m.ToString();
}

// Parses one style block into a new collection owned by Result. Returns false for a block that is
// not a collection or that fails to read. An empty, ignored or unknown-kind block returns true
// with Result null.
bool ReadStyleCollection(TRVStyle &Style, int Kind, std::string_view Payload, bool IsBinary, TRVFReaderStyleMode Mode,
                         uint32_t &Warnings, std::unique_ptr<TCustomRVInfos> &Result, TCustomRVData *RVData) {
  Result.reset();
  TMemoryStream m;
  // Text payloads are hex. An odd length leaves the stream empty, which then counts as an empty
  // block.
  if (IsBinary) {
    m.WriteBytes(Payload);
  } else if (Payload.size() % 2 == 0) {
    HexToStream(Payload, m);
  }
  if (m.Size() == 0 || Mode == rvf_sIgnore) return true;
  if (m.Memory()[0] != vaCollection) return false;
  std::unique_ptr<TCustomRVInfos> coll;
  // Kinds 1, 2 and 4 are text, paragraph and list styles, built with the style sheet's own item
  // classes. Any other kind is accepted and skipped.
  switch (Kind) {
  case 1: coll = std::make_unique<TFontInfos>(&Style, &Style.GetTextStyleClass()); break;
  case 2: coll = std::make_unique<TParaInfos>(&Style, &Style.GetParaStyleClass()); break;
  case 4: coll = std::make_unique<TRVListInfos>(&Style, &Style.GetListStyleClass()); break;
  default: return true;
  }
  auto *lists = dynamic_cast<TRVListInfos *>(coll.get());
  // Level reads of ILTag need RVData to look up image lists.
  if (lists) lists->RVData = RVData;
  m.SetPosition(0);
  try {
    TReader r(m);
    // An unknown property sets a warning bit, and the read goes on.
    r.OnError = [&Warnings](const std::string &, const std::string &) {
      Warnings |= rvfwUnknownStyleProperties;
      return true;
    };
    r.ReadCollectionValue(*coll);
  } catch (const Exception &) {
    // On a read error the partly read collection is destroyed and Result stays null.
    return false;
  }
  if (lists) lists->RVData = nullptr;
  Result = std::move(coll);
  return true;
}

// ---- blocks met before ----

TRVStyleBlockCache::TRVStyleBlockCache() : FStyle(std::make_unique<TRVStyle>()) {}

TRVStyleBlockCache::~TRVStyleBlockCache() = default;

// Cached collections are built with the item classes of the cache's own TRVStyle. They fit a style
// sheet only if it has the same text and paragraph classes, compared by address.
bool TRVStyleBlockCache::Serves(const TRVStyle &Style) const {
  return &Style.GetTextStyleClass() == &FStyle->GetTextStyleClass() &&
         &Style.GetParaStyleClass() == &FStyle->GetParaStyleClass();
}

// Returns a collection for a text or paragraph block, reusing the result of an identical block met
// before. Result points into the cache and stays valid until its entry is evicted.
bool TRVStyleBlockCache::Read(int Kind, std::string_view Payload, bool IsBinary, TRVFReaderStyleMode Mode,
                              uint32_t &Warnings, const TCustomRVInfos *&Result) {
  Result = nullptr;
  // List blocks and ignored blocks are never cached; they are read in ignore mode, which yields no
  // collection.
  if (Mode == rvf_sIgnore || (Kind != 1 && Kind != 2)) {
    std::unique_ptr<TCustomRVInfos> none;
    return ReadStyleCollection(*FStyle, Kind, Payload, IsBinary, rvf_sIgnore, Warnings, none);
  }
  // A hit needs the same kind, the same encoding and the same bytes. It replays the warnings
  // recorded at the first parse and returns the same result, even a failed one.
  for (const TEntry &e : FEntries)
    if (e.Kind == Kind && e.Binary == IsBinary && e.Payload == Payload) {
      Warnings |= e.Warnings;
      Result = e.Collection.get();
      return e.Ok;
    }
  TEntry e;
  e.Kind = Kind;
  e.Binary = IsBinary;
  e.Payload.assign(Payload);
  e.Ok = ReadStyleCollection(*FStyle, Kind, Payload, IsBinary, Mode, e.Warnings, e.Collection);
  // Counts real parses only, not cache hits.
  ++FParsed;
  Warnings |= e.Warnings;
  const bool ok = e.Ok;
  // At most four entries are kept. The oldest is dropped first, which destroys its collection.
  constexpr std::size_t Kept = 4;
  if (FEntries.size() >= Kept) FEntries.erase(FEntries.begin());
  FEntries.push_back(std::move(e));
  // Points into the new entry, whose collection is null after a failed parse.
  Result = FEntries.back().Collection.get();
  return ok;
}
