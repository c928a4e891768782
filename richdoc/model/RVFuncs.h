#pragma once
// Small stateless routines shared by the model, the formatter, printing and RTF: device
// scaling, colours for print colour modes, picture helpers, tags, tab expansion, RTF text
// escaping and URL recognition.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Colors.h"
#include "platform/gfx/Geometry.h"
#include "platform/rtl/Arith.h"
#include "richdoc/model/RVTypes.h"

class TCanvas;
class TGraphic;
class TBitmap;
class TStream;

// Screen and device resolutions of a formatted document and the device it is drawn on.
struct TRVDeviceScale {
  int32_t ScreenPpiX = 96, ScreenPpiY = 96, DevicePpiX = 96, DevicePpiY = 96;
};

// Scaling between the resolutions, as MulDiv: equal resolutions (formatting for the screen,
// on nearly every call of the layout) give N itself without the call.
inline int32_t ScaleBetween(int32_t N, int32_t To, int32_t From) {
  return To == From && From != 0 ? N : plat::MulDiv(N, To, From);
}
inline int32_t ScreenToDeviceX(int32_t N, const TRVDeviceScale &S) {
  return ScaleBetween(N, S.DevicePpiX, S.ScreenPpiX);
}
inline int32_t ScreenToDeviceY(int32_t N, const TRVDeviceScale &S) {
  return ScaleBetween(N, S.DevicePpiY, S.ScreenPpiY);
}
inline int32_t DeviceToScreenX(int32_t N, const TRVDeviceScale &S) {
  return ScaleBetween(N, S.ScreenPpiX, S.DevicePpiX);
}
inline int32_t DeviceToScreenY(int32_t N, const TRVDeviceScale &S) {
  return ScaleBetween(N, S.ScreenPpiY, S.DevicePpiY);
}
void DeviceToScreenRect(TRect &R, const TRVDeviceScale &Scale);
// Resolution of the screen documents are formatted for (96 unless the viewer sets another).
extern int32_t RVScreenPpi;
// Device resolution from the canvas, screen resolution from the screen setting.
void InitDeviceScale(TRVDeviceScale &Scale, const TCanvas &Canvas);
int32_t ScreenPpiY();
bool PointInBox(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

int32_t ColorLuminance(TColor Color);
TColor GrayColor(TColor Color);
TColor PrinterColor(TColor Color);
TColor ForeColorForMode(TColor Color, TRVColorMode Mode);
TColor BackColorForMode(TColor Color, TRVColorMode Mode);

bool GraphicMayBeTransparent(const TGraphic &Graphic);
// Negative width or height: the graphic's own; both scaled to the device. Without Stretch
// only bitmaps are drawn, through DrawBitmapViaDIB.
void DrawGraphicScaled(TCanvas &Canvas, int32_t X, int32_t Y, bool Stretch, TGraphic &Graphic,
                       const TRVDeviceScale &Scale, int32_t Height, int32_t Width);
// The colours of a LOGPALETTE block (version, count, then count entries of red, green, blue
// and flags); empty for null.
std::vector<TColor> LogPaletteColors(const void *LogPalette);
// Gives Graphic the palette of LogPalette (nothing for null): a JPEG picture is switched to 8
// bits a pixel with the palette as its colour table, so its colours become the palette's;
// other pictures hold 32-bit pixels, which a palette does not change.
void SetGraphicPalette(TGraphic &Graphic, const void *LogPalette);
// Draws Bitmap at (X, Y) stretched to Width x Height through a device-independent copy: 24 bits
// a pixel (the alpha channel dropped), or, when the display shows colours through a palette
// (SystemPalette, a LOGPALETTE block; null when it does not), 8 bits a pixel with that palette
// as its colour table.
void DrawBitmapViaDIB(TCanvas &Canvas, int32_t X, int32_t Y, const TBitmap &Bitmap, int32_t Height, int32_t Width,
                      const void *SystemPalette = nullptr);
// Picture creation hook: a new empty picture of a graphic class.
extern std::function<std::unique_ptr<TGraphic>(std::string_view ClassName)> RV_CreateGraphics;

TRVTag CopyTag(const TRVTag &Tag, bool StringTags);
bool TagsEqual(const TRVTag &Tag1, const TRVTag &Tag2, bool StringTags);

std::string ExpandTabsAnsi(std::string_view Text, int N);
std::string ExpandTabsUnicode(std::string_view Raw, int N);
// 1-based position of C within the first Length bytes; 0 when absent or Buffer is null.
int FindCharInBuffer(const char *Buffer, char C, int Length);
std::string DecodePercentEscapes(std::string_view Text);
bool IsUrl(std::string_view Text);
bool IsEmailAddress(std::string_view Text);

void EscapeRtfBytes(std::string &Text, bool Special);
std::string RtfEscapeText(std::string_view Text, bool NoBackslash, bool Special);
// RtfEscapeText(Text, false, true) for text in CodePage, character by character: the bytes of a
// multi-byte character are written as \'xx each (never \bullet, \~ or a backslash escape).
std::string RtfEscapeAnsiText(std::string_view Text, int CodePage);
// Text for a field instruction argument: a backslash becomes four, a brace gets one.
std::string RtfEscapeFieldText(std::string_view Text);
std::string MakeSafeName(std::string_view Text);
std::string MakeAlnumName(std::string_view Text);
std::string MakeHintAttribute(int Kind, std::string_view Hint);
void WriteRtfUnicodeText(TStream &Stream, std::string_view Raw, int CodePage, bool NoBackslash, bool Duplicate);
