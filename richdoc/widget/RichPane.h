#pragma once
// The viewer control: a scroller that owns a formatted document, formats it for its width,
// paints it onto the viewport, and turns mouse, wheel and keys into selection, hyperlink
// clicks and scrolling. Events of the document surface as the control's handlers.
#include <QBasicTimer>
#include <QEvent>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/StringList.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/RVControlData.h"
#include "richdoc/view/RVFocus.h"
#include "richdoc/view/RVLinear.h"
#include "richdoc/view/RVMouse.h"
#include "richdoc/widget/RVAnimator.h"
#include "richdoc/widget/RVControlHost.h"
#include "richdoc/widget/RVScroller.h"

class TCustomRichPane;

// Vertical placement of a document shorter than the window.
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum TRVTabNavigationType : uint8_t { rvtnNone, rvtnTab, rvtnCtrlTab };
enum TRVAnimationMode : uint8_t { rvaniDisabled, rvaniManualStart, rvaniOnFormat };
// The flags of the control's FindText.
enum TRVSearchFlag : uint32_t { rvsfMatchCase = 1, rvsfDown = 2, rvsfWholeWord = 4, rvsfRegExpr = 8 };

class TRVRTFReaderProperties;

// The document of a viewer control; every open question of the formatter is answered from
// the control.
class TRichPaneRVData : public TRVControlData {
public:
  explicit TRichPaneRVData(TCustomRichPane &Owner) : FOwner(Owner) {}
  TCustomRichPane &Owner() { return FOwner; }

