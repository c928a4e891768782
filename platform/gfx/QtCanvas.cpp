// The canvas on QPainter: fonts mapped to Qt families, pens, brushes, text and geometry, and on
// images also the pen modes, raster operations and pixel reads.
#include "platform/gfx/QtCanvas.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QGlyphRun>
#include <QTextLayout>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/gfx/FontKinds.h"
#include "platform/rtl/CodePage.h"

namespace {

QString FontNameToQString(std::string_view Name) {
  bool Ascii = std::all_of(Name.begin(), Name.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
  if (Ascii) return QString::fromLatin1(Name.data(), static_cast<qsizetype>(Name.size()));
  std::u16string U = plat::CodePageToUnicode(plat::CP_ACP, Name);
  return QString::fromUtf16(U.data(), static_cast<qsizetype>(U.size()));
}

QColor Q(TColor C) { return plat::TColorToQColor(C); }

QRect QR(const TRect &R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

QBrush QtBrush(const TBrush &B) {
  static constexpr Qt::BrushStyle Styles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                              Qt::VerPattern,   Qt::BDiagPattern,    Qt::FDiagPattern,
                                              Qt::CrossPattern, Qt::DiagCrossPattern};
  if (B.Style == bsClear || B.Color == clNone || B.Style > bsDiagCross) return QBrush(Qt::NoBrush);
  return QBrush(Q(B.Color), Styles[B.Style]);
}

// Cosmetic (one-pixel) pen dash patterns: on, off, on, off... lengths.
struct TDash {
  int Count;
  int Len[6];
};
constexpr TDash kDashes[] = {
    {0, {}},                 // solid
    {2, {18, 6}},            // dash
    {2, {3, 3}},             // dot
    {4, {9, 6, 3, 6}},       // dash dot
    {6, {9, 3, 3, 3, 3, 3}}, // dash dot dot
};

bool DashOn(TPenStyle Style, int Pos) {
  if (Style < psDash || Style > psDashDotDot) return true;
  const TDash &D = kDashes[Style];
  int Period = 0;
  for (int i = 0; i < D.Count; ++i) Period += D.Len[i];
  int P = Pos % Period;
  for (int i = 0; i < D.Count; ++i) {
    if (P < D.Len[i]) return i % 2 == 0;
    P -= D.Len[i];
  }
  return true;
}

} // namespace

// Resolved Qt font with its metrics and a cache of character advances.
struct TQtCanvas::TFontEntry {
  QFont Font; // without underline/strike-out (drawn as lines)
  TTextMetric Metric;
  int UnderlineSize = 1, UnderlinePos = -1, StrikePos = 0;
  // Advances of the characters measured so far: of the basic plane in flat pages of 256
  // (kUnmeasured where not measured yet; a layout asks for every character of the text),
  // of the other planes in a map.
  static constexpr int32_t kUnmeasured = INT32_MIN;
  std::array<std::unique_ptr<int32_t[]>, 256> Pages;
  std::unordered_map<char32_t, int32_t> Advances;
  std::mutex Lock;
  // The font's glyphs, for drawing a run as one glyph run instead of shaping each character.
  std::unique_ptr<QRawFont> Raw;
};

namespace {
std::atomic<uint64_t> FontsResolvedCount{0};
} // namespace

uint64_t TQtCanvas::FontsResolved() { return FontsResolvedCount.load(); }

QString TQtCanvas::QtFamilyFor(std::string_view FontName, bool Fixed) {
  static const std::pair<const char *, const char *> Map[] = {
      {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},
      {"verdana", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},
      {"microsoft sans serif", "Liberation Sans"},
      {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},
  };
  std::string Lower(FontName);
  for (char &C : Lower)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
  for (const auto &[From, To] : Map)
    if (Lower == From) return QString::fromLatin1(To);
  // A name the system does not have costs it a sort of all its fonts at every size and style
  // (and a font of its own held for the program's life): a document with thousands of unknown
  // names would take minutes. The first names are matched by the system as they are (its
  // aliases apply); past those, a name takes the family the system gives an unknown name of
  // its kind (fixed pitch, else as documents describe the name: serif, sans serif...).
  static std::mutex Lock;
  static std::optional<std::unordered_set<QString>> Installed;
  static std::unordered_set<QString> Matched;
  static QString Fallback[6];
  const QString Name = FontNameToQString(FontName);
  const QString Key = Name.toLower();
  std::lock_guard<std::mutex> G(Lock);
  if (!Installed) {
    Installed.emplace();
    for (const QString &F : QFontDatabase::families()) Installed->insert(F.toLower());
  }
  if (Key.isEmpty() || Installed->count(Key) || Matched.count(Key)) return Name;
  if (Matched.size() < static_cast<std::size_t>(kMatchedUnknownFamilies)) {
    Matched.insert(Key);
    return Name;
  }
  const plat::TFontKind Kind = Fixed ? plat::TFontKind::Fixed : plat::DescribedFontKind(FontName);
  QString &F = Fallback[static_cast<int>(Kind)];
  if (F.isEmpty()) {
    QFont Unknown(QStringLiteral("fmreader unknown family"));
    switch (Kind) {
    case plat::TFontKind::Fixed:
      Unknown.setStyleHint(QFont::TypeWriter);
      Unknown.setFixedPitch(true);
      break;
    case plat::TFontKind::Serif: Unknown.setStyleHint(QFont::Serif); break;
    case plat::TFontKind::Sans: Unknown.setStyleHint(QFont::SansSerif); break;
    case plat::TFontKind::Script: Unknown.setStyleHint(QFont::Cursive); break;
    case plat::TFontKind::Decorative: Unknown.setStyleHint(QFont::Decorative); break;
    case plat::TFontKind::Unknown: break;
    }
    F = QFontInfo(Unknown).family();
    if (F.isEmpty()) F = Name;
  }
  return F;
}

TQtCanvas::TFontEntry &TQtCanvas::CurrentFont() {
  const TFont &F = Font();
  if (FFont && F.SameLogicalFont(FFontKey) && F.Name() == FFontKey.Name()) return *FFont;
  // Names that map to one family share its entry.
  const QString Family = QtFamilyFor(F.Name(), F.Pitch() == fpFixed);
  std::string Key = Family.toStdString() + '\x1f' + std::to_string(F.Height()) + '\x1f' +
                    std::to_string(F.Style().Bits() & 3) + '\x1f' + std::to_string(F.Charset()) + '\x1f' +
                    std::to_string(F.Pitch()) + '\x1f' + std::to_string(F.Style().Bits() >> 2) + '\x1f' +
                    std::to_string(F.Width());
  // Resolved fonts are shared by all canvases for the life of the program.
  static std::mutex CacheLock;
  static std::map<std::string, std::unique_ptr<TFontEntry>> Cache;
  std::lock_guard<std::mutex> G(CacheLock);
  auto &Slot = Cache[Key];
  if (!Slot) {
    auto E = std::make_unique<TFontEntry>();
    ++FontsResolvedCount;
    QFont QF(Family);
    if (F.Pitch() == fpFixed) {
      QF.setStyleHint(QFont::TypeWriter);
      QF.setFixedPitch(true);
    }
    QF.setKerning(false);
    QF.setBold(F.Style().Contains(fsBold));
    QF.setItalic(F.Style().Contains(fsItalic));
    int32_t H = F.Height();
    int Px = 12;
    if (H < 0) {
      Px = -H;
    } else if (H > 0) {
      QF.setPixelSize(H);
      QFontMetrics M(QF);
      int Cell = M.ascent() + M.descent();
      Px = Cell > 0 ? std::max(1, static_cast<int>(std::lround(double(H) * H / Cell))) : H;
    } else {
      QF.setPixelSize(12);
      QFontMetrics M(QF);
      int Cell = M.ascent() + M.descent();
      Px = Cell > 0 ? std::max(1, static_cast<int>(std::lround(12.0 * 12 / Cell))) : 12;
    }
    QF.setPixelSize(std::max(1, Px));
    if (F.Width() > 0) {
      // Stretch the face so its average character width becomes the requested one.
      const int Natural = QFontMetrics(QF).averageCharWidth();
      if (Natural > 0) QF.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * F.Width() / Natural)), 1, 4000));
    }
    E->Font = QF;
    QFontMetrics M(QF);
    TTextMetric &T = E->Metric;
    T.tmAscent = M.ascent();
    T.tmDescent = M.descent();
    T.tmHeight = T.tmAscent + T.tmDescent;
    T.tmInternalLeading = std::max(0, T.tmHeight - QF.pixelSize());
    T.tmExternalLeading = std::max(0, M.leading());
    T.tmAveCharWidth = M.averageCharWidth();
    T.tmMaxCharWidth = M.maxWidth();
    T.tmOverhang = 0;
    E->UnderlineSize = std::max(1, M.lineWidth());
    E->UnderlinePos = -M.underlinePos();
    E->StrikePos = M.strikeOutPos();
    Slot = std::move(E);
  }
  FFont = Slot.get();
  FFontKey = F;
  return *FFont;
}

