#pragma once
// Linear positions: a nested document (paragraphs, non-text items, tables whose cells are
// documents) flattened into one character sequence, and conversions between positions in
// that sequence and (document, item, caret offset). The viewer answers edit-control style
// text queries with these; every text query returns a string instead of filling a buffer.
#include <cstdint>
#include <string>

class TCustomRVData;
class TCustomRVItemInfo;

// One line-break unit: a single CR.
inline constexpr int32_t RVLinearBreakLength = 1;
// The character a non-text item without sub-documents stands for (a tab item gives a tab).
inline constexpr char RVLinearNonTextChar = ' ';

// The flat length of item ItemNo of Document: its break unit unless it continues a line,
// plus its characters (a text item), 1 (another item) or its sub-documents and a closing
// break unit (a table).
int32_t RVItemLinearLength(TCustomRVData &Document, int32_t ItemNo);
// The sum of the item lengths (the first item's break unit included).
int32_t RVDocLinearLength(TCustomRVData &Document);

// Adds to Position the linear position of (Target, ItemNo, Offset) counted from the start of
// Walked (the walked document's first break unit included). False when Target does not lie
// inside Walked.
bool RVItemToLinear(TCustomRVData &Walked, TCustomRVData &Target, int32_t &Position, int32_t Offset, int32_t ItemNo);
// The (document, item, offset) at Position of Walked, counted without the walked document's
// first break unit; Position is consumed on the way. False when the position lies beyond the
// end. A position on a break unit maps to the start of the item after it; a negative one to
// the start of the first item.
bool RVLinearToItem(TCustomRVData &Walked, int32_t &Position, int32_t &Offset, int32_t &ItemNo,
                    TCustomRVData *&Document);

// The flat text from Start, Count characters (0: empty, negative: to the end); break units
// are CR, non-text items a tab or a space, text items their ANSI text. The part of a range
// before position 0 is cut off.
std::string RVGetTextRange(TCustomRVData &Top, int32_t Start, int32_t Count);
// The flat length without the leading break unit (0 without items).
int32_t RVGetTextLength(TCustomRVData &Top);

// What the linear selection routines need from the viewer.
class TRVLinearSelectionHost {
public:
  virtual ~TRVLinearSelectionHost() = default;
  virtual TCustomRVData &TopDocument() = 0;
  // The selection of Document as start and end in selection order (StartNo < 0: none).
  virtual void GetSelection(TCustomRVData &Document, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo,
                            int32_t &EndOffs) = 0;
  // The document that takes selections for Document (itself, or an open cell editor's).
  virtual TCustomRVData &SelectionTaker(TCustomRVData &Document) { return Document; }
  virtual void SelectRange(TCustomRVData &Document, int32_t StartNo, int32_t StartOffs, int32_t EndNo,
                           int32_t EndOffs) = 0;
  virtual void Invalidate() {}
};

// The selection as a linear start and signed length (negative when made backwards).
void RVGetLinearSelection(TRVLinearSelectionHost &Host, int32_t &Start, int32_t &Length);
// Selects the linear range Start .. Start + Length when both ends lie in one document; else
// nothing changes.
void RVSetLinearSelection(TRVLinearSelectionHost &Host, int32_t Start, int32_t Length);

// ---- the viewer's edit-control queries ----
// The selection as the smaller and the larger position.
void RVEditGetSel(TRVLinearSelectionHost &Host, int32_t &SelMin, int32_t &SelMax);
// Selects StartPos .. EndPos and repaints.
void RVEditSetSel(TRVLinearSelectionHost &Host, int32_t StartPos, int32_t EndPos);
// The text between CpMin and CpMax (CpMax < 0: to the end; CpMax < CpMin: empty).
std::string RVEditGetTextRange(TCustomRVData &Top, int32_t CpMin, int32_t CpMax);
// The whole flat text, at most BufferSize - 1 characters (BufferSize < 1: empty).
std::string RVEditGetText(TCustomRVData &Top, int32_t BufferSize);
// Replaces the content by the first LengthPlusOne - 1 bytes of Text (CR LF starts new
// paragraphs; text style 0, paragraph style 0). False, nothing changed, when LengthPlusOne
// is below 1. The caller formats the document afterwards.
bool RVEditSetText(TCustomRVData &Top, const std::string &Text, int32_t LengthPlusOne);