  TRVOptions GetOptions() override;
  void SetOptions(TRVOptions Value) override;
  uint32_t GetFlags() override;
  void SetFlags(uint32_t Value) override;
  // The control's document properties while the flags make this a root document, else none.
  TStringList *GetDocProperties() override;
  TRVStyle *GetRVStyle() override;
  TRVBiDiMode GetBiDiMode() override;
  std::string GetDelimiters() override;
  TCanvas *GetCanvas() override;
  int32_t GetVAlignOffset() override;
  void GetOrigin(int32_t &X, int32_t &Y) override;
  int32_t GetAreaWidth() override;
  int32_t GetLeftMargin() override;
  int32_t GetRightMargin() override;
  int32_t GetTopMargin() override;
  int32_t GetBottomMargin() override;
  int32_t GetMinTextWidth() override;
  int32_t GetMaxTextWidth() override;
  int32_t GetClientWidth() override;
  int32_t GetClientHeight() override;
  void AdjustScrollBars(int32_t DocWidth, int32_t ADocHeight, bool UpdateH) override;
  void AdjustVSmallStep() override;
  int32_t GetHScrollOffset() override;
  int32_t GetVScrollOffset() override;
  void ScrollToY(int32_t Y, bool Redraw) override;
  void ScrollToX(int32_t X) override;
  int32_t GetVSmallStep() override;
  TRVBackground *GetBackground() override;
  const void *GetLogPalette() override;
  TRVPaletteAction GetDoInPaletteMode() override;
  TColor GetBackgroundColor() override;
  TCursor GetNormalCursor() override;
  bool HasFocusInChain() override;
  void InvalidateOwnerControl() override;
  void RefreshOwnerControl() override;
  void UpdateOwnerControl() override;
  void InvalidateClientRect(const TRect &R) override;
  void DoSelect() override;
  // Hyperlink hover and checkpoints.
  void SetControlCursor(TCursor Cursor) override;
  void DoJumpHover(int32_t Id) override;
  bool IsCheckpointVisibleAssigned() override;
  TCPEventKind GetCPEventKind() override;
  void DoCheckpointVisible(TRVCPInfo *Checkpoint) override;
  // The item's hint, passed through OnItemHint; the caller's text in Hint when it ends empty.
  void GetItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint, bool Default) override;
  // Scrolls the control so that the rectangle (document coordinates) is visible.
  void ScrollRectIntoView(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  // The focus frame around the link that holds the keyboard focus.
  void DrawFocusRects(TCanvas &Canvas) override;
  // Animated pictures: allowed unless the control's mode is rvaniDisabled; new animators join
  // the list (made on first use) and run at once when animation was started.
  bool AllowAnimation() override;
  void InsertAnimator(TRVAnimator &Animator) override;
  void ResetAnimation() override;
  // Stops animation in rvaniOnFormat mode, then clears.
  void ClearDocument() override;
  // The control's in-place editor and chosen sub-document.
  void *GetOpenInplaceEditor() override;
  void FreeInplaceEditor() override;
  TCustomRVData *GetChosenDocument() override;
  TCustomRVItemInfo *GetChosenItem() override;
  // A sub-document chosen by the document (the cell where a search found its text), so that
  // copying, the selected text and further searches go there; held by the scroller.
  void AssignChosenData(TCustomRVData *SubDocument, TCustomRVItemInfo *Item) override;
  void UnassignChosenData(TCustomRVData *SubDocument) override;
  // The table whose cells the mouse selected, else the one recorded by the document.
  TRVTableItemInfo *GetCellSelectionTable() override;
  // The overlay is drawn while the control paints: toggling it asks for a repaint.
  void ToggleXorOverlay() override;
  ~TRichPaneRVData() override;

  bool AnimationStarted = false;
  std::unique_ptr<TRVAnimatorList> AnimatorList;
  // Embedded controls: the control is their parent (it keeps their widgets); control
  // actions surface as OnControlAction.
  TControl *GetParentControl() override;
  void ControlAction(int32_t ControlActionCode, int32_t ItemNo, TControl *Control) override;
  // What RVF reading asks of the application: a picture or control stored by name only, and
  // the image list of a bullet or hotspot by its number; raised as the control's events, none
  // without a handler.
  std::unique_ptr<TGraphic> RVFPictureNeeded(const std::string &ItemName, const TRVTag &Tag) override;
  std::unique_ptr<TControl> RVFControlNeeded(const std::string &ItemName, const TRVTag &Tag) override;
  TCustomImageList *RVFImageListNeeded(int32_t ImageListTag) override;
  // Items inserted into or removed from this document, raised as OnItemAction.
  void FireItemAction(int32_t ItemAction, TCustomRVItemInfo *Item, std::string &Text, TCustomRVData *Document) override;
  void LiveSpellRestartAt(int32_t ItemNo) override;
  // Progress of long operations, pictures by location and the export hooks, raised as the
  // control's events (OnProgress, OnImportPicture, OnSave*, OnHTMLSaveImage, OnSaveImage2).
  bool IsProgressWanted() override;
  void DoProgress(int32_t Operation, int32_t Stage, int32_t Percent) override;
  std::unique_ptr<TGraphic> ImportPicture(const std::string &Location, int32_t Width, int32_t Height,
                                          bool &Invalid) override;
  bool FireSaveItemToFile(const std::string &Path, TCustomRVData &Document, int32_t ItemNo, int32_t SaveFormat,
                          bool Unicode, std::string &Text) override;
  bool FireSaveComponentToFile(TCustomRVData &Document, TControl *Control, int32_t SaveFormat, bool Unicode,
                               std::string &Text) override;
  void SaveHTMLExtra(int32_t Area, int32_t CSSVersion, std::string &HTMLCode) override;
  void HTMLSaveImage(TCustomRVData &Document, int32_t ItemNo, const std::string &Path, TColor BackgroundColor,
                     std::string &Location, bool &DoDefault) override;
  void SaveImage2(TGraphic *Graphic, int32_t SaveFormat, const std::string &Path, const std::string &ImagePrefix,
                  int32_t &ImageSaveNo, std::string &Location, bool &DoDefault) override;

private:
  TCustomRichPane &FOwner;
};