QFont TQtCanvas::QtFont() {
  QFont F = CurrentFont().Font;
  F.setUnderline(Font().Style().Contains(fsUnderline));
  F.setStrikeOut(Font().Style().Contains(fsStrikeOut));
  return F;
}

// ---- construction --------------------------------------------------------------------------

TQtCanvas::TQtCanvas(QImage &Image, int32_t PixelsPerInch)
    : TCanvas(PixelsPerInch), FOwnedPainter(std::make_unique<QPainter>()), FImage(&Image) {
  FPainter = FOwnedPainter.get();
  FSize = {Image.width(), Image.height()};
  if (!Image.isNull()) FPainter->begin(&Image);
}

TQtCanvas::TQtCanvas(QPaintDevice &Device, int32_t PixelsPerInch)
    : TCanvas(PixelsPerInch), FOwnedPainter(std::make_unique<QPainter>()) {
  FPainter = FOwnedPainter.get();
  FSize = {Device.width(), Device.height()};
  if (Device.devType() == QInternal::Image) FImage = static_cast<QImage *>(&Device);
  FPainter->begin(&Device);
}

TQtCanvas::TQtCanvas(QPainter &Painter, TSize Size, int32_t PixelsPerInch)
    : TCanvas(PixelsPerInch), FPainter(&Painter), FSize(Size) {
  if (Painter.device() && Painter.device()->devType() == QInternal::Image)
    FImage = static_cast<QImage *>(Painter.device());
  // A paint engine used for more than one job (a printer's) keeps the pen, brush and font of
  // its last job, while a newly begun painter starts from defaults it takes for unchanged:
  // the first black text of a job would then come out in the last job's colour. Marking
  // them changed hands the engine every one of them afresh (painters on widgets, pixmaps and
  // images need none of this).
  const int device = Painter.device() ? Painter.device()->devType() : 0;
  if (Painter.isActive() && device != QInternal::Widget && device != QInternal::Pixmap && device != QInternal::Image) {
    const QPen pen = Painter.pen();
    const QBrush brush = Painter.brush();
    const QFont font = Painter.font();
    Painter.setPen(pen.style() == Qt::NoPen ? QPen(Qt::black) : QPen(Qt::NoPen));
    Painter.setPen(pen);
    Painter.setBrush(brush.style() == Qt::NoBrush ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    Painter.setBrush(brush);
    QFont other = font;
    other.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() + 1 : 12);
    Painter.setFont(other);
    Painter.setFont(font);
  }
}

