#pragma once
// Item text in either storage form: single-byte text in the code page of the item's text
// style, or UTF-16LE bytes when the item has rifUnicode. Counting, editing, measuring,
// code-page conversion, display preparation and line-break opportunities.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "richdoc/model/RVTypes.h"

class TCanvas;
class TFontInfo;
struct TSize;
struct TRect;

inline constexpr char16_t UNI_ZERO_WIDTH_SPACE = 0x200B;
inline constexpr char16_t UNI_ZERO_WIDTH_JOINER = 0x200D;
inline constexpr char16_t UNI_WORD_JOINER = 0x2060;
inline constexpr char16_t UNI_SOFT_HYPHEN = 0x00AD;
inline constexpr char16_t UNI_NOT_SIGN = 0x00AC;
inline constexpr char16_t UNI_SPACE = 0x0020;
inline constexpr char16_t UNI_FF = 0xFEFF;
inline constexpr char16_t UNI_FFFE = 0xFFFE;

// Wide-character text functions are available (always true here).
extern bool RVNT;

// ---- counting and editing (positions are 1-based characters) ----
int TextCharCount(std::string_view Text, TRVItemFlags Flags);
std::string CopyTextChars(std::string_view Text, int From, int Count, TRVItemFlags Flags);
void DeleteTextChars(std::string &Text, int From, int Count, TRVItemFlags Flags);
void InsertTextChars(std::string_view S, std::string &Text, int At, TRVItemFlags Flags);
bool IsSpaceAt(std::string_view Text, int Pos, TRVItemFlags Flags);
// First occurrence of Unit among Count units of Buffer, or nullptr.
const char16_t *FindWideChar(const char16_t *Buffer, char16_t Unit, int Count);

// ---- measuring on a canvas (the canvas's current font) ----
int MeasureTextWidth(std::string_view Text, TCanvas &Canvas, TRVItemFlags Flags);
// Extent of Count units minus the width of each zero-width character they contain.
void MeasureTextW(TCanvas &Canvas, const char16_t *Text, int Count, TSize &Size);
// How many characters fit into MaxWidth; Positions (when given) receives the right edge of
// each character (it is resized to the character count).
void MeasureTextFit(TCanvas &Canvas, std::string_view Text, int MaxWidth, TRVItemFlags Flags, int &Fit,
                    std::vector<int> *Positions);
void MeasureTextFitRaw(TCanvas &Canvas, const char *Text, int Count, TSize &Size, TRVItemFlags Flags, int *Positions,
                       int &Fit, int MaxWidth);
// Caret x positions 0..n of a text of n characters from the canvas's character placement;
// false (positions unset) when the placement is unavailable or disagrees with ExpectedWidth.
bool GetCaretPositions(TCanvas &Canvas, std::string_view Text, std::vector<int> &Positions, int ExpectedWidth,
                       TRVItemFlags Flags);
bool GetCharRangeBounds(TCanvas &Canvas, std::string_view Text, int From, int &Left, int &Right, int ExpectedWidth,
                        TRVItemFlags Flags, int Count);
// The x ranges (from the text's origin) that characters FromChar..ToChar (1-based) of a text
// laid out by the character placement cover: one for each maximal run of them that is
// contiguous both in logical and in visual order. False as for GetCaretPositions.
bool GetPlacedRanges(TCanvas &Canvas, std::string_view Text, int ExpectedWidth, TRVItemFlags Flags, int FromChar,
                     int ToChar, std::vector<std::pair<int, int>> &Ranges);
bool DrawTextRangePlaced(int X, int Y, int ExpectedWidth, bool UsePlacement, int FromChar, int ToChar, TCanvas &Canvas,
                         std::string_view Text, int Height, TRVItemFlags Flags);

// ---- conversion ----
int CodePageOfCharset(int Charset);
int LanguageOfCharset(int Charset);
uint32_t MakeLocaleId(uint16_t Language);
std::string AnsiToRawUnicode(TRVCodePage CodePage, std::string_view Text);
// Raises ERichPaneError "Can't perform Unicode operation" for an odd byte count.
std::string RawUnicodeToAnsi(TRVCodePage CodePage, std::string_view Raw);
bool RawUnicodeFitsCodePage(TRVCodePage CodePage, std::string_view Raw);
std::u16string RawToWide(std::string_view Raw);
std::string WideToRawBytes(std::u16string_view Wide);
void SwapByteOrder(char16_t *Units, int Count);
// Skips a leading byte-order mark; a swapped one also byte-swaps the remaining units.
void SkipByteOrderMark(char16_t *&Units, int &Count);
TRVCodePage KeyboardCodePage();
std::string AnsiToRawUnicodeByKeyboard(std::string_view Text);

// ---- display preparation ----
// The text as drawn: all capitals upper-cased; for Unicode styles soft hyphens shown
// (U+00AC) or hidden (U+200B) and, with RemoveZeroWidth, zero-width characters removed.
std::string MakeDisplayText(std::string_view Text, const TFontInfo &TextStyle, bool ExcludeLast, bool RemoveZeroWidth,
                            bool MarkSoftHyphens);

// ---- line breaking ----
enum TRVLineBreakClass : uint8_t {
  rvlbOP,
  rvlbCL,
  rvlbQU,
  rvlbGL,
  rvlbNS,
  rvlbEX,
  rvlbSY,
  rvlbIS,
  rvlbPR,
  rvlbPO,
  rvlbNU,
  rvlbAL,
  rvlbID,
  rvlbIN,
  rvlbHY,
  rvlbBA,
  rvlbBB,
  rvlbB2,
  rvlbZW,
  rvlbCM
};
TRVLineBreakClass LineBreakClassOf(char16_t Unit);
// The pair value for (before, after): 0 break allowed, 1 only across spaces, 2 never.
uint8_t LineBreakPair(TRVLineBreakClass Before, TRVLineBreakClass After);
// Index of the last unit after which the line may end, before the unit at Index;
// -1 when there is no opportunity.
int FindLineBreakBefore(std::u16string_view Text, int Index, bool SkipSpaceAtIndex);