// Events a nested document posts to the control so that they surface after the current
// one; the control owns the event (Qt deletes it after delivery or with the receiver).
class TRVDeferredEvent : public QEvent {
public:
  // Kinds of deferred events.
  enum TKind : uint8_t {
    rvdDblClickWord = 0,
    rvdJump = 1,
    rvdMouseUp = 2,
    rvdMouseDown = 3,
    rvdClick = 4,
    rvdDblClick = 5,
    rvdMouseMove = 6,
    rvdDragDrop = 7,
    rvdEndDrag = 8
  };
  static QEvent::Type EventType();
  TRVDeferredEvent(uint8_t Kind) : QEvent(EventType()), Kind(Kind) {}
  uint8_t Kind;
  int32_t Id = -1;
  TRVMouseButton Button = rvmbLeft;
  uint32_t Shift = 0;
  int32_t ItemNo = -1, X = 0, Y = 0;
  std::string Word;
  int32_t StyleNo = -1;
};

// Posted by the document when a drag of the selection starts.
class TRVBeginDragEvent : public QEvent {
public:
  static QEvent::Type EventType();
  TRVBeginDragEvent() : QEvent(EventType()) {}
};

// Mouse cursors the viewer uses, by cursor number (the hyperlink hand, the flipped arrow of
// line selection, the arrow, the text beam and the default).
QCursor RVCursorShape(TCursor Cursor);

class TCustomRichPane : public TRVScroller {
  Q_OBJECT
public:
  explicit TCustomRichPane(QWidget *Parent = nullptr);
  ~TCustomRichPane() override;

  // ---- settings ----
  // The style sheet (not owned). Code that lays the document out right after may set it
  // directly; SetStyle stores it and repaints with rvoFormatInvalidate, without a new layout.
  TRVStyle *Style = nullptr;
  virtual void SetStyle(TRVStyle *Value);
  TRVOptions Options = 0xFD25;
  // Views of the Options bits rvoAllowSelection and rvoSingleClick.
  bool AllowSelection() const { return (Options & rvoAllowSelection) != 0; }
  void SetAllowSelection(bool Value) { Options = Value ? Options | rvoAllowSelection : Options & ~rvoAllowSelection; }
  bool SingleClick() const { return (Options & rvoSingleClick) != 0; }
  void SetSingleClick(bool Value) { Options = Value ? Options | rvoSingleClick : Options & ~rvoSingleClick; }
  uint32_t Flags = rvflViewerDefault;
  std::string Delimiters;
  int32_t LeftMargin = 5, RightMargin = 5, TopMargin = 5, BottomMargin = 5;
  int32_t MinTextWidth = 0, MaxTextWidth = 0;
  TTextLayout VAlign = tlTop;
  TCursor Cursor = 0;
  TCPEventKind CPEventKind = cpeNone;
  TRVTabNavigationType TabNavigation = rvtnTab;
  // Paint onto the (already buffered) viewport instead of an own off-screen bitmap.
  bool PaintDirect = true;
  // The background colour; clNone: the style sheet's. A new colour resets the animators and
  // repaints.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The background picture and how it is placed. Assigning a picture copies it; a new picture
  // or placement goes through BackgroundChanged.
  const TBitmap *GetBackgroundBitmap() const { return FBackground->Bitmap.get(); }
  void SetBackgroundBitmap(const TGraphic *Picture);
  TBackgroundStyle BackgroundStyle() const { return FBackground->Style; }
  void SetBackgroundStyle(TBackgroundStyle Value);
  TRVBackground &Background() { return *FBackground; }
  // The background changed: whether it stays fixed on scrolling is taken over by the scroller,
  // the picture gets the document's palette, the control repaints (rvoFormatInvalidate) and
  // the animators start again from their first frames.
  void BackgroundChanged();
  // A new reading direction re-creates the window state, drops the selection and lays the
  // document out again.
  void SetBiDiMode(TRVBiDiMode Value) override;
  TRVAnimationMode AnimationMode() const { return FAnimationMode; }
  // rvaniDisabled stops animation and frees every animator.
  void SetAnimationMode(TRVAnimationMode Value);