void TQtCanvas::Retarget(QImage &Image) {
  if (!FOwnedPainter) return;
  if (FOwnedPainter->isActive()) FOwnedPainter->end();
  FImage = &Image;
  FSize = {Image.width(), Image.height()};
  if (!Image.isNull()) FOwnedPainter->begin(&Image);
}

TQtCanvas::~TQtCanvas() {
  if (FOwnedPainter && FOwnedPainter->isActive()) FOwnedPainter->end();
}

// ---- painter state --------------------------------------------------------------------------

void TQtCanvas::Prepare(int Mode, const TRect *ExtraClip) {
  QPainter &P = *FPainter;
  P.setRenderHint(QPainter::Antialiasing, false);
  P.setRenderHint(QPainter::SmoothPixmapTransform, false);
  P.setCompositionMode(static_cast<QPainter::CompositionMode>(Mode));
  if (HasClip() || ExtraClip) {
    QRegion R = HasClip() ? ClipRegion().Qt() : QRegion(0, 0, FSize.cx, FSize.cy);
    if (ExtraClip) R = ExtraClip->IsEmpty() ? QRegion() : R.intersected(QR(*ExtraClip));
    P.setClipRegion(R);
  } else {
    P.setClipping(false);
  }
}

int TQtCanvas::PenCompositionMode() const {
  switch (Pen().Mode) {
  case pmNot: return QPainter::RasterOp_NotDestination;
  case pmNotCopy: return QPainter::RasterOp_NotSource;
  case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
  case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
  case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
  case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
  case pmMerge: return QPainter::RasterOp_SourceOrDestination;
  case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
  case pmMask: return QPainter::RasterOp_SourceAndDestination;
  case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
  case pmXor: return QPainter::RasterOp_SourceXorDestination;
  case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
  default: return QPainter::CompositionMode_SourceOver;
  }
}

bool TQtCanvas::PenVisible() const { return Pen().Style != psClear && Pen().Mode != pmNop; }

static QColor PenColor(const TPen &P) {
  if (P.Mode == pmBlack) return QColor(0, 0, 0);
  if (P.Mode == pmWhite) return QColor(255, 255, 255);
  QColor C = plat::TColorToQColor(P.Color);
  if (C.alpha() == 0) C = QColor(0, 0, 0); // clNone as a pen colour draws black
  return C;
}

void TQtCanvas::FillDev(const TRect &D, TColor Color) {
  if (D.IsEmpty()) return;
  FPainter->fillRect(QR(D), Q(Color));
}

// Fills a device rectangle with the brush (its colour and hatch; nothing when clear).
void TQtCanvas::FillBrush(const TRect &D) {
  const TBrush &B = Brush();
  if (B.Style == bsClear || D.IsEmpty() || B.Color == clNone) return;
  if (B.Style == bsSolid) {
    FPainter->fillRect(QR(D), Q(B.Color));
    return;
  }
  FPainter->setBrushOrigin(BrushOrigin().X, BrushOrigin().Y);
  FPainter->fillRect(QR(D), QtBrush(B));
}

// ---- measuring ---------------------------------------------------------------------------------

TTextMetric TQtCanvas::GetTextMetrics() { return CurrentFont().Metric; }

bool TQtCanvas::GetUnderlineMetrics(int32_t &Size, int32_t &Position) {
  TFontEntry &E = CurrentFont();
  Size = E.UnderlineSize;
  Position = E.UnderlinePos;
  return true;
}

