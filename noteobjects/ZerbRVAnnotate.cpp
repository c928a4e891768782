// Annotation markers: streaming, painting, opening and closing the pop-up, hover tracking and
// the balloon.
#include "noteobjects/ZerbRVAnnotate.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "platform/vclstream/Filer.h"
#include "platform/vclstream/IdentMaps.h"
#include "richdoc/model/CRVData.h"

namespace {
// Class-wide hover tracking (one marker at a time).
TZerbRVAnnotate *GHoverMarker = nullptr;
// Set when a marker takes hover in MouseMove and cleared only by the marker that holds hover; read
// through HoverTimerEnabled.
bool GHoverTimerEnabled = false;

constexpr uint32_t PopupRVFOptions = rvfoSavePicturesBody | rvfoConvUnknownStylesToZero | rvfoSaveBinary |
                                     rvfoSaveBack | rvfoLoadBack | rvfoSaveTextStyles | rvfoSaveParaStyles |
                                     rvfoSaveLayout | rvfoLoadLayout;

// Every character below 32 counts as blank, not only tab, CR and LF.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c < 32; }
} // namespace

// ---- pop-up -------------------------------------------------------------------------------

TPopupRVE::TPopupRVE(TZerbRVAnnotate *AMarker) : Marker(AMarker), Editor(PopupRVFOptions) {}

// A second call while visible keeps the first position.
void TPopupRVE::ShowAt(TPoint P) {
  if (Visible) return;
  Position = P;
  Visible = true;
}

void TPopupRVE::HidePopup() { Visible = false; }

// The title is handed to the marker in the ANSI code page, the form in which TitleCaption is
// stored.
void TPopupRVE::TitleChanged() {
  if (Marker) Marker->TitleEdited(plat::UnicodeToCodePage(plat::CP_ACP, TitleText));
}

// Goes through the marker's Click, which toggles. With the pop-up open, this records its size and
// hides it. Without a marker, nothing happens.
void TPopupRVE::Close() {
  if (Marker) Marker->Click();
}

// Takes every remaining byte of the stream as the RVF.
void TPopupRVE::LoadDocument(TStream &Stream) { Editor.LoadRvf(Stream.ReadBytes(std::size_t(Stream.Remaining()))); }

void TPopupRVE::SaveDocument(TStream &Stream) { Stream.WriteBytes(Editor.SaveRvf()); }

// ---- marker -------------------------------------------------------------------------------

TZerbRVAnnotate::TZerbRVAnnotate(TPersistent *)
    : Popup(std::make_unique<TPopupRVE>(this)), Balloon(std::make_unique<TBalloon>()) {
  // The pop-up starts at 200 by 200 and the marker at 16 by 10.
  Popup->Width = Popup->Height = 200;
  SetWidth(16);
  SetHeight(10);
}

// Releases the class-wide hover if this marker holds it, so GHoverMarker never outlives it.
TZerbRVAnnotate::~TZerbRVAnnotate() { StopHoverTimer(); }

const TClassMeta &TZerbRVAnnotate::StaticClassMeta() {
  static const TClassMeta M =
      TClassBuilder<TZerbRVAnnotate>("TZerbRVAnnotate", TControl::StaticClassMeta())
          .String("TitleCaption", TPropAccess<TZerbRVAnnotate, AnsiString>{
                                      [](const TZerbRVAnnotate &o) { return o.TitleCaption(); },
                                      [](TZerbRVAnnotate &o, AnsiString v) { o.SetTitleCaption(v); }})
          .Integer("LastWidth", Field(&TZerbRVAnnotate::LastWidth))
          .Integer("LastHeight", Field(&TZerbRVAnnotate::LastHeight))
          .Integer("ImageIndexOpen", Field(&TZerbRVAnnotate::ImageIndexOpen), -1)
          .Ident("Color", Field(&TZerbRVAnnotate::Color), ColorIdents(), 0xFF0000)
          .String("Caption", Field(&TZerbRVAnnotate::Caption))
          .Ignored("PopupMenu")
          .Ignored("OnClick")
          .Build();
  return M;
}