  // ---- events ----
  std::function<void(int32_t Id)> OnJump;
  std::function<void(int32_t Id)> OnRVMouseMove;
  std::function<void(TRVMouseButton, uint32_t, int32_t, int32_t, int32_t)> OnRVMouseDown, OnRVMouseUp;
  std::function<void(const std::string &Word, int32_t Style)> OnRVDblClick;
  std::function<void(const std::string &Word, int32_t Style, int32_t X, int32_t Y)> OnRVRightClick;
  std::function<void(TRVCPInfo *Checkpoint)> OnCheckpointVisible;
  std::function<void()> OnSelect;
  std::function<void()> OnCopy;
  std::function<void()> OnClick, OnDblClick;
  // The control's own mouse events (client coordinates of the document area). A press gives
  // OnRVMouseDown before OnMouseDown; a move gives OnMouseMove before the document's hover
  // step (OnRVMouseMove); a release gives OnMouseUp before the document's events.
  std::function<void(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y)> OnMouseDown, OnMouseUp;
  std::function<void(uint32_t Shift, int32_t X, int32_t Y)> OnMouseMove;
  std::function<void(TCustomRVData &Document, int32_t ItemNo, std::string &HintText)> OnItemHint;
  // An embedded control was read, is destroyed, or is about to be written (rvca* codes).
  std::function<void(int32_t ControlAction, int32_t ItemNo, TControl *&Ctrl)> OnControlAction;
  // RVF reading asks for a picture or a control stored by name, or for the image list that
  // bullets and hotspots of that number draw from (left empty: none).
  std::function<void(const std::string &Name, const TRVTag &Tag, std::unique_ptr<TGraphic> &Graphic)>
      OnRVFPictureNeeded;
  std::function<void(const std::string &Name, const TRVTag &Tag, std::unique_ptr<TControl> &Ctrl)> OnRVFControlNeeded;
  std::function<void(int32_t ImageListTag, TCustomImageList *&List)> OnRVFImageListNeeded;
  // An item of the top document is inserted, moved away or destroyed (rvia* codes); Text is
  // the item's text, which the handler may change while the item is being inserted.
  std::function<void(int32_t ItemAction, TCustomRVItemInfo *Item, std::string &Text, TCustomRVData *Document)>
      OnItemAction;
  // Hyperlinks written to RTF: the target and extras of the link of item ItemNo of Document
  // (Id its hyperlink number). Without it, OnURLNeeded gives the target by the number; with
  // neither, a string tag is the target.
  std::function<void(int32_t Id, TCustomRVData &Document, int32_t ItemNo, std::string &Target, std::string &Extras)>
      OnWriteHyperlink;
  std::function<void(int32_t Id, std::string &Url)> OnURLNeeded;
  // Hyperlinks read into this viewer's document from RTF (DocFormat rvlfRTF): the target and
  // extras as read; StyleNo (the text style, or StyleNoHotPicture / StyleNoHotspot: a picture
  // or bullet with a link is already made hot), ItemTag (a string tag already holds the
  // target) and ItemName (the item's text) may be changed. While it is set it serves instead
  // of the RTF read properties' own OnReadHyperlink.
  std::function<void(const std::string &Target, const std::string &Extras, int32_t DocFormat, int32_t &StyleNo,
                     TRVTag &ItemTag, std::string &ItemName)>
      OnReadHyperlink;
  // A picture named by its location in an imported document (an RTF field's file name), with
  // the size it is wanted at (0: its own). A handler that gives a stand-in for a missing
  // picture sets ImportPictureInvalid, which is cleared before each call.
  std::function<void(const std::string &Location, int32_t Width, int32_t Height, std::unique_ptr<TGraphic> &Graphic)>
      OnImportPicture;
  bool ImportPictureInvalid = false;
  // Progress of a long operation (1: reading RTF) in stages (0 starting, 1 running, 2 ending).
  std::function<void(int32_t Operation, int32_t Stage, uint8_t PercentDone)> OnProgress;
  // Exports: the text of item ItemNo of Document in SaveFormat (0 plain text, 2 RTF; OutStr is
  // used when DoDefault is made false), and of an embedded control (OutStr as it stands).
  std::function<void(const std::string &Path, TCustomRVData &Document, int32_t ItemNo, int32_t SaveFormat, bool Unicode,
                     std::string &OutStr, bool &DoDefault)>
      OnSaveItemToFile;
  std::function<void(const std::string &Path, TControl *SaveMe, int32_t SaveFormat, std::string &OutStr)>
      OnSaveComponentToFile;
  // Extra RTF for an area of an RTF export (see TRVRtfWriteHooks::OnSaveRtfExtra).
  std::function<void(TRVRTFSaveArea Area, const void *Obj, int32_t Index1, int32_t Index2, bool InStyleSheet,
                     std::string &RTFCode)>
      OnSaveRTFExtra;
  // The hooks of an HTML export (see TCustomRVData::SaveHTMLExtra); DoDefault starts true.
  std::function<void(int32_t Area, int32_t CSSVersion, std::string &HTMLCode)> OnSaveHTMLExtra;
  std::function<void(TCustomRVData &Document, int32_t ItemNo, const std::string &Path, TColor BackgroundColor,
                     std::string &Location, bool &DoDefault)>
      OnHTMLSaveImage;
  std::function<void(TGraphic *Graphic, int32_t SaveFormat, const std::string &Path, const std::string &ImagePrefix,
                     int32_t &ImageSaveNo, std::string &Location, bool &DoDefault)>
      OnSaveImage2;
  // After the document has been painted, with the control's canvas (Prepaint false).
  std::function<void(TCanvas &Canvas, bool Prepaint)> OnPaint;
  // Live spelling was asked to restart at item ItemNo of the top document (nothing is
  // checked in the background here: see the decisions).
  std::function<void(int32_t ItemNo)> OnLiveSpellRestart;