// A symbol font's glyph numbers come as the private-use characters U+F020..U+F0FF. A font
// that has no glyph there (the symbol font is not installed and another face stands in) shows
// the byte itself, U+0020..U+00FF, as a stand-in face does for a symbol font's bytes.
char16_t TQtCanvas::ShownChar(TFontEntry &E, char16_t C) {
  if (C < 0xF020 || C > 0xF0FF) return C;
  if (!E.Raw) E.Raw = std::make_unique<QRawFont>(QRawFont::fromFont(E.Font));
  if (E.Raw->isValid() && E.Raw->supportsCharacter(QChar(C))) return C;
  return static_cast<char16_t>(C - 0xF000);
}

void TQtCanvas::GetCharAdvances(std::u16string_view Text, std::span<int32_t> Advances) {
  TFontEntry &E = CurrentFont();
  std::lock_guard<std::mutex> G(E.Lock);
  // The font metrics and the character's string are made only for a character not yet
  // measured: text is measured piece by piece many times during a layout.
  std::optional<QFontMetrics> M;
  const auto measure = [&](char16_t C, bool Pair, char16_t Low) {
    QString S{QChar(ShownChar(E, C))};
    if (Pair) S.append(QChar(Low));
    if (!M) M.emplace(E.Font);
    return static_cast<int32_t>(M->horizontalAdvance(S));
  };
  if (!E.Pages[0]) {
    E.Pages[0] = std::make_unique<int32_t[]>(256);
    std::fill_n(E.Pages[0].get(), 256, TFontEntry::kUnmeasured);
  }
  int32_t *const Latin = E.Pages[0].get();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t C = Text[i];
    if (C < 0x100) { // the common case first
      int32_t &A = Latin[C];
      if (A == TFontEntry::kUnmeasured) A = measure(C, false, 0);
      Advances[i] = A;
      continue;
    }
    const bool Pair = QChar::isHighSurrogate(C) && i + 1 < Text.size() && QChar::isLowSurrogate(Text[i + 1]);
    if (!Pair) {
      std::unique_ptr<int32_t[]> &Page = E.Pages[C >> 8];
      if (!Page) {
        Page = std::make_unique<int32_t[]>(256);
        std::fill_n(Page.get(), 256, TFontEntry::kUnmeasured);
      }
      int32_t &A = Page[C & 0xFF];
      if (A == TFontEntry::kUnmeasured) A = measure(C, false, 0);
      Advances[i] = A;
      continue;
    }
    const char32_t Key = QChar::surrogateToUcs4(C, Text[i + 1]);
    auto It = E.Advances.find(Key);
    if (It == E.Advances.end()) It = E.Advances.emplace(Key, measure(C, true, Text[i + 1])).first;
    Advances[i] = It->second;
    Advances[++i] = 0; // the pair's advance sits on its first unit
  }
}

namespace {
// True when the text holds a character of a right-to-left script.
bool HasRtlChars(std::u16string_view Text) {
  for (char16_t C : Text) {
    const QChar::Direction D = QChar(C).direction();
    if (D == QChar::DirR || D == QChar::DirAL || D == QChar::DirRLE || D == QChar::DirRLO || D == QChar::DirRLI)
      return true;
  }
  return false;
}
} // namespace

bool TQtCanvas::GetCharacterPlacement(std::u16string_view Text, uint32_t, TCharacterPlacement &Result) {
  const std::size_t N = Text.size();
  if (N == 0) return false;
  TFontEntry &E = CurrentFont();
  const QString S = QString::fromUtf16(Text.data(), static_cast<qsizetype>(N));
  QTextLayout Layout(S, E.Font);
  QTextOption Opt;
  Opt.setWrapMode(QTextOption::NoWrap);
  Opt.setTextDirection((TextAlign() & TA_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
  Layout.setTextOption(Opt);
  Layout.beginLayout();
  QTextLine Line = Layout.createLine();
  if (!Line.isValid()) {
    Layout.endLayout();
    return false;
  }
  Layout.endLayout();
  // Where Qt's layout puts each character's glyphs orders the characters visually; the
  // second unit of a surrogate pair stays right after its first.
  std::vector<double> Centre(N); // the left edge of each character's glyphs
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 && QChar::isLowSurrogate(Text[i]) && QChar::isHighSurrogate(Text[i - 1])) {
      Centre[i] = Centre[i - 1] + 1e-6;
      continue;
    }
    // The glyphs Qt made for this one character, and where it put them.
    double X = Line.cursorToX(static_cast<int>(i));
    const QList<QGlyphRun> Runs = Line.glyphRuns(static_cast<int>(i), 1);
    bool First = true;
    for (const QGlyphRun &R : Runs)
      for (const QPointF &P : R.positions()) {
        X = First ? P.x() : std::min(X, P.x());
        First = false;
      }
    Centre[i] = X;
  }
  std::vector<int32_t> ByVisual(N);
  for (std::size_t i = 0; i < N; ++i) ByVisual[i] = static_cast<int32_t>(i);
  std::stable_sort(ByVisual.begin(), ByVisual.end(), [&](int32_t L, int32_t R) {
    return Centre[static_cast<size_t>(L)] < Centre[static_cast<size_t>(R)];
  });
  std::vector<int32_t> Adv(N);
  GetCharAdvances(Text, Adv);
  Result.Order.assign(N, 0);
  Result.Dx.assign(N, 0);
  for (std::size_t v = 0; v < N; ++v) {
    const auto L = static_cast<size_t>(ByVisual[v]);
    Result.Order[L] = static_cast<int32_t>(v);
    Result.Dx[v] = Adv[L] + TextCharacterExtra();
  }
  return true;
}

