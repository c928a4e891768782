// Control items: a live control placed in the text, stored through component streaming.
#include <algorithm>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

// Tops are kept within -10000..10000, e.g. 12345 becomes 10000.
int32_t ClampControlTag(int32_t Tag) { return std::clamp(Tag, -10000, 10000); }

// The control's Tag holds the top stored by SetDrawPosition; this moves the control there,
// clamped.
void ApplyControlTag(TControl &Control) { Control.SetTop(ClampControlTag(Control.Tag())); }

// The match ignores ASCII case, so any spelling of the class name is refused.
bool IsForbiddenControlClass(std::string_view ClassName) {
  // An OLE container would activate a foreign program from document data.
  return plat::SameTextAscii(ClassName, "TOleContainer");
}

TRVControlItemInfo::TRVControlItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData) {
  StyleNo = StyleNoControl;
  // New control items are visible and keep one pixel of spacing around the control.
  Visible = true;
  Spacing = 1;
}

TRVControlItemInfo::~TRVControlItemInfo() = default;

std::unique_ptr<TCustomRVItemInfo> TRVControlItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVControlItemInfo>(RVData);
}

// Takes ownership of the control, replacing any earlier one; a new control is hidden and parented
// to the document's parent control, or to none without document data, and stays hidden until
// SetDrawPosition applies Visible.
void TRVControlItemInfo::SetControl(std::unique_ptr<TControl> AControl, TCustomRVData *RVData) {
  Control = std::move(AControl);
  if (!Control) return;
  Control->Hide();
  Control->SetParent(RVData ? RVData->GetParentControl() : nullptr);
}

int32_t TRVControlItemInfo::GetImageWidth(const TRVStyle *) const {
  return Control ? RVClampSize(Control->Width()) : 0;
}

int32_t TRVControlItemInfo::GetImageHeight(const TRVStyle *) const {
  return Control ? RVClampSize(Control->Height()) : 0;
}

int32_t TRVControlItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *, TCustomRVData *) {
  // With a percentage width the control's width follows the line, so only a fixed 20 is required;
  // otherwise the control's width plus Spacing on both sides, e.g. 100 + 2 with the default
  // spacing of 1.
  const int32_t w = PercentWidth != 0 ? 20 : GetImageWidth(nullptr) + 2 * Spacing;
  return Scale ? ScreenToDeviceX(w, *Scale) : w;
}

bool TRVControlItemInfo::QueryTrait(TRVItemTrait Trait) const {
  switch (Trait) {
  case rvitValidAfterRead: return Control != nullptr;
  case rvitEditing3:
  case rvitHoldsControl:
  case rvitAnimated: return true;
  // A percentage width rules out manual resizing.
  case rvitResizable: return Resizable && PercentWidth == 0;
  default: return TRVRectItemInfo::QueryTrait(Trait);
  }
}

bool TRVControlItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *S) const {
  switch (Trait) {
  // Only a windowed control that takes tab stops and can be focused reacts to the mouse.
  case rvstMouseSensitive: return Control && Control->IsWinControl() && Control->TabStop() && Control->CanFocus();
  case rvstHoverFrame: return false;
  // Only percentages 1 through 100 make the width follow the available width; MeasureItem uses the
  // same range.
  case rvstWidthFollows: return PercentWidth >= 1 && PercentWidth <= 100;
  default: return TRVRectItemInfo::QueryStyleTrait(Trait, S);
  }
}

void TRVControlItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates State, TRVStyle &S,
                               TRVDrawLineInfo &) {
  // The control draws itself; this paints only the current-item and selection frames, with a clear
  // brush so the rectangles are outlines. A hidden control gets neither.
  if (!Visible) return;
  const int32_t w = GetWidth(), h = GetHeight();
  Canvas.Brush().Style = bsClear;
  if ((State & rvidsCurrent) && S.CurrentItemColor != clNone) {
    Canvas.Pen() = TPen{S.CurrentItemColor, 1, psSolid, pmCopy};
    // The current-item frame lies one pixel outside the item while the selection frame sits on its
    // edge, so both can show at once.
    Canvas.Rectangle(X - 1, Y - 1, X + w + 1, Y + h + 1);
  }
  if (State & rvidsSelected) {
    const TColor sel = RVSelectionColor(S, State);
    if (sel != clNone) {
      Canvas.Pen() = TPen{sel, 1, psSolid, pmCopy};
      Canvas.Rectangle(X, Y, X + w, Y + h);
    }
  }
  Canvas.Brush().Style = bsSolid;
}

