// The RTF document builder: reader events -> items with matched or added styles.
#include "richdoc/rtf/RVRTFProps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextCodePage.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMapWht.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFErrors.h"
#include "richdoc/view/RVTable.h"

namespace {

// Signals a refusal of the insert hook through the reader's handler boundary.
struct EInsertRefused {};

int VShiftKind(int32_t V) { return V < 0 ? 1 : (V > 0 ? 2 : 0); }

// Values computed from numbers of the RTF, held to the 32-bit range (NaN gives 0).
int32_t Sat32(int64_t V) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
int32_t Sat32(double V) {
  if (!(V == V)) return 0;
  return static_cast<int32_t>(
      std::clamp<double>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A hash of values compared exactly; names are compared without regard to ASCII case.
struct TKeyHash {
  uint64_t H = 1469598103934665603ull;
  TKeyHash &Add(int64_t V) {
    H = (H ^ static_cast<uint64_t>(V)) * 1099511628211ull;
    H ^= H >> 29;
    return *this;
  }
  TKeyHash &AddName(std::string_view S) {
    for (char c : S) Add(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return Add(static_cast<int64_t>(S.size()));
  }
};

// The styles of one collection (text, paragraph or list styles) by a hash of the properties a
// lookup compares exactly. A lookup compares only the styles of its hash, in the order of the
// collection, so that the first matching style is still the one taken. Styles added at the
// end are taken in at the next lookup; a shorter or another collection is indexed anew.
class TStyleBuckets {
public:
  template <class THashOf>
  void Update(const void *Owner, int32_t Count, THashOf &&HashOf) {
    if (Owner != FOwner || Count < FIndexed) {
      FBuckets.clear();
      FIndexed = 0;
      FOwner = Owner;
    }
    for (; FIndexed < Count; ++FIndexed) {
      ++TRVRTFReaderProperties::StyleMatchSteps();
      FBuckets[HashOf(FIndexed)].push_back(FIndexed);
    }
  }
  // The first style of hash H that Matches accepts, -1 when none.
  template <class TMatches>
  int32_t Find(uint64_t H, TMatches &&Matches) const {
    const auto it = FBuckets.find(H);
    if (it == FBuckets.end()) return -1;
    for (int32_t i : it->second) {
      ++TRVRTFReaderProperties::StyleMatchSteps();
      if (Matches(i)) return i;
    }
    return -1;
  }

private:
  const void *FOwner = nullptr;
  int32_t FIndexed = 0;
  std::unordered_map<uint64_t, std::vector<int32_t>> FBuckets;
};

} // namespace

uint64_t &TRVRTFReaderProperties::TableMergeSteps() {
  thread_local uint64_t steps = 0;
  return steps;
}

uint64_t &TRVRTFReaderProperties::StyleMatchSteps() {
  thread_local uint64_t steps = 0;
  return steps;
}

void TRVRTFReaderProperties::RegisterImport() {
  RegisterRtfImport([](TCustomRVData &Document, TStream &Stream) -> int32_t {
    auto *props = static_cast<TRVRTFReaderProperties *>(Document.GetRTFReadProperties());
    if (!props) return rtf_ec_NoReader;
    return props->ImportToDocument(Stream, Document);
  });
}

namespace {
TRVRTFReaderProperties::TDocumentReadHyperlink &DocumentReadHyperlink() {
  static TRVRTFReaderProperties::TDocumentReadHyperlink Hook;
  return Hook;
}
} // namespace

void TRVRTFReaderProperties::SetDocumentReadHyperlink(TDocumentReadHyperlink Hook) {
  DocumentReadHyperlink() = std::move(Hook);
}

TRVRTFReaderProperties::TRVRTFReaderProperties() {
  static const bool registered = (RegisterImport(), true);
  (void)registered;
}
TRVRTFReaderProperties::~TRVRTFReaderProperties() = default;

void TRVRTFReaderProperties::SetTextStyleNo(int32_t Value) {
  if (Value < 0) throw ERichPaneError(errRVNegativeValue);
  FTextStyleNo = Value;
}
void TRVRTFReaderProperties::SetParaStyleNo(int32_t Value) {
  if (Value < 0) throw ERichPaneError(errRVNegativeValue);
  FParaStyleNo = Value;
}

void TRVRTFReaderProperties::Assign(const TRVRTFReaderProperties &S) {
  UnicodeMode = S.UnicodeMode;
  TextStyleMode = S.TextStyleMode;
  ParaStyleMode = S.ParaStyleMode;
  IgnorePictures = S.IgnorePictures;
  IgnoreTables = S.IgnoreTables;
  SkipHiddenText = S.SkipHiddenText;
  FParaStyleNo = S.FParaStyleNo;
  FTextStyleNo = S.FTextStyleNo;
  UseHypertextStyles = S.UseHypertextStyles;
  LineBreaksAsParagraphs = S.LineBreaksAsParagraphs;
  ExtractMetafileBitmaps = S.ExtractMetafileBitmaps;
  ConvertHighlight = S.ConvertHighlight;
}

// =========================================================================================
// One import.

struct TRVRTFReaderProperties::TImport {
  TRVRTFReaderProperties &P;
  TRVRTFReader Reader;
  TCustomRVData *Root = nullptr;
  TCustomRVData *Cur = nullptr;
  TRVStyle *Style = nullptr;
  int32_t Ppi = 96;
  int32_t InsertPos = 0;
  bool InsertMode = false;
  bool FirstItem = true;
  int32_t LastInserted = -1;
  bool PageBreakPending = false;
  TCustomRVData *PageBreakDoc = nullptr;
  TRVRTFHeaderFooterType HFType = rtf_hf_MainText;
  // A hidden run dropped a paragraph break: the next visible run starts a paragraph.
  bool CarriedBreak = false;
  TRVRTFPosition CarriedPos = rtf_ts_ContinuePara;
  // List markers.
  int32_t LastMarker = -1;
  TCustomRVData *LastMarkerDoc = nullptr;
  bool MarkerUpdatePending = false;
  // Old-style (\pn) numbering: list style per level 1..11, the numbering of the marker
  // waiting for its update, whether the last marker is such a one.
  std::array<int32_t, 12> OldMap{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  TRVRTFMarkerProperties PendingOld;
  int32_t PendingOldLeft = 0, PendingOldFirst = 0;
  bool NextMarkerOld = false, LastMarkerOld = false;
  std::vector<int32_t> ListMap; // RTF list -> list style
  bool ListMapMade = false;
  int32_t ListStylesBefore = 0;
  std::vector<bool> LevelSizeDone;
  int32_t ItemsInserted = 0;
  // Tables and the items moved out of them start paragraphs without list markers.
  bool NoMarkers = false;

  explicit TImport(TRVRTFReaderProperties &AP) : P(AP) {}
  // Tables still open (reading stopped inside them): their cells go with the import.
  ~TImport() {
    for (TTableInfo &t : Tables) ForgetScratchMarkers(t, nullptr);
  }

  int32_t Px(int64_t Twips) const { return RVRTFRoundDiv(Twips * Ppi, 1440); }

  // ---- hyperlinks ----
  bool FieldIsHypertext() const { return Reader.FieldCode().find("HYPERLINK") != std::string::npos; }
  struct TLink {
    bool Active = false;
    std::string Target, Extras, Tip;
  };
  TLink CurrentLink() const {
    TLink l;
    if (Reader.FieldCode().empty()) return l;
    std::string_view s = Reader.FieldCode();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
      s.remove_prefix(1);
    if (!s.empty() && s.front() == '\\') s.remove_prefix(1);
    if (s.size() < 9 || !plat::SameTextAscii(s.substr(0, 9), "hyperlink")) return l;
    l.Active = true;
    std::size_t after = 0;
    std::string target = TRVRTFReader::GetFieldCommandValue(Reader.FieldCode(), &after);
    std::string t;
    for (std::size_t i = 0; i < target.size(); ++i) {
      t.push_back(target[i]);
      if (target[i] == '\\' && i + 1 < target.size() && target[i + 1] == '\\') ++i;
    }
    const std::string &code = Reader.FieldCode();
    l.Extras = after < code.size() ? code.substr(after) : std::string();
    // \o "tip" or \o word; a quoted stretch hides the switches inside it.
    const std::string &e = l.Extras;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == '"') {
        const std::size_t q = e.find('"', i + 1);
        if (q == std::string::npos) break;
        i = q;
        continue;
      }
      if (e[i] == '\\' && i + 1 < e.size() && e[i + 1] == 'o' &&
          (i + 2 == e.size() || e[i + 2] == ' ' || e[i + 2] == '"')) {
        std::size_t j = i + 2;
        while (j < e.size() && e[j] == ' ') ++j;
        if (j < e.size() && e[j] == '"') {
          const std::size_t q = e.find('"', j + 1);
          l.Tip = e.substr(j + 1, q == std::string::npos ? std::string::npos : q - j - 1);
        } else {
          std::size_t k = j;
          while (k < e.size() && e[k] != ' ') ++k;
          l.Tip = e.substr(j, k - j);
        }
        break;
      }
    }
    t = DecodePercentEscapes(t);
    if (!P.BasePath.empty() && t.find(':') == std::string::npos) t = P.BasePath + t;
    l.Target = t;
    return l;
  }
  // Default of the hook: string tags carry the target.
  void ApplyLink(const TLink &L, std::string &Text, TRVTag &Tag, int32_t &StyleNo) {
    if (P.OnReadHyperlink) {
      P.OnReadHyperlink(L.Target, L.Extras, Text, Tag, StyleNo);
      return;
    }
    if (Root->TagsArePChars()) Tag.Str = L.Target;
    if (StyleNo == StyleNoPicture) StyleNo = StyleNoHotPicture;
  }

  bool Allowed(int32_t No, bool Text) const {
    bool a = true;
    if (P.OnStyleFilter) P.OnStyleFilter(No, Text, a);
    return a;
  }

  // ---- text styles ----
  struct TWantedFont {
    std::string Name;
    int32_t Charset = DEFAULT_CHARSET;
    int32_t Size = 10;
    int32_t Spacing = 0;
    int32_t VShift = 0; // kind: 0 normal, 1 sub, 2 super
  };
  TWantedFont Wanted(const TRVRTFCharProperties &C) const {
    TWantedFont w;
    const TRVRTFFontList &fonts = Reader.FontTable();
    if (C.FontIndex >= 0 && C.FontIndex < static_cast<int32_t>(fonts.size())) {
      w.Name = fonts[static_cast<std::size_t>(C.FontIndex)].Name;
      w.Charset = fonts[static_cast<std::size_t>(C.FontIndex)].Charset;
    } else if (Style->TextStyles()->Count() > 0) {
      // No font table: the characters keep the default font.
      w.Name = Style->TextStyles()->ItemAt(0)->FontName;
    }
    if (!C.FontName.empty()) {
      w.Name = C.FontName;
      if (plat::SameTextAscii(w.Name, "Symbol") || plat::SameTextAscii(w.Name, "Wingdings")) w.Charset = SYMBOL_CHARSET;
    }
    w.VShift = C.VShift;
    w.Size = C.VShift != 0 ? RVRTFRoundDiv(C.Size, 2) : C.Size;
    w.Spacing = Px(C.CharSpacing);
    return w;
  }
  bool JumpAcceptable(const TFontInfo &F, bool Link) const {
    if (Link) return F.Jump;
    return !F.Jump || P.UseHypertextStyles;
  }
  // Recent choices: runs in a formatting met lately get the same style again without a search
  // (text styles are only ever appended during an import, so an earlier answer stays right).
  struct TTextChoice {
    bool Valid = false;
    TRVStyle *Sheet = nullptr;
    TRVRTFCharProperties Props;
    bool Unicode = false, Link = false;
    int32_t StyleNo = 0;
  };
  static constexpr std::size_t ChoiceCacheSize = 8;
  std::array<TTextChoice, ChoiceCacheSize> Choices;
  std::size_t NextChoice = 0;
  static bool SameFormatting(const TRVRTFCharProperties &A, const TRVRTFCharProperties &B) {
    return A.Size == B.Size && A.Color == B.Color && A.BackColor == B.BackColor && A.FontIndex == B.FontIndex &&
           A.Style == B.Style && A.StyleEx == B.StyleEx && A.HScale == B.HScale && A.VShift == B.VShift &&
           A.CharSpacing == B.CharSpacing && A.FontName == B.FontName;
  }
  int32_t ChooseTextStyle(const TRVRTFCharProperties &C, bool Unicode) {
    const bool link = FieldIsHypertext();
    for (const TTextChoice &c : Choices)
      if (c.Valid && c.Sheet == Style && c.Unicode == Unicode && c.Link == link && SameFormatting(c.Props, C))
        return c.StyleNo;
    const int32_t no = ChooseTextStyleUncached(C, Unicode, link);
    TTextChoice &c = Choices[NextChoice];
    NextChoice = (NextChoice + 1) % ChoiceCacheSize;
    c.Valid = true;
    c.Sheet = Style;
    c.Props = C;
    c.Unicode = Unicode;
    c.Link = link;
    c.StyleNo = no;
    return no;
  }
  int32_t ChooseTextStyleUncached(const TRVRTFCharProperties &C, bool Unicode, bool link) {
    switch (P.TextStyleMode) {
    case rvrsUseSpecified: return P.FTextStyleNo;
    case rvrsAddIfNeeded: return FindOrAddTextStyle(C, Unicode, link);
    case rvrsUseClosest: break;
    }
    if (NoFontsUseStyle0(Unicode)) return 0;
    // A style sheet without Unicode styles would turn Unicode text into the code page and
    // lose what it cannot hold: the closest style of either kind is taken, and Unicode text
    // gets a Unicode twin of it.
    const bool twin = Unicode && !SheetHasUnicodeStyles(link);
    const TWantedFont w = Wanted(C);
    TFontInfos &ts = *Style->TextStyles();
    const bool caps = (C.StyleEx & rtf_fsx_AllCaps) != 0;
    int32_t best = 0, bestScore = 0;
    for (int32_t i = 0; i < ts.Count(); ++i) {
      const TFontInfo &f = *ts.Items(i);
      if ((!twin && f.Unicode != Unicode) || !JumpAcceptable(f, link) || !Allowed(i, true)) continue;
      int64_t s = 0;
      if (plat::SameTextAscii(f.FontName, w.Name)) s += 10000;
      if (f.Charset == w.Charset) s += 50000;
      else if (f.Charset == DEFAULT_CHARSET || w.Charset == DEFAULT_CHARSET) s += 12500;
      s += ValueSimilarity(w.Size, f.Size, 10000);
      s += ColorSimilarity(f.Color, C.Color, 3333, 3000);
      s += ColorSimilarity(f.BackColor, C.BackColor, 10000, 50000);
      if (f.StyleEx.Contains(rvfsAllCaps) == caps) s += 50000;
      const uint8_t fs = f.Style.Bits();
      for (int b = 0; b < 4; ++b)
        if (((fs >> b) & 1) == ((C.Style >> b) & 1)) s += 50000;
      if ((fs == 0) == (C.Style == 0)) s += 50000;
      s += static_cast<int64_t>(std::nearbyint((1.0 - std::abs(f.CharScale - C.HScale) / 100.0) * 300));
      s += ValueSimilarity(w.Spacing, f.CharSpacing, 10000);
      if (VShiftKind(f.VShift) == w.VShift) s += 50000;
      if (!f.StyleEx.Empty()) s /= 4;
      if (s > bestScore) {
        bestScore = static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX));
        best = i;
      }
    }
    return twin ? UnicodeTwin(best) : best;
  }
  // Whether the style sheet had a Unicode style that text may take when the import began
  // (twins added since do not count, so that the choice stays the same for the whole import).
  bool SheetHasUnicodeStyles(bool Link) {
    int8_t &known = Link ? UnicodeLinkStylesAtStart : UnicodeStylesAtStart;
    if (known < 0) {
      known = 0;
      TFontInfos &ts = *Style->TextStyles();
      for (int32_t i = 0; i < ts.Count() && !known; ++i)
        if (ts.Items(i)->Unicode && JumpAcceptable(*ts.Items(i), Link) && Allowed(i, true)) known = 1;
    }
    return known != 0;
  }
  // The Unicode style that is StyleNo in all else, added when there is none yet.
  int32_t UnicodeTwin(int32_t StyleNo) {
    TFontInfos &ts = *Style->TextStyles();
    const TFontInfo &base = *ts.ItemAt(StyleNo);
    if (base.Unicode) return StyleNo;
    for (int32_t i = 0; i < ts.Count(); ++i)
      if (ts.Items(i)->Unicode && base.EqualsExcept(*ts.Items(i), TRVFontInfoProperties{rvfiUnicode})) return i;
    TFontInfo *added = ts.AddItem();
    added->Assign(base);
    added->SetStandard(false);
    added->Unicode = true;
    return ts.Count() - 1;
  }
  int8_t UnicodeStylesAtStart = -1, UnicodeLinkStylesAtStart = -1;
  // Without a font table text goes to style 0, unless style 0 cannot hold the Unicode text
  // that is wanted (its characters would be lost).
  bool NoFontsUseStyle0(bool Unicode) const {
    if (!Reader.FontTable().empty()) return false;
    return !Unicode || Style->TextStyles()->ItemAt(0)->Unicode;
  }
  // The hash of the properties a text style must equal exactly (the character set and the
  // link flag have alternatives and are compared in TextStyleMatches alone).
  static uint64_t TextStyleKey(int32_t Size, TColor Color, TColor BackColor, int32_t StyleBits, int32_t Scale,
                               int32_t Spacing, std::string_view Name, bool Caps, int32_t VShift, bool Unicode) {
    TKeyHash h;
    h.Add(Size).Add(Color).Add(BackColor).Add(StyleBits).Add(Scale).Add(Spacing).AddName(Name);
    return h.Add(Caps).Add(VShift).Add(Unicode).H;
  }
  static uint64_t TextStyleKey(const TFontInfo &F) {
    return TextStyleKey(F.Size, F.Color, F.BackColor, F.Style.Bits(), F.CharScale, F.CharSpacing, F.FontName,
                        F.StyleEx.Contains(rvfsAllCaps), VShiftKind(F.VShift), F.Unicode);
  }
  bool TextStyleMatches(const TFontInfo &f, const TRVRTFCharProperties &C, const TWantedFont &w, bool Unicode,
                        bool Link) const {
    const bool caps = (C.StyleEx & rtf_fsx_AllCaps) != 0;
    if (f.Size != w.Size || f.Color != C.Color || f.BackColor != C.BackColor || f.Style.Bits() != (C.Style & 0x0F) ||
        f.CharScale != C.HScale || f.CharSpacing != w.Spacing || !plat::SameTextAscii(f.FontName, w.Name))
      return false;
    if (f.Charset != w.Charset && f.Charset != DEFAULT_CHARSET) return false;
    // All capitals compare like the other flags; no other extra style matches.
    if (f.StyleEx.Contains(rvfsAllCaps) != caps) return false;
    if (!(f.StyleEx - TRVFontStyles{rvfsAllCaps}).Empty()) return false;
    if (VShiftKind(f.VShift) != w.VShift || f.Unicode != Unicode) return false;
    return Link ? f.Jump : (!f.Jump || P.UseHypertextStyles);
  }
  TStyleBuckets TextStyleIndex;
  int32_t FindOrAddTextStyle(const TRVRTFCharProperties &C, bool Unicode, bool Link) {
    // Without a font table the text is matched or added like any other, in the font of style
    // 0 (Wanted): style 0 itself would lose the bold, italic, sizes and colours of every body
    // written without fonts, and draw its 8-bit text in another size than the Unicode text
    // beside it, which style 0 cannot hold.
    const TWantedFont w = Wanted(C);
    TFontInfos &ts = *Style->TextStyles();
    const bool caps = (C.StyleEx & rtf_fsx_AllCaps) != 0;
    TextStyleIndex.Update(&ts, ts.Count(), [&](int32_t i) { return TextStyleKey(*ts.Items(i)); });
    const int32_t found =
        TextStyleIndex.Find(TextStyleKey(w.Size, C.Color, C.BackColor, C.Style & 0x0F, C.HScale, w.Spacing, w.Name,
                                         caps, w.VShift, Unicode),
                            [&](int32_t i) { return TextStyleMatches(*ts.Items(i), C, w, Unicode, Link); });
    if (found >= 0) return found;
    TFontInfo &n = *ts.AddItem();
    n.SetStandard(false);
    n.Jump = Link;
    n.Unicode = Unicode;
    n.Style = TFontStyles::FromBits(C.Style);
    n.Size = w.Size;
    n.Color = C.Color;
    n.BackColor = C.BackColor;
    n.FontName = w.Name;
    n.Charset = static_cast<TFontCharset>(w.Charset);
    n.CharScale = C.HScale;
    n.CharSpacing = w.Spacing;
    n.VShift = w.VShift == 1 ? -25 : (w.VShift == 2 ? 45 : 0);
    if (caps) n.StyleEx.Include(rvfsAllCaps);
    return ts.Count() - 1;
  }

