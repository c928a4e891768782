// Publication map note -> map fill data.
#include "app/NoteMapFill.h"

namespace {
// Null gives an empty string; otherwise the string is built from the stream's View, so the fill
// holds its own copy of the bytes.
std::string Bytes(const TMemoryStream *S) { return S ? std::string(S->View()) : std::string(); }
} // namespace

TMapFill BuildMapFill(const TPublication &Pub, int32_t NoteIndex) {
  TMapFill f;
  // A negative index, or one at or past Notes.size(), returns the default-built fill with no
  // cells.
  if (NoteIndex < 0 || NoteIndex >= static_cast<int32_t>(Pub.Notes.size())) return f;
  const TNoteData &note = Pub.Notes[static_cast<std::size_t>(NoteIndex)]->Data;
  f.AutoArrange = note.MapAutoArrange;
  f.BackgroundColor = note.MapBackgroundColor;
  f.BackgroundPlacement = note.MapBackgroundPlacement;
  // The map note's own body stream is what the fill carries as its background picture.
  f.BackgroundPng = Bytes(note.BodyStream.get());
  for (int32_t child : Pub.Children(NoteIndex)) {
    const TNoteData &c = Pub.Notes[static_cast<std::size_t>(child)]->Data;
    // Children of any other type are skipped, so Cells can be shorter than the child list and its
    // positions do not match it.
    if (c.NoteType != ntMap && c.NoteType != ntRichText && c.NoteType != ntPicture && c.NoteType != ntPngPicture &&
        c.NoteType != ntDrawing)
      continue;
    TMapFillCell m;
    m.NoteId = c.NoteId;
    m.NoteType = c.NoteType;
    m.BoxWidth = c.BoxWidth;
    m.BoxHeight = c.BoxHeight;
    m.BoxLeft = c.BoxLeft;
    m.BoxTop = c.BoxTop;
    m.Title = c.Title;
    m.Text = c.Text4;
    m.FontName = c.FontName;
    m.FontSize = c.FontSize;
    m.FontColor = c.FontColor;
    m.FontBold = c.FontBold;
    m.FontItalic = c.FontItalic;
    m.FontUnderline = c.FontUnderline;
    m.FontStrikeOut = c.FontStrikeOut;
    m.ImageIndex = c.ImageIndex;
    // A child without a picture stream gets empty picture bytes, not a failure.
    m.PictureBytes = Bytes(c.PictureStream.get());
    m.TitleColor = c.BoxTitleColor;
    m.BodyColor = c.BoxBodyColor;
    m.BorderColor = c.BoxBorderColor;
    m.BorderWidth = c.BoxBorderWidth;
    m.ShowBorder = c.BoxShowBorder;
    m.ShowShadow = c.BoxShowShadow;
    m.ShadowColor = c.BoxShadowColor;
    m.ShadowOffsetX = c.BoxShadowOffsetX;
    m.ShadowOffsetY = c.BoxShadowOffsetY;
    m.ShadowBlur = c.BoxShadowBlur;
    m.ShadowAlpha = c.BoxShadowAlpha;
    f.Cells.push_back(std::move(m));
  }
  return f;
}