bool TRVControlItemInfo::PrintToBitmap(TBitmap &Bitmap, bool, TRVColorMode, int32_t PartIndex,
                                       TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) {
  if (!Visible || !Control) return false;
  // The printing component's image when it gives one, else the control's own capture.
  std::unique_ptr<TBitmap> image = RVData ? RVData->FirePrintComponent(*Control) : nullptr;
  if (!image) image = Control->Capture();
  if (!image) return false;
  // With a minimum page height the control may be printed in parts: the image is shifted up by the
  // part's top so that part lands at the bitmap's top.
  if (MinHeightOnPage > 0) {
    int32_t top = 0;
    if (auto *mi = dynamic_cast<TRVMultiImagePrintInfo *>(PrintInfo);
        mi && PartIndex >= 0 && PartIndex < static_cast<int32_t>(mi->PartsList.size()))
      top = -mi->PartsList[static_cast<std::size_t>(PartIndex)]->GetImageTop();
    Bitmap.Canvas().Draw(0, top, *image);
  } else {
    // Otherwise the bitmap grows to fit the image and the image is centred, e.g. a 100x50 bitmap
    // and an 80x60 image give a 100x60 bitmap with the image at (10, 0).
    Bitmap.SetSize(std::max(Bitmap.Width(), image->Width()), std::max(Bitmap.Height(), image->Height()));
    Bitmap.Canvas().Draw((Bitmap.Width() - image->Width()) / 2, (Bitmap.Height() - image->Height()) / 2, *image);
  }
  return true;
}

std::unique_ptr<TRVDrawLineInfo> TRVControlItemInfo::CreatePrintInfo(TCustomRVData *, const TRVDeviceScale &Scale) {
  // Only a control with a minimum page height gets multi-part print info, whose parts
  // PrintToBitmap reads; its size is the item's size in device units.
  if (MinHeightOnPage <= 0) return std::make_unique<TRVDrawLineInfo>();
  auto info = std::make_unique<TRVMultiImagePrintInfo>(this, Scale);
  info->Width = ScreenToDeviceX(GetWidth(), Scale);
  info->Height = ScreenToDeviceY(GetHeight(), Scale);
  return info;
}

void TRVControlItemInfo::BeforeInsert(TCustomRVData *RVData, std::string &Text, bool Safe) {
  if (Control) {
    Control->Hide();
    // A safe insert leaves the control without a parent.
    Control->SetParent(RVData && !Safe ? RVData->GetParentControl() : nullptr);
  }
  TRVRectItemInfo::BeforeInsert(RVData, Text, Safe);
}

void TRVControlItemInfo::MeasureItem(TRVDrawLineInfo &DrawItem, int32_t AvailableWidth, bool DryRun, TCanvas &,
                                     TCustomRVData *, const TRVDeviceScale *Scale, int32_t &XOffset, int32_t &Descent) {
  XOffset = 0;
  // Without a percentage in 1..100 the item keeps its own size and only the descent is reported.
  if (PercentWidth < 1 || PercentWidth > 100) {
    Descent = GetDescent();
    return;
  }
  // The width is the given share of the available width, computed in 64 bits; e.g. 50% of 600
  // gives 300, and the control becomes 298 wide after spacing 1 on each side.
  const int32_t width = RVClampSize(int64_t(AvailableWidth) * PercentWidth / 100);
  // A dry run only measures and leaves the control's width alone.
  if (!DryRun && Control) Control->SetWidth(std::max(width - 2 * Spacing, 0));
  DrawItem.Width = width;
  const int32_t h = GetImageHeight(nullptr) + 2 * Spacing;
  DrawItem.Height = Scale ? ScreenToDeviceY(h, *Scale) : h;
  Descent = Scale ? ScreenToDeviceY(GetDescent(), *Scale) : GetDescent();
}

void TRVControlItemInfo::SetDrawPosition(int32_t Left, int32_t Top, bool Move) {
  if (!Control) return;
  Control->SetLeft(Left + Spacing);
  // The top is only stored in Tag and the control moves there when Move is set, while the left is
  // applied at once; e.g. Top 40 with spacing 1 stores 41.
  Control->SetTag(Top + Spacing);
  if (Move) ApplyControlTag(*Control);
  // Visibility is applied here, which is what first shows a control hidden by SetControl or by
  // reading.
  Control->SetVisible(Visible);
}