  // ---- paragraph styles ----
  struct TBorderConv {
    bool Has = false;
    TRVBorderStyle Style = rvbNone;
    int32_t Width = 0, Inner = 0;
    TColor Color = clNone;
    bool Vis[4] = {false, false, false, false}; // left, top, right, bottom
    int32_t Off[4] = {0, 0, 0, 0};
  };
  TBorderConv ConvertBorder(const TRVRTFParaBorder *B) const {
    TBorderConv r;
    if (!B) return r;
    int ref = -1;
    for (int side : {1, 0, 3, 2}) {
      const TRVRTFBorderSide *s = B->GetSide(side);
      if (s && s->Style != 0 && ref < 0) ref = side;
    }
    if (ref < 0) return r;
    r.Has = true;
    for (int i = 0; i < 4; ++i) {
      const TRVRTFBorderSide *s = B->GetSide(i);
      r.Vis[i] = s && s->Style != 0;
      r.Off[i] = s ? Px(s->Spacing) : 0;
    }
    const TRVRTFBorderSide &rs = *B->GetSide(ref);
    r.Color = rs.Color;
    RVRTFConvertBorderStyle(rs.Style, rs.Width, Ppi, ref == 2 || ref == 3, r.Style, r.Width, r.Inner);
    return r;
  }
  static int32_t BorderDelta(const TBorderConv &B) {
    switch (B.Style) {
    case rvbSingle: return B.Width - 1;
    case rvbDouble: return 2 * B.Width + B.Inner - 1;
    case rvbTriple: return 3 * B.Width + 2 * B.Inner - 1;
    case rvbThickInside:
    case rvbThickOutside: return 3 * B.Width + B.Inner - 1;
    default: return -1;
    }
  }
  struct TWantedPara {
    int32_t Left = 0, Right = 0, First = 0, Before = 0, After = 0;
    TBorderConv Border;
  };
  TWantedPara WantedPara(const TRVRTFParaProperties &PP) const {
    TWantedPara w;
    w.Border = ConvertBorder(PP.Border.get());
    w.Left = Px(PP.LeftIndent);
    w.Right = Px(PP.RightIndent);
    w.First = Px(PP.FirstIndent);
    w.Before = Px(PP.SpaceBefore);
    w.After = Px(PP.SpaceAfter);
    if (w.Border.Has) {
      const int32_t d = BorderDelta(w.Border);
      w.Left = std::max(w.Left, w.Border.Off[0] + d);
      w.Before = std::max(w.Before, w.Border.Off[1] + d);
      w.Right = std::max(w.Right, w.Border.Off[2] + d);
      w.After = std::max(w.After, w.Border.Off[3] + d);
    }
    return w;
  }
  static TRVAlignment Align(uint8_t A) {
    switch (A) {
    case 1: return rvaRight;
    case 2: return rvaCenter;
    case 3: return rvaJustify;
    default: return rvaLeft;
    }
  }
  static TRVTabAlign TabAlign(uint8_t A) { return (A == 1 || A == 3) ? rvtaRight : (A == 2 ? rvtaCenter : rvtaLeft); }
  static std::string TabLeader(uint8_t L) {
    switch (L) {
    case 1: return ".";
    case 2: return std::string(1, '\xB7');
    case 3: return "-";
    case 4: return "_";
    case 5: return "=";
    default: return {};
    }
  }
  int32_t Percent(const TRVRTFParaProperties &PP) const { return Sat32(std::abs(int64_t{PP.LineSpacing}) * 100 / 240); }

