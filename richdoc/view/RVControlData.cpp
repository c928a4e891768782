// Off-screen painting of a control's document.
#include "richdoc/view/RVControlData.h"

#include <exception>

#include "platform/gfx/Graphics.h"
#include "richdoc/model/RVUni.h"

void TRVControlData::PaintBuffered(TCanvas &Canvas) {
  const TRect clip = Canvas.ClipRect();
  // The overlays draw by inversion, so they are erased before the bitmap is copied over the clip.
  // They are drawn again at the end, in the reverse order.
  DrawDragCaret(Canvas);
  DrawFocusRects(Canvas);
  FLastPaintError.clear();
  const int32_t w = clip.Right - clip.Left, h = clip.Bottom - clip.Top;
  if (w > 0 && h > 0) {
    TBitmap buffer(w, h);
    TCanvas &bc = buffer.Canvas();
    try {
      // The background is drawn with the clip's top-left mapped to pixel 0,0 of the bitmap.
      bc.SetWindowOrg({clip.Left, clip.Top});
      DrawBackground(bc, clip);
      bc.SetWindowOrg({0, 0});
      DrawDocument(bc, clip);
    } catch (const std::exception &e) {
      FLastPaintError = e.what();
      // An empty message would read as "no error" in the check below, so it is replaced.
      if (FLastPaintError.empty()) FLastPaintError = "unknown error";
    }
    // This runs after a failure too, so the copy reads the bitmap from its own 0,0.
    bc.SetWindowOrg({0, 0});
    Canvas.BitBlt(clip.Left, clip.Top, w, h, bc, 0, 0, SRCCOPY);
  }
  if (!FLastPaintError.empty()) {
    Canvas.Font().SetName("Arial");
    Canvas.Font().SetSize(10);
    Canvas.Font().SetColor(clRed);
    Canvas.Font().SetStyle({});
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = clWhite;
    Canvas.TextOut(0, 0, std::string_view("Error: " + FLastPaintError));
  }
  DrawFocusRects(Canvas);
  DrawDragCaret(Canvas);
}