int32_t TRVControlItemInfo::GetExtraPropertyCount() const {
  // Each term adds 1 when its property differs from the default; the conditions must match
  // WriteExtraProperties so the header's line count is right.
  return TRVRectItemInfo::GetExtraPropertyCount() + (MinHeightOnPage > 0) + Resizable + !Visible;
}

void TRVControlItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVRectItemInfo::WriteExtraProperties(Stream);
  if (MinHeightOnPage > 0) WriteIntPropertyLine(Stream, rvepMinHeightOnPage, MinHeightOnPage);
  if (Resizable) WriteIntPropertyLine(Stream, rvepResizable, 1);
  // Visible is written only when false, as 0; a missing line keeps the constructor's true.
  if (!Visible) WriteIntPropertyLine(Stream, rvepVisible, 0);
}

bool TRVControlItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  switch (Prop) {
  // The minimum page height is held to the allowed size range.
  case rvepMinHeightOnPage: MinHeightOnPage = RVClampSize(Value); return true;
  case rvepResizable: Resizable = Value != 0; return true;
  case rvepVisible:
    Visible = Value != 0;
    // A change of visibility reaches the control at once only when it already has a parent.
    if (Control && Control->Parent()) Control->SetVisible(Visible);
    return true;
  default: return TRVRectItemInfo::SetIntProperty(Prop, Value);
  }
}

bool TRVControlItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  switch (Prop) {
  case rvepMinHeightOnPage: Value = MinHeightOnPage; return true;
  case rvepResizable: Value = Resizable; return true;
  case rvepVisible: Value = Visible; return true;
  default: return TRVRectItemInfo::GetIntProperty(Prop, Value);
  }
}

void TRVControlItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // Layout flags come only from another control item; base properties are assigned for any source.
  if (auto *s = dynamic_cast<const TRVControlItemInfo *>(&Source)) {
    PercentWidth = s->PercentWidth;
    Resizable = s->Resizable;
    Visible = s->Visible;
  }
  TRVRectItemInfo::AssignItemProperties(Source);
}

std::string TRVControlItemInfo::SaveText(TCustomRVData *RVData, int32_t, int32_t, bool Unicode) const {
  std::string text;
  // The text comes from the application's save handler; with no document data, no control or no
  // answer the result is empty.
  if (RVData && Control) RVData->FireSaveComponentToFile(*RVData, Control.get(), 0, Unicode, text);
  return text;
}

void TRVControlItemInfo::SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t, TRVRtfSaveContext &) {
  // The application gives the control's RTF; without an answer the control leaves no trace.
  std::string text;
  if (RVData && Control) RVData->FireSaveComponentToFile(*RVData, Control.get(), 2, false, text);
  // Whatever the handler gives is written as it is, with nothing added around it.
  if (!text.empty()) Stream.WriteBytes(text);
}