  bool ParaMatches(const TParaInfo &S, const TRVRTFParaProperties &PP, const TWantedPara &W) const {
    const bool keepT = S.Options.Contains(rvpaoKeepLinesTogether), keepN = S.Options.Contains(rvpaoKeepWithNext);
    if (S.Alignment != Align(PP.Alignment) || S.LeftIndent != W.Left || S.RightIndent != W.Right ||
        S.FirstIndent != W.First || S.SpaceBefore != W.Before || S.SpaceAfter != W.After ||
        S.Background().Color != PP.Color || keepT != PP.KeepLinesTogether || keepN != PP.KeepWithNext)
      return false;
    if (PP.LineSpacingMulti) {
      const int32_t pc = Percent(PP);
      if (S.LineSpacingType == rvlsSpaceBetween) {
        if (!(S.LineSpacing < 2 && pc <= 100)) return false;
      } else if (!(S.LineSpacing == pc || (S.LineSpacing < 100 && pc < 100))) {
        return false;
      }
    }
    if (Style->SpacesInTab <= 0) {
      const TRVRTFTabList *tabs = PP.Tabs.get();
      const int32_t n = tabs ? static_cast<int32_t>(tabs->size()) : 0;
      if (S.Tabs().Count() != n) return false;
      for (int32_t i = 0; i < n; ++i) {
        const TRVTabInfo &t = *S.Tabs().Items(i);
        const TRVRTFTab &r = (*tabs)[static_cast<std::size_t>(i)];
        if (t.Position() != Px(r.Position) || t.Align != TabAlign(r.Align) || t.Leader != TabLeader(r.Leader))
          return false;
      }
    }
    const TRVBorder &b = S.Border();
    if (!W.Border.Has) return b.Style == rvbNone;
    const TBorderConv &c = W.Border;
    if (b.Style != c.Style || b.Width != c.Width || b.Color != c.Color) return false;
    if (c.Style != rvbSingle && b.InternalWidth != c.Inner) return false;
    if (!b.VisibleBorders().IsEqualToSides(c.Vis[0], c.Vis[1], c.Vis[2], c.Vis[3])) return false;
    const TRVRect &o = b.BorderOffsets();
    return o.Left == c.Off[0] && o.Top == c.Off[1] && o.Right == c.Off[2] && o.Bottom == c.Off[3];
  }
  // The hash of the properties ParaMatches compares exactly.
  static uint64_t ParaStyleKey(TRVAlignment Alignment, const TWantedPara &W, TColor Color, bool KeepTogether,
                               bool KeepWithNext) {
    TKeyHash h;
    h.Add(Alignment).Add(W.Left).Add(W.Right).Add(W.First).Add(W.Before).Add(W.After).Add(Color);
    return h.Add(KeepTogether).Add(KeepWithNext).H;
  }
  static uint64_t ParaStyleKey(const TParaInfo &S) {
    TWantedPara w;
    w.Left = S.LeftIndent;
    w.Right = S.RightIndent;
    w.First = S.FirstIndent;
    w.Before = S.SpaceBefore;
    w.After = S.SpaceAfter;
    return ParaStyleKey(S.Alignment, w, S.Background().Color, S.Options.Contains(rvpaoKeepLinesTogether),
                        S.Options.Contains(rvpaoKeepWithNext));
  }
  TStyleBuckets ParaStyleIndex;
  int32_t AddParaStyle(const TRVRTFParaProperties &PP, const TWantedPara &W) {
    TParaInfos &ps = *Style->ParaStyles();
    TParaInfo &n = *ps.AddItem();
    n.SetStandard(false);
    n.Alignment = Align(PP.Alignment);
    n.FirstIndent = W.First;
    n.LeftIndent = W.Left;
    n.RightIndent = W.Right;
    n.SpaceBefore = W.Before;
    n.SpaceAfter = W.After;
    if (PP.LineSpacingMulti) n.LineSpacing = Sat32(int64_t{PP.LineSpacing} * 100 / 240);
    n.Background().Color = PP.Color;
    if (PP.KeepLinesTogether) n.Options.Include(rvpaoKeepLinesTogether);
    if (PP.KeepWithNext) n.Options.Include(rvpaoKeepWithNext);
    if (const TRVRTFTabList *tabs = PP.Tabs.get())
      for (const TRVRTFTab &r : *tabs) {
        TRVTabInfo &t = *n.Tabs().AddItem();
        t.SetPosition(Px(r.Position));
        t.Align = TabAlign(r.Align);
        t.Leader = TabLeader(r.Leader);
      }
    if (W.Border.Has) {
      TRVBorder &b = n.Border();
      b.Style = W.Border.Style;
      b.Width = W.Border.Width;
      b.InternalWidth = W.Border.Inner;
      b.Color = W.Border.Color;
      b.VisibleBorders().SetSides(W.Border.Vis[0], W.Border.Vis[1], W.Border.Vis[2], W.Border.Vis[3]);
      TRVRect &o = b.BorderOffsets();
      o.Left = W.Border.Off[0];
      o.Top = W.Border.Off[1];
      o.Right = W.Border.Off[2];
      o.Bottom = W.Border.Off[3];
    }
    return ps.Count() - 1;
  }
  int32_t ChooseParaStyle() { return ChooseParaStyle(Reader.ParaProps()); }
  int32_t ChooseParaStyle(const TRVRTFParaProperties &PP) {
    if (P.ParaStyleMode == rvrsUseSpecified) return P.FParaStyleNo;
    const TWantedPara w = WantedPara(PP);
    TParaInfos &ps = *Style->ParaStyles();
    if (P.ParaStyleMode == rvrsAddIfNeeded) {
      ParaStyleIndex.Update(&ps, ps.Count(), [&](int32_t i) { return ParaStyleKey(*ps.Items(i)); });
      const int32_t found =
          ParaStyleIndex.Find(ParaStyleKey(Align(PP.Alignment), w, PP.Color, PP.KeepLinesTogether, PP.KeepWithNext),
                              [&](int32_t i) { return ParaMatches(*ps.Items(i), PP, w); });
      return found >= 0 ? found : AddParaStyle(PP, w);
    }
    int32_t best = 0;
    int64_t bestScore = 0;
    const TRVRTFTabList *tabs = PP.Tabs.get();
    const int32_t rtfTabs = tabs ? static_cast<int32_t>(tabs->size()) : 0;
    for (int32_t i = 0; i < ps.Count(); ++i) {
      if (!Allowed(i, false)) continue;
      const TParaInfo &s = *ps.Items(i);
      const TRVBorder &b = s.Border();
      const int32_t bw = b.Style == rvbNone ? 0 : b.GetTotalWidth();
      int64_t sc = 0;
      sc += ValueSimilarity(s.LeftIndent, Px(PP.LeftIndent) + bw, 1000);
      sc += ValueSimilarity(s.RightIndent, Px(PP.RightIndent) + bw, 1000);
      sc += ValueSimilarity(s.SpaceBefore, Px(PP.SpaceBefore) + bw, 1000);
      sc += ValueSimilarity(s.SpaceAfter, Px(PP.SpaceAfter) + bw, 1000);
      sc += ValueSimilarity(s.FirstIndent, Px(PP.FirstIndent), 1000);
      if (s.Alignment == Align(PP.Alignment)) sc += 50000;
      sc += ColorSimilarity(s.Background().Color, PP.Color, 10000, 50000);
      if (s.Options.Contains(rvpaoKeepLinesTogether) == PP.KeepLinesTogether) sc += 500;
      if (s.Options.Contains(rvpaoKeepWithNext) == PP.KeepWithNext) sc += 500;
      if (PP.LineSpacingMulti) {
        const int32_t pc = Percent(PP);
        if (s.LineSpacingType == rvlsSpaceBetween) sc += s.LineSpacing > 1 ? -20000 : (pc <= 100 ? 5000 : 0);
        else sc += ValueSimilarity(pc, std::max(s.LineSpacing, 100), 5000);
      }
      if (w.Border.Has) {
        const int32_t offs[4] = {b.BorderOffsets().Left, b.BorderOffsets().Top, b.BorderOffsets().Right,
                                 b.BorderOffsets().Bottom};
        const bool vis[4] = {b.VisibleBorders().Left, b.VisibleBorders().Top, b.VisibleBorders().Right,
                             b.VisibleBorders().Bottom};
        for (int k = 0; k < 4; ++k) {
          sc += ValueSimilarity(w.Border.Off[k], offs[k], 1000);
          const bool styleShows = b.Style != rvbNone && vis[k];
          if (!w.Border.Vis[k] && !styleShows) sc += 20000;
          else if (!styleShows) sc += 0;
          else
            sc += ValueSimilarity(w.Border.Width, b.Width, 1000) +
                  ValueSimilarity(w.Border.Inner, b.InternalWidth, 1000) +
                  ColorSimilarity(b.Color, w.Border.Color, 3333, 3000) + (b.Style == w.Border.Style ? 6000 : 5000);
        }
        if (Style->SpacesInTab <= 0) {
          const int32_t common = std::min(s.Tabs().Count(), rtfTabs);
          for (int32_t t = 0; t < common; ++t) {
            const TRVTabInfo &st = *s.Tabs().Items(t);
            const TRVRTFTab &rt = (*tabs)[static_cast<std::size_t>(t)];
            sc += ValueSimilarity(Px(rt.Position), st.Position(), 200);
            if (st.Align == TabAlign(rt.Align)) sc += 100;
            if (st.Leader == TabLeader(rt.Leader)) sc += 50;
          }
          sc += 800 * common - 400 * s.Tabs().Count() - 400 * rtfTabs;
        }
      } else if (b.Style == rvbNone) {
        sc += 20000;
      }
      if (sc > bestScore) {
        bestScore = sc;
        best = i;
      }
    }
    return best;
  }

  // Paragraph style of an item at Position.
  int32_t ParaNoFor(TRVRTFPosition Position) {
    if (Position == rtf_ts_NewPara) return ChooseParaStyle();
    if (Cur != Root) return Cur->ItemCount() > 0 ? Cur->ItemAt(Cur->ItemCount() - 1)->ParaNo : 0;
    return InsertPos > 0 ? Root->ItemAt(InsertPos - 1)->ParaNo : 0;
  }