  TRichPaneRVData &RVData() { return *FRVData; }
  // The document's properties (strings), owned by the control: read from RVF with
  // rvfoLoadDocProperties, written with rvfoSaveDocProperties (also for a selection), and
  // emptied with the document.
  TStringList &DocProperties() { return *FDocProperties; }
  // The parent of the embedded controls, with their widgets.
  TRVControlHost &ControlHost() { return *FControlHost; }
  TCanvas &MeasureCanvas() { return *FMeasureCanvas; }
  int32_t AreaWidth() const { return FAreaWidth; }

  // ---- loading and saving (no formatting: the caller formats) ----
  // RVF replacing the document; a layout block read with it is applied to the control, and
  // a background colour it carried becomes Color.
  bool LoadRvf(TStream &Stream);
  // RVF inserted before item Index; a colour it carried becomes Color.
  bool InsertRvf(TStream &Stream, int32_t Index);
  // The document (or its selection) as RTF with the control's colour and background, its
  // hyperlinks through OnWriteHyperlink or OnURLNeeded.
  bool SaveRtfToStream(TStream &Stream, bool SelectionOnly);
  // The hooks every RTF export of this viewer's documents uses (saving, copying).
  TRVRtfWriteHooks RtfWriteHooks();
  // Margins, text widths and reading direction of a loaded layout block (not formatted).
  virtual void ApplyLayoutInfo(const TRVLayoutInfo &Layout);
  // Takes over the handlers of another viewer, so that a nested viewer behaves like its host.
  void AssignEvents(const TCustomRichPane &Source);
  // RVF of the document (or its selection) with the control's layout block, background and
  // colour; the layout block holds the margins, text widths and reading direction.
  bool SaveRvf(TStream &Stream, bool SelectionOnly);
  TRVLayoutInfo CreateLayoutInfo() const;
  // RTF appended to the document (no formatting); the RTF read settings are made when the
  // control has none. True when the reader succeeded.
  bool ImportRtf(TStream &Stream);
  // The document (or its selection) as plain text: single-byte, or UTF-16 (the W form); no
  // byte-order mark.
  bool WritePlainText(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly);
  bool WritePlainTextW(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly);
  // The RTF read settings the document imports with, made (reading Unicode text as well) when
  // there are none. Setting copies Value into the control's own settings, which the document
  // then uses; null drops them.
  virtual TRVRTFReaderProperties *GetRTFReadProperties();
  void SetRTFReadProperties(const TRVRTFReaderProperties *Value);
  bool HasRTFReadProperties() const;

