#pragma once
// A readable record of a reader's events, one line each (fmtool rtf-events and tests):
//   T<pos> "text"        8-bit run (shown in UTF-8), pos 0 continue, 1 after \line, 2 new paragraph
//   U<pos> "text"        UTF-16 run
//   PIC <kind> <w>x<h>   picture (kind emf, png, jpeg, pict, pmm, wmf, dib, ddb); "none" without
//                        a graphic; PIC file <w>x<h> "name" for a picture named by a field
//   OBJ <kind> <bytes>   embedded object data (only when objects are attached)
//   TBL+ <level>, TBL- <level>, ROW, CELL, PAGE, HF+ <header|footer>, HF- <header|footer>
//   PROGRESS start, PROGRESS <percent>, PROGRESS end, END
// With properties on, each run is followed by "  char: ..." and "  para: ..." lines that show
// the values differing from the defaults (and "  field: ..." inside a field).
#include <string>
#include <vector>

class TRVRTFReader;

class TRVRTFEventTrace {
public:
  // Attaches handlers to Reader. Pictures are taken (inserted) when they have a graphic or
  // do not come from \shppict, as a document would take them.
  TRVRTFEventTrace(TRVRTFReader &Reader, bool Props = false, bool Objects = false);
  std::vector<std::string> Lines;
  std::string Text() const; // the lines, each ended by '\n'
};