  // ---- list markers ----
  void MakeListMap() {
    if (ListMapMade) return;
    ListMapMade = true;
    const TRVRTFListTable97 &lists = Reader.ListTable();
    TRVListInfos &ls = *Style->ListStyles();
    std::vector<bool> taken(static_cast<std::size_t>(ls.Count()), false);
    ListMap.assign(lists.size(), -1);
    // The styles there were before, by their first level (the styles added here are taken).
    TStyleBuckets index;
    index.Update(&ls, ls.Count(), [&](int32_t s) {
      return ls.Items(s)->Levels().Count() > 0 ? ListLevelKey(*ls.Items(s)->Levels().Items(0)) : 0;
    });
    for (std::size_t li = 0; li < lists.size(); ++li) {
      const TRVRTFList97 &l = lists[li];
      int32_t found = -1;
      const auto free = [&](int32_t s) { return !taken[static_cast<std::size_t>(s)] && ListMatches(*ls.Items(s), l); };
      if (!l.Levels.empty()) {
        found = index.Find(ListLevelKey(l.Levels.front()), free);
      } else {
        // A list without levels matches any style.
        for (int32_t s = 0; s < ls.Count() && found < 0; ++s) {
          ++TRVRTFReaderProperties::StyleMatchSteps();
          if (free(s)) found = s;
        }
      }
      if (found < 0) {
        TRVListInfo &n = *ls.AddItem();
        n.SetStandard(false);
        for (const TRVRTFListLevel97 &lv : l.Levels) FillLevel(*n.Levels().AddItem(), lv);
        found = ls.Count() - 1;
        taken.push_back(true);
      } else {
        taken[static_cast<std::size_t>(found)] = true;
      }
      ListMap[li] = found;
    }
    LevelSizeDone.assign(static_cast<std::size_t>(ls.Count()) * 16, false);
  }
  static TRVListType ListType(uint8_t T) {
    switch (T) {
    case rtf_pn_UpperRoman: return rvlstUpperRoman;
    case rtf_pn_LowerRoman: return rvlstLowerRoman;
    case rtf_pn_UpperLetter: return rvlstUpperAlpha;
    case rtf_pn_LowerLetter: return rvlstLowerAlpha;
    case rtf_pn_Bullet: return rvlstBullet;
    default: return rvlstDecimal;
    }
  }
  // Format strings of a level text (length character removed); Zero: placeholder 0 as "%s".
  static std::string FormatOf(std::string_view Text, bool ZeroAsS) {
    std::string r;
    for (char c : Text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 10) {
        if (u == 0 && ZeroAsS) r += "%s";
        else r += "%" + std::to_string(u) + ":s";
      } else {
        r.push_back(c);
      }
    }
    return r;
  }
  std::string FontNameOf(int32_t Index) const {
    const TRVRTFFontList &f = Reader.FontTable();
    return Index >= 0 && Index < static_cast<int32_t>(f.size()) ? f[static_cast<std::size_t>(Index)].Name
                                                                : std::string();
  }
  int32_t FontCharsetOf(int32_t Index) const {
    const TRVRTFFontList &f = Reader.FontTable();
    return Index >= 0 && Index < static_cast<int32_t>(f.size()) ? f[static_cast<std::size_t>(Index)].Charset
                                                                : DEFAULT_CHARSET;
  }
  // The type and format strings a level gets.
  void LevelFormat(const TRVRTFListLevel97 &L, TRVListType &Type, std::string &Fmt, std::u16string &FmtW) const {
    Type = ListType(L.ListType);
    Fmt.clear();
    FmtW.clear();
    if (Type == rvlstBullet) {
      // A bullet has no number: placeholders in its level text stand for nothing (they gave
      // the marker text "%s*"); a level text that is nothing else gets the common bullet.
      std::u16string w = L.TextW.size() > 1 ? L.TextW.substr(1) : std::u16string();
      std::string a = L.Text.size() > 1 ? L.Text.substr(1) : std::string();
      std::erase_if(w, [](char16_t c) { return c < 10; });
      std::erase_if(a, [](char c) { return static_cast<unsigned char>(c) < 10; });
      if (L.TextW.size() <= 1 && !a.empty()) {
        Fmt = a;
        return;
      }
      if (w.empty()) w.push_back(u'\u2022');
      const std::string font = FontNameOf(L.FontIndex);
      if (w.size() == 1 && ((plat::SameTextAscii(font, "Symbol") && w[0] >= 0xF0A1 && w[0] <= 0xF0FE) ||
                            (plat::SameTextAscii(font, "Wingdings") && w[0] >= 0xF021 && w[0] <= 0xF0FF))) {
        Fmt = std::string(1, static_cast<char>(w[0] - 0xF000));
        return;
      }
      Type = rvlstUnicodeBullet;
      FmtW = w;
      return;
    }
    Fmt = FormatOf(L.Text.empty() ? std::string_view() : std::string_view(L.Text).substr(1), true);
  }
  // Where the text of a level's first line starts, from its left indent (pixels): at the
  // level's own tab stop; else, when a tab follows the marker, at the left indent if that lies
  // after the marker's place (a hanging indent is a tab stop); else right behind the marker.
  int32_t LevelFirstIndent(const TRVRTFListLevel97 &L) const {
    const int32_t left = Px(L.LeftIndent), marker = Px(L.FirstIndent) + left;
    if (L.TabPosDefined) return Px(L.TabPos) - left;
    if (L.FollowChar == 0 && left > marker) return 0;
    return marker - left;
  }
  void FillLevel(TRVListLevel &N, const TRVRTFListLevel97 &L) {
    LevelFormat(L, N.ListType, N.FormatString, N.FormatStringW);
    N.StartFrom = L.Start;
    N.MarkerAlignment = L.Alignment == 1 ? rvmaRight : (L.Alignment == 2 ? rvmaCenter : rvmaLeft);
    N.LeftIndent = Px(L.LeftIndent);
    N.MarkerIndent = Px(L.FirstIndent) + N.LeftIndent;
    N.FirstIndent = LevelFirstIndent(L);
    N.Options = TRVListLevelOptions{rvloContinuous};
    if (!L.NoRestart) N.Options.Include(rvloLevelReset);
    if (L.Legal) N.Options.Include(rvloLegalStyleNumbering);
    TRVMarkerFont &f = *N.GetFont();
    f.SetStyle(TFontStyles::FromBits(L.FontStyle));
    f.SetColor(L.Color);
    f.SetSize(L.Size);
    const std::string name = FontNameOf(L.FontIndex);
    if (!name.empty()) f.SetName(name);
    f.SetCharset(static_cast<TFontCharset>(FontCharsetOf(L.FontIndex)));
  }
  // The hash of what ListMatches compares exactly in a first level.
  static uint64_t ListLevelKey(TRVListType Type, int32_t Start, TRVMarkerAlignment Alignment, int32_t Left,
                               int32_t Marker, int32_t First, bool Reset, bool Legal, TFontStyles FontStyle,
                               TColor Color, int32_t Size) {
    TKeyHash h;
    h.Add(Type).Add(Start).Add(Alignment).Add(Left).Add(Marker).Add(First).Add(Reset).Add(Legal);
    return h.Add(FontStyle.Bits()).Add(Color).Add(Size).H;
  }
  static uint64_t ListLevelKey(TRVListLevel &N) {
    TRVMarkerFont &f = *N.GetFont();
    return ListLevelKey(N.ListType, N.StartFrom, N.MarkerAlignment, N.LeftIndent, N.MarkerIndent, N.FirstIndent,
                        N.Options.Contains(rvloLevelReset), N.Options.Contains(rvloLegalStyleNumbering), f.Style(),
                        f.Color(), f.Size());
  }
  // What a level of the list table becomes.
  struct TWantedLevel {
    TRVListType Type = rvlstDecimal;
    std::string Fmt;
    std::u16string FmtW;
    TRVMarkerAlignment Alignment = rvmaLeft;
    int32_t Left = 0, Marker = 0, First = 0;
  };
  TWantedLevel WantedLevel(const TRVRTFListLevel97 &L) const {
    TWantedLevel w;
    LevelFormat(L, w.Type, w.Fmt, w.FmtW);
    w.Alignment = L.Alignment == 1 ? rvmaRight : (L.Alignment == 2 ? rvmaCenter : rvmaLeft);
    w.Left = Px(L.LeftIndent);
    w.Marker = Px(L.FirstIndent) + w.Left;
    w.First = LevelFirstIndent(L);
    return w;
  }
  uint64_t ListLevelKey(const TRVRTFListLevel97 &L) const {
    const TWantedLevel w = WantedLevel(L);
    return ListLevelKey(w.Type, L.Start, w.Alignment, w.Left, w.Marker, w.First, !L.NoRestart, L.Legal,
                        TFontStyles::FromBits(L.FontStyle), L.Color, L.Size);
  }
  bool ListMatches(TRVListInfo &S, const TRVRTFList97 &L) {
    if (S.Levels().Count() < static_cast<int32_t>(L.Levels.size())) return false;
    for (std::size_t i = 0; i < L.Levels.size(); ++i) {
      TRVListLevel &n = *S.Levels().Items(static_cast<int32_t>(i));
      const TRVRTFListLevel97 &l = L.Levels[i];
      const TWantedLevel w = WantedLevel(l);
      if (n.ListType != w.Type || n.StartFrom != l.Start || n.MarkerAlignment != w.Alignment ||
          n.LeftIndent != w.Left || n.MarkerIndent != w.Marker || n.FirstIndent != w.First ||
          n.Options.Contains(rvloLevelReset) == l.NoRestart || n.Options.Contains(rvloLegalStyleNumbering) != l.Legal)
        return false;
      TRVMarkerFont &f = *n.GetFont();
      if (f.Style() != TFontStyles::FromBits(l.FontStyle) || f.Color() != l.Color || f.Size() != l.Size ||
          !plat::SameTextAscii(f.Name(), FontNameOf(l.FontIndex).empty() ? f.Name() : FontNameOf(l.FontIndex)))
        return false;
      if (w.Type == rvlstUnicodeBullet) {
        if (n.FormatStringW != w.FmtW) return false;
      } else if (n.FormatString != w.Fmt &&
                 n.FormatString !=
                     FormatOf(l.Text.empty() ? std::string_view() : std::string_view(l.Text).substr(1), false)) {
        return false;
      }
    }
    return true;
  }
  // The marker a new paragraph gets first (null: none).
  std::unique_ptr<TRVMarkerItemInfo> MarkerForParagraph() {
    if (P.ParaStyleMode != rvrsAddIfNeeded) return nullptr;
    const TRVRTFParaProperties &PP = Reader.ParaProps();
    const TRVRTFMarkerProperties *pn = PP.Marker.get();
    const bool hasPn = pn && pn->Level > 0 && pn->Level <= 11;
    if (!hasPn) OldMap.fill(-1);
    if (PP.ListOverrideIndex < 0) {
      if (!hasPn) return nullptr;
      // Old-style numbering: the list style is found or made at the next marker update.
      auto m =
          TRVMarkerItemInfo::CreateForList(Cur, -1, -1, pn->Start, OldMap[static_cast<std::size_t>(pn->Level)] < 0);
      PendingOld = *pn;
      PendingOldLeft = Px(PP.LeftIndent);
      PendingOldFirst = Px(PP.FirstIndent);
      NextMarkerOld = true;
      return m;
    }
    const TRVRTFListOverrideTable97 &ovs = Reader.ListOverrideTable();
    if (PP.ListOverrideIndex >= static_cast<int32_t>(ovs.size())) return nullptr;
    const TRVRTFListOverride97 &ov = ovs[static_cast<std::size_t>(PP.ListOverrideIndex)];
    MakeListMap();
    if (ov.ListIndex < 0 || ov.ListIndex >= static_cast<int32_t>(ListMap.size())) return nullptr;
    const int32_t listNo = ListMap[static_cast<std::size_t>(ov.ListIndex)];
    const int32_t level = std::clamp<int32_t>(PP.ListLevel, 0, 8);
    int32_t start = 1;
    bool reset = false;
    if (level < static_cast<int32_t>(ov.Levels.size())) {
      const TRVRTFListOverrideLevel97 &ol = ov.Levels[static_cast<std::size_t>(level)];
      if (ol.UseStart) {
        start = ol.StartAt;
        reset = true;
      }
    }
    auto m = TRVMarkerItemInfo::CreateForList(Cur, listNo, level, start, reset);
    return m;
  }
  // The hash of what an old-style numbering compares exactly in the first level of a list style
  // (not the size: a level without a size of its own takes one after it is indexed).
  static uint64_t OldListKey(TRVListType Type, TRVMarkerAlignment Alignment, int32_t Left, int32_t First,
                             int32_t Marker, TFontStyles FontStyle, TColor Color, std::string_view FontName) {
    TKeyHash h;
    h.Add(Type).Add(Alignment).Add(Left).Add(First).Add(Marker).Add(FontStyle.Bits()).Add(Color);
    return h.AddName(FontName).H;
  }
  TStyleBuckets OldListIndex;
  // Old-style numbering of a marker: its list style (rule of the \pn levels), -1 when none.
  int32_t OldStyleList(const TRVRTFMarkerProperties &N, int32_t L, int32_t F) {
    const TRVRTFFontList &fonts = Reader.FontTable();
    if (N.FontIndex < 0 || N.FontIndex >= static_cast<int32_t>(fonts.size())) return -1;
    const std::size_t lvl = static_cast<std::size_t>(N.Level);
    if (N.Level <= 10 && OldMap[lvl] >= 0) return OldMap[lvl];
    TRVListType type;
    std::string fmt, fmt2;
    if (N.Level == 11 || (N.Level == 10 && N.ListType == rtf_pn_None) || N.ListType == rtf_pn_Bullet) {
      type = rvlstBullet;
      fmt = fmt2 = N.TextBefore;
    } else {
      switch (N.ListType) {
      case rtf_pn_LowerLetter: type = rvlstLowerAlpha; break;
      case rtf_pn_UpperLetter: type = rvlstUpperAlpha; break;
      case rtf_pn_LowerRoman: type = rvlstLowerRoman; break;
      case rtf_pn_UpperRoman: type = rvlstUpperRoman; break;
      default: type = rvlstDecimal; break;
      }
      fmt = N.TextBefore + "%s" + N.TextAfter;
      fmt2 = N.TextBefore + "%0:s" + N.TextAfter;
    }
    const TRVMarkerAlignment al =
        N.Level == 11 ? rvmaLeft : (N.Alignment == 1 ? rvmaRight : (N.Alignment == 2 ? rvmaCenter : rvmaLeft));
    const int32_t I = Px(N.Indent), S = Px(N.Space);
    const int32_t first = N.Hanging ? std::max(S, F + I) : std::max(0, std::max(I, S) + F);
    const int32_t marker = al == rvmaLeft ? L + F : (al == rvmaRight ? first + L : (L + F + first + L) / 2);
    const std::string font = fonts[static_cast<std::size_t>(N.FontIndex)].Name;
    TRVListInfos &ls = *Style->ListStyles();
    OldListIndex.Update(&ls, ls.Count(), [&](int32_t i) {
      if (ls.Items(i)->Levels().Count() < 1) return uint64_t{0};
      TRVListLevel &v = *ls.Items(i)->Levels().Items(0);
      TRVMarkerFont &f = *v.GetFont();
      return OldListKey(v.ListType, v.MarkerAlignment, v.LeftIndent, v.FirstIndent, v.MarkerIndent, f.Style(),
                        f.Color(), f.Name());
    });
    int32_t found = OldListIndex.Find(
        OldListKey(type, al, L, first, marker, TFontStyles::FromBits(N.FontStyle), N.Color, font), [&](int32_t i) {
          if (ls.Items(i)->Levels().Count() < 1) return false;
          TRVListLevel &v = *ls.Items(i)->Levels().Items(0);
          TRVMarkerFont &f = *v.GetFont();
          return v.ListType == type && v.MarkerAlignment == al && v.LeftIndent == L && v.FirstIndent == first &&
                 v.MarkerIndent == marker && f.Size() == N.Size && f.Style() == TFontStyles::FromBits(N.FontStyle) &&
                 f.Color() == N.Color && plat::SameTextAscii(f.Name(), font) &&
                 (v.FormatString == fmt || v.FormatString == fmt2);
        });
    if (found < 0) {
      TRVListInfo &n = *ls.AddItem();
      n.SetStandard(false);
      TRVListLevel &v = *n.Levels().AddItem();
      v.ListType = type;
      v.FormatString = fmt;
      v.MarkerAlignment = al;
      v.LeftIndent = L;
      v.FirstIndent = first;
      v.MarkerIndent = marker;
      v.StartFrom = N.Start;
      TRVMarkerFont &f = *v.GetFont();
      f.SetSize(N.Size);
      f.SetStyle(TFontStyles::FromBits(N.FontStyle));
      f.SetColor(N.Color);
      f.SetName(font);
      f.SetCharset(static_cast<TFontCharset>(fonts[static_cast<std::size_t>(N.FontIndex)].Charset));
      found = ls.Count() - 1;
    }
    OldMap[lvl] = found;
    return found;
  }
  void UpdateMarker() {
    if (!MarkerUpdatePending || LastMarker < 0 || !LastMarkerDoc) return;
    MarkerUpdatePending = false;
    if (LastMarker >= LastMarkerDoc->ItemCount()) return;
    auto *m = dynamic_cast<TRVMarkerItemInfo *>(LastMarkerDoc->ItemAt(LastMarker));
    if (m && LastMarkerOld) {
      const int32_t listNo = OldStyleList(PendingOld, PendingOldLeft, PendingOldFirst);
      if (listNo >= 0) {
        m->ListNo = listNo;
        m->Level = 0;
        LastMarkerDoc->RenumberFromMarker(LastMarker, true);
      }
      return;
    }
    if (!m || m->ListNo < ListStylesBefore) return;
    TRVListLevel *lv = m->GetLevelInfo(Style);
    const std::size_t key = static_cast<std::size_t>(m->ListNo) * 16 + static_cast<std::size_t>(std::max(m->Level, 0));
    if (!lv || key >= LevelSizeDone.size() || LevelSizeDone[key]) return;
    // A level without a size of its own takes the size of the text it stands before.
    const TRVRTFListOverrideTable97 &ovs = Reader.ListOverrideTable();
    const int32_t ovi = Reader.ParaProps().ListOverrideIndex;
    if (ovi < 0 || ovi >= static_cast<int32_t>(ovs.size())) return;
    const int32_t li = ovs[static_cast<std::size_t>(ovi)].ListIndex;
    const TRVRTFListTable97 &lists = Reader.ListTable();
    if (li < 0 || li >= static_cast<int32_t>(lists.size())) return;
    const auto &levels = lists[static_cast<std::size_t>(li)].Levels;
    if (m->Level >= static_cast<int32_t>(levels.size())) return;
    // A level without a font of its own takes the font of the text as well.
    const TRVRTFListLevel97 &rl = levels[static_cast<std::size_t>(m->Level)];
    const TRVRTFCharProperties &cp = Reader.CharProps();
    if (!rl.FontSizeDefined) lv->GetFont()->SetSize(cp.Size);
    const std::string font = FontNameOf(cp.FontIndex);
    if (rl.FontIndex < 0 && !font.empty()) {
      lv->GetFont()->SetName(font);
      lv->GetFont()->SetCharset(static_cast<TFontCharset>(FontCharsetOf(cp.FontIndex)));
    }
    LevelSizeDone[key] = true;
  }

  // ---- insertion ----
  static bool IsFullLine(TCustomRVItemInfo *I) { return I && I->QueryTrait(rvitFullLine); }
  void SetPositionFlags(TCustomRVItemInfo &Item, TRVRTFPosition Pos) {
    Item.ItemOptions &= static_cast<TRVItemFlags>(~(rifContinuesPara | rifLineBreakBefore));
    if (Pos == rtf_ts_ContinuePara) Item.ItemOptions |= rifContinuesPara;
    else if (Pos == rtf_ts_NewLine) Item.ItemOptions |= rifLineBreakBefore;
  }
  // A text run that continues a run of this import with the same formatting is added to it
  // (what merging the imported range would do afterwards, without moving the items again).
  bool AppendToPrevious(TCustomRVItemInfo &Item, const std::string &Text, TRVRTFPosition Pos) {
    if (Pos != rtf_ts_ContinuePara || !Item.IsText() || Item.HasPageBreakBefore()) return false;
    return AppendTextToPrevious(Item.StyleNo, (Item.ItemOptions & rifUnicode) != 0, Item.Tag, Item.Hint, Text);
  }
  // Adds Text to the last item read when that is a text item in the same style, tag and hint.
  bool AppendTextToPrevious(int32_t StyleNo, bool Unicode, const TRVTag &Tag, const std::string &Hint,
                            const std::string &Text) {
    if (Text.empty()) return false;
    int32_t prev;
    if (Cur != Root) prev = Cur->ItemCount() - 1;
    else if (FirstItem || LastInserted != InsertPos - 1) return false;
    else prev = InsertPos - 1;
    if (prev < 0) return false;
    TCustomRVItemInfo *p = Cur->ItemAt(prev);
    std::string &prevText = Cur->ItemList().Strings(prev);
    if (!p->IsText() || prevText.empty() || p->StyleNo != StyleNo || ((p->ItemOptions & rifUnicode) != 0) != Unicode ||
        p->Hint != Hint || !TagsEqual(p->Tag, Tag, Root->TagsArePChars()))
      return false;
    const TRVProtectOptions prot = Style->TextStyles()->ItemAt(StyleNo)->Protection;
    if (prot.Contains(rvprModifyProtect) || prot.Contains(rvprConcateProtect)) return false;
    prevText += Text;
    ++ItemsInserted;
    return true;
  }
  void Insert(std::unique_ptr<TCustomRVItemInfo> Item, std::string Text, TRVRTFPosition Pos, bool IsMarker) {
    if (Pos == rtf_ts_NewPara && !IsMarker && !NoMarkers) {
      if (auto m = MarkerForParagraph()) {
        m->ParaNo = Item->ParaNo;
        Insert(std::move(m), std::string(), rtf_ts_NewPara, true);
        Pos = rtf_ts_ContinuePara;
      }
    }
    if (PageBreakPending && PageBreakDoc == Cur) {
      PageBreakPending = false;
      if (Cur->AllowsPageBreaks()) Item->ItemOptions |= rifPageBreakBefore;
    }
    if (AppendToPrevious(*Item, Text, Pos)) return;
    Item->BeforeLoading(rvlfRTF);
    TCustomRVItemInfo *raw = Item.get();
    if (Cur != Root) {
      const int32_t n = Cur->ItemCount();
      if (Pos == rtf_ts_ContinuePara && (n == 0 || IsFullLine(Cur->ItemAt(n - 1)))) Pos = rtf_ts_NewPara;
      if (IsFullLine(raw)) Pos = rtf_ts_NewPara;
      SetPositionFlags(*raw, Pos);
      raw->BeforeInsert(Cur, Text, false);
      Cur->ItemList().Insert(n, std::move(Text), std::move(Item));
      raw->AfterInsert(Cur, n);
      raw->AfterLoading(rvlfRTF);
      if (IsMarker) {
        // A marker in a cell of a table being read joins the list when the table is placed.
        if (Tables.empty()) Cur->AddMarkerToList(n);
        LastMarker = n;
        LastMarkerDoc = Cur;
        MarkerUpdatePending = true;
        LastMarkerOld = NextMarkerOld;
        NextMarkerOld = false;
      }
      ++ItemsInserted;
      return;
    }
    const bool prevFull = InsertPos > 0 && IsFullLine(Root->ItemAt(InsertPos - 1));
    if (Pos == rtf_ts_ContinuePara && (InsertPos == 0 || prevFull)) Pos = rtf_ts_NewPara;
    if (FirstItem && !InsertMode && Pos == rtf_ts_ContinuePara) Pos = rtf_ts_NewPara;
    if (IsFullLine(raw)) Pos = rtf_ts_NewPara;
    SetPositionFlags(*raw, Pos);
    const int32_t at = InsertPos;
    if (FirstItem) {
      int32_t idx = InsertPos, newList = -1;
      const int32_t before = Root->ItemCount();
      if (!Root->InsertReadItem(idx, Text, newList, Item)) throw EInsertRefused{};
      if (Root->ItemCount() == before) return; // dropped: the next item is the first again
      FirstItem = false;
    } else {
      raw->BeforeInsert(Root, Text, false);
      Root->ItemList().Insert(at, std::move(Text), std::move(Item));
      raw->AfterInsert(Root, at);
      Root->AddMarkerToList(at);
    }
    raw->AfterLoading(rvlfRTF);
    LastInserted = at;
    ++InsertPos;
    ++ItemsInserted;
    if (IsMarker) {
      LastMarker = at;
      LastMarkerDoc = Root;
      MarkerUpdatePending = true;
      LastMarkerOld = NextMarkerOld;
      NextMarkerOld = false;
    }
  }

  // ---- events ----
  bool TakeHidden(TRVRTFPosition &Position) {
    if (P.SkipHiddenText && Reader.CharProps().Hidden) {
      // The break the hidden run carries goes to the next visible run.
      if (Position > CarriedPos) CarriedPos = Position;
      CarriedBreak = true;
      return true;
    }
    if (CarriedBreak) {
      if (CarriedPos > Position) Position = CarriedPos;
      CarriedBreak = false;
      CarriedPos = rtf_ts_ContinuePara;
    }
    if (P.LineBreaksAsParagraphs && Position == rtf_ts_NewLine) Position = rtf_ts_NewPara;
    return false;
  }
  // True for a run in a symbol font (charset 2, or a SYMBOL field's "Symbol" or "Wingdings"):
  // its bytes are glyph numbers of the font, not text of any code page.
  bool SymbolRun(const TRVRTFCharProperties &C) const {
    if (!C.FontName.empty())
      return plat::SameTextAscii(C.FontName, "Symbol") || plat::SameTextAscii(C.FontName, "Wingdings");
    return !Reader.FontTable().empty() && FontCharsetOf(C.FontIndex) == SYMBOL_CHARSET;
  }
  // A symbol font's bytes as UTF-16LE: the private-use characters U+F000 + byte, as symbol fonts
  // map them (control bytes such as a tab stay as they are).
  static std::string SymbolBytesToRawUnicode(std::string_view Bytes) {
    std::string raw;
    raw.reserve(Bytes.size() * 2);
    for (char b : Bytes) {
      const auto u = static_cast<unsigned char>(b);
      raw.push_back(static_cast<char>(u));
      raw.push_back(static_cast<char>(u < 0x20 ? 0 : 0xF0));
    }
    return raw;
  }
  // The bytes of UTF-16LE text in a symbol font when it holds only such private-use characters
  // (and control characters), else false.
  static bool SymbolRawUnicodeToBytes(std::string_view Raw, std::string &Bytes) {
    Bytes.clear();
    for (std::size_t i = 0; i + 1 < Raw.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(Raw[i]), hi = static_cast<unsigned char>(Raw[i + 1]);
      if (!(hi == 0xF0 && lo >= 0x20) && !(hi == 0 && lo < 0x20)) return false;
      Bytes.push_back(static_cast<char>(lo));
    }
    return true;
  }
  // The code page of a run's 8-bit text: its font's charset's, else the reader's (code page 0
  // is the system's ANSI page).
  int RunCodePage(const TRVRTFCharProperties &C) const {
    if (Reader.FontTable().empty()) return Reader.CodePage();
    return plat::TextCodePage(FontCharsetOf(C.FontIndex), Reader.CodePage());
  }
  // The text of a run for text style StyleNo, keeping its characters whatever style it lands in:
  // UTF-16 for a Unicode style; for an 8-bit style the bytes of the style's own code page (its
  // charset's, the style sheet's default page for the default charset), which draw, copy and
  // search as these characters. A run that code page cannot hold goes to the Unicode twin of the
  // style (StyleNo changes). A symbol font's bytes are glyphs and stay as they are. Ansi: the
  // 8-bit run (in RunCodePage), else Raw: the UTF-16LE bytes of the run.
  std::string StyleText(int32_t &StyleNo, const TRVRTFCharProperties &C, const std::string *Ansi,
                        const std::string &Raw) {
    const TFontInfo &f = *Style->TextStyles()->ItemAt(StyleNo);
    const int runCp = RunCodePage(C);
    const bool symbol = SymbolRun(C);
    if (f.Unicode) return Ansi ? (symbol ? SymbolBytesToRawUnicode(*Ansi) : AnsiToRawUnicode(runCp, *Ansi)) : Raw;
    if ((f.Charset == SYMBOL_CHARSET || symbol) && Ansi) return *Ansi;
    const int styleCp = plat::ResolveCodePage(Cur->StyleCodePage(StyleNo));
    if (Ansi && plat::ResolveCodePage(runCp) == styleCp) return *Ansi;
    std::string wide = Ansi ? AnsiToRawUnicode(runCp, *Ansi) : Raw;
    if (RawUnicodeFitsCodePage(styleCp, wide)) return RawUnicodeToAnsi(styleCp, wide);
    StyleNo = UnicodeTwin(StyleNo);
    return wide;
  }
  void NewText(const std::string *Ansi, const std::u16string *Wide, TRVRTFPosition Position) {
    if (TakeHidden(Position)) return;
    const TRVRTFCharProperties &C = Reader.CharProps();
    // The 8-bit text: the reader's run as it is, or a wide run that fits the font's code page.
    const std::string *ansiRun = Ansi;
    std::string converted;
    std::string raw; // UTF-16LE bytes of a wide run
    // A run in a double-byte code page is kept as Unicode: lines, the caret and selections
    // step over characters, never between the two bytes of one.
    // A symbol font's bytes are glyphs of the font, whatever page the document's text is in.
    const bool symbol = SymbolRun(C);
    const bool doubleByte = !symbol && plat::IsDBCSCodePage(RunCodePage(C));
    if (Ansi && doubleByte && P.UnicodeMode == rvruMixed) {
      raw = AnsiToRawUnicode(RunCodePage(C), *Ansi);
      ansiRun = nullptr;
    } else if (Wide) {
      raw = plat::Utf16ToLEBytes(*Wide);
      if (P.UnicodeMode == rvruMixed && symbol) {
        if (SymbolRawUnicodeToBytes(raw, converted)) ansiRun = &converted;
      } else if (P.UnicodeMode == rvruMixed && !doubleByte) {
        // The code page of the run's font; without a font (no font table, or no font chosen)
        // the reader's, as for 8-bit text, so that text the code page holds stays one run.
        // Code page 0 is the system's ANSI code page, in which 8-bit runs are read too.
        const int cp = RunCodePage(C);
        if (RawUnicodeFitsCodePage(cp, raw)) {
          converted = RawUnicodeToAnsi(cp, raw);
          ansiRun = &converted;
        }
      }
    }
    const bool isAnsi = ansiRun != nullptr;
    const bool wish = isAnsi ? P.UnicodeMode == rvruOnlyUnicode : true;
    int32_t styleNo = ChooseTextStyle(C, wish);
    const bool singleTab = isAnsi ? *ansiRun == "\t" : raw == std::string_view("\t\0", 2);
    const int32_t paraNo = ParaNoFor(Position);
    if (singleTab && Style->SpacesInTab == 0) {
      auto tab = std::make_unique<TRVTabItemInfo>(Cur);
      tab->TextStyleNo = styleNo;
      tab->ParaNo = paraNo;
      Insert(std::move(tab), std::string(), Position, false);
      return;
    }
    std::string text = StyleText(styleNo, C, isAnsi ? ansiRun : nullptr, raw);
    std::string expanded;
    if (text.find('\t') == std::string::npos) expanded = std::move(text);
    else Cur->ExpandTabs(text, styleNo, expanded, false);
    TRVTag tag;
    const TLink link = CurrentLink();
    std::string hint;
    if (link.Active) {
      int32_t s = styleNo;
      ApplyLink(link, expanded, tag, s);
      if (s >= 0) styleNo = s;
      hint = link.Tip;
    }
    const bool unicodeItem = Style->TextStyles()->ItemAt(styleNo)->Unicode;
    // A run that continues the last one in the same style joins it without an item of its own.
    if (Position == rtf_ts_ContinuePara && !(PageBreakPending && PageBreakDoc == Cur) &&
        AppendTextToPrevious(styleNo, unicodeItem, tag, hint, expanded))
      return;
    auto item = CreateItemForStyleNo(styleNo, Cur);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    item->Hint = std::move(hint);
    if (unicodeItem) item->ItemOptions |= rifUnicode;
    Insert(std::move(item), std::move(expanded), Position, false);
  }
  void NewPicture(TRVRTFPicture *Pict, std::unique_ptr<TGraphic> &Graphic, TRVRTFPosition Position,
                  const std::string &FileName, bool &Inserted) {
    if (TakeHidden(Position)) return;
    std::unique_ptr<TGraphic> g = std::move(Graphic);
    if (!g) {
      if (Pict && Pict->ShpPict) return;
      TPicture *inv = Style->GetInvalidPicture();
      if (inv && inv->Graphic()) g = inv->Graphic()->Clone();
      if (!g) return;
    }
    // A metafile standing for a run-length bitmap is sized as that bitmap.
    const bool metafile = g->ClassName() == "TMetafile" && !(Pict && Pict->SizedAsBitmap);
    const TLink link = CurrentLink();
    int32_t kind = StyleNoPicture;
    TRVTag tag;
    std::string dummy;
    if (link.Active) ApplyLink(link, dummy, tag, kind);
    std::unique_ptr<TRVGraphicItemInfo> item;
    if (kind == StyleNoHotPicture) item = TRVHotGraphicItemInfo::CreateWithImage(Cur, std::move(g), 0);
    else item = TRVGraphicItemInfo::CreateWithImage(Cur, std::move(g), 0);
    item->Tag = tag;
    if (Pict && (metafile || Pict->PicScaleX != 100 || Pict->PicScaleY != 100)) {
      // A scale on either side sizes both, from one source: the goal size where the file gives
      // it, else the picture's own pixels (a side from each changed the picture's shape). A
      // side that comes out at the picture's own size stays unstretched.
      const int32_t gw = item->Image->Width(), gh = item->Image->Height();
      const bool goal = Pict->SuggestedWidth >= 1 && Pict->SuggestedHeight >= 1;
      const int32_t w = Sat32(std::nearbyint((goal ? Pict->SuggestedWidth : gw) / 100.0 * Pict->PicScaleX));
      const int32_t h = Sat32(std::nearbyint((goal ? Pict->SuggestedHeight : gh) / 100.0 * Pict->PicScaleY));
      if (metafile || w != gw) item->ImageWidth = w;
      if (metafile || h != gh) item->ImageHeight = h;
    }
    item->ParaNo = ParaNoFor(Position);
    item->Hint = link.Tip;
    if (P.StoreImagesFileNames) item->ImageFileName = FileName;
    Insert(std::move(item), std::string(), Position, false);
    Inserted = true;
  }
  // ---- tables ----
  // Rows are gathered as read (each RTF cell a document of its own) and laid onto one grid of
  // column boundaries when the table ends, so a row's cells are never split and merged again.
  struct TRowInfo {
    std::unique_ptr<TRVTableItemInfo> Scratch; // one row, one cell per RTF cell
    TRVRTFRowProperties Props;
  };
  struct TTableInfo {
    TCustomRVData *Owner = nullptr; // the document the table goes to
    std::vector<TRowInfo> Rows;     // the last one is being read
    int32_t CellIndex = 0;
    int RowAlign = -1;
    bool PageBreakBefore = false; // a break was pending in the owner when the table started
  };
  std::vector<TTableInfo> Tables;
  // Boundaries closer than this (twips) are one.
  static constexpr int32_t BoundaryTolerance = 1;
  static constexpr int32_t MaxTableColumns = RVRTF_MaxCellsPerRow;

  void NewRow(TTableInfo &T) {
    TRowInfo r;
    r.Scratch = TRVTableItemInfo::CreateWithSize(1, 1, T.Owner);
    r.Scratch->RowList.OwnerDocument = T.Owner;
    T.Rows.push_back(std::move(r));
    T.CellIndex = 0;
    Cur = T.Rows.back().Scratch->Cells(0, 0);
    Cur->DeleteItems(0, Cur->ItemCount()); // a fresh cell holds an empty item
  }
  // Set when a table would nest deeper than an RVF read can follow.
  bool TooDeep = false;
  void TableStart() {
    int depth = static_cast<int>(Tables.size()); // tables around the one starting
    for (TCustomRVData *d = Root->GetParentDocument(); d; d = d->GetParentDocument()) ++depth;
    if (depth >= RVRTF_MaxImportedTableNesting) {
      TooDeep = true;
      throw EInsertRefused{};
    }
    TTableInfo t;
    t.Owner = Cur;
    t.RowAlign = Reader.RowAlignment(); // the reader forgets it once the table has started
    if (PageBreakPending && PageBreakDoc == Cur) {
      t.PageBreakBefore = true;
      PageBreakPending = false;
    }
    Tables.push_back(std::move(t));
    NewRow(Tables.back());
  }
  void CellEnd() {
    if (Tables.empty()) return;
    TTableInfo &t = Tables.back();
    if (Cur->ItemCount() == 0) {
      const std::string empty;
      NewText(&empty, nullptr, rtf_ts_NewPara);
    }
    UpdateMarker();
    // Cells past the cap keep filling the last one, so no text is lost.
    if (t.CellIndex + 1 >= MaxTableColumns) return;
    ++t.CellIndex;
    TRVTableRow &row = t.Rows.back().Scratch->RowList.GetRow(0);
    if (row.Count() <= t.CellIndex) {
      row.AddSlot();
      row.PutCell(t.CellIndex, std::make_unique<TRVTableCellData>(&row));
    }
    Cur = row.Cell(t.CellIndex);
    Cur->DeleteItems(0, Cur->ItemCount());
  }
  void RowEnd() {
    if (Tables.empty()) return;
    TTableInfo &t = Tables.back();
    UpdateMarker();
    TRowInfo &r = t.Rows.back();
    if (const TRVRTFRowProperties *p = Reader.RowProps()) r.Props = *p;
    r.Props.FinalizeCells();
    // The cell after the last \cell holds text only when the row ended without its \cell.
    TRVTableRow &row = r.Scratch->RowList.GetRow(0);
    if (row.Cell(t.CellIndex)->ItemCount() == 0) row.RemoveSlot(t.CellIndex);
    if (Reader.RowAlignment() >= 0) t.RowAlign = Reader.RowAlignment();
    NewRow(t);
  }
  void TableEnd() {
    if (Tables.empty()) return;
    TTableInfo t = std::move(Tables.back());
    Tables.pop_back();
    Cur = t.Owner;
    TRowInfo open = std::move(t.Rows.back());
    t.Rows.pop_back();
    // A marker waiting for its update is updated while its cell lives; the cells of a row
    // left open are freed below.
    UpdateMarker();
    if (LastMarkerDoc && BelongsTo(LastMarkerDoc, t, open)) {
      LastMarkerDoc = nullptr;
      LastMarker = -1;
    }
    // A page break asked for inside the table's cells waits for the item after the table.
    bool heldBreak = false;
    if (PageBreakPending && PageBreakDoc != Cur && BelongsTo(PageBreakDoc, t, open)) {
      heldBreak = true;
      PageBreakPending = false;
    }
    struct TRestore {
      TImport &Im;
      bool Held;
      ~TRestore() {
        if (!Held) return;
        Im.PageBreakPending = true;
        Im.PageBreakDoc = Im.Cur;
      }
    } restore{*this, heldBreak};
    if (std::unique_ptr<TRVTableItemInfo> table = BuildTable(t)) {
      table->ParaNo = TableParaNo(t.RowAlign);
      if (t.PageBreakBefore && Cur->AllowsPageBreaks()) table->ItemOptions |= rifPageBreakBefore;
      NoMarkers = true;
      ListTableMarkers(*table);
      Insert(std::move(table), std::string(), rtf_ts_NewPara, false);
      NoMarkers = false;
    } else {
      // A grid beyond the cell cap: the rows' text follows as paragraphs.
      if (t.PageBreakBefore) {
        PageBreakPending = true;
        PageBreakDoc = Cur;
      }
      for (TRowInfo &r : t.Rows) MoveOut(r);
    }
    // A row not closed by \row: its cells' items follow the table as paragraphs.
    MoveOut(open);
    // Markers do not move out with their paragraphs.
    ForgetScratchMarkers(t, &open);
  }
  // The markers in the cells of a table about to be inserted into the current document (not
  // into a cell of a table still being read, whose markers wait for the outermost table) join
  // the marker list at the table's place, in reading order, in one step; their lists are
  // renumbered once from there.
  void ListTableMarkers(TRVTableItemInfo &Table) {
    if (!Tables.empty()) return;
    std::vector<TRVMarkerItemInfo *> markers;
    CollectCellMarkers(Table, markers);
    if (markers.empty()) return;
    const int32_t at = Cur == Root ? InsertPos : Cur->ItemCount();
    TRVMarkerItemInfo *prev = Cur->FindPrevMarker(at - 1);
    TRVMarkerList *list = Cur->GetMarkerList(true);
    if (!list) return;
    // Markers of nested tables were listed when those tables went into their cells, with no
    // place to go by: they are taken out and placed with the others.
    const int32_t removed = list->RemoveMarkers(markers);
    const int32_t pos = list->IndexOfMarker(prev) + 1;
    list->InsertMarkers(pos, markers);
    std::vector<int32_t> lists;
    for (const TRVMarkerItemInfo *m : markers)
      if (m->ListNo >= 0) lists.push_back(m->ListNo);
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    list->RenumberLists(removed >= 0 ? std::min(pos, removed) : pos, lists, Cur->GetRVStyle());
  }
  // The markers in Table's cells in reading order (nested tables at their place).
  static void CollectCellMarkers(TRVTableItemInfo &Table, std::vector<TRVMarkerItemInfo *> &Out) {
    for (int32_t r = 0; r < Table.RowCount(); ++r)
      for (int32_t c = 0; c < Table.ColCount(); ++c) {
        TRVTableCellData *cell = Table.Cells(r, c);
        if (!cell) continue;
        for (int32_t i = 0; i < cell->ItemCount(); ++i) {
          TCustomRVItemInfo *it = cell->ItemAt(i);
          if (!it) continue;
          if (it->StyleNo == StyleNoListMarker) Out.push_back(static_cast<TRVMarkerItemInfo *>(it));
          else if (it->StyleNo == StyleNoTable) CollectCellMarkers(*static_cast<TRVTableItemInfo *>(it), Out);
        }
      }
  }
  // The list markers left in the cells of T's rows (and of Open): they leave the marker list
  // before the cells are freed with the rows.
  static void ForgetScratchMarkers(TTableInfo &T, TRowInfo *Open) {
    std::vector<TCustomRVItemInfo *> rows;
    for (TRowInfo &r : T.Rows) rows.push_back(r.Scratch.get());
    if (Open) rows.push_back(Open->Scratch.get());
    if (T.Owner) T.Owner->RemoveItemMarkersFromList(rows, false);
  }
  static bool BelongsTo(const TCustomRVData *Doc, TTableInfo &T, TRowInfo &Open) {
    auto inRow = [&](TRowInfo &R) {
      const TRVTableRow &row = R.Scratch->RowList.GetRow(0);
      for (int32_t c = 0; c < row.Count(); ++c)
        if (row.Cell(c) == Doc) return true;
      return false;
    };
    if (inRow(Open)) return true;
    for (TRowInfo &r : T.Rows)
      if (inRow(r)) return true;
    return false;
  }
  // The items of a row's cells inserted into the current document as paragraphs.
  void MoveOut(TRowInfo &Row) {
    TRVTableRow &row = Row.Scratch->RowList.GetRow(0);
    NoMarkers = true;
    for (int32_t c = 0; c < row.Count(); ++c) {
      TRVTableCellData *cell = row.Cell(c);
      if (!cell) continue;
      for (int32_t i = 0; i < cell->ItemCount(); ++i) {
        TCustomRVItemInfo *it = cell->ItemAt(i);
        if (!it || it->StyleNo == StyleNoListMarker) continue;
        const TRVRTFPosition pos =
            i == 0 || !it->IsContinuation()
                ? rtf_ts_NewPara
                : ((it->ItemOptions & rifLineBreakBefore) ? rtf_ts_NewLine : rtf_ts_ContinuePara);
        std::unique_ptr<TCustomRVItemInfo> item = cell->ItemList().Release(i);
        if (item->StyleNo == StyleNoTable) {
          auto *table = static_cast<TRVTableItemInfo *>(item.get());
          table->RowList.OwnerDocument = Cur;
          ListTableMarkers(*table);
        }
        Insert(std::move(item), std::move(cell->ItemList().Strings(i)), pos, false);
      }
    }
    NoMarkers = false;
  }
  // The default paragraph style, aligned like the rows (0 left, 1 right, 2 centre).
  int32_t TableParaNo(int Align) {
    TRVRTFParaProperties pp;
    if (Align >= 0 && Align <= 2) pp.Alignment = static_cast<uint8_t>(Align);
    pp.Finalize();
    return ChooseParaStyle(pp);
  }

  struct TPlacedCell {
    int32_t Index = 0;           // scratch cell
    std::vector<int32_t> Joined; // scratch cells whose items follow (merged with it)
    int32_t Left = 0, Right = 0; // twips
    int32_t Col = 0, EndCol = 0;
    const TRVRTFCellProperties *Props = nullptr;
  };
  struct TPlacedRow {
    int32_t Left = 0;
    int32_t LeftCol = 0;
    std::vector<TPlacedCell> Cells;
  };

  std::unique_ptr<TRVTableItemInfo> BuildTable(TTableInfo &T) {
    const int32_t rows = static_cast<int32_t>(T.Rows.size());
    if (rows == 0) return nullptr;
    static const TRVRTFCellProperties noProps;
    // Cells with their edges; a cell merged with its left neighbour joins it.
    std::vector<TPlacedRow> placed(static_cast<std::size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
      TRowInfo &ri = T.Rows[static_cast<std::size_t>(r)];
      TPlacedRow &pr = placed[static_cast<std::size_t>(r)];
      pr.Left = ri.Props.Left;
      const int32_t n = ri.Scratch->RowList.GetRow(0).Count();
      int32_t edge = pr.Left;
      for (int32_t i = 0; i < n; ++i) {
        const bool hasProps = i < static_cast<int32_t>(ri.Props.Cells.size());
        const TRVRTFCellProperties &cp = hasProps ? ri.Props.Cells[static_cast<std::size_t>(i)] : noProps;
        const int32_t left = edge;
        // A cell without \cellx is an inch wide; boundaries never go back.
        edge = hasProps ? std::max(edge, cp.Right) : Sat32(int64_t{edge} + 1440);
        if (cp.HMerge == 2 && !pr.Cells.empty()) {
          pr.Cells.back().Joined.push_back(i);
          pr.Cells.back().Right = edge;
          continue;
        }
        TPlacedCell pc;
        pc.Index = i;
        pc.Left = left;
        pc.Right = edge;
        pc.Props = &cp;
        pr.Cells.push_back(std::move(pc));
      }
    }
    // The boundaries, first seen first kept; beyond the column cap a boundary snaps to the
    // nearest one.
    std::vector<int32_t> bounds;
    auto nearest = [&](int32_t v) {
      auto it = std::lower_bound(bounds.begin(), bounds.end(), v);
      std::size_t i = static_cast<std::size_t>(it - bounds.begin());
      if (i == bounds.size()) return static_cast<int32_t>(i - 1);
      if (i > 0 && static_cast<int64_t>(v) - bounds[i - 1] <= static_cast<int64_t>(bounds[i]) - v) --i;
      return static_cast<int32_t>(i);
    };
    auto add = [&](int32_t v) {
      if (!bounds.empty()) {
        const int32_t k = nearest(v);
        if (std::llabs(static_cast<int64_t>(bounds[static_cast<std::size_t>(k)]) - v) <= BoundaryTolerance) return;
        if (static_cast<int32_t>(bounds.size()) > MaxTableColumns) return;
      }
      bounds.insert(std::lower_bound(bounds.begin(), bounds.end(), v), v);
    };
    for (const TPlacedRow &pr : placed) {
      add(pr.Left);
      for (const TPlacedCell &pc : pr.Cells) add(pc.Right);
    }
    const int32_t cols = static_cast<int32_t>(bounds.size()) - 1;
    if (cols < 1) {
      // All boundaries in one place: one column.
      bounds.push_back(Sat32(int64_t{bounds.back()} + 1440));
    }
    const int32_t ncols = std::max<int32_t>(cols, 1);
    if (static_cast<int64_t>(rows) * ncols > RVTableMaxCells) return nullptr;
    for (TPlacedRow &pr : placed) {
      pr.LeftCol = nearest(pr.Left);
      int32_t c = pr.LeftCol;
      std::vector<TPlacedCell> kept;
      for (TPlacedCell &pc : pr.Cells) {
        int32_t e = std::min(nearest(pc.Right), ncols);
        if (e <= c) {
          if (!kept.empty()) {
            // No room of its own: its items join the cell before it.
            kept.back().Joined.push_back(pc.Index);
            for (int32_t j : pc.Joined) kept.back().Joined.push_back(j);
            continue;
          }
          if (c >= ncols) c = ncols - 1;
          e = c + 1;
          if (c < pr.LeftCol) pr.LeftCol = c;
        }
        pc.Col = c;
        pc.EndCol = e;
        c = e;
        kept.push_back(std::move(pc));
      }
      pr.Cells = std::move(kept);
    }

    auto table = TRVTableItemInfo::CreateWithSize(rows, ncols, T.Owner);
    table->RowList.OwnerDocument = T.Owner;
    TRVTableRows &grid = table->RowList;
    auto makeEmpty = [&](TRVTableCellData *cell) {
      cell->VisibleBorders.SetAll(false);
      if (cell->ItemCount() == 0) cell->AddEmptyItem();
    };
    // Accumulators of the table's settings.
    bool anyPreferred = false, allOneColour = true;
    int64_t cellBorderTotal = 0, cellBorderCount = 0;
    for (int32_t r = 0; r < rows; ++r) {
      TPlacedRow &pr = placed[static_cast<std::size_t>(r)];
      TRowInfo &ri = T.Rows[static_cast<std::size_t>(r)];
      TRVTableRow &scratch = ri.Scratch->RowList.GetRow(0);
      TRVTableRow &row = grid.GetRow(r);
      if (pr.LeftCol > 0) {
        grid.MergeCells(r, 0, pr.LeftCol, 1, true, false);
        makeEmpty(row.Cell(0));
        row.Cell(0)->BestWidth =
            std::max(0, Px(static_cast<int64_t>(pr.Left) - bounds[0] - 2 * int64_t{ri.Props.GapH}));
      }
      int32_t end = pr.LeftCol;
      for (TPlacedCell &pc : pr.Cells) {
        grid.MergeCells(r, pc.Col, pc.EndCol - pc.Col, 1, true, false);
        const int32_t span = row.Cell(pc.Col)->ColSpan;
        row.TakeCell(pc.Col);
        TRVTableCellData *cell = row.PutCell(pc.Col, scratch.TakeCell(pc.Index));
        cell->ColSpan = span;
        cell->RowSpan = 1;
        for (int32_t j : pc.Joined) {
          std::unique_ptr<TRVTableCellData> other = scratch.TakeCell(j);
          if (other && other->HasData(false)) cell->TakeItemsFrom(other.get());
        }
        // Cell properties.
        const TRVRTFCellProperties &cp = *pc.Props;
        cell->Color = cp.Color;
        if (ri.Props.BestSizesGiven) cell->BestHeight = Px(cp.BestHeight);
        else if (ri.Props.Height > 0) cell->BestHeight = Px(ri.Props.Height);
        const TRVRTFBorderSide *sides[4] = {cp.Border.GetSide(0), cp.Border.GetSide(1), cp.Border.GetSide(2),
                                            cp.Border.GetSide(3)};
        auto styled = [&](int k) { return sides[k] && sides[k]->Style != 0; };
        cell->VisibleBorders.SetSides(styled(0), styled(1), styled(2), styled(3));
        for (int k = 0; k < 4; ++k)
          if (styled(k)) {
            cellBorderTotal += sides[k]->Width;
            ++cellBorderCount;
          }
        const TRVRTFBorderSide *lt = styled(0) ? sides[0] : sides[1];
        const TRVRTFBorderSide *rb = styled(2) ? sides[2] : sides[3];
        cell->BorderColor = lt ? lt->Color : clNone;
        cell->BorderLightColor = rb ? rb->Color : clNone;
        if (cell->BorderColor != cell->BorderLightColor && cell->BorderColor != clNone &&
            cell->BorderLightColor != clNone)
          allOneColour = false;
        if (cp.BestWidth != 0) anyPreferred = true;
        if (ri.Props.BestSizesGiven) cell->BestWidth = cp.BestWidth;
        else if (anyPreferred) cell->BestWidth = cp.BestWidth < 1 ? cp.BestWidth / 50 : Px(cp.BestWidth);
        else
          cell->BestWidth = Px(static_cast<int64_t>(bounds[static_cast<std::size_t>(pc.EndCol)]) -
                               bounds[static_cast<std::size_t>(pc.Col)]);
        cell->VAlign = cp.VAlign == 1 ? rvcBottom : (cp.VAlign == 2 ? rvcMiddle : rvcTop);
        end = pc.EndCol;
      }
      for (int32_t c = end; c < ncols; ++c) makeEmpty(row.Cell(c));
    }
    MergeVertically(grid, placed, rows, ncols);
    FinishTable(*table, T, placed, anyPreferred, allOneColour, cellBorderTotal, cellBorderCount, bounds);
    table->DeleteEmptyRows();
    if (table->RowCount() == 0 || table->ColCount() == 0) return nullptr;
    return table;
  }

  // Vertical merges: a cell marked \clvmrg joins the cell above that starts in its column,
  // the merged range growing by the new row (and to the wider of the two), as the grid's
  // CanMerge and MergeCells would do it. Which cell covers each slot is kept in Owner, so a
  // merge looks only at the slots the range gains, not at every row above.
  void MergeVertically(TRVTableRows &Grid, const std::vector<TPlacedRow> &Placed, int32_t Rows, int32_t Cols) {
    uint64_t &steps = TRVRTFReaderProperties::TableMergeSteps();
    const auto slot = [Cols](int32_t R, int32_t C) { return static_cast<std::size_t>(R) * Cols + C; };
    // Row * Cols + column of the cell covering each slot; -1 where none does.
    std::vector<int32_t> owner(static_cast<std::size_t>(Rows) * Cols, -1);
    for (int32_t r = 0; r < Rows; ++r) {
      const TRVTableRow &row = Grid.GetRow(r);
      for (int32_t c = 0; c < Cols; ++c)
        if (const TRVTableCellData *cell = row.Cell(c))
          for (int32_t k = c; k < Cols && k - c < std::max(cell->ColSpan, 1); ++k)
            owner[slot(r, k)] = static_cast<int32_t>(slot(r, c));
    }
    steps += owner.size();
    for (int32_t r = 1; r < Rows; ++r)
      for (const TPlacedCell &pc : Placed[static_cast<std::size_t>(r)].Cells) {
        if (pc.Props->VMerge != 2 || pc.Col >= Cols) continue;
        ++steps;
        const int32_t a = owner[slot(r - 1, pc.Col)];
        if (a < 0 || a % Cols != pc.Col || !Grid.GetRow(r).Cell(pc.Col)) continue;
        const int32_t mr = a / Cols, mc = pc.Col;
        TRVTableCellData *main = Grid.GetRow(mr).Cell(mc);
        // The main cell ends in the row above (a merge reaching row r took the cell at pc.Col).
        const int32_t mainCols = std::max(main->ColSpan, 1);
        if (mr + std::max(main->RowSpan, 1) != r || mc + mainCols > Cols) continue;
        const int32_t span = std::max(mainCols, pc.EndCol - pc.Col);
        if (mc + span > Cols) continue;
        // What the range gains: the columns beyond the main cell in its rows, and row r.
        // Each of those slots must belong to a cell that lies inside the range.
        auto inside = [&](int32_t R, int32_t C) {
          ++steps;
          const int32_t o = owner[slot(R, C)];
          if (o < 0) return false;
          const int32_t orow = o / Cols, ocol = o % Cols;
          const TRVTableCellData *cell = Grid.GetRow(orow).Cell(ocol);
          return cell && orow >= mr && ocol >= mc && orow + std::max(cell->RowSpan, 1) <= r + 1 &&
                 ocol + std::max(cell->ColSpan, 1) <= mc + span;
        };
        const bool wider = span > mainCols;
        bool ok = true;
        for (int32_t rr = mr; wider && rr < r && ok; ++rr, ++steps)
          for (int32_t cc = mc + mainCols; cc < mc + span && ok; ++cc) ok = inside(rr, cc);
        for (int32_t cc = mc; cc < mc + span && ok; ++cc) ok = inside(r, cc);
        if (!ok) continue;
        // The cells of the gained slots join the main cell row by row, left to right.
        auto take = [&](int32_t R, int32_t C) {
          TRVTableRow &row = Grid.GetRow(R);
          if (row.Cell(C) && row.Cell(C) != main) {
            std::unique_ptr<TRVTableCellData> taken = row.TakeCell(C);
            if (taken->HasData(false)) main->TakeItemsFrom(taken.get());
          }
          owner[slot(R, C)] = a;
        };
        for (int32_t rr = mr; wider && rr < r; ++rr)
          for (int32_t cc = mc + mainCols; cc < mc + span; ++cc) take(rr, cc);
        for (int32_t cc = mc; cc < mc + span; ++cc) take(r, cc);
        main->ColSpan = span;
        main->RowSpan = r - mr + 1;
      }
  }

  void FinishTable(TRVTableItemInfo &Table, TTableInfo &T, const std::vector<TPlacedRow> &Placed, bool AnyPreferred,
                   bool AllOneColour, int64_t CellBorderTotal, int64_t CellBorderCount,
                   const std::vector<int32_t> &Bounds) {
    (void)Placed;
    (void)AnyPreferred;
    const int32_t rows = static_cast<int32_t>(T.Rows.size());
    Table.Color = clNone;
    Table.BorderStyle = rvtbRaisedColor;
    Table.CellBorderStyle = rvtbLoweredColor;
    Table.BorderColor = Table.BorderLightColor = clWindowText;
    Table.CellBorderColor = Table.CellBorderLightColor = clWindowText;
    bool hSpacing = false, vSpacing = false, bestSizes = false;
    int64_t vTotal = 0, hTotal = 0, padTotal = 0, rowBorderTotal = 0, rowBorderCount = 0;
    int32_t firstTop = 0, lastBottom = 0, preferred = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const TRVRTFRowProperties &R = T.Rows[static_cast<std::size_t>(r)].Props;
      if (R.Heading) Table.HeadingRowCount = r + 1;
      if (R.BestSizesGiven) bestSizes = true;
      // Spacing and padding: left, top, right, bottom; only values given in twips count.
      auto rowSide = [&](int K) {
        const TRVRTFBorderSide *b = R.Border.GetSide(K);
        return b && b->Style != 0;
      };
      if (R.UseSpacing[1]) {
        if (r == 0) {
          firstTop = R.Spacing[1];
          Table.VisibleBorders.Top = rowSide(1);
          Table.VisibleBorders.Left = rowSide(0);
          Table.VisibleBorders.Right = rowSide(2);
        } else {
          vTotal += R.Spacing[1];
        }
      }
      Table.VisibleBorders.Bottom = rowSide(3);
      vTotal += lastBottom;
      lastBottom = R.UseSpacing[3] ? std::max(0, R.Spacing[3]) : 0;
      if ((R.UseSpacing[0] && R.Spacing[0] > 0) || (R.UseSpacing[2] && R.Spacing[2] > 0)) hSpacing = true;
      if ((R.UseSpacing[1] && R.Spacing[1] > 0) || (R.UseSpacing[3] && R.Spacing[3] > 0)) vSpacing = true;
      // A side's padding: the mean of the cells' own (\clpad) where cells give it, else the row's.
      auto padding = [&R](int K, int64_t &V) {
        const std::size_t k = static_cast<std::size_t>(K);
        int64_t sum = 0, n = 0;
        for (const TRVRTFCellProperties &c : R.Cells)
          if (c.UsePadding[k]) {
            sum += c.Padding[k];
            ++n;
          }
        if (n > 0) V = static_cast<int64_t>(std::llround(static_cast<double>(sum) / static_cast<double>(n)));
        else if (R.UsePadding[k]) V = R.Padding[k];
        return n > 0 || R.UsePadding[k];
      };
      for (int k : {0, 2}) {
        int64_t pad = 0;
        if (R.UseSpacing[static_cast<std::size_t>(k)]) hTotal += std::max(0, R.Spacing[static_cast<std::size_t>(k)]);
        else hTotal += int64_t{R.GapH} + (padding(k, pad) ? pad : 0);
      }
      for (int k = 0; k < 4; ++k) {
        if (int64_t pad = 0; padding(k, pad)) padTotal += pad;
        // The half gap between the cells pads their left and right sides that have no padding
        // of their own, so the texts of neighbouring cells stand apart.
        else if ((k == 0 || k == 2) && R.GapH > 0) padTotal += R.GapH;
        if (const TRVRTFBorderSide *s = R.Border.GetSide(k); s && s->Style != 0) {
          rowBorderTotal += s->Width;
          ++rowBorderCount;
        }
      }
      if (R.BestSizesGiven) preferred = R.BestWidth;
      else if ((R.BestWidth > 0 && R.BestWidth > preferred) || (preferred <= 0 && R.BestWidth < preferred))
        preferred = R.BestWidth;
      const TRVRTFBorderSide *l = R.Border.GetSide(0), *t = R.Border.GetSide(1), *rt = R.Border.GetSide(2),
                             *b = R.Border.GetSide(3);
      const TRVRTFBorderSide *light = l && l->Style ? l : t, *dark = rt && rt->Style ? rt : b;
      if (light && light->Color != clNone) Table.BorderLightColor = light->Color;
      if (dark && dark->Color != clNone) Table.BorderColor = dark->Color;
    }
    const double x = Ppi / 1440.0;
    auto rnd = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    // Paddings and spacings are lengths of the layout: held to the item size bound as picture
    // sizes are (a huge \trgaph or padding made every cell millions of pixels wide).
    auto length = [](double v) { return RVClampOffset(static_cast<int64_t>(std::llround(v))); };
    if (AllOneColour) Table.CellBorderStyle = rvtbColor;
    if (Table.BorderColor == Table.BorderLightColor) Table.BorderStyle = rvtbColor;
    Table.CellPadding = padTotal > 0 ? length(static_cast<double>(padTotal) * x / (4.0 * rows)) : 0;
    Table.ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
      if (!bestSizes && cell.BestWidth > 2 * int64_t{Table.CellPadding}) cell.BestWidth -= 2 * Table.CellPadding;
      if (cell.ItemCount() == 0) cell.AddEmptyItem();
    });
    if (vSpacing) {
      Table.CellVSpacing = rows > 1 ? length(x * static_cast<double>(vTotal) / (rows - 1)) : 0;
      Table.BorderVSpacing = length(x * (static_cast<double>(firstTop) + lastBottom));
    } else {
      Table.CellVSpacing = Table.BorderVSpacing = -1;
    }
    Table.CellHSpacing = hSpacing ? length(x * static_cast<double>(hTotal) / rows) : -1;
    Table.BorderHSpacing = Table.CellHSpacing;
    if (bestSizes) Table.BestWidth = preferred;
    else if (preferred > 0)
      Table.BestWidth = rowBorderCount == 0
                            ? rnd(x * preferred)
                            : rnd(x * (preferred - static_cast<double>(rowBorderTotal) / rowBorderCount));
    else if (preferred < 0) Table.BestWidth = preferred / 50;
    else if (P.FixedTableWidth) Table.BestWidth = rnd(x * (static_cast<double>(Bounds.back()) - Bounds.front()));
    auto avgWidth = [&](int64_t Total, int64_t Count) {
      if (Count == 0) return 0;
      const double tw = static_cast<double>(Total) / Count;
      // A styled side is drawn: at least one pixel wide, however thin the file makes it.
      return std::max(rnd(x * tw), 1);
    };
    Table.CellBorderWidth = avgWidth(CellBorderTotal, CellBorderCount);
    Table.BorderWidth = avgWidth(rowBorderTotal, rowBorderCount);
    if (!vSpacing && !hSpacing && Table.BorderWidth == Table.CellBorderWidth) {
      Table.BorderWidth = 0;
      Table.BorderHSpacing = Table.BorderVSpacing = 0;
    }
    if (P.AutoHideTableGridLines) Table.Options |= rvtoHideGridLines;
  }

  void HeaderFooter(TRVRTFHeaderFooterType T, bool Starting, bool &Supported) {
    if (Starting) {
      TCustomRVData *d = T == rtf_hf_Header ? P.HeaderDocument : (T == rtf_hf_Footer ? P.FooterDocument : nullptr);
      if (!d) return;
      Cur = d;
      Style = d->GetRVStyle() ? d->GetRVStyle() : Root->GetRVStyle();
      HFType = T;
      Supported = true;
      // Twips to millimetres: 1440 twips are 25.4 mm.
      const TRVRTFSectionProperties &sp = Reader.SectProps();
      if (T == rtf_hf_Header) P.HeaderDistance = RVRTFRoundDiv(int64_t(sp.HeaderY) * 127, 7200);
      else P.FooterDistance = RVRTFRoundDiv(int64_t(sp.FooterY) * 127, 7200);
    } else {
      Cur = Root;
      Style = Root->GetRVStyle();
      HFType = rtf_hf_MainText;
    }
  }
};

