// The event trace of the RTF reader.
#include "richdoc/rtf/RVRTFTrace.h"

#include <cstdio>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "richdoc/rtf/RVRTF.h"

namespace {

// Quotes the UTF-8 form of Text byte by byte, so multi-byte sequences (all bytes at or above 0x80)
// pass through unchanged. Quotes and backslashes get a backslash, tab becomes \t, and other
// control bytes and 0x7F become \xNN; for example a line feed byte 0x0A prints as \x0A.
std::string Quote(std::u16string_view Text) {
  std::string out = "\"";
  const std::string utf8 = plat::Utf16ToUtf8(Text);
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// 8-bit text of the reader's code page as UTF-16 (bytes as Latin-1 when the page fails).
std::u16string Wide(const TRVRTFReader &R, std::string_view Text) {
  // When the reader's page resolves to UTF-16LE the bytes are not 8-bit text of that page, so
  // conversion is skipped; an exception from resolving or converting also falls through to the
  // widening below.
  try {
    if (plat::ResolveCodePage(R.CodePage()) != plat::CP_UTF16LE) return plat::CodePageToUnicode(R.CodePage(), Text);
  } catch (...) {
  }
  std::u16string w;
  // Each byte widens to the UTF-16 unit of the same value, so byte 0xE9 becomes U+00E9.
  for (unsigned char c : Text) w.push_back(c);
  return w;
}

// The two sentinel colors print as words; any other value prints as #RRGGBB from its red, green
// and blue bytes, e.g. RGB(255,128,0) gives "#FF8000".
std::string ColorName(TColor C) {
  if (C == clWindowText) return "auto";
  if (C == clNone) return "none";
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
  return buf;
}

// Every item is preceded by one space, so the prefix "  char:" followed by Add("b") and Add("i")
// reads "  char: b i".
void Add(std::string &S, const std::string &Item) {
  S.push_back(' ');
  S += Item;
}

// The size is always printed; other attributes appear only when set or different from the neutral
// value tested. The font name is looked up only when FontIndex lies inside the reader's font
// table, so -1 or a too large index prints no font.
std::string CharLine(const TRVRTFReader &R) {
  const TRVRTFCharProperties &c = R.CharProps();
  std::string s = "  char:";
  const auto &fonts = R.FontTable();
  if (c.FontIndex >= 0 && c.FontIndex < static_cast<int32_t>(fonts.size()))
    Add(s, "font " + Quote(Wide(R, fonts[static_cast<std::size_t>(c.FontIndex)].Name)));
  Add(s, std::to_string(c.Size) + "pt");
  if (c.Style & rtf_fs_Bold) Add(s, "b");
  if (c.Style & rtf_fs_Italic) Add(s, "i");
  if (c.Style & rtf_fs_Underline) Add(s, "ul");
  if (c.Style & rtf_fs_StrikeOut) Add(s, "strike");
  if (c.StyleEx & rtf_fsx_AllCaps) Add(s, "caps");
  if (c.Hidden) Add(s, "hidden");
  // Only VShift values 1 and 2 print anything; any other value prints neither sub nor super.
  if (c.VShift == 1) Add(s, "sub");
  if (c.VShift == 2) Add(s, "super");
  if (c.Color != clWindowText) Add(s, "color " + ColorName(c.Color));
  if (c.BackColor != clNone) Add(s, "back " + ColorName(c.BackColor));
  if (c.HScale != 100) Add(s, "scale " + std::to_string(c.HScale));
  if (c.CharSpacing != 0) Add(s, "spacing " + std::to_string(c.CharSpacing));
  // A non-empty FontName on the character properties is printed apart from the table font, decoded
  // with the same code page as the table names.
  if (!c.FontName.empty()) Add(s, "symbol " + Quote(Wide(R, c.FontName)));
  return s;
}

std::string ParaLine(const TRVRTFReader &R) {
  const TRVRTFParaProperties &p = R.ParaProps();
  static const char *const Align[] = {"left", "right", "center", "justify"};
  std::string s = "  para:";
  // Alignment 0 prints nothing, 1 to 3 print a name from Align, and 4 or more print "align N".
  if (p.Alignment != 0) Add(s, p.Alignment < 4 ? Align[p.Alignment] : "align " + std::to_string(p.Alignment));
  // Prints "Name V" only when V differs from Def, so each call below carries its own default, e.g.
  // line spacing 240 or nesting level 1.
  auto num = [&s](const char *Name, int32_t V, int32_t Def) {
    if (V != Def) Add(s, std::string(Name) + " " + std::to_string(V));
  };
  num("li", p.LeftIndent, 0);
  num("ri", p.RightIndent, 0);
  num("fi", p.FirstIndent, 0);
  num("sb", p.SpaceBefore, 0);
  num("sa", p.SpaceAfter, 0);
  num("sl", p.LineSpacing, 240);
  // A false LineSpacingMulti is shown as "exact"; a true one prints nothing.
  if (!p.LineSpacingMulti) Add(s, "exact");
  if (p.Color != clNone) Add(s, "back " + ColorName(p.Color));
  if (p.InTable) Add(s, "intbl");
  num("itap", p.NestingLevel, 1);
  num("ls", p.ListOverrideIndex, -1);
  num("ilvl", p.ListLevel, 0);
  if (p.KeepLinesTogether) Add(s, "keep");
  if (p.KeepWithNext) Add(s, "keepn");
  // Side indexes 0 to 3 map to the letters l, t, r, b; a side for which GetSide returns null is
  // left out. Each side prints as style/width/color.
  if (p.Border) {
    static const char Sides[] = "ltrb";
    for (int i = 0; i < 4; ++i)
      if (const TRVRTFBorderSide *b = p.Border->GetSide(i))
        Add(s, std::string("border-") + Sides[i] + " " + std::to_string(b->Style) + "/" + std::to_string(b->Width) +
                   "/" + ColorName(b->Color));
  }
  // All tab stops form one item "tabs p/a/l p/a/l ..."; a null or empty list prints none.
  if (p.Tabs && !p.Tabs->empty()) {
    std::string t = "tabs";
    for (const TRVRTFTab &tab : *p.Tabs)
      t += " " + std::to_string(tab.Position) + "/" + std::to_string(tab.Align) + "/" + std::to_string(tab.Leader);
    Add(s, t);
  }
  if (p.Marker) Add(s, "marker " + std::to_string(p.Marker->ListType) + "/" + std::to_string(p.Marker->Level));
  return s;
}

// PicType values 0 to 7 index Names; any larger value prints "unknown".
const char *PictureKind(const TRVRTFPicture *P) {
  static const char *const Names[] = {"emf", "png", "jpeg", "pict", "pmm", "wmf", "dib", "ddb"};
  return P->PicType < 8 ? Names[P->PicType] : "unknown";
}

} // namespace

// Installs lambdas that capture this, so the trace has to stay alive while the reader can still
// fire them. Every handler appends to Lines in the order the reader raises events. The picture and
// object handlers also set Inserted for the reader.
TRVRTFEventTrace::TRVRTFEventTrace(TRVRTFReader &Reader, bool Props, bool Objects) {
  // Runs after every text run: adds the char and para lines, plus a field line when the reader is
  // inside a field, and only when Props is set.
  auto runProps = [this, Props](TRVRTFReader &R) {
    if (!Props) return;
    Lines.push_back(CharLine(R));
    Lines.push_back(ParaLine(R));
    if (!R.FieldCode().empty()) Lines.push_back("  field: " + Quote(Wide(R, R.FieldCode())));
  };
  Reader.OnNewText = [this, runProps](TRVRTFReader &R, const std::string &Text, TRVRTFPosition Pos) {
    Lines.push_back("T" + std::to_string(Pos) + " " + Quote(Wide(R, Text)));
    runProps(R);
  };
  Reader.OnNewUnicodeText = [this, runProps](TRVRTFReader &R, const std::u16string &Text, TRVRTFPosition Pos) {
    Lines.push_back("U" + std::to_string(Pos) + " " + Quote(Text));
    runProps(R);
  };
  // The size comes from the graphic, replaced by the suggested size when both suggested values are
  // positive; without a graphic it stays "none".
  Reader.OnNewPicture = [this](TRVRTFReader &, TRVRTFPicture *P, std::unique_ptr<TGraphic> &G, TRVRTFPosition,
                               const std::string &FileName, bool &Inserted) {
    std::string size = "none";
    if (G) {
      int32_t w = G->Width(), h = G->Height();
      if (P && P->SuggestedWidth > 0 && P->SuggestedHeight > 0) {
        w = P->SuggestedWidth;
        h = P->SuggestedHeight;
      }
      size = std::to_string(w) + "x" + std::to_string(h);
    }
    // There are three forms: with picture data the kind from PictureKind, without it the file name
    // when one is given, and otherwise "field".
    if (P) Lines.push_back(std::string("PIC ") + PictureKind(P) + " " + size);
    else if (!FileName.empty()) Lines.push_back("PIC file " + size + " " + Quote(plat::Utf8ToUtf16(FileName)));
    else Lines.push_back("PIC field " + size);
    // The picture counts as taken when a graphic exists or the data is not from \shppict. The
    // graphic is then released, so the trace holds no pictures.
    Inserted = G != nullptr || (P && !P->ShpPict);
    G.reset();
  };
  // Without Objects the reader's OnNewObject is left as it was.
  if (Objects)
    Reader.OnNewObject = [this](TRVRTFReader &, TRVRTFObject &O, TRVRTFPosition, bool &Inserted) {
      Lines.push_back("OBJ " + std::to_string(O.ObjType) + " " + std::to_string(O.Data.Size()));
      // Only the object's type and data byte count are recorded, and the object is always reported
      // as not taken.
      Inserted = false;
    };
  Reader.OnTable = [this](TRVRTFReader &R, TRVRTFTableEventKind Kind) {
    switch (Kind) {
    case rtf_te_TableStart: Lines.push_back("TBL+ " + std::to_string(R.TableLevel())); break;
    case rtf_te_TableEnd: Lines.push_back("TBL- " + std::to_string(R.TableLevel())); break;
    case rtf_te_RowEnd: Lines.push_back("ROW"); break;
    case rtf_te_CellEnd: Lines.push_back("CELL"); break;
    }
  };
  Reader.OnRequiredPageBreak = [this](TRVRTFReader &) { Lines.push_back("PAGE"); };
  // The bool& argument is left untouched. Any type other than rtf_hf_Header prints "footer",
  // including rtf_hf_MainText.
  Reader.OnHeaderFooter = [this](TRVRTFReader &, TRVRTFHeaderFooterType T, bool Starting, bool &) {
    Lines.push_back(std::string(Starting ? "HF+ " : "HF- ") + (T == rtf_hf_Header ? "header" : "footer"));
  };
  // Starting and Ending print words; every other stage prints the percent.
  Reader.OnProgress = [this](TRVRTFReader &, TRVRTFProgressStage Stage, uint8_t Percent) {
    if (Stage == rtf_ps_Starting) Lines.push_back("PROGRESS start");
    else if (Stage == rtf_ps_Ending) Lines.push_back("PROGRESS end");
    else Lines.push_back("PROGRESS " + std::to_string(Percent));
  };
  Reader.OnEndParsing = [this](TRVRTFReader &) { Lines.push_back("END"); };
}

// Joins the lines, each with a trailing newline; an empty trace yields an empty string.
std::string TRVRTFEventTrace::Text() const {
  std::string s;
  for (const std::string &l : Lines) s += l + "\n";
  return s;
}