bool TRVControlItemInfo::ReadRvfLine(std::string_view Line, TCustomRVData *RVData, int32_t ReadType, int32_t LineNo,
                                     int32_t LineCount, std::string &Name, TRVFReadMode &ReadMode,
                                     TRVFReadState &ReadState) {
  if (ReadType == rvfbtNoBody) {
    if (LineNo == 0) {
      Name.assign(Line);
      if (RVData) SetControl(RVData->RVFControlNeeded(Name, Tag), RVData);
    } else {
      ApplyExtraPropertyLine(Line);
    }
    return true;
  }
  // A body is the last line of at least three: name, class name, any extra properties, then the
  // body.
  if (LineNo >= 2 && LineNo == LineCount - 1) {
    // The component body, read into the control made from the class line.
    if (Control) {
      TControl *parent = RVData ? RVData->GetParentControl() : nullptr;
      Control->SetParent(parent);
      // The loader takes ownership as a component and may replace the object, so the control is
      // handed over and taken back from whatever the loader leaves.
      std::unique_ptr<TComponent> comp(Control.release());
      const bool ok = ReadType == rvfbtBinary ? LoadComponentFromBinary(Line, comp, std::string(), parent)
                                              : LoadComponentFromHex(Line, comp, std::string(), parent);
      if (comp) Control.reset(static_cast<TControl *>(comp.release()));
      // A failed load drops the control and fails the item.
      if (!ok) {
        Control.reset();
        return false;
      }
      // The loaded control is parented again and hidden until it is positioned.
      Control->SetParent(parent);
      Control->Hide();
    } else {
      // No control was made from the class line: the unknown class is recorded, and reading goes
      // on only with rvfoIgnoreUnknownCtrls.
      if (RVData) RVData->SetRvfWarnings(static_cast<TRVFWarnings>(RVData->GetRvfWarnings() | rvfwUnknownControlClass));
      if (!RVData || !(RVData->GetRVFOptions() & rvfoIgnoreUnknownCtrls)) return false;
    }
    // Once the body is handled, the read state becomes rstSkip.
    ReadState = rstSkip;
  } else if (LineNo == 0) {
    Name.assign(Line);
  } else if (LineNo == 1) {
    // Only registered control classes are made, never by another route; the OLE container
    // is refused whatever is registered.
    FClassName.assign(Line);
    // A forbidden class is never looked up, so registering it cannot bring it back.
    const TClassMeta *meta = IsForbiddenControlClass(FClassName) ? nullptr : GetClass(FClassName);
    // The class must have a factory and inherit from TControl; the created object is kept only if
    // it really is a TControl, otherwise p destroys it at the end of the block.
    if (meta && meta->Create && meta->InheritsFrom(TControl::StaticClassMeta())) {
      std::unique_ptr<TPersistent> p = meta->Create(nullptr);
      if (auto *c = dynamic_cast<TControl *>(p.get())) {
        p.release();
        SetControl(std::unique_ptr<TControl>(c), RVData);
      }
    }
  } else {
    ApplyExtraPropertyLine(Line);
  }
  // In binary mode the line before the body switches the reader to rmBeforeBinary, so the body
  // that follows is read in that mode.
  if (ReadType == rvfbtBinary && LineNo == LineCount - 2) ReadMode = rmBeforeBinary;
  return true;
}

void TRVControlItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t ItemNo, int32_t ParaNo,
                                  const std::string &Name, bool ForceContinuation, TRVStoreSubRVData *) {
  const TRVFOptions opts = RVData ? RVData->GetRVFOptions() : 0;
  const int32_t props = GetExtraPropertyCount();
  // The body is stored only with rvfoSaveControlsBody and a live control; otherwise only the name
  // and properties go out and loading asks the application for the control.
  if ((opts & rvfoSaveControlsBody) && Control) {
    const bool binary = (opts & rvfoSaveBinary) != 0;
    // Three lines beyond the properties: name, class name and body, matching what ReadRvfLine
    // expects.
    WriteRvfHeader(Stream, RVData, props + 3, ParaNo, binary ? rvfbtBinary : rvfbtText, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteRvfLine(Stream, RVFSafeLine(Control->ClassName()));
    WriteExtraProperties(Stream);
    // The application is told just before and just after the control is streamed.
    if (RVData) RVData->ControlAction(rvcaBeforeRVFSave, ItemNo, Control.get());
    if (binary) WriteSizedComponent(Stream, *Control);
    else WriteRvfLine(Stream, ComponentToHex(*Control));
    if (RVData) RVData->ControlAction(rvcaAfterRVFSave, ItemNo, Control.get());
  } else {
    WriteRvfHeader(Stream, RVData, props + 1, ParaNo, rvfbtNoBody, ForceContinuation);
    WriteRvfLine(Stream, RVFSafeLine(Name));
    WriteExtraProperties(Stream);
  }
}

void TRVControlItemInfo::BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) {
  // Going into the undo list the control is unparented before the application is told; coming
  // back, the application is told first and the control is reparented after.
  if (Control) Control->SetParent(nullptr);
  if (RVData) RVData->ControlAction(rvcaMoveToUndoList, ItemNo, Control.get());
  TRVRectItemInfo::BeforeMoveToUndo(ItemNo, RVData);
}

void TRVControlItemInfo::AfterMoveFromUndo(int32_t ItemNo, TCustomRVData *RVData) {
  // Without document data nothing is told or reparented.
  if (!RVData) return;
  RVData->ControlAction(rvcaMoveFromUndoList, ItemNo, Control.get());
  if (Control) Control->SetParent(RVData->GetParentControl());
}

void TRVControlItemInfo::FocusControl() {
  // Only windowed controls can take focus.
  if (Control && Control->IsWinControl()) Control->SetFocus();
}