void RVRTFConvertBorderStyle(uint8_t RtfStyle, int32_t Twips, int32_t Ppi, bool RightOrBottom, TRVBorderStyle &Style,
                             int32_t &Width, int32_t &Inner) {
  const double ws = static_cast<double>(Twips) * Ppi / 1440.0;
  auto rnd = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  const TRVBorderStyle outside = RightOrBottom ? rvbThickInside : rvbThickOutside;
  const TRVBorderStyle inside = RightOrBottom ? rvbThickOutside : rvbThickInside;
  Inner = 0;
  switch (RtfStyle) {
  case 0:
    Style = rvbNone;
    Width = 0;
    break;
  case 2:
    Style = rvbSingle;
    Width = rnd(2 * ws);
    break;
  case 4:
  case 22:
    Style = rvbDouble;
    Width = rnd(ws);
    Inner = 2 * Width - 1;
    break;
  case 7:
    Style = rvbSingle;
    Width = 1;
    break;
  case 11:
    Style = rvbTriple;
    Width = rnd(ws);
    Inner = 2 * Width - 1;
    break;
  case 12:
    Style = outside;
    Width = rnd(ws / 2);
    Inner = Width + (Width + 1) / 2;
    break;
  case 13:
    Style = inside;
    Width = rnd(3 * ws / 8) + 1;
    Inner = Width + (Width + 1) / 2;
    break;
  case 14:
    Style = rvbTriple;
    Width = rnd(ws / 3);
    Inner = 2 * Width - 1;
    break;
  case 15:
    Style = outside;
    Width = rnd(ws / 2);
    Inner = 2 * Width + (Width + 1) / 2;
    break;
  case 16:
    Style = inside;
    Width = rnd(ws / 2);
    Inner = 2 * Width + (Width + 1) / 2;
    break;
  case 17:
    Style = rvbTriple;
    Width = rnd(ws / 2);
    Inner = 3 * Width - 1;
    break;
  case 18:
    Style = outside;
    Width = 1;
    Inner = rnd(ws) + 1;
    break;
  case 19:
    Style = inside;
    Width = 1;
    Inner = rnd(ws) + 1;
    break;
  case 20:
    Style = rvbTriple;
    Width = 1;
    Inner = rnd(ws);
    break;
  default:
    Style = rvbSingle;
    Width = rnd(ws);
    break;
  }
}

