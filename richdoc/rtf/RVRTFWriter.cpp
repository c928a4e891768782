// The RTF writer.
#include "richdoc/rtf/RVRTFWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVTable.h"

namespace {

// Turns an integer into its decimal text through the platform helper; used for every numeric RTF
// parameter below.
std::string I(int64_t V) { return plat::IntToStr(V); }

// A measure in twips rounded from V, held to the 32-bit range readers take (documents may
// carry any size).
int32_t RoundTwips(double V) {
  // V == V is false only for NaN, which gives 0. Other values are rounded with the current
  // rounding mode and clamped, so 3e10 gives 2147483647.
  if (!(V == V)) return 0;
  return static_cast<int32_t>(
      std::clamp<double>(std::nearbyint(V), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Multiplies by the export's twips-per-pixel factor; at 96 ppi that factor is 1440/96 = 15, so 10
// pixels give 150 twips.
int32_t Twips(const TRVRtfExport &E, int64_t Pixels) {
  return RoundTwips(static_cast<double>(Pixels) * E.Context.TwipsPerPixel);
}

// The code page 8-bit text is written in: the style sheet's, else the system's; never 0.
// Whether the bytes of an 8-bit text of style F (code page StyleCp) hold characters that the
// header's code page would read otherwise: bytes above 0x7F in another page, not a symbol font.
bool ForeignBytes(std::string_view Text, const TFontInfo &F, int StyleCp, int HeaderCp) {
  // Pages are compared after resolution, so two names for one page count as equal. Text without
  // bytes at or above 0x80 is never foreign, because any_of finds nothing.
  if (F.Charset == SYMBOL_CHARSET || plat::ResolveCodePage(StyleCp) == plat::ResolveCodePage(HeaderCp)) return false;
  return std::any_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The charset the font table names for a font of Charset whose 8-bit text is written in the
// header's code page HeaderCp: the default charset (1) becomes that page's own charset, so that
// no reader takes the bytes by its own system's page; every other charset is kept.
int FontTableCharset(int Charset, int HeaderCp) {
  // For example, a header page resolving to 1251 turns DEFAULT_CHARSET into 204. A page not
  // listed, such as 65001, leaves DEFAULT_CHARSET as it is.
  if (Charset != DEFAULT_CHARSET) return Charset;
  switch (plat::ResolveCodePage(HeaderCp)) {
  case 1252: return 0;
  case 932: return 128;
  case 949: return 129;
  case 1361: return 130;
  case 936: return 134;
  case 950: return 136;
  case 1253: return 161;
  case 1254: return 162;
  case 1258: return 163;
  case 1255: return 177;
  case 1256: return 178;
  case 1257: return 186;
  case 1251: return 204;
  case 874: return 222;
  case 1250: return 238;
  default: return Charset;
  }
}

// Falls back from the style's DefCodePage to the system page and then to 1252. A null Style goes
// straight to the system page.
int32_t EffectiveCodePage(TRVStyle *Style) {
  int32_t cp = Style ? Style->DefCodePage : 0;
  if (cp == 0) cp = plat::SystemCodePage();
  return cp == 0 ? 1252 : cp;
}

// Writes \'hh with lowercase digits from the low byte of V, e.g. 3 gives \'03 and 26 gives \'1a;
// bits above the low 8 are dropped.
std::string Hex2(int V) {
  static const char *d = "0123456789abcdef";
  return std::string{'\\', '\'', d[(V >> 4) & 15], d[V & 15]};
}

// Decimal and image-list counters give 0, the roman and alpha types 1 to 4; any other type gives
// 23 when its value is below 10 and 255 from 10 up.
int LevelNfc(TRVListType T) {
  switch (T) {
  case rvlstDecimal:
  case rvlstImageListCounter: return 0;
  case rvlstUpperRoman: return 1;
  case rvlstLowerRoman: return 2;
  case rvlstUpperAlpha: return 3;
  case rvlstLowerAlpha: return 4;
  default: return static_cast<int>(T) >= 10 ? 255 : 23;
  }
}

// \leveltext and \levelnumbers of a level.
void LevelTexts(const TRVListLevel &L, const TRVRtfExport &E, std::string &Text, std::string &Numbers) {
  Numbers.clear();
  switch (L.ListType) {
  case rvlstBullet:
    // The length prefix counts the bytes of the bullet text and is capped at 255.
    Text = Hex2(static_cast<int>(std::min<std::size_t>(L.FormatString.size(), 255))) +
           RtfEscapeText(L.FormatString, false, true);
    return;
  case rvlstUnicodeBullet: {
    TMemoryStream s;
    WriteRtfUnicodeText(s, WideToRawBytes(L.FormatStringW), E.Context.CodePage, false,
                        (E.Context.RTFOptions & rvrtfDuplicateUnicode) != 0);
    Text = Hex2(static_cast<int>(std::min<std::size_t>(L.FormatStringW.size(), 255))) + std::string(s.View());
    return;
  }
  case rvlstPicture:
  // Picture and image-list levels get a level text of length zero.
  case rvlstImageList: Text = "\\'00"; return;
  default: break;
  }
  // Numbered: placeholders %N:s (and %s, the next argument in turn) become \'0N.
  const std::string &f = L.FormatString;
  std::string body;
  // count is the length of the level text: each literal byte and each placeholder adds one.
  // Numbers records the 1-based position of every placeholder, and next is the index a bare %s
  // takes. Example: "%0:s.%1:s" gives body \'00, the escaped ".", then \'01, Numbers \'01\'03, and
  // Text starts with \'03.
  int count = 0, next = 0;
  std::string plain;
  auto flush = [&] {
    body += RtfEscapeText(plain, false, true);
    plain.clear();
  };
  for (std::size_t i = 0; i < f.size(); ++i) {
    int idx = -1;
    std::size_t len = 0;
    // A '%' that starts neither form, including a '%' at the very end, stays a literal character.
    if (f[i] == '%' && i + 1 < f.size()) {
      if (f[i + 1] == 's') {
        idx = next;
        len = 2;
      } else if (f[i + 1] >= '0' && f[i + 1] <= '8' && i + 3 < f.size() + 0 && f[i + 2] == ':' && f[i + 3] == 's') {
        idx = f[i + 1] - '0';
        len = 4;
      }
    }
    if (idx >= 0 && idx <= 8) {
      flush();
      body += Hex2(idx);
      ++count;
      Numbers += Hex2(count);
      next = idx + 1;
      // Together with the loop's ++i this skips the whole placeholder: 2 bytes for %s and 4 for
      // %N:s.
      i += len - 1;
    } else {
      plain.push_back(f[i]);
      ++count;
    }
  }
  flush();
  Text = Hex2(std::min(count, 255)) + body;
}

// A style is written unless it is marked HTML-only; rvteoRTFCode wins when both options are set.
bool TextStyleExported(const TFontInfo &F) {
  return F.Options.Contains(rvteoRTFCode) || !F.Options.Contains(rvteoHTMLCode);
}

// Appends whatever RTF the client's hook supplies for this area; without a hook the result is
// empty.
std::string Extra(const TRVRtfExport &E, TRVRTFSaveArea Area, const void *Obj, int32_t Index1, int32_t Index2,
                  bool InStyleSheet) {
  std::string s;
  if (E.Hooks.OnSaveRtfExtra) E.Hooks.OnSaveRtfExtra(Area, Obj, Index1, Index2, InStyleSheet, s);
  return s;
}

std::string TextCodes(const TRVRtfExport &E, TRVStyle &Style, int32_t StyleNo, bool InStyleSheet) {
  TFontInfos &ts = *Style.TextStyles();
  // Style numbers out of range fall back to style 0.
  if (StyleNo < 0 || StyleNo >= ts.Count()) StyleNo = 0;
  const TFontInfo &f = *ts.ItemAt(StyleNo);
  std::string s;
  // The \f number is the font-table index recorded for this style in WriteRtfDocument before any
  // text is written.
  if (StyleNo < static_cast<int32_t>(E.StyleFonts.size()))
    s += "\\f" + I(E.StyleFonts[static_cast<std::size_t>(StyleNo)]);
  if (f.Style.Contains(fsBold)) s += "\\b";
  if (f.Style.Contains(fsItalic)) s += "\\i";
  if (f.Style.Contains(fsUnderline)) s += "\\ul";
  if (f.Style.Contains(fsStrikeOut)) s += "\\strike";
  if (f.VShift < 0) s += "\\sub";
  else if (f.VShift > 0) s += "\\super";
  if (f.CharScale != 100) s += "\\charscalex" + I(f.CharScale);
  if (f.CharSpacing != 0) s += "\\expndtw" + I(Twips(E, f.CharSpacing));
  if (f.StyleEx.Contains(rvfsAllCaps)) s += "\\caps";
  if (f.BiDiMode == rvbdLeftToRight) s += "\\ltrch";
  else if (f.BiDiMode == rvbdRightToLeft) s += "\\rtlch";
  // \lang is written only for a non-default charset that differs from style 0's charset and maps
  // to a known language (non-zero).
  if (f.Charset != DEFAULT_CHARSET && ts.Count() > 0 && f.Charset != ts.ItemAt(0)->Charset) {
    const int lang = LanguageOfCharset(f.Charset);
    if (lang != 0) s += "\\lang" + I(lang);
  }
  // \fs is in half-points, so 10 pt gives \fs20; with a vertical shift the size is doubled again,
  // giving \fs40.
  s += "\\fs" + I(int64_t{f.Size} * (f.VShift != 0 ? 4 : 2));
  // A color missing from the list yields -1, which is clamped to 0, the empty first entry of
  // \colortbl.
  if (f.BackColor != clNone) s += "\\chcbpat" + I(std::max(E.Colors.IndexOf(f.BackColor), 0));
  if (f.Color != clWindowText) s += "\\cf" + I(std::max(E.Colors.IndexOf(f.Color), 0));
  // The trailing space ends the last control word, so the text that follows cannot run into it.
  return s + Extra(E, rv_rtfs_TextStyle, &f, StyleNo, -1, InStyleSheet) + " ";
}

// Thick-inside and thick-outside swap their control words between the left/top and right/bottom
// sides and have their width doubled. Any style other than double or triple falls back to \brdrs.
std::string BorderSide(const TRVRtfExport &E, const TRVBorder &B, const char *Side, int32_t Offset, bool LeftOrTop) {
  std::string s = std::string("\\brdr") + Side + "\\brsp" + I(Twips(E, Offset));
  int32_t w = B.Width;
  switch (B.Style) {
  case rvbDouble: s += "\\brdrdb"; break;
  case rvbTriple: s += "\\brdrtriple"; break;
  case rvbThickInside:
    s += LeftOrTop ? "\\brdrthtnmg" : "\\brdrtnthmg";
    w *= 2;
    break;
  case rvbThickOutside:
    s += LeftOrTop ? "\\brdrtnthmg" : "\\brdrthtnmg";
    w *= 2;
    break;
  default: s += "\\brdrs"; break;
  }
  return s + "\\brdrcf" + I(std::max(E.Colors.IndexOf(B.Color), 0)) + "\\brdrw" + I(Twips(E, w));
}

// Paragraph codes; Marker: the list level of a marker that starts the paragraph (or null);
// Level < 0: inside the style sheet (no nesting codes).
std::string ParaCodes(const TRVRtfExport &E, TRVStyle &Style, int32_t ParaNo, const TRVListLevel *Marker,
                      int32_t Level) {
  const TParaInfo &p = *Style.ParaStyles()->ItemAt(ParaNo);
  std::string s;
  // Only percent spacing above 100 is written, e.g. 150 gives \sl360\slmult1; 100 or less writes
  // no spacing words.
  if (p.LineSpacingType == rvlsPercent && p.LineSpacing > 100)
    s += "\\sl" + I(int64_t{p.LineSpacing} * 240 / 100) + "\\slmult1";
  if (p.Options.Contains(rvpaoKeepLinesTogether)) s += "\\keep";
  if (p.Options.Contains(rvpaoKeepWithNext)) s += "\\keepn";
  int64_t tabLimit = INT64_MIN;
  // With a marker the indents come from the list level. \fi is MarkerIndent minus LeftIndent, and
  // the list tab sits at LeftIndent plus FirstIndent. Example: Left 24, Marker 0, First 0 at 15
  // twips/pixel gives \li360\fi-360 and \tx360.
  if (Marker) {
    s += "\\li" + I(Twips(E, Marker->LeftIndent)) + "\\fi" +
         I(Twips(E, int64_t{Marker->MarkerIndent} - Marker->LeftIndent)) + "\\jclisttab\\tx" +
         I(Twips(E, int64_t{Marker->LeftIndent} + Marker->FirstIndent));
    // Paragraph tabs at or before the marker's tab are dropped; without a marker INT64_MIN keeps
    // all of them.
    tabLimit = int64_t{Marker->LeftIndent} + Marker->FirstIndent;
  } else {
    s += "\\fi" + I(Twips(E, p.FirstIndent)) + "\\li" + I(Twips(E, p.LeftIndent));
  }
  for (int32_t i = 0; i < p.Tabs().Count(); ++i) {
    const TRVTabInfo &t = *p.Tabs().Items(i);
    if (t.Position() <= tabLimit) continue;
    if (t.Align == rvtaRight) s += "\\tqr";
    else if (t.Align == rvtaCenter) s += "\\tqc";
    // The leader is chosen by its first byte; any other non-empty leader becomes dots, and an
    // empty one writes no leader word.
    if (!t.Leader.empty()) {
      switch (t.Leader[0]) {
      case '-': s += "\\tlhyph"; break;
      case '=': s += "\\tleq"; break;
      case '_': s += "\\tlul"; break;
      case '\xB7': s += "\\tlmdot"; break;
      default: s += "\\tldot"; break;
      }
    }
    s += "\\tx" + I(Twips(E, t.Position()));
  }
  // Only the low two bits of Alignment pick l, r, c or j.
  static const char *const q[] = {"l", "r", "c", "j"};
  s += std::string("\\q") + q[p.Alignment & 3] + "\\ri" + I(Twips(E, p.RightIndent)) + "\\sb" +
       I(Twips(E, p.SpaceBefore)) + "\\sa" + I(Twips(E, p.SpaceAfter));
  if (p.BiDiMode == rvbdLeftToRight) s += "\\ltrpar";
  else if (p.BiDiMode == rvbdRightToLeft) s += "\\rtlpar";
  if (p.Background().Color != clNone) s += "\\cbpat" + I(std::max(E.Colors.IndexOf(p.Background().Color), 0));
  const TRVBorder &b = p.Border();
  // A border is written only when it has a style and a color. Each visible side carries its own
  // offset as \brsp.
  if (b.Style != rvbNone && b.Color != clNone) {
    s += "\\brdrbtw";
    const TRVBooleanRect &v = b.VisibleBorders();
    const TRVRect &o = b.BorderOffsets();
    if (v.Left) s += BorderSide(E, b, "l", o.Left, true);
    if (v.Top) s += BorderSide(E, b, "t", o.Top, true);
    if (v.Right) s += BorderSide(E, b, "r", o.Right, false);
    if (v.Bottom) s += BorderSide(E, b, "b", o.Bottom, false);
  }
  // In the body \itap is written even at level 0, but \intbl only at level 1.
  if (Level >= 0) {
    s += "\\itap" + I(Level);
    if (Level == 1) s += "\\intbl";
  }
  // Level < 0 tells the hook that the codes are for the style sheet.
  return s + Extra(E, rv_rtfs_ParaStyle, &p, ParaNo, -1, Level < 0) + " ";
}

// Draws random values until one is new to Used, so every id handed out within one write is
// distinct.
int32_t NewId(std::set<int32_t> &Used) {
  for (;;) {
    const int32_t v = RVRandom();
    if (Used.insert(v).second) return v;
  }
}

// Writes the \listtable with one \list per list style, then the \listoverridetable. The override
// table has one plain override per list and one extra per restarting marker. With no list styles
// only a line break is written.
void WriteListTables(TCustomRVData &Doc, TStream &S, TRVRtfExport &E, TRVStyle &Style) {
  TRVListInfos &ls = *Style.ListStyles();
  if (ls.Count() == 0) {
    S.WriteBytes("\r\n");
    return;
  }
  std::set<int32_t> used;
  std::vector<int32_t> ids;
  S.WriteBytes("{\\*\\listtable");
  for (int32_t i = 0; i < ls.Count(); ++i) {
    TRVListInfo &l = *ls.Items(i);
    const int32_t n = l.Levels().Count();
    S.WriteBytes("{\\list\\listtemplateid" + I(NewId(used)) + (n == 1 ? "\\listsimple1" : "") + "\r\n");
    // A single-level list writes that one level with \listsimple1. Otherwise nine levels are
    // always written, repeating the last defined one: 3 levels give 0, 1, 2, 2, 2, 2, 2, 2, 2. A
    // list with no levels writes none.
    const int32_t levels = n == 1 ? 1 : 9;
    for (int32_t k = 0; k < levels && n > 0; ++k) {
      TRVListLevel &lv = *l.Levels().Items(std::min(k, n - 1));
      const int nfc = LevelNfc(lv.ListType);
      // \leveljc is 2 for right, 1 for center and 0 for anything else.
      const int jc = lv.MarkerAlignment == rvmaRight ? 2 : (lv.MarkerAlignment == rvmaCenter ? 1 : 0);
      std::string t = "{\\listlevel\\levelnfc" + I(nfc) + "\\leveljc" + I(jc) + "\\li" + I(Twips(E, lv.LeftIndent)) +
                      "\\fi" + I(Twips(E, int64_t{lv.MarkerIndent} - lv.LeftIndent)) + "\\jclisttab\\tx" +
                      I(Twips(E, int64_t{lv.LeftIndent} + lv.FirstIndent));
      // Types that LevelNfc maps to 23 get no \levelstartat.
      if (nfc != 23) t += "\\levelstartat" + I(lv.StartFrom);
      if (lv.Options.Contains(rvloLegalStyleNumbering)) t += "\\levellegal1";
      if (!lv.Options.Contains(rvloLevelReset)) t += "\\levelnorestart1";
      std::string text, numbers;
      LevelTexts(lv, E, text, numbers);
      t += "{\\leveltext" + text + ";}{\\levelnumbers" + numbers + ";}";
      S.WriteBytes(t);
      // Text markers carry their font codes inside the level, using the font-table entries added
      // in WriteRtfDocument.
      if (lv.HasTextMarker()) WriteRtfFontCodes(S, *lv.GetFont(), &E.Colors, &Style, &E.FontTable);
      S.WriteBytes("}\r\n");
    }
    // The \listid comes from the same set as the template ids, so it repeats none of them.
    const int32_t id = NewId(used);
    ids.push_back(id);
    S.WriteBytes("\\listid" + I(id) + "}\r\n");
  }
  S.WriteBytes("}\r\n{\\*\\listoverridetable");
  // ls_ numbers the overrides from 1 in the order written, and first[i] keeps the \ls of list i's
  // plain override. Example: list 0 with two restarting markers uses \ls1 to \ls3, and list 1
  // starts at \ls4.
  int32_t ls_ = 0;
  std::vector<int32_t> first(static_cast<std::size_t>(ls.Count()), 1);
  TRVMarkerList *markers = Doc.GetMarkerList(false);
  for (int32_t i = 0; i < ls.Count(); ++i) {
    first[static_cast<std::size_t>(i)] = ++ls_;
    S.WriteBytes("{\\listoverride\\listid" + I(ids[static_cast<std::size_t>(i)]) + "\\listoverridecount0\\ls" + I(ls_) +
                 "}\r\n");
    // Extra overrides are written only when this list's usage is above 1 and a marker list exists.
    // Each qualifying marker gets one override: empty \lfolevel groups for the levels above it and
    // a start value for its own level.
    if (i < static_cast<int32_t>(E.ListUsage.size()) && E.ListUsage[static_cast<std::size_t>(i)] > 1 && markers) {
      for (int32_t m = 0; m < markers->Count(); ++m) {
        TRVMarkerItemInfo *mk = markers->Items(m);
        if (mk->ListNo != i || mk->Level < 0 || !mk->Reset) continue;
        TRVListLevel *lv = mk->GetLevelInfo(&Style);
        if (!lv || !lv->HasNumbering() || lv->ListType == rvlstImageListCounter) continue;
        std::string t =
            "{\\listoverride\\listid" + I(ids[static_cast<std::size_t>(i)]) + "\\listoverridecount" + I(mk->Level + 1);
        for (int32_t k = 0; k < mk->Level; ++k) t += "{\\lfolevel}";
        t += "{\\lfolevel\\listoverridestartat\\levelstartat" + I(mk->StartFrom) + "}\\ls" + I(++ls_) + "}\r\n";
        S.WriteBytes(t);
      }
    }
  }
  S.WriteBytes("}\r\n");
  // Markers use the first number of their list; restarting ones count on from it.
  E.ListUsage = first;
  E.ListOverrideNext = first;
}

// Text items are links when their text style has Jump set; any other item is asked through
// QueryStyleTrait.
bool IsHypertext(TCustomRVItemInfo &Item, TRVStyle &Style) {
  if (Item.IsText()) return Style.TextStyles()->ItemAt(Item.StyleNo)->Jump;
  return Item.QueryStyleTrait(rvstJump, &Style);
}

// ---- tables ----

void CollectTableColors(TRVTableItemInfo &T, TRVRtfExport &E);

// The border words of a rectangle: prefix "tr" (table) or "cl" (cell); nothing when Width is 0.
std::string BorderRect(const TRVRtfExport &E, const char *Prefix, TRVTableBorderStyle Style, int32_t Width, TColor Main,
                       TColor Light, const TRVBooleanRect &Sides) {
  // A zero or negative width writes nothing.
  if (Width <= 0) return {};
  const int32_t w = Twips(E, Width);
  // Raised and lowered styles use outset or inset without a color; every other style writes a
  // single line in color C.
  auto words = [&](TColor C) {
    switch (Style) {
    case rvtbRaised: return "\\brdroutset\\brdrw" + I(w);
    case rvtbLowered: return "\\brdrinset\\brdrw" + I(w);
    default: return "\\brdrs\\brdrw" + I(w) + "\\brdrcf" + I(std::max(E.Colors.IndexOf(C), 0));
    }
  };
  // Raised-color puts the light color on left and top, lowered-color puts it on right and bottom;
  // every other style uses Main on all sides.
  const bool lightFirst = Style == rvtbRaisedColor, lightLast = Style == rvtbLoweredColor;
  const TColor lt = lightFirst ? Light : Main, rb = lightLast ? Light : Main;
  std::string s;
  const std::string p = std::string("\\") + Prefix + "brdr";
  if (Sides.Left) s += p + "l" + words(lt);
  if (Sides.Top) s += p + "t" + words(lt);
  if (Sides.Right) s += p + "r" + words(rb);
  if (Sides.Bottom) s += p + "b" + words(rb);
  return s;
}

// Right edges of the columns in pixels: the last layout's, else the cells' own widths with
// the columns no cell sizes sharing 600 pixels.
std::vector<int64_t> ColumnRights(TRVTableItemInfo &T) {
  // The layout is used only when TableWidth is positive and both lists have exactly cols entries.
  // Otherwise a column's width is the largest BestWidth among the cells that span only it, and
  // unsized columns get 600/cols pixels but at least 10. Example: 4 columns sized 100, none, 50,
  // none give rights 100, 250, 300, 450.
  const int32_t cols = T.ColCount();
  const TRVTableItemFormattingInfo &f = T.FormattingInfo;
  std::vector<int64_t> r(static_cast<std::size_t>(cols));
  if (f.TableWidth > 0 && f.ColumnLeftList.Count() == cols && f.ColumnWidthList.Count() == cols) {
    for (int32_t c = 0; c < cols; ++c)
      r[static_cast<std::size_t>(c)] = int64_t{f.ColumnLeftList[c]} + f.ColumnWidthList[c];
    return r;
  }
  int64_t x = 0;
  for (int32_t c = 0; c < cols; ++c) {
    int32_t w = 0;
    for (int32_t row = 0; row < T.RowCount(); ++row)
      if (TRVTableCellData *cell = T.Cells(row, c); cell && cell->ColSpan <= 1 && cell->BestWidth > 0)
        w = std::max(w, cell->BestWidth);
    if (w == 0) w = std::max(600 / std::max(cols, 1), 10);
    x += w;
    r[static_cast<std::size_t>(c)] = x;
  }
  return r;
}

void WriteTable(TStream &S, TRVTableItemInfo &T, TCustomRVData &Doc, TRVRtfExport &E, int32_t Level) {
  // Nested tables put their row properties in \nesttableprops and end cells and rows with
  // \nestcell and \nestrow.
  const bool nested = Level > 0;
  const std::string N = nested ? "nest" : "";
  const std::vector<int64_t> rights = ColumnRights(T);
  TRVStyle &style = *Doc.GetRVStyle();
  std::string align;
  if (T.ParaNo >= 0 && T.ParaNo < style.ParaStyles()->Count()) {
    const TParaInfo &p = *style.ParaStyles()->Items(T.ParaNo);
    if (p.Alignment == rvaRight) align = "\\trqr";
    else if (p.Alignment == rvaCenter) align = "\\trqc";
  }
  const int32_t rows = T.RowCount(), cols = T.ColCount();
  for (int32_t r = 0; r < rows; ++r) {
    std::string s = nested ? "{\\*\\nesttableprops" : "{";
    // \trgaph is half of twice (padding + cell border) plus horizontal spacing, in twips. Example:
    // padding 2, border 1, spacing 2 at 15 twips/pixel gives (3*2+2)*15/2 = 60.
    s += "\\trowd" + align + "\\trgaph" +
         I(RoundTwips(((static_cast<double>(T.CellPadding) + T.CellBorderWidth) * 2 + T.CellHSpacing) *
                      E.Context.TwipsPerPixel / 2)) +
         "\\trleft0\\itap" + I(Level + 1);
    if (r < T.HeadingRowCount) s += "\\trhdr";
    // The row height is the largest BestHeight among this row's cells that span one row; 0 writes
    // no \trrh.
    int32_t height = 0;
    for (int32_t c = 0; c < cols; ++c)
      if (TRVTableCellData *cell = T.Cells(r, c); cell && cell->RowSpan <= 1)
        height = std::max(height, cell->BestHeight);
    if (height > 0) s += "\\trrh" + I(Twips(E, height));
    const std::string pad = I(Twips(E, T.CellPadding));
    s += "\\trpaddl" + pad + "\\trpaddt" + pad + "\\trpaddr" + pad + "\\trpaddb" + pad +
         "\\trpaddfl3\\trpaddft3\\trpaddfr3\\trpaddfb3";
    const std::string hs = I(RoundTwips(T.CellHSpacing * E.Context.TwipsPerPixel / 2));
    s += "\\trspdl" + hs + "\\trspdr" + hs + "\\trspdfl3\\trspdfr3";
    // Outer rows use the table's border spacing at the edge and cell spacing inside, and each row
    // writes half of its gap.
    const int32_t vTop = r == 0 ? T.BorderVSpacing : T.CellVSpacing;
    const int32_t vBottom = r == rows - 1 ? T.BorderVSpacing : T.CellVSpacing;
    s += "\\trspdt" + I(RoundTwips(E.Context.TwipsPerPixel * vTop / 2)) + "\\trspdft3";
    s += "\\trspdb" + I(RoundTwips(E.Context.TwipsPerPixel * vBottom / 2)) + "\\trspdfb3";
    // A negative BestWidth is a percentage written in fiftieths, e.g. -80 gives 4000 with
    // \trftsWidth2. Zero means auto, and a positive width is in pixels with both borders added.
    if (T.BestWidth < 0) s += "\\trwWidth" + I(-static_cast<int64_t>(T.BestWidth) * 50) + "\\trftsWidth2";
    else if (T.BestWidth == 0) s += "\\trftsWidth1";
    else s += "\\trwWidth" + I(Twips(E, int64_t{T.BestWidth} + 2 * int64_t{T.BorderWidth})) + "\\trftsWidth3";
    if (T.Options & rvtoRTFAllowAutofit) s += "\\trautofit1";
    // Rows are kept whole unless the print options allow splitting them.
    if (!(T.PrintOptions & rvtoRowsSplit)) s += "\\trkeep\\trkeepfollow";
    s += "\\richpanetbw" + I(T.BestWidth);
    s += BorderRect(E, "tr", T.BorderStyle, T.BorderWidth, T.BorderColor, T.BorderLightColor, T.VisibleBorders);
    s += Extra(E, rv_rtfs_RowProps, &T, -1, r, false);
    for (int32_t c = 0; c < cols; ++c) {
      int32_t mr = -1, mc = -1;
      // GetMainCell returns the cell covering (r, c) together with its origin. Skipping when mc <
      // c writes a horizontally merged cell once, at its first column; a null main cell is skipped
      // too.
      TRVTableCellData *m = T.RowList.GetMainCell(r, c, mr, mc);
      if (!m || mc < c) continue;
      TRVTableCellData *own = T.Cells(r, c);
      // A position without its own cell whose origin lies above continues a vertical merge; an own
      // cell spanning rows starts one.
      if (!own && mr < r) s += "\\clvmrg";
      if (own && own->RowSpan > 1) s += "\\clvmgf";
      if (own) {
        if (own->BestWidth < 0) s += "\\clwWidth" + I(-static_cast<int64_t>(own->BestWidth) * 50) + "\\clftsWidth2";
        else if (own->BestWidth == 0) s += "\\clftsWidth1";
        else if (T.Options & rvtoRTFSaveCellPixelBestWidth)
          s += "\\clwWidth" + I(Twips(E, own->BestWidth)) + "\\clftsWidth3";
        else s += "\\clwWidth0";
        s += "\\richpanecbw" + I(own->BestWidth) + "\\richpanecbh" + I(own->BestHeight);
      }
      // A cell's border colors fall back to the table's cell colors when they are clNone.
      s += BorderRect(E, "cl", T.CellBorderStyle, T.CellBorderWidth,
                      m->BorderColor != clNone ? m->BorderColor : T.CellBorderColor,
                      m->BorderLightColor != clNone ? m->BorderLightColor : T.CellBorderLightColor, m->VisibleBorders);
      const TColor color = T.GetCellColor(*m);
      if (color != clNone) s += "\\clcbpat" + I(std::max(E.Colors.IndexOf(color), 0));
      const TRVCellVAlign va = m->VAlign == rvcVDefault ? m->Row()->RowVAlign : m->VAlign;
      if (va == rvcMiddle) s += "\\clvertalc";
      else if (va == rvcBottom) s += "\\clvertalb";
      s += Extra(E, rv_rtfs_CellProps, &T, c, r, false);
      // \cellx is the right edge of the last column the cell spans (clamped to the last column)
      // plus half the horizontal spacing, in twips.
      const int32_t last = std::min(mc + m->ColSpan - 1, cols - 1);
      s += "\\cellx" +
           I(RoundTwips(static_cast<double>(rights[static_cast<std::size_t>(last)]) * E.Context.TwipsPerPixel +
                        E.Context.TwipsPerPixel * T.CellHSpacing / 2));
    }
    // Cell contents follow all definitions of the row. The second pass skips by the same rule, so
    // each content group matches one \cellx.
    s += "\\pard\\intbl\\itap" + I(Level + 1) + "{";
    S.WriteBytes(s);
    for (int32_t c = 0; c < cols; ++c) {
      int32_t mr = -1, mc = -1;
      TRVTableCellData *m = T.RowList.GetMainCell(r, c, mr, mc);
      if (!m || mc < c) continue;
      S.WriteBytes("{");
      // A merged position without its own cell data still gets an empty cell group.
      if (TRVTableCellData *own = T.Cells(r, c)) SaveRtfBody(*own, S, E, Level + 1, false);
      S.WriteBytes("\\" + N + "cell}");
    }
    S.WriteBytes("}\\pard\\intbl\\itap" + I(Level + 1) + "\\" + N + "row}");
  }
  // Restores Context.Level, which SaveRtfBody set to Level + 1 for the cells.
  E.Context.Level = Level;
}

// Raised and lowered borders add three system button colors; the color style adds only Main, and
// other styles add Main and Light. Cell colors are added next, and every cell's content is scanned
// with Reset false, so it adds to the same list.
void CollectTableColors(TRVTableItemInfo &T, TRVRtfExport &E) {
  TRVColorList &c = E.Colors;
  c.AddUniqueColor(T.Color);
  auto border = [&](TRVTableBorderStyle St, TColor Main, TColor Light) {
    switch (St) {
    case rvtbRaised:
    case rvtbLowered:
      c.AddUniqueColor(clBtnHighlight);
      c.AddUniqueColor(clBtnShadow);
      c.AddUniqueColor(clBtnFace);
      break;
    case rvtbColor: c.AddUniqueColor(Main); break;
    default: c.AddUniqueColor(Main); c.AddUniqueColor(Light);
    }
  };
  border(T.BorderStyle, T.BorderColor, T.BorderLightColor);
  border(T.CellBorderStyle, T.CellBorderColor, T.CellBorderLightColor);
  if (T.VRuleWidth > 0) c.AddUniqueColor(T.VRuleColor);
  if (T.HRuleWidth > 0) c.AddUniqueColor(T.HRuleColor);
  T.ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
    c.AddUniqueColor(Cell.Color);
    c.AddUniqueColor(Cell.BorderColor);
    c.AddUniqueColor(Cell.BorderLightColor);
    CollectRtfColors(Cell, E, false);
  });
}

} // namespace

// With Reset the list starts with clWindowText at index 0, then the 16 fixed colors, then the
// style colors, and ListUsage gets a 1 per list. Without Reset only the items' colors are added.
void CollectRtfColors(TCustomRVData &Doc, TRVRtfExport &E, bool Reset) {
  TRVStyle *style = Doc.GetRVStyle();
  if (Reset) {
    E.Colors.Clear();
    E.ListUsage.clear();
    static constexpr TColor fixed[] = {RGB(0, 0, 0),     RGB(0, 0, 255),   RGB(0, 255, 255),   RGB(0, 255, 0),
                                       RGB(255, 0, 255), RGB(255, 0, 0),   RGB(255, 255, 0),   RGB(255, 255, 255),
                                       RGB(0, 0, 128),   RGB(0, 128, 128), RGB(0, 128, 0),     RGB(128, 0, 128),
                                       RGB(128, 0, 0),   RGB(128, 128, 0), RGB(128, 128, 128), RGB(192, 192, 192)};
    E.Colors.AddValue(clWindowText);
    for (TColor c : fixed) E.Colors.AddValue(c);
    if (style) {
      TFontInfos &ts = *style->TextStyles();
      for (int32_t i = 0; i < ts.Count(); ++i) {
        const TFontInfo &f = *ts.Items(i);
        E.Colors.AddUniqueColor(f.Color);
        E.Colors.AddUniqueColor(f.BackColor);
        E.Colors.AddUniqueColor(f.HoverColor);
        E.Colors.AddUniqueColor(f.HoverBackColor);
      }
      TParaInfos &ps = *style->ParaStyles();
      for (int32_t i = 0; i < ps.Count(); ++i) {
        const TParaInfo &p = *ps.Items(i);
        if (p.Border().Style != rvbNone) E.Colors.AddUniqueColor(p.Border().Color);
        E.Colors.AddUniqueColor(p.Background().Color);
      }
      TRVListInfos &ls = *style->ListStyles();
      for (int32_t i = 0; i < ls.Count(); ++i) {
        E.ListUsage.push_back(1);
        for (int32_t k = 0; k < ls.Items(i)->Levels().Count(); ++k) {
          TRVListLevel &lv = *ls.Items(i)->Levels().Items(k);
          if (lv.HasTextMarker()) E.Colors.AddUniqueColor(lv.GetFont()->Color());
        }
      }
    }
  }
  // The context points at the export's lists before items are visited, so CollectRtfTables of
  // non-text items adds to them.
  E.Context.ListUsage = &E.ListUsage;
  E.Context.ColorList = &E.Colors;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    TCustomRVItemInfo *it = Doc.ItemAt(i);
    if (it->StyleNo == StyleNoTable) CollectTableColors(*static_cast<TRVTableItemInfo *>(it), E);
    else if (!it->IsText()) it->CollectRtfTables(E.Context);
  }
}

// Writes items startNo to endNo of Doc. Returns false if anything throws and true otherwise,
// including an empty selection.
bool SaveRtfBody(TCustomRVData &Doc, TStream &S, TRVRtfExport &E, int32_t Level, bool SelectionOnly) {
  try {
    TRVStyle &style = *Doc.GetRVStyle();
    int32_t startNo, startOffs, endNo, endOffs;
    TRVStoreSubRVData *sp = nullptr, *ep = nullptr;
    if (SelectionOnly) {
      Doc.GetSelectionBounds(TCustomRVData::GetSaveScope(true), startNo, startOffs, endNo, endOffs, sp, ep);
      // No selection writes nothing and still succeeds.
      if (startNo < 0) return true;
    } else {
      startNo = 0;
      endNo = Doc.ItemCount() - 1;
      startOffs = Doc.ItemCount() > 0 ? Doc.ItemStartOffset(0) : 0;
      endOffs = Doc.ItemCount() > 0 ? Doc.ItemEndOffset(endNo) : 0;
    }
    const bool sheet = (E.Context.RTFOptions & rvrtfSaveStyleSheet) != 0;
    const bool dup = (E.Context.RTFOptions & rvrtfDuplicateUnicode) != 0;
    E.Context.Level = Level;
    // After a table the row's end has closed the paragraph: the next one needs no \par.
    bool firstPara = true, prevParaMarker = false, afterTable = false;
    int32_t lastStyle = -1;
    for (int32_t i = startNo; i <= endNo; ++i) {
      TCustomRVItemInfo &item = *Doc.ItemAt(i);
      std::string text = Doc.ItemRawText(i);
      if (item.IsText() && SelectionOnly && (i == startNo || i == endNo)) {
        const int32_t from = i == startNo ? startOffs : Doc.ItemStartOffset(i);
        const int32_t to = i == endNo ? endOffs : Doc.ItemEndOffset(i);
        // Offsets are 1-based, and Unicode items hold two bytes per character. Example: a Unicode
        // item from offset 3 to 6 takes substr(4, 6).
        const int unit = (item.ItemOptions & rifUnicode) ? 2 : 1;
        text = text.substr(static_cast<std::size_t>((from - 1) * unit),
                           static_cast<std::size_t>(std::max(0, to - from) * unit));
        // An empty end piece is skipped only when the selection spans more than one item.
        if (text.empty() && endNo > startNo) continue;
      }
      // A selection that starts inside a paragraph writes that paragraph first.
      if (item.IsContinuation()) firstPara = false;
      else {
        // Each item that starts a paragraph or line begins a new output line.
        S.WriteBytes("\r\n");
        // Full-line items put \page before their break; other items put it after \par.
        const bool fullLine = item.QueryTrait(rvitFullLine);
        if (fullLine && item.HasPageBreakBefore()) S.WriteBytes("\\page ");
        if (item.HasLineBreakBefore() && !fullLine) {
          S.WriteBytes("\\line ");
        } else {
          // \par goes only between paragraphs: never before the first, and not right after a
          // table, whose \row already closed it. After a marker paragraph, \plain resets
          // formatting and lastStyle = -1 forces the text codes to be written again.
          if (!firstPara && !afterTable) {
            if (prevParaMarker) {
              S.WriteBytes("\\plain");
              lastStyle = -1;
            }
            S.WriteBytes("\\par ");
          }
          if (!fullLine && item.HasPageBreakBefore()) S.WriteBytes("\\page ");
          std::string p = "\\pard";
          // \s is written only with the style sheet on and for Standard paragraph styles, matching
          // the style sheet entries.
          if (sheet && style.ParaStyles()->ItemAt(item.ParaNo)->Standard()) p += "\\s" + I(item.ParaNo);
          const TRVListLevel *lv = nullptr;
          if (item.StyleNo == StyleNoListMarker) {
            auto &m = static_cast<TRVMarkerItemInfo &>(item);
            // A marker with a level of 0 or more makes the paragraph take its indents and list tab
            // from that level.
            if (m.Level >= 0) lv = m.GetLevelInfo(&style);
          }
          S.WriteBytes(p + ParaCodes(E, style, item.ParaNo, lv, Level));
          prevParaMarker = item.StyleNo == StyleNoListMarker;
          firstPara = false;
          afterTable = false;
        }
      }
      // The bookmark starts and ends at the same spot; an empty name gets a numbered one, which
      // advances CheckpointNo.
      if (item.Checkpoint) {
        std::string name = MakeAlnumName(item.Checkpoint->Name);
        if (name.empty()) name = "RichPaneCheckpoint" + I(E.CheckpointNo++);
        S.WriteBytes("{\\*\\bkmkstart " + name + "}{\\*\\bkmkend " + name + "}");
      }
      bool field = false;
      // The target comes from the hook when there is one, else from the item's Tag string. A field
      // is opened only when target or extras is non-empty, and it is closed after the item with
      // "}}".
      if (IsHypertext(item, style)) {
        std::string target, extras;
        if (E.Hooks.OnWriteHyperlink) E.Hooks.OnWriteHyperlink(Doc, i, target, extras);
        else if (item.Tag.Str) target = *item.Tag.Str;
        if (!target.empty() || !extras.empty()) {
          S.WriteBytes("{\\field{\\*\\fldinst HYPERLINK \"" + RtfEscapeFieldText(target) + "\"" +
                       (extras.empty() ? std::string() : " " + RtfEscapeText(extras, false, true)) + "}{\\fldrslt ");
          field = true;
        }
      }
      // Non-text items use their associated text style; a negative number takes the not-exported
      // branch.
      const int32_t textStyle = item.IsText() ? item.StyleNo : item.GetAssociatedTextStyleNo();
      const bool exported = textStyle >= 0 && TextStyleExported(*style.TextStyles()->ItemAt(textStyle));
      std::string supplied;
      // When the handler supplies text, that text replaces the item's own output in both branches
      // below.
      const bool overridden = Doc.FireSaveItemToFile(E.PicturePath, Doc, i, 2, false, supplied);
      if (exported) {
        // Text codes are written only when the style changes; lastStyle = -1 elsewhere forces a
        // rewrite.
        if (textStyle != lastStyle) {
          std::string c = "\\plain ";
          if (sheet && style.TextStyles()->ItemAt(textStyle)->Standard())
            c += "\\cs" + I(textStyle + style.ParaStyles()->Count());
          S.WriteBytes(c + TextCodes(E, style, textStyle, false));
          lastStyle = textStyle;
        }
        const TFontInfo &f = *style.TextStyles()->ItemAt(textStyle);
        const bool rtfCode = f.Options.Contains(rvteoRTFCode);
        if (overridden) S.WriteBytes(supplied);
        else if (!item.IsText()) item.SaveRtf(S, &Doc, i, E.Context);
        else if (item.ItemOptions & rifUnicode)
          WriteRtfUnicodeText(S, text, Doc.StyleCodePage(textStyle), rtfCode, dup);
        else if (!rtfCode && ForeignBytes(text, f, Doc.StyleCodePage(textStyle), E.Context.CodePage))
          // Bytes of another code page than the header's: their characters, with the style's
          // bytes as the fallback, so that a reader that goes by \ansicpg alone reads them too.
          WriteRtfUnicodeText(S, AnsiToRawUnicode(Doc.StyleCodePage(textStyle), text), Doc.StyleCodePage(textStyle),
                              false, true);
        else S.WriteBytes(rtfCode ? text : RtfEscapeAnsiText(text, Doc.StyleCodePage(textStyle)));
      } else if (!item.IsText()) {
        if (overridden) S.WriteBytes(supplied);
        else if (item.StyleNo == StyleNoTable) WriteTable(S, static_cast<TRVTableItemInfo &>(item), Doc, E, Level);
        else item.SaveRtf(S, &Doc, i, E.Context);
        // Only a table written by WriteTable sets afterTable; an overridden one does not.
        afterTable = item.StyleNo == StyleNoTable && !overridden;
        lastStyle = -1;
      }
      if (field) {
        S.WriteBytes("}}");
        lastStyle = -1;
      }
    }
    // A pending checkpoint gets its bookmark after the last item.
    if (Doc.PendingCP) {
      std::string name = MakeAlnumName(Doc.PendingCP->Name);
      if (name.empty()) name = "RichPaneCheckpoint" + I(E.CheckpointNo++);
      S.WriteBytes("{\\*\\bkmkstart " + name + "}{\\*\\bkmkend " + name + "}");
    }
    // At top level a final empty text paragraph needs its own \par, since the loop writes \par
    // only before a paragraph.
    if (Level == 0 && endNo > startNo) {
      TCustomRVItemInfo &last = *Doc.ItemAt(endNo);
      if (last.IsText() && Doc.ItemRawText(endNo).empty() && last.StartsParagraph()) S.WriteBytes("\\par");
    }
  } catch (...) {
    return false;
  }
  return true;
}

namespace {
// The document that holds the selection: a document whose selection lies in a sub-document
// chosen for editing (a cell, and a cell of a table nested in it) hands over to the document
// that edits it.
TCustomRVData &SelectionHolder(TCustomRVData &Doc) {
  // The walk stops after at most 64 steps, or when there is no chosen document, or the chosen or
  // editing document is the current one.
  TCustomRVData *doc = &Doc;
  for (int depth = 0; depth < 64; ++depth) {
    TCustomRVData *chosen = doc->GetChosenDocument();
    if (!chosen || chosen == doc) break;
    TCustomRVData *editing = chosen->GetEditingDocument();
    if (!editing || editing == doc) break;
    doc = editing;
  }
  return *doc;
}
bool WriteRtfDocument(TCustomRVData &Doc, TStream &S, bool SelectionOnly, TColor Background,
                      const TRVRtfWriteHooks &Hooks, const std::string &PicturePath);
} // namespace

// Saving a selection writes from the document that holds it; saving everything writes Doc itself.
bool SaveRtfToStream(TCustomRVData &Doc, TStream &S, bool SelectionOnly, TColor Background,
                     const TRVRtfWriteHooks &Hooks, const std::string &PicturePath) {
  return WriteRtfDocument(SelectionOnly ? SelectionHolder(Doc) : Doc, S, SelectionOnly, Background, Hooks, PicturePath);
}

namespace {
bool WriteRtfDocument(TCustomRVData &Doc, TStream &S, bool SelectionOnly, TColor Background,
                      const TRVRtfWriteHooks &Hooks, const std::string &PicturePath) {
  // The fonts and colors are gathered before the header, then come the list tables and the body.
  // No style returns false, and an empty selection returns true with nothing written.
  try {
    TRVStyle *style = Doc.GetRVStyle();
    if (!style) return false;
    if (SelectionOnly) {
      int32_t a, b, c, d;
      TRVStoreSubRVData *p = nullptr, *q = nullptr;
      Doc.GetSelectionBounds(TCustomRVData::GetSaveScope(true), a, b, c, d, p, q);
      if (a < 0) return true;
    }
    TRVRtfExport E;
    E.Hooks = Hooks;
    E.PicturePath = PicturePath;
    // RVScreenPpi is used when positive, else the screen's vertical ppi; at 96 ppi this gives 15.
    E.Context.TwipsPerPixel = 1440.0 / (RVScreenPpi > 0 ? RVScreenPpi : ScreenPpiY());
    E.Context.RTFOptions = Doc.GetRTFOptions();
    E.Context.FontTable = &E.FontTable;
    E.Context.Style = style;
    E.Context.CodePage = EffectiveCodePage(style);
    TFontInfos &ts = *style->TextStyles();
    // StyleFonts[i] is the font-table index of text style i, which TextCodes writes as \f.
    for (int32_t i = 0; i < ts.Count(); ++i)
      E.StyleFonts.push_back(E.FontTable.AddFont(ts.Items(i)->FontName, ts.Items(i)->Charset));
    TRVListInfos &ls = *style->ListStyles();
    for (int32_t i = 0; i < ls.Count(); ++i)
      for (int32_t k = 0; k < ls.Items(i)->Levels().Count(); ++k) {
        TRVListLevel &lv = *ls.Items(i)->Levels().Items(k);
        if (lv.HasTextMarker()) E.FontTable.AddFont(lv.GetFont()->Name(), lv.GetFont()->Charset());
      }
    CollectRtfColors(Doc, E, true);
    if (Background != clWindow) E.Colors.AddUniqueColor(Background);

    // Both default languages follow the charset of text style 0; 1033 is used when there are no
    // text styles.
    const int lang = ts.Count() > 0 ? LanguageOfCharset(ts.ItemAt(0)->Charset) : 1033;
    std::string h =
        "{\\rtf1\\ansi\\ansicpg" + I(E.Context.CodePage) + "\\uc1\\deff0\\deflang" + I(lang) + "\\deflangfe" + I(lang);
    const TRVBiDiMode bidi = Doc.GetBiDiMode();
    if (bidi == rvbdLeftToRight) h += "\\ltrdoc";
    else if (bidi == rvbdRightToLeft) h += "\\rtldoc";
    h += "{\\fonttbl";
    for (int32_t i = 0; i < E.FontTable.Count(); ++i) {
      // Names are escaped so that braces, backslashes and semicolons cannot end the entry.
      std::string name = RtfEscapeText(E.FontTable.Items[static_cast<std::size_t>(i)].FontName, false, true);
      std::string safe;
      // Semicolons are written as \'3b so they cannot end the entry.
      for (char c : name) safe += c == ';' ? std::string("\\'3b") : std::string(1, c);
      h += "{\\f" + I(i) + "\\fnil\\fcharset" +
           I(FontTableCharset(E.FontTable.Items[static_cast<std::size_t>(i)].Charset, E.Context.CodePage)) + " " +
           safe + ";}";
    }
    h += "}{\\colortbl;";
    // Index 0 (clWindowText) is the empty entry before the first ';', so \cf0 is the automatic
    // color. The low byte of each RGB value is red.
    for (int i = 1; i < E.Colors.Count(); ++i) {
      const TColor c = ColorToRGB(E.Colors[i]);
      h += "\\red" + I(c & 0xFF) + "\\green" + I((c >> 8) & 0xFF) + "\\blue" + I((c >> 16) & 0xFF) + ";";
    }
    h += "}";
    // Character styles are numbered after the paragraph styles, so \cs numbers never coincide with
    // \s numbers.
    if (E.Context.RTFOptions & rvrtfSaveStyleSheet) {
      h += "{\\stylesheet";
      TParaInfos &ps = *style->ParaStyles();
      for (int32_t i = 0; i < ps.Count(); ++i)
        if (ps.Items(i)->Standard())
          h += "{\\s" + I(i) + ParaCodes(E, *style, i, nullptr, -1) + MakeSafeName(ps.Items(i)->StyleName()) + ";}";
      for (int32_t i = 0; i < ts.Count(); ++i)
        if (ts.Items(i)->Standard())
          h += "{\\*\\cs" + I(i + ps.Count()) + TextCodes(E, *style, i, true) + MakeSafeName(ts.Items(i)->StyleName()) +
               ";}";
      h += "}";
    }
    S.WriteBytes(h);
    WriteListTables(Doc, S, E, *style);
    S.WriteBytes(Extra(E, rv_rtfs_Doc, nullptr, -1, -1, false) + "\r\n");
    S.WriteBytes((E.Context.RTFOptions & rvrtfDuplicateUnicode) ? "\\uc1" : "\\uc0");
    // These point at the values WriteListTables has just reset.
    E.Context.ListOverrideNext = &E.ListOverrideNext;
    E.Context.ListUsage = &E.ListUsage;
    if (SelectionOnly) {
      // A selection that starts inside a list paragraph keeps the paragraph's marker.
      int32_t startNo, startOffs, endNo, endOffs;
      TRVStoreSubRVData *sp = nullptr, *ep = nullptr;
      Doc.GetSelectionBounds(TCustomRVData::GetSaveScope(true), startNo, startOffs, endNo, endOffs, sp, ep);
      // When the selection starts inside a paragraph whose first item is a list marker, the marker
      // is written first so the paragraph keeps its list.
      const int32_t first = startNo >= 0 && startNo < Doc.ItemCount() ? Doc.ParagraphStartOf(startNo) : -1;
      if (first >= 0 && first < startNo && Doc.ItemAt(first)->StyleNo == StyleNoListMarker) {
        E.Context.Level = 0;
        Doc.ItemAt(first)->SaveRtf(S, &Doc, first, E.Context);
      }
    }
    if (!SaveRtfBody(Doc, S, E, 0, SelectionOnly)) return false;
    // Closes the group opened by {\rtf1.
    S.WriteBytes("}");
  } catch (...) {
    return false;
  }
  return true;
}
} // namespace