// ---- text output ---------------------------------------------------------------------------------

// Whether the character at I of a run is drawn: not the blanks and controls, and not a soft
// hyphen within the run (it has no advance there and its glyph would sit on the next letter);
// one that ends the run is the hyphen of a line wrapped at it and is drawn.
static bool DrawnChar(std::u16string_view Text, std::size_t I) {
  const char16_t C = Text[I];
  if (C == 0x00AD) return I + 1 == Text.size();
  return C > u' ' && C != 0x7F && C != 0xA0;
}

// Draws a left-to-right run of characters the font has as one glyph run at the given advances:
// the same pixels as drawing each character at its edge, without shaping every character again.
// False (nothing drawn) when a character needs more than one glyph or a fallback font.
bool TQtCanvas::DrawGlyphRun(TFontEntry &E, const TTextRun &Run) {
  const std::size_t N = Run.Text.size();
  if (N == 0 || Run.Advances.size() < N) return false;
  if (!E.Raw) E.Raw = std::make_unique<QRawFont>(QRawFont::fromFont(E.Font));
  if (!E.Raw->isValid()) return false;
  QVector<quint32> Glyphs;
  QVector<QPointF> Positions;
  Glyphs.reserve(static_cast<qsizetype>(N));
  Positions.reserve(static_cast<qsizetype>(N));
  int32_t X = Run.Left;
  for (std::size_t i = 0; i < N; ++i) {
    const char16_t C = Run.Text[i];
    if (QChar::isSurrogate(C)) return false;
    if (DrawnChar(Run.Text, i)) {
      const QChar Q(C);
      quint32 G = 0;
      int Count = 1;
      if (!E.Raw->glyphIndexesForChars(&Q, 1, &G, &Count) || Count != 1 || G == 0) return false;
      Glyphs.push_back(G);
      Positions.push_back(QPointF(X, Run.Baseline));
    }
    X += Run.Advances[i];
  }
  if (Glyphs.isEmpty()) return true;
  QGlyphRun GR;
  GR.setRawFont(*E.Raw);
  GR.setGlyphIndexes(Glyphs);
  GR.setPositions(Positions);
  FPainter->drawGlyphRun(QPointF(0, 0), GR);
  return true;
}