TRVRTFErrorCode TRVRTFReaderProperties::ImportToDocument(TStream &Stream, TCustomRVData &Document) {
  int32_t index = Document.ItemCount();
  try {
    return Run(Stream, Document, index, false);
  } catch (...) {
    return rtf_ec_Exception;
  }
}

TRVRTFErrorCode TRVRTFReaderProperties::InsertToDocument(TStream &Stream, TCustomRVData &Document, int32_t &Index) {
  return Run(Stream, Document, Index, true);
}

TRVRTFErrorCode TRVRTFReaderProperties::Run(TStream &Stream, TCustomRVData &Document, int32_t &Index, bool InsertMode) {
  // The document's own event, when it has one, is the hook while this import runs; the
  // properties' own handler comes back afterwards.
  struct TRestoreHook {
    TReadHyperlinkEvent &Hook;
    TReadHyperlinkEvent Saved;
    ~TRestoreHook() { Hook = std::move(Saved); }
  } restoreHook{OnReadHyperlink, OnReadHyperlink};
  if (const TDocumentReadHyperlink &Hook = DocumentReadHyperlink())
    if (TReadHyperlinkEvent Event = Hook(Document)) OnReadHyperlink = std::move(Event);
  TImport im(*this);
  im.Root = im.Cur = &Document;
  im.Style = Document.GetRVStyle();
  if (!im.Style) return rtf_ec_Exception;
  im.Ppi = PixelsPerInch > 0 ? PixelsPerInch : ScreenPpiY();
  im.InsertMode = InsertMode;
  im.InsertPos = std::clamp<int32_t>(Index, 0, Document.ItemCount());
  im.ListStylesBefore = im.Style->ListStyles()->Count();
  // Text-heavy RTF gives about one item per 64 bytes: room for them up front, within a
  // bound, spares moving the item list while it grows.
  if (!InsertMode) {
    const int64_t left = Stream.Size() - Stream.Position();
    if (left > 0)
      Document.ItemList().Reserve(Document.ItemCount() + static_cast<int32_t>(std::min<int64_t>(left / 64, 1 << 20)));
  }
  TRVRTFReader &r = im.Reader;
  r.PixelsPerInch = im.Ppi;
  r.ConvertHighlight = static_cast<TRVRTFHighlightConvert>(ConvertHighlight);
  r.BasePath = BasePath;
  r.ExtractMetafileBitmaps = ExtractMetafileBitmaps;
  r.DefCodePage = static_cast<uint32_t>(Document.DefaultCodePage());
  r.TabAsSeparateChar = im.Style->SpacesInTab == 0;
  bool refused = false;
  r.OnNewText = [&](TRVRTFReader &, const std::string &Text, TRVRTFPosition Pos) {
    try {
      im.NewText(&Text, nullptr, Pos);
    } catch (const EInsertRefused &) {
      refused = true;
      throw;
    }
  };
  if (UnicodeMode != rvruNoUnicode)
    r.OnNewUnicodeText = [&](TRVRTFReader &, const std::u16string &Text, TRVRTFPosition Pos) {
      try {
        im.NewText(nullptr, &Text, Pos);
      } catch (const EInsertRefused &) {
        refused = true;
        throw;
      }
    };
  // A picture named by a field: these properties' own handler, else the document's hook (the
  // viewer's OnImportPicture).
  if (!IgnorePictures)
    r.OnImportPicture = [&](TRVRTFReader &, const std::string &Location, std::unique_ptr<TGraphic> &Graphic,
                            bool &Invalid) {
      if (OnImportPicture) OnImportPicture(Location, Graphic, Invalid);
      else Graphic = Document.ImportPicture(Location, 0, 0, Invalid);
    };
  if (!IgnorePictures)
    r.OnNewPicture = [&](TRVRTFReader &, TRVRTFPicture *Pict, std::unique_ptr<TGraphic> &G, TRVRTFPosition Pos,
                         const std::string &FileName, bool &Inserted) {
      try {
        im.NewPicture(Pict, G, Pos, FileName, Inserted);
      } catch (const EInsertRefused &) {
        refused = true;
        throw;
      }
    };
  r.OnUpdateMarker = [&](TRVRTFReader &) { im.UpdateMarker(); };
  if (!IgnoreTables)
    r.OnTable = [&](TRVRTFReader &, TRVRTFTableEventKind Kind) {
      try {
        switch (Kind) {
        case rtf_te_TableStart: im.TableStart(); break;
        case rtf_te_TableEnd: im.TableEnd(); break;
        case rtf_te_RowEnd: im.RowEnd(); break;
        case rtf_te_CellEnd: im.CellEnd(); break;
        }
      } catch (const EInsertRefused &) {
        refused = true;
        throw;
      }
    };
  r.OnRequiredPageBreak = [&](TRVRTFReader &) {
    im.PageBreakPending = true;
    im.PageBreakDoc = im.Cur;
  };
  r.OnEndParsing = [](TRVRTFReader &) {};
  if (Document.IsProgressWanted())
    r.OnProgress = [&](TRVRTFReader &, TRVRTFProgressStage Stage, uint8_t Percent) {
      Document.DoProgress(1, Stage, Percent);
    };
  HeaderDistance = FooterDistance = 0;
  if (HeaderDocument || FooterDocument) {
    if (HeaderDocument) HeaderDocument->ClearDocument();
    if (FooterDocument) FooterDocument->ClearDocument();
    r.OnHeaderFooter = [&](TRVRTFReader &, TRVRTFHeaderFooterType T, bool Starting, bool &Supported) {
      im.HeaderFooter(T, Starting, Supported);
    };
  }
  TRVRTFErrorCode result = r.ParseStream(Stream);
  if (refused) result = im.TooDeep ? rtf_ec_TooDeep : rtf_ec_Exception;
  if (!InsertMode) Document.ItemList().Trim(); // room guessed for text that was not there
  im.UpdateMarker();
  Index = InsertMode ? im.LastInserted : Index;
  return result;
}