  // ---- document operations ----
  // Ends the formatting (ClearFormatting: auto-scroll stops, lines go), then empties the
  // document.
  void Clear();
  void ClearDocument() { Clear(); }
  // The document's content, forwarded (nothing is formatted or repainted). AddTextBlock adds
  // single-byte text whose first line continues the current paragraph and whose later lines
  // start paragraphs of style 0.
  bool AddTextBlock(std::string_view Text, int32_t StyleNo) { return FRVData->AddTextBlock(Text, StyleNo, {}, 0, -1); }
  bool AddTextBlockConverted(std::string_view Text, int32_t StyleNo, int32_t ParaNo, int32_t FirstParaNo) {
    return FRVData->AddTextBlockConverted(Text, StyleNo, {}, ParaNo, FirstParaNo);
  }
  void AddDefaultBreak() { FRVData->AddDefaultBreak({}); }
  int32_t ItemCount() const { return FRVData->ItemCount(); }
  TCustomRVItemInfo *GetItem(int32_t ItemNo) const { return FRVData->ItemAt(ItemNo); }
  int32_t ItemStyleNo(int32_t ItemNo) const { return FRVData->ItemStyleNo(ItemNo); }
  const std::string &ItemRawText(int32_t ItemNo) const { return FRVData->ItemRawText(ItemNo); }
  int32_t ItemStartOffset(int32_t ItemNo) const { return FRVData->ItemStartOffset(ItemNo); }
  int32_t ItemEndOffset(int32_t ItemNo) const { return FRVData->ItemEndOffset(ItemNo); }
  bool ItemStartsLine(int32_t ItemNo) const { return FRVData->ItemStartsLine(ItemNo); }
  bool ItemStartsParagraph(int32_t ItemNo) const { return FRVData->ItemStartsParagraph(ItemNo); }
  bool GetItemIntProperty(int32_t ItemNo, TRVItemIntProperty Prop, int32_t &Value) const {
    return FRVData->GetItemIntProperty(ItemNo, Prop, Value);
  }
  void DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles) {
    FRVData->DeleteUnusedStyles(TextStyles, ParaStyles, ListStyles);
  }
  int32_t GetFirstJumpNo() const { return FRVData->FirstJumpNo; }
  void SetFirstJumpNo(int32_t Value) { FRVData->FirstJumpNo = Value; }
  // The formatted height in pixels, margins included.
  int32_t GetDocumentHeight() const { return FRVData->DocHeight; }
  // Lays the document out again for the current width (keeps the scroll position); pictures
  // that move get their animators, and in rvaniOnFormat mode animation starts.
  void Format();
  void FormatTail() { Format(); }
  void FormatDocument() { Format(); }
  // Lays the document out again keeping the first visible item in its place.
  void ReformatKeepingPosition();
  // Auto-scroll ends and the lines are dropped (the document is shown empty until formatted).
  virtual void ClearFormatting();
  // Drops the page breaks of a print layout; repaints when there were any.
  void ClearPageBreaks();
  // A change of width lays out the paragraphs in view at once and the rest in steps of the
  // layout timer (idle time); whatever needs places in the whole document finishes them
  // first. Finishes them now; FormatPending tells whether any wait.
  void CompleteFormat();
  bool FormatPending() const { return FRVData && FRVData->FormatPending(); }
  // Copying (the clipboard, dragging out) follows the permission to select: nothing is copied
  // while this viewer, or a viewer it is shown inside, lacks rvoAllowSelection, even when a
  // search has selected text.
  bool CopyAllowed() const;
  bool CopySelection();
  void SelectAll();
  void SelectWholeDocument() { SelectAll(); }
  // Selects from (StartItem, StartOffset) to (EndItem, EndOffset) of the top document (an end
  // on a list marker moves to the item after it), repaints and raises OnSelect.
  void SelectRange(int32_t StartItem, int32_t StartOffset, int32_t EndItem, int32_t EndOffset);
  void Deselect();
  bool HasSelection() { return FRVData->HasSelection(false, true); }
  TGraphic *GetSelectedImage() { return FRVData->GetSelectedImage(); }
  // Finds Text (UTF-16LE bytes) from the end of the selection with rvsf* flags and selects it.
  bool FindText(const std::string &Text, uint32_t Flags);
  void LocateJump(int32_t JumpId, TCustomRVData *&Document, int32_t &ItemNo) {
    FRVData->LocateJump(JumpId, Document, ItemNo);
  }
  std::string GetSelText();
  TColor GetEffectiveColor() const;
  // Refuses a unit that would give the document more than 32000 units while the bar is shown.
  void SetScrollUnit(int32_t Value) override;
  // Copy shortcuts: Ctrl+C or Ctrl+Insert without Alt.
  static bool IsCopyShortcut(int Key, Qt::KeyboardModifiers Modifiers);
  // Cut: Ctrl+X without Alt, or Shift+Delete. Paste: Ctrl+V without Alt, or Shift+Insert.
  static bool IsCutShortcut(int Key, Qt::KeyboardModifiers Modifiers);
  static bool IsPasteShortcut(int Key, Qt::KeyboardModifiers Modifiers);
  void DoVScrolled() override;
  void FormatWaitingLinesInView();
  void DoHScrolled() override;
  // The scroller's palette step, then the items' palettes, then a repaint.
  void UpdatePalette() override;
  // The control's mouse steps, as the window's mouse events run them. MouseDown: the
  // document's handling, OnMouseDown, auto-scroll with the left button. MouseMove: the
  // auto-scroll steps, OnMouseMove, the document's handling and the item hint. MouseUp:
  // OnMouseUp, auto-scroll ends (left button), the document's handling, then for the right
  // button the context menu.
  void MouseDown(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y);
  void MouseMove(uint32_t Shift, int32_t X, int32_t Y);
  void MouseUp(TRVMouseButton Button, uint32_t Shift, int32_t X, int32_t Y);
  // Repeats the mouse move at the pointer's position when it lies in the client area, or
  // anywhere while a mouse selection is under way (the document clamps the point).
  void ResendMouseMove();
  // Auto-scroll while the left button is down: the steps follow the pointer outside the
  // client area; each tick scrolls by them and repeats the mouse move.
  void StartAutoScroll(bool Delayed);
  void StopAutoScroll();
  bool AutoScrolling() const { return FAutoScrollTimer.isActive(); }
  void AutoScrollTick();
  int32_t AutoScrollDX() const { return FAutoDX; }
  int32_t AutoScrollDY() const { return FAutoDY; }
  void DoTabNavigation(bool Backward);
  // Animation of pictures (the second timer): runs while animators exist, the control is
  // shown and animation was started; each tick advances the animators that are due.
  void StartAnimation();
  void StopAnimation();
  // Stops animation and frees every animator.
  void ResetAnimation();
  bool AnimationTimerActive() const { return FAnimationTimer.isActive(); }
  int32_t AnimationInterval() const;
  void AnimationTick();
  // ---- the text of the document as one flat sequence (for accessibility and automation) ----
  void GetLinearSel(int32_t &SelMin, int32_t &SelMax);
  void SetLinearSel(int32_t StartPos, int32_t EndPos);
  std::string GetLinearTextRange(int32_t CpMin, int32_t CpMax);
  std::string GetLinearText(int32_t BufferSize);
  int32_t GetLinearTextLength();
  // Replaces the content by the first LengthPlusOne - 1 bytes of Text and formats; false,
  // nothing changed, for a length below 1.
  bool SetLinearText(const std::string &Text, int32_t LengthPlusOne);
  void ExecuteFocusedItem();
  // Which item holds the keyboard focus (a link reached by Tab or clicked).
  const TRVFocusState &FocusState() const { return FFocus; }
  // Gives item ItemNo of the top document the keyboard focus and its control the focus.
  void FocusItem(int32_t ItemNo);
  // Copies the selection, or lets an open in-place editor copy its own (after this event).
  void CopyCommand();
  // After a scroll: a refresh when asked; an open in-place editor that is a viewer follows
  // when the background stays fixed.
  virtual void AfterScrollRepaint(bool Refresh);
  // Drags the selection out of the control, offering copying only; a drag that ends nowhere
  // leaves an empty selection where the pointer is.
  void DoDrag();
  bool IsDragging() const { return FDragging; }
  // The context menu after a right-button release over the document: the point (client
  // coordinates) may be moved by AdjustPopupMenuPos, then the control showing the document gets
  // a context-menu request there, which Qt hands to its menu policy (a custom menu signal, its
  // actions, or up through the parents).
  void ContextPopup(const QPoint &ClientPoint);
  // Moves the point of a context menu (editors use it; the viewer leaves it).
  virtual void AdjustPopupMenuPos(QPoint &Point) {}

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void leaveEvent(QEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  // The copy keys belong to the focused viewer, before any shortcut of its window (tool
  // windows share their parent window's shortcuts).
  bool event(QEvent *Event) override;
  bool focusNextPrevChild(bool Next) override;
  // Entering by Tab (Shift+Tab) focuses the first (last) focusable item; focus changes repaint
  // when the style sheet has other colours for an inactive selection.
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void customEvent(QEvent *Event) override;
  void timerEvent(QTimerEvent *Event) override;
  bool viewportEvent(QEvent *Event) override;
  // A new window keeps the place in a document that has items and reformats it.
  void ResetPositions() override;
  void FitRange() override;
  void WholeRangeNeeded() override { CompleteFormat(); }
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;

private:
  class THost;
  friend class TRichPaneRVData;
  QImage FMeasureImage{4, 4, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<TRVRTFReaderProperties> FRTFReadProperties; // outlives the document
  std::unique_ptr<TQtCanvas> FMeasureCanvas;
  std::unique_ptr<TRVControlHost> FControlHost; // outlives the document's controls
  std::unique_ptr<TStringList> FDocProperties = std::make_unique<TStringList>(); // outlives the document
  std::unique_ptr<TRichPaneRVData> FRVData;
  std::unique_ptr<THost> FHost;
  std::unique_ptr<TRVMouseController> FMouse;
  TRVFocusState FFocus;
  int32_t FAreaWidth = 0;
  bool FDestroying = false;
  bool FDragging = false;
  std::string FLastPaintError;
  QBasicTimer FAutoScrollTimer;
  int32_t FAutoDX = 0, FAutoDY = 0;
  bool FFormatting = false;
  bool FOwnPopup = false;
  TColor FColor = clNone;
  std::unique_ptr<TRVBackground> FBackground;
  QBasicTimer FAnimationTimer;
  QBasicTimer FLayoutTimer; // the steps of a layout waiting after a change of width
  TRVAnimationMode FAnimationMode = rvaniManualStart;
  void RunFormat();
  // The layout after a resize: what is in view first when the document allows it.
  void ResizeFormat();
  void LayoutStep();
  void UpdateAnimators(TCustomRVData &Document, int32_t Depth);
  void Dispatch(TRVDeferredEvent &Event);
  void PaintXorOverlay(TCanvas &Canvas);
  void UpdateHint(const QPoint &At);
};

// The viewer with its settings public (the program's viewers derive from it).
class TRichPane : public TCustomRichPane {
  Q_OBJECT
public:
  using TCustomRichPane::TCustomRichPane;
};