void TZerbRVAnnotate::DefineProperties(TFiler &Filer) {
  TControl::DefineProperties(Filer);
  // The annotation's document is always written, the final true marking the property as having
  // data.
  Filer.DefineBinaryProperty(
      "ZerbRVAnnotate", [this](TStream &S) { Popup->Editor.ReadBlob(S); },
      [this](TStream &S) { Popup->Editor.WriteBlob(S); }, true);
}

void TZerbRVAnnotate::SetTitleCaption(const AnsiString &Value) {
  // Stream reading sets the title through here too, so the title line follows it.
  const std::u16string wide = plat::CodePageToUnicode(plat::CP_ACP, Value);
  // An unchanged title returns before storing anything, so FTitleCaption keeps its earlier bytes.
  // Without a pop-up, nothing is stored.
  if (!Popup || wide == Popup->TitleText) return;
  FTitleCaption = Value;
  Popup->TitleText = wide;
}

std::unique_ptr<TBitmap> TZerbRVAnnotate::Capture() {
  // Height 16 picks LargeImages; any other height picks SmallImages. An open pop-up shifts the
  // image index by 10. Paint uses the same choice.
  TCustomImageList *images = Height() == 16 ? LargeImages : SmallImages;
  if (!images || Width() <= 0 || Height() <= 0) return nullptr;
  auto image = std::make_unique<TBitmap>(Width(), Height());
  images->DrawEx(image->Canvas(), ImageIndexOpen + (PopupOpen ? 10 : 0), 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL);
  return image;
}

void TZerbRVAnnotate::Paint(TCanvas &Canvas) {
  TCustomImageList *images = Height() == 16 ? LargeImages : SmallImages;
  if (!images) return;
  images->DrawEx(Canvas, ImageIndexOpen + (PopupOpen ? 10 : 0), 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL);
  if (Hovered) {
    Canvas.Pen() = TPen{clHighlight, 1, psSolid, pmCopy};
    Canvas.Brush().Style = bsClear;
    Canvas.Rectangle(0, 0, Width(), Height());
    Canvas.Brush().Style = bsSolid;
  }
}

// OnClick runs before the toggle and OnStateChanged after it. Closing saves the pop-up's size in
// LastWidth/LastHeight, which the next ShowPopup restores.
void TZerbRVAnnotate::Click() {
  if (OnClick) OnClick(*this);
  if (PopupOpen) {
    LastWidth = Popup->Width;
    LastHeight = Popup->Height;
    Popup->HidePopup();
    PopupOpen = false;
  } else {
    ShowPopup();
    PopupOpen = true;
  }
  if (OnStateChanged) OnStateChanged(*this);
}

void TZerbRVAnnotate::ShowPopup() {
  // The pop-up opens at the marker's bottom-left corner, in screen coordinates when ClientToScreen
  // is set.
  const TPoint local{0, Height()};
  const TPoint p = ClientToScreen ? ClientToScreen(local) : local;
  Popup->Width = LastWidth;
  Popup->Height = LastHeight;
  Popup->ShowAt(p);
}

TZerbRVAnnotate *TZerbRVAnnotate::HoverMarker() { return GHoverMarker; }
bool TZerbRVAnnotate::HoverTimerEnabled() { return GHoverTimerEnabled; }

// A marker newly under the pointer takes hover from the previous holder. An unhovered marker drops
// hover here only while captured; otherwise the timer's tick ends it.
void TZerbRVAnnotate::MouseMove(bool UnderPointer, bool Captured) {
  if (GHoverMarker != this && UnderPointer) {
    if (GHoverMarker) GHoverMarker->LeaveHover();
    GHoverMarker = this;
    GHoverTimerEnabled = true;
    EnterHover();
  } else if (!UnderPointer && Captured && Hovered) {
    LeaveHover();
  }
}

void TZerbRVAnnotate::HoverTimerTick(bool UnderPointer) {
  if (!UnderPointer) LeaveHover();
}