void TQtCanvas::DrawTextRun(const TTextRun &Given) {
  if (!FPainter->isActive()) return;
  TFontEntry &E = CurrentFont();
  // Symbol characters the font lacks are drawn as the bytes they stand for (as measured).
  std::u16string Shown;
  TTextRun Mapped;
  const bool Symbols =
      std::any_of(Given.Text.begin(), Given.Text.end(), [](char16_t C) { return C >= 0xF020 && C <= 0xF0FF; });
  if (Symbols) {
    std::lock_guard<std::mutex> G(E.Lock);
    Shown.assign(Given.Text);
    for (char16_t &C : Shown) C = ShownChar(E, C);
    Mapped = Given;
    Mapped.Text = Shown;
  }
  const TTextRun &Run = Symbols ? Mapped : Given;
  const TRect *Clip = (Run.Options & ETO_CLIPPED) ? &Run.Rect : nullptr;
  Prepare(QPainter::CompositionMode_SourceOver, nullptr);
  if ((Run.Options & ETO_OPAQUE) && Brush().Color != clNone) FillDev(Run.Rect, Brush().Color);
  Prepare(QPainter::CompositionMode_SourceOver, Clip);
  if (Brush().Style != bsClear && Brush().Color != clNone && !Run.Text.empty())
    FillDev({Run.Left, Run.Top, Run.Left + Run.Width, Run.Top + E.Metric.tmHeight}, Brush().Color);
  QColor Ink = Q(Font().Color());
  if (Ink.alpha() == 0) Ink = QColor(0, 0, 0);
  FPainter->setFont(E.Font);
  FPainter->setPen(Ink);
  FPainter->setRenderHint(QPainter::TextAntialiasing, true);
  // Text with right-to-left characters is drawn in its visual order: each character at the
  // sum of the advances of the characters visually before it.
  std::vector<int32_t> VisualX;
  TCharacterPlacement Placement;
  if (HasRtlChars(Run.Text) && GetCharacterPlacement(Run.Text, 0, Placement)) {
    const std::size_t N = Run.Text.size();
    std::vector<int32_t> LogicalAt(N);
    for (std::size_t L = 0; L < N; ++L) LogicalAt[static_cast<size_t>(Placement.Order[L])] = static_cast<int32_t>(L);
    VisualX.assign(N, 0);
    int32_t X = Run.Left;
    for (std::size_t V = 0; V < N; ++V) {
      const auto L = static_cast<size_t>(LogicalAt[V]);
      VisualX[L] = X;
      X += Run.Advances[L];
    }
    for (std::size_t i = 0; i < N; ++i) {
      const char16_t C = Run.Text[i];
      if (DrawnChar(Run.Text, i) && !QChar::isSurrogate(C))
        FPainter->drawText(QPoint(VisualX[i], Run.Baseline), QString(QChar(C)));
    }
  }
  const bool Drawn = !VisualX.empty() || DrawGlyphRun(E, Run);
  int32_t X = Run.Left;
  for (std::size_t i = 0; !Drawn && i < Run.Text.size(); ++i) {
    char16_t C = Run.Text[i];
    int32_t Adv = Run.Advances[i];
    const bool Shown = DrawnChar(Run.Text, i);
    QString S{QChar(C)};
    if (QChar::isHighSurrogate(C) && i + 1 < Run.Text.size() && QChar::isLowSurrogate(Run.Text[i + 1])) {
      S.append(QChar(Run.Text[i + 1]));
      ++i;
      Adv += Run.Advances[i];
    }
    if (Shown) FPainter->drawText(QPoint(X, Run.Baseline), S);
    X += Adv;
  }
  TFontStyles St = Font().Style();
  if ((St.Contains(fsUnderline) || St.Contains(fsStrikeOut)) && Run.Width > 0) {
    int32_t L = std::min(Run.Left, Run.Left + Run.Width), R = std::max(Run.Left, Run.Left + Run.Width);
    if (St.Contains(fsUnderline)) {
      int32_t Y = Run.Baseline - E.UnderlinePos - E.UnderlineSize / 2;
      FillDev({L, Y, R, Y + E.UnderlineSize}, Font().Color() == clNone ? clBlack : Font().Color());
    }
    if (St.Contains(fsStrikeOut)) {
      int32_t Y = Run.Baseline - E.StrikePos - E.UnderlineSize / 2;
      FillDev({L, Y, R, Y + E.UnderlineSize}, Font().Color() == clNone ? clBlack : Font().Color());
    }
  }
}

// ---- lines and shapes -----------------------------------------------------------------------------

// One-pixel line in device coordinates (Bresenham), the end point included only with
// LastPixel; PatternPos carries the dash pattern along.
void TQtCanvas::PlotLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool LastPixel, int &PatternPos) {
  QColor C = PenColor(Pen());
  TPenStyle Style = Pen().Style;
  int64_t DX = std::abs(int64_t(X2) - X1), DY = std::abs(int64_t(Y2) - Y1);
  int SX = X1 < X2 ? 1 : -1, SY = Y1 < Y2 ? 1 : -1;
  int64_t Steps = std::max(DX, DY) + (LastPixel ? 1 : 0);
  if (Steps > 1 << 20) Steps = 1 << 20; // nothing on a surface is that long
  // Horizontal and vertical runs are merged into one fill each.
  int32_t RunX = 0, RunY = 0, RunLen = 0;
  bool RunVertical = false;
  auto Flush = [&] {
    if (RunLen > 0) {
      if (RunVertical) FPainter->fillRect(QRect(RunX, SY > 0 ? RunY : RunY - RunLen + 1, 1, RunLen), C);
      else FPainter->fillRect(QRect(SX > 0 ? RunX : RunX - RunLen + 1, RunY, RunLen, 1), C);
    }
    RunLen = 0;
  };
  int64_t X = X1, Y = Y1, Err = DX - DY;
  for (int64_t i = 0; i < Steps; ++i) {
    if (DashOn(Style, PatternPos++)) {
      const bool across = RunLen > 0 && Y == RunY && X == RunX + SX * RunLen;
      const bool down = RunLen > 0 && X == RunX && Y == RunY + SY * RunLen;
      if (across && (RunLen == 1 || !RunVertical)) {
        RunVertical = false;
        ++RunLen;
      } else if (down && (RunLen == 1 || RunVertical)) {
        RunVertical = true;
        ++RunLen;
      } else {
        Flush();
        RunX = static_cast<int32_t>(X), RunY = static_cast<int32_t>(Y), RunLen = 1;
      }
    } else {
      Flush();
    }
    int64_t E2 = 2 * Err;
    if (E2 > -DY) Err -= DY, X += SX;
    if (E2 < DX) Err += DX, Y += SY;
  }
  Flush();
}

