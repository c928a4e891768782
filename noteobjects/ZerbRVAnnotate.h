#pragma once
// Annotation markers: a small icon in a note's text that shows a balloon with the
// annotation's title and text start while the pointer rests on it, and opens a pop-up note
// (a title line and a rich-text document) when clicked. The pop-up document travels in the
// binary property "ZerbRVAnnotate" as a length-prefixed RVF blob.
#include <functional>
#include <memory>
#include <string>

#include "noteobjects/Balloon.h"
#include "noteobjects/EmbeddedStreams.h"
#include "richdoc/model/RVItem.h"

class TZerbRVAnnotate;
class TCustomRVData;
class TCustomImageList;

// The pop-up note's state: its document, title line, size and where it is shown. The window
// that shows it is made by the GUI layer (placed relative to its parent where the platform
// cannot place top-level windows).
class TPopupRVE {
public:
  explicit TPopupRVE(TZerbRVAnnotate *Marker);
  TZerbRVAnnotate *Marker;
  TEmbeddedDocument Editor;
  std::u16string Caption;   // the window caption
  std::u16string TitleText; // the title edit's text
  int32_t Width = 350, Height = 300;
  TPoint Position;
  bool Visible = false;
  bool ReadOnly = false;
  // A link of the pop-up's document was clicked (the document on screen and the link's item).
  std::function<void(TCustomRVData &Document, int32_t ItemNo)> OnJump;
  // The pop-up's viewer reads the document and asks for the image list of its bullets and
  // hotspots by number (left empty: none, and they are dropped).
  std::function<void(int32_t ImageListTag, TCustomImageList *&List)> OnRVFImageListNeeded;

  void ShowAt(TPoint P);
  void HidePopup();
  // The user edited the title line.
  void TitleChanged();
  // Closing the window goes through the marker, which records the size.
  void Close();
  void LoadDocument(TStream &Stream);
  void SaveDocument(TStream &Stream);
};

class TZerbRVAnnotate : public TControl {
public:
  explicit TZerbRVAnnotate(TPersistent *Owner = nullptr);
  ~TZerbRVAnnotate() override;
  FM_CLASS_META

  void DefineProperties(TFiler &Filer) override;

  int32_t LastHeight = 200, LastWidth = 200;
  TCustomImageList *LargeImages = nullptr, *SmallImages = nullptr;
  int32_t ImageIndexOpen = -1;
  bool Hovered = false;
  bool PopupOpen = false;
  int32_t Color = 0xFF0000; // clBlue
  AnsiString Caption;
  std::unique_ptr<TPopupRVE> Popup;
  std::unique_ptr<TBalloon> Balloon;
  std::function<void(TZerbRVAnnotate &)> OnClick;
  // Whatever shows the marker follows it: opened or closed, hovered or not, balloon shown or
  // hidden.
  std::function<void(TZerbRVAnnotate &)> OnStateChanged;
  // Maps a point of the marker to the screen (identity when unset).
  std::function<TPoint(TPoint)> ClientToScreen;
  // The desktop work area and a label measurer for the balloon (defaults: 1024 x 768 and
  // 7 x 13 pixels per character).
  TRect Desktop{0, 0, 1024, 768};
  std::function<TSize(const std::u16string &Text, bool Bold)> MeasureText;

  const AnsiString &TitleCaption() const { return FTitleCaption; }
  void SetTitleCaption(const AnsiString &Value);
  // The title line was edited: the caption takes its text (the line already shows it).
  void TitleEdited(const AnsiString &Value) { FTitleCaption = Value; }

  void Paint(TCanvas &Canvas);
  // Prints as its icon, opened or closed, without the hover frame; null without icons.
  // The control's look for printing (null when it has no size).
  std::unique_ptr<TBitmap> Capture() override;
  void Click();
  void ShowPopup();
  // Pointer movement over the view: UnderPointer tells whether this marker is the control
  // under the pointer; Captured whether the mouse capture is this marker's.
  void MouseMove(bool UnderPointer, bool Captured);
  void HoverTimerTick(bool UnderPointer);
  void EnterHover();
  void LeaveHover();
  void StopHoverTimer();
  void MouseEntered();
  void MouseLeft();
  bool Enabled = true;

  // Class-wide hover state: the marker holding the hover and whether the timer runs.
  static TZerbRVAnnotate *HoverMarker();
  static bool HoverTimerEnabled();

private:
  AnsiString FTitleCaption;
};

// The balloon text of an annotation from its plain text: the first 250 characters, trimmed,
// wrapped at column 50 (breaking after a tab, blank, "-" or ".") with CR LF, then "..." when
// the text went on after them (a text shown in full ends as it ends).
std::u16string MakeBalloonText(std::u16string_view PlainText);