void TZerbRVAnnotate::EnterHover() {
  // A disabled marker never changes its hover state.
  if (!Enabled || Hovered) return;
  Hovered = true;
  MouseEntered();
  if (OnStateChanged) OnStateChanged(*this);
}

void TZerbRVAnnotate::LeaveHover() {
  if (!Enabled || !Hovered) return;
  Hovered = false;
  StopHoverTimer();
  MouseLeft();
  if (OnStateChanged) OnStateChanged(*this);
}

// Only the holder clears the hover state, so a marker that has lost hover cannot stop another's
// timer.
void TZerbRVAnnotate::StopHoverTimer() {
  if (GHoverMarker != this) return;
  GHoverTimerEnabled = false;
  GHoverMarker = nullptr;
}

void TZerbRVAnnotate::MouseEntered() {
  // No balloon while the pop-up is open. An empty TitleCaption falls back to the pop-up's caption.
  if (!Balloon || PopupOpen) return;
  const std::u16string title =
      FTitleCaption.empty() ? Popup->Caption : plat::CodePageToUnicode(plat::CP_ACP, FTitleCaption);
  TMemoryStream plain;
  Popup->Editor.Document().WritePlainText(std::string(), plain, 0, false, true, true, false);
  const std::string bytes = plain.ToString();
  const std::u16string text =
      MakeBalloonText(plat::CodePageToUnicode(plat::CP_UTF16LE, bytes.substr(0, bytes.size() & ~std::size_t(1))));
  const TPoint origin = ClientToScreen ? ClientToScreen({0, 0}) : TPoint{};
  const TPoint p{origin.X + 4, origin.Y + 4};
  auto measure = [this](const std::u16string &s, bool bold) {
    if (MeasureText) return MeasureText(s, bold);
    // Widest line times 7, lines times 13.
    int32_t lines = 1, cur = 0, widest = 0;
    for (char16_t c : s) {
      if (c == u'\n') ++lines, cur = 0;
      else if (c != u'\r') widest = std::max(widest, ++cur);
    }
    return TSize{widest * 7, lines * 13};
  };
  const TSize ts = measure(title, true), xs = measure(text, false);
  // The balloon's width is laid out at the origin. The fourth argument is 1 when the marker's left
  // edge plus 4 lies left of that width.
  const int32_t width = BalloonLayout(0, 0, 0, ts, xs, Desktop).Window.Width();
  Balloon->ShowBalloon(p.X, p.Y, p.X < width ? 1 : 0, 30, 0, text, title, ts, xs, Desktop);
}

void TZerbRVAnnotate::MouseLeft() {
  if (Balloon) Balloon->HideBalloon();
}

std::u16string MakeBalloonText(std::u16string_view PlainText) {
  std::u16string_view whole = PlainText;
  while (!whole.empty() && IsBlank(whole.back())) whole.remove_suffix(1);
  // The cut is judged on the whole text without trailing blanks. For example, 260 characters whose
  // last 20 are blank count as 240 and get no "...".
  const bool cut = whole.size() > 250;
  std::u16string_view s = PlainText.substr(0, 250);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  // Wrap: a line longer than 50 characters breaks after its last break character.
  std::u16string out;
  std::size_t lineStart = 0;
  std::size_t lastBreak = std::u16string::npos;
  for (char16_t c : s) {
    out += c;
    if (c == u'\n') {
      lineStart = out.size();
      lastBreak = std::u16string::npos;
      continue;
    }
    if (c == u'\t' || c == u' ' || c == u'-' || c == u'.') lastBreak = out.size();
    // A line breaks only once it exceeds 50 characters, and only after a break character seen
    // earlier on that line. A break character just appended waits for the next character before
    // CRLF goes in after it.
    if (out.size() - lineStart > 50 && lastBreak != std::u16string::npos && lastBreak > lineStart &&
        lastBreak < out.size()) {
      out.insert(lastBreak, u"\r\n");
      lineStart = lastBreak + 2;
      lastBreak = std::u16string::npos;
    }
  }
  // A cut text ends in "..." after its first 250 characters, trimmed of blanks at both ends.
  return cut ? out + u"..." : out;
}