void TQtCanvas::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!PenVisible() || !FPainter->isActive()) return;
  Prepare(PenCompositionMode());
  X1 = DevX(X1), Y1 = DevY(Y1), X2 = DevX(X2), Y2 = DevY(Y2);
  if (Pen().Width <= 1) {
    int Pos = 0;
    PlotLine(X1, Y1, X2, Y2, false, Pos);
    return;
  }
  QPen P(PenColor(Pen()), Pen().Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  static constexpr Qt::PenStyle Styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                            Qt::DashDotDotLine};
  if (Pen().Style <= psDashDotDot) P.setStyle(Styles[Pen().Style]);
  FPainter->setPen(P);
  FPainter->drawLine(X1, Y1, X2, Y2);
}

void TQtCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!FPainter->isActive()) return;
  if (Left > Right) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
  TRect D = DevRect({Left, Top, Right, Bottom});
  Prepare(PenCompositionMode());
  if (!PenVisible()) {
    // Without a pen the filled area is one pixel smaller to the right and bottom.
    if (Pen().Mode != pmNop) FillBrush({D.Left, D.Top, D.Right - 1, D.Bottom - 1});
    return;
  }
  int32_t W = std::max(1, Pen().Width);
  TRect O = D;
  if (W > 1 && Pen().Style != psInsideFrame) {
    O = {D.Left - W / 2, D.Top - W / 2, D.Right - 1 + W - W / 2, D.Bottom - 1 + W - W / 2};
  }
  if (O.IsEmpty()) return;
  TRect Inner{O.Left + W, O.Top + W, O.Right - W, O.Bottom - W};
  FillBrush(Inner);
  if (W == 1 && Pen().Style >= psDash && Pen().Style <= psDashDotDot) {
    int Pos = 0;
    PlotLine(O.Left, O.Top, O.Right - 1, O.Top, false, Pos);
    PlotLine(O.Right - 1, O.Top, O.Right - 1, O.Bottom - 1, false, Pos);
    PlotLine(O.Right - 1, O.Bottom - 1, O.Left, O.Bottom - 1, false, Pos);
    PlotLine(O.Left, O.Bottom - 1, O.Left, O.Top, false, Pos);
    return;
  }
  QColor C = PenColor(Pen());
  if (Inner.IsEmpty()) {
    FPainter->fillRect(QR(O), C);
    return;
  }
  FPainter->fillRect(QR({O.Left, O.Top, O.Right, O.Top + W}), C);
  FPainter->fillRect(QR({O.Left, O.Bottom - W, O.Right, O.Bottom}), C);
  FPainter->fillRect(QR({O.Left, O.Top + W, O.Left + W, O.Bottom - W}), C);
  FPainter->fillRect(QR({O.Right - W, O.Top + W, O.Right, O.Bottom - W}), C);
}

void TQtCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!FPainter->isActive() || Pen().Mode == pmNop) return;
  if (Left > Right) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
  TRect D = DevRect({Left, Top, Right, Bottom});
  if (D.Width() < 2 || D.Height() < 2) return;
  Prepare(PenCompositionMode());
  if (PenVisible()) {
    QPen P(PenColor(Pen()), Pen().Width <= 1 ? 0 : Pen().Width);
    FPainter->setPen(P);
  } else {
    FPainter->setPen(Qt::NoPen);
  }
  FPainter->setBrushOrigin(BrushOrigin().X, BrushOrigin().Y);
  FPainter->setBrush(QtBrush(Brush()));
  FPainter->drawEllipse(QRect(D.Left, D.Top, D.Width() - 1, D.Height() - 1));
  FPainter->setBrush(Qt::NoBrush);
}

void TQtCanvas::Polygon(std::span<const TPoint> Points) {
  if (!FPainter->isActive() || Points.size() < 2 || Pen().Mode == pmNop) return;
  Prepare(PenCompositionMode());
  QPolygon Poly;
  for (const TPoint &P : Points) Poly << QPoint(DevX(P.X), DevY(P.Y));
  if (Brush().Style != bsClear && Brush().Color != clNone) {
    FPainter->setPen(Qt::NoPen);
    FPainter->setBrushOrigin(BrushOrigin().X, BrushOrigin().Y);
    FPainter->setBrush(QtBrush(Brush()));
    FPainter->drawPolygon(Poly, Qt::OddEvenFill);
    FPainter->setBrush(Qt::NoBrush);
  }
  if (!PenVisible()) return;
  if (Pen().Width <= 1) {
    int Pos = 0;
    for (int i = 0; i < Poly.size(); ++i) {
      QPoint A = Poly[i], B = Poly[(i + 1) % Poly.size()];
      PlotLine(A.x(), A.y(), B.x(), B.y(), false, Pos);
    }
  } else {
    FPainter->setPen(QPen(PenColor(Pen()), Pen().Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    FPainter->drawPolygon(Poly, Qt::OddEvenFill);
  }
}

void TQtCanvas::FillRect(const TRect &R) {
  if (!FPainter->isActive()) return;
  Prepare(QPainter::CompositionMode_SourceOver);
  FillBrush(DevRect(R));
}

void TQtCanvas::FrameRect(const TRect &R) {
  if (!FPainter->isActive() || Brush().Style == bsClear || Brush().Color == clNone) return;
  TRect D = DevRect(R);
  if (D.IsEmpty()) return;
  Prepare(QPainter::CompositionMode_SourceOver);
  TColor C = Brush().Color;
  FillDev({D.Left, D.Top, D.Right, D.Top + 1}, C);
  if (D.Height() > 1) FillDev({D.Left, D.Bottom - 1, D.Right, D.Bottom}, C);
  FillDev({D.Left, D.Top + 1, D.Left + 1, D.Bottom - 1}, C);
  if (D.Width() > 1) FillDev({D.Right - 1, D.Top + 1, D.Right, D.Bottom - 1}, C);
}

void TQtCanvas::DrawFocusRect(const TRect &R) {
  if (!FPainter->isActive()) return;
  TRect D = DevRect(R);
  if (D.IsEmpty()) return;
  Prepare(QPainter::RasterOp_SourceXorDestination);
  QColor White(255, 255, 255);
  // Every other pixel of the frame, in a checkerboard fixed to the device.
  auto Dot = [&](int32_t X, int32_t Y) {
    if (((X + Y) & 1) == 0) FPainter->fillRect(QRect(X, Y, 1, 1), White);
  };
  for (int32_t X = D.Left; X < D.Right; ++X) {
    Dot(X, D.Top);
    if (D.Height() > 1) Dot(X, D.Bottom - 1);
  }
  for (int32_t Y = D.Top + 1; Y < D.Bottom - 1; ++Y) {
    Dot(D.Left, Y);
    if (D.Width() > 1) Dot(D.Right - 1, Y);
  }
}

TColor TQtCanvas::Pixels(int32_t X, int32_t Y) {
  X = DevX(X), Y = DevY(Y);
  if (!FImage || X < 0 || Y < 0 || X >= FImage->width() || Y >= FImage->height()) return -1;
  return plat::QColorToTColor(QColor::fromRgb(FImage->pixel(X, Y)));
}

void TQtCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  if (!FPainter->isActive()) return;
  Prepare(QPainter::CompositionMode_Source);
  FillDev({DevX(X), DevY(Y), DevX(X) + 1, DevY(Y) + 1}, Color == clNone ? clBlack : Color);
}

// ---- pictures and pixel blocks ----------------------------------------------------------------

void TQtCanvas::StretchDrawImage(const TRect &Dest, const QImage &Image, bool FromJpeg) {
  if (!FPainter->isActive() || Image.isNull()) return;
  TRect D = DevRect(Dest);
  if (D.Width() == 0 || D.Height() == 0) return;
  Prepare(QPainter::CompositionMode_SourceOver);
  // Qt's PDF engine stores every image as a JPEG unless asked to keep its pixels, which runs
  // the colours of small pictures and icons into each other; a JPEG's pixels may go as one.
  FPainter->setRenderHint(QPainter::LosslessImageRendering, !FromJpeg);
  FPainter->drawImage(QRect(D.Left, D.Top, D.Width(), D.Height()), Image);
}

namespace {

// Composition mode for a raster operation with a source; -1 for ones without a source.
int RopMode(uint32_t Rop) {
  switch (Rop) {
  case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
  case SRCAND: return QPainter::RasterOp_SourceAndDestination;
  case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
  case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
  case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
  case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
  case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
  case PATCOPY:
  case PATINVERT:
  case DSTINVERT:
  case BLACKNESS:
  case WHITENESS: return -1;
  default: return QPainter::CompositionMode_Source;
  }
}

} // namespace

void TQtCanvas::CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect) {
  if (!FPainter->isActive()) return;
  TRect D = DevRect(Dest);
  uint32_t Rop = CopyMode();
  int Mode = RopMode(Rop);
  if (Mode < 0) {
    // Operations on the destination and the brush only.
    TColor C = Rop == BLACKNESS ? clBlack : Rop == WHITENESS ? clWhite : Rop == DSTINVERT ? clWhite : Brush().Color;
    Prepare(Rop == DSTINVERT   ? QPainter::RasterOp_NotDestination
            : Rop == PATINVERT ? QPainter::RasterOp_SourceXorDestination
                               : QPainter::CompositionMode_Source);
    FillDev(D, C);
    return;
  }
  const QImage *Src = Source.Image();
  if (!Src || D.IsEmpty()) return;
  TRect S = SourceRect;
  S.Offset(-Source.WindowOrg().X, -Source.WindowOrg().Y);
  if (S.IsEmpty()) return;
  // Another image's part inside it is drawn from where it is (a buffer of a paint's size is
  // not copied for every paint); this very image, or a part past its edges (which copies as
  // zeros), is copied first.
  const QRect part = QR(S);
  const bool inPlace = Src != FImage && Src->rect().contains(part);
  const QImage copied = inPlace ? QImage() : Src->copy(part);
  Prepare(Mode);
  FPainter->setRenderHint(QPainter::LosslessImageRendering, true);
  if (inPlace) FPainter->drawImage(QR(D), *Src, part);
  else FPainter->drawImage(QR(D), copied);
}
