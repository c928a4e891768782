// TRVRTFReader: tokenizer, keyword dispatch, groups and destinations, text emission.
#include "richdoc/rtf/RVRTF.h"

#include <algorithm>
#include <limits>

#include "platform/gfx/FontKinds.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFuncs.h"

namespace {

constexpr std::size_t BufferSize = 4096;
constexpr int64_t ProgressThreshold = 20480;

int HexDigitValue(int C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool IsAsciiLetter(int C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// Code-page conversions that never raise: the reader's page, then the system page, then
// '?' for every character.
std::u16string AnsiToWide(int CodePage, std::string_view Bytes) {
  for (int page : {CodePage, plat::CP_ACP}) {
    try {
      if (plat::ResolveCodePage(page) != plat::CP_UTF16LE) return plat::CodePageToUnicode(page, Bytes);
    } catch (...) {
    }
  }
  return std::u16string(Bytes.size(), u'?');
}

std::string WideToAnsi(int CodePage, std::u16string_view Text) {
  for (int page : {CodePage, plat::CP_ACP}) {
    try {
      if (plat::ResolveCodePage(page) != plat::CP_UTF16LE) return plat::UnicodeToCodePage(page, Text);
    } catch (...) {
    }
  }
  return std::string(Text.size(), '?');
}

} // namespace

TRVRTFReader::TRVRTFReader() = default;
TRVRTFReader::~TRVRTFReader() = default;

// ---- parse --------------------------------------------------------------------------------

void TRVRTFReader::Reset() {
  FFontTable.clear();
  FFontNumbers.clear();
  FColorTable.clear();
  ClearStyleSheet();
  FListTable.clear();
  FListOverrideTable.clear();
  FState = TRVRTFReaderState();
  FStack.clear();
  FDepth = 0;
  FPendingAnsi.clear();
  FPendingUnicode.clear();
  // The first text run of a document is reported as starting a new paragraph.
  FPosition = rtf_ts_NewPara;
  FForceRun = false;
  FTableLevel = 0;
  // FCodePage is the page AnsiToWide and WideToAnsi convert with; it starts at DefCodePage for
  // each parse.
  FCodePage = static_cast<int>(DefCodePage);
  FSkipCount = 0;
  FBinCount = 0;
  FSkipDestIfUnknown = false;
  FHexValue = 0;
  FHexHalf = false;
  FCharHex = 0;
  FCharHexDigits = 0;
  FShpPictInserted = false;
  FObjectInserted = false;
  FObjectDataInvalid = false;
  FRowAlign = 0;
  FRowAlignGiven = false;
  // A PixelsPerInch of 0 or less takes the screen's vertical resolution; if that is not positive
  // either, 96 is used, so FPixelsPerInch is always positive.
  if (PixelsPerInch <= 0) PixelsPerInch = ScreenPpiY();
  FPixelsPerInch = PixelsPerInch > 0 ? PixelsPerInch : 96;
  FPicture.reset();
  FObject.reset();
  FMarkerProps.reset();
  FPNSecLvl = 0;
  FFieldCode.clear();
  FFieldPictureIncluded = false;
  FFieldGraphic.reset();
  FDefFontNumber = 0;
  FDefFontIndex = -1;
  FFontNameDone = false;
  FStyleNameDone = false;
  FWarning = rtf_ec_OK;
  FPushedBack = false;
  // An empty buffer makes the first GetC call Refill.
  FBufPos = FBufLen = 0;
}

// Runs Parse and turns any escape into a code: EStop carries its own code, any other exception
// gives rtf_ec_Exception; buffers and per-object state are released afterwards whichever way Parse
// ended.
TRVRTFErrorCode TRVRTFReader::ParseStream(TStream &Stream) {
  Reset();
  FStream = &Stream;
  FProgress = false;
  TRVRTFErrorCode result;
  try {
    FStreamSize = Stream.Size();
    FBuffer.assign(BufferSize, 0);
    // Progress is reported only with a handler and a stream over ProgressThreshold; the same flag
    // governs the Running calls in Refill and the Ending call below.
    FProgress = OnProgress && FStreamSize > ProgressThreshold;
    if (FProgress) OnProgress(*this, rtf_ps_Starting, 0);
    result = Parse();
  } catch (const EStop &e) {
    result = e.Code;
  } catch (...) {
    result = rtf_ec_Exception;
  }
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  FStack.clear();
  FStack.shrink_to_fit();
  FPicture.reset();
  FObject.reset();
  FMarkerProps.reset();
  FFieldGraphic.reset();
  if (FProgress) {
    // An exception from the Ending callback is swallowed so it cannot replace the parse result.
    try {
      OnProgress(*this, rtf_ps_Ending, 0);
    } catch (...) {
    }
  }
  // The stream is not kept after the call, so Refill can only run during ParseStream.
  FStream = nullptr;
  return result;
}

// Reads the next chunk, at most BufferSize bytes and never past FStreamSize; false at the end or
// on a failed read, which GetC turns into -1. Progress is the percentage before the read, e.g.
// position 30000 of 60000 gives 50.
bool TRVRTFReader::Refill() {
  const int64_t pos = FStream->Position();
  if (pos >= FStreamSize) return false;
  if (FProgress)
    OnProgress(*this, rtf_ps_Running, static_cast<uint8_t>(std::clamp<int64_t>(pos * 100 / FStreamSize, 0, 100)));
  const int64_t want = std::min<int64_t>(static_cast<int64_t>(BufferSize), FStreamSize - pos);
  const int32_t got = FStream->Read(FBuffer.data(), static_cast<int32_t>(want));
  // A short but positive read is accepted; FBufLen records how much came.
  if (got <= 0) return false;
  FBufLen = static_cast<std::size_t>(got);
  FBufPos = 0;
  return true;
}

// The single pushed-back character from UngetC comes first, then buffered bytes; -1 marks the end
// of the stream.
inline int TRVRTFReader::GetC() {
  if (FPushedBack) {
    FPushedBack = false;
    return FPushedChar;
  }
  if (FBufPos >= FBufLen && !Refill()) return -1;
  return FBuffer[FBufPos++];
}

// In binary mode every byte, braces and backslashes included, goes straight to ProcessChar until
// FBinCount bytes are used; otherwise bare CR and LF are not text, and braces and backslashes
// steer groups and keywords.
TRVRTFErrorCode TRVRTFReader::Parse() {
  for (;;) {
    const int c = GetC();
    if (c < 0) break;
    if (FState.Mode == rrmBinary) {
      ProcessChar(static_cast<uint8_t>(c));
      if (--FBinCount <= 0) FState.Mode = rrmNormal;
      continue;
    }
    if (c == 10 || c == 13) continue;
    if (c == '\\') {
      ParseKeyword();
      continue;
    }
    if (c == '{') {
      FSkipCount = 0;
      PushGroup();
      continue;
    }
    if (c == '}') {
      FSkipCount = 0;
      PopGroup();
      // Closing the outermost group ends the parse; nothing after it is read.
      if (FDepth == 0) break;
      continue;
    }
    switch (FState.Mode) {
    case rrmNormal:
      if (FSkipCount > 0) --FSkipCount;
      else ProcessChar(static_cast<uint8_t>(c));
      break;
    // After \' exactly two hex digits are collected, e.g. "e9" gives 0xE9; the finished byte
    // counts as one fallback character when a skip is pending.
    case rrmHex: {
      const int d = HexDigitValue(c);
      if (d < 0) Stop(rtf_ec_InvalidHex);
      FCharHex = static_cast<uint8_t>((FCharHex << 4) | d);
      if (++FCharHexDigits == 2) {
        FState.Mode = rrmNormal;
        if (FSkipCount > 0) --FSkipCount;
        else ProcessChar(FCharHex);
      }
      break;
    }
    default: Stop(rtf_ec_Assertion);
    }
  }
  // A cut file hands out what it has read before the truncation is reported.
  if (FDepth > 0) Flush(0);
  // Open tables are closed with TableEnd events so listeners always see starts and ends in
  // balance.
  UpdateMarker();
  while (FTableLevel > 0) FireTable(rtf_te_TableEnd);
  // Each ';' opens the next colour entry, so the entry after the final ';' is a leftover:
  // "{\colortbl;\red255\green0\blue0;}" pushes three entries and keeps two, entry 0 (clWindowText)
  // and the red one.
  if (!FColorTable.empty()) FColorTable.pop_back();
  // A negative depth means more closing than opening braces; a positive one means the file ended
  // inside a group.
  if (FDepth < 0) return rtf_ec_StackUnderflow;
  if (FDepth > 0) return rtf_ec_UnmatchedBrace;
  Flush(0);
  return FWarning;
}

// Reads the control word after a backslash: letters form the keyword, an optional '-' and digits
// its parameter, e.g. "\fs-24" gives "fs" with -24. One space after it is the delimiter and is
// consumed; any other character is pushed back for Parse.
void TRVRTFReader::ParseKeyword() {
  int c = GetC();
  if (c < 0) Stop(rtf_ec_EndOfFile);
  // A non-letter after the backslash is a control symbol, dispatched as a one-character keyword.
  if (!IsAsciiLetter(c)) {
    // A control symbol (\{, \\, \~ ...) is one character of a \uN fallback; \' counts once
    // its two hex digits are read.
    if (FSkipCount > 0 && c != '\'') {
      --FSkipCount;
      return;
    }
    const char k = static_cast<char>(c);
    Dispatch(RVRTFFindKeyword(std::string_view(&k, 1)), false, 0);
    return;
  }
  char kw[RVRTF_MaxKeywordLength];
  int n = 0;
  while (c >= 0 && IsAsciiLetter(c)) {
    // kw holds no terminator; a keyword longer than the array stops the parse.
    if (n >= RVRTF_MaxKeywordLength) Stop(rtf_ec_Exception);
    kw[n++] = static_cast<char>(c);
    c = GetC();
  }
  bool negative = false, hasParam = false;
  int64_t value = 0;
  if (c == '-') {
    negative = true;
    c = GetC();
  }
  while (c >= '0' && c <= '9') {
    hasParam = true;
    value = value * 10 + (c - '0');
    // The limit is checked after each digit, so an over-long number stops before the int32
    // conversion can wrap.
    if (value > std::numeric_limits<int32_t>::max()) Stop(rtf_ec_Exception);
    c = GetC();
  }
  if (c >= 0 && c != ' ') UngetC(c);
  const std::string_view keyword(kw, static_cast<std::size_t>(n));
  const int32_t param = static_cast<int32_t>(negative ? -value : value);
  if (FSkipCount > 0) {
    // The second half of a character beyond U+FFFF right after the first half is that
    // character, not the first half's fallback (files that give no fallback count it so).
    const auto unit = static_cast<char16_t>(param);
    const bool secondHalf = keyword == "u" && hasParam && unit >= 0xDC00 && unit <= 0xDFFF && FState.Dest == rdsNorm &&
                            FPendingAnsi.empty() && !FPendingUnicode.empty() && FPendingUnicode.back() >= 0xD800 &&
                            FPendingUnicode.back() <= 0xDBFF;
    if (!secondHalf) {
      --FSkipCount;
      return;
    }
    FSkipCount = 0;
  }
  Dispatch(RVRTFFindKeyword(keyword), hasParam, param);
}

void TRVRTFReader::Dispatch(const TRVRTFsymbol *Sym, bool HasParam, int32_t Param) {
  // The \* flag is single-use: it is cleared before anything else, so it only affects the keyword
  // right after it.
  const bool skipIfUnknown = FSkipDestIfUnknown;
  FSkipDestIfUnknown = false;
  if (!Sym) {
    // An unknown keyword after \* skips the rest of its group; an unknown one without it is
    // ignored.
    if (skipIfUnknown) FState.Dest = rdsSkip;
    return;
  }
  switch (Sym->Kind) {
  case rtf_kwd_Char: ProcessChar(static_cast<uint8_t>(Sym->Handler)); break;
  // In body text with a Unicode handler the character is DefValue; elsewhere the ANSI byte kept in
  // Handler is used.
  case rtf_kwd_UnicodeChar:
    if (FState.Dest == rdsNorm && OnNewUnicodeText) {
      AdjustTableLevel(true);
      AddUnicode(static_cast<char16_t>(Sym->DefValue));
    } else {
      ProcessChar(static_cast<uint8_t>(Sym->Handler));
    }
    break;
  case rtf_kwd_Dest:
    // Inside a skipped destination a new destination keyword is ignored, so the whole group stays
    // skipped.
    if (FState.Dest != rdsSkip) ChangeDest(Sym->Handler);
    break;
  case rtf_kwd_Prop: {
    // A bare keyword or one marked UseDef takes DefValue; otherwise the written parameter is used,
    // e.g. a written 0 gives 0.
    const int32_t value = (Sym->UseDef || !HasParam) ? Sym->DefValue : Param;
    // Character-level properties flush pending body text first, so text before the keyword keeps
    // the old properties; tables may open here but not close.
    if (FState.Dest == rdsNorm && Sym->Flush == rtf_fl_Char) {
      AdjustTableLevel(false);
      Flush(0);
    }
    ApplyProperty(Sym->Handler, value);
    break;
  }
  case rtf_kwd_Special:
    // \bin is honoured even in skipped destinations so its raw bytes are never read as RTF;
    // without a positive count it does nothing.
    if (Sym->Handler == ipfnBin) {
      if (HasParam && Param > 0) {
        FState.Mode = rrmBinary;
        FBinCount = Param;
      }
    } else if (FState.Dest != rdsSkip) {
      if (Sym->Handler == ipfnHex) {
        FState.Mode = rrmHex;
        FCharHex = 0;
        FCharHexDigits = 0;
      } else {
        FSkipDestIfUnknown = true;
      }
    }
    break;
  default: Stop(rtf_ec_BadTable);
  }
}

// ---- groups -------------------------------------------------------------------------------

void TRVRTFReader::PushGroup() {
  // Saves the current state on the stack; the inner group always starts in normal mode.
  if (FDepth >= RVRTF_MaxGroupDepth) Stop(rtf_ec_StackOverflow);
  FStack.push_back(FState);
  FState.Mode = rrmNormal;
  ++FDepth;
  // In a style sheet each group is one entry; Next starts as the entry's own index.
  if (FState.Dest == rdsStyleSheet) {
    TRVRTFStyleSheetEntry &e = FStyleSheet.emplace_back();
    e.Next = static_cast<int32_t>(FStyleSheet.size() - 1);
    FStyleNameDone = false;
    FState.Dest = rdsStyleSheetEntry;
  }
}

void TRVRTFReader::PopGroup() {
  if (FStack.empty()) Stop(rtf_ec_StackUnderflow);
  // Closing the outermost group: the marker is brought up to date and OnEndParsing runs before the
  // state is restored.
  if (FDepth == 1) {
    UpdateMarker();
    if (OnEndParsing) OnEndParsing(*this);
  }
  const TRVRTFDestination dest = FState.Dest;
  {
    const TRVRTFReaderState &saved = FStack.back();
    // A style entry takes the paragraph and character properties as they stand at its closing
    // brace.
    if (dest == rdsStyleSheetEntry && saved.Dest == rdsStyleSheet && !FStyleSheet.empty()) {
      FStyleSheet.back().ParaProps = FState.ParaProps;
      FStyleSheet.back().CharProps = FState.CharProps;
    }
  }
  if (dest == rdsNorm) Flush(0);
  // A destination ends only when the parent has a different one, so an inner group such as
  // {\pict{...}} closing does not finish the picture.
  if (dest != FStack.back().Dest) EndDestination(dest);
  const TRVRTFHeaderFooterType hf = FState.HFType;
  // The end of a header or footer is reported once, when leaving the group that set HFType.
  if ((hf == rtf_hf_Header || hf == rtf_hf_Footer) && hf != FStack.back().HFType && OnHeaderFooter) {
    bool supported = false;
    OnHeaderFooter(*this, hf, false, supported);
  }
  FState.RestoreFrom(FStack.back());
  // Leaving a \pn group hands the gathered marker properties to the paragraph of the restored
  // state.
  if (dest == rdsPN && FState.Dest != rdsPN && FMarkerProps) {
    FState.ParaProps.Marker.Set(*FMarkerProps);
    FMarkerProps.reset();
  }
  FStack.pop_back();
  --FDepth;
  // A picture whose group turned into another destination never ends: it is dropped.
  if (FPicture && FDepth < FPictureDepth) FPicture.reset();
}

void TRVRTFReader::EndDestination(TRVRTFDestination Dest) {
  // Only these destinations have work to finish; the rest end without action.
  switch (Dest) {
  case rdsFontTable: EndFontTable(); break;
  case rdsPict: EndPicture(); break;
  // The object's insertion, if any, already happened in EndObjectData; here it is only released.
  case rdsObject: FObject.reset(); break;
  case rdsObjData: EndObjectData(); break;
  case rdsField: EndField(); break;
  case rdsFldInst: EndFieldInstruction(); break;
  case rdsLevelText: EndLevelText(); break;
  default: break;
  }
}

// Sets FState.Dest from Action; since the state is saved per group, the parent's destination
// returns when the group closes.
void TRVRTFReader::ChangeDest(int32_t Action) {
  TRVRTFDestination &dest = FState.Dest;
  switch (Action) {
  case idestFontTbl:
    FFontTable.clear();
    FFontNumbers.clear();
    dest = rdsFontTable;
    break;
  case idestColorTbl:
    FColorTable.clear();
    // Every colour table starts with one entry, clWindowText, before any ';'.
    FColorTable.push_back(clWindowText);
    dest = rdsColorTable;
    break;
  case idestStyleSheet:
    ClearStyleSheet();
    dest = rdsStyleSheet;
    break;
  case idestPict:
    // Nested or repeated pictures are skipped with a warning; the outer picture is kept.
    if (dest == rdsPict || FPicture) {
      // A picture inside a picture: the inner one is skipped.
      Warn(rtf_ec_InvalidPicture);
      dest = rdsSkip;
      break;
    }
    // Without OnNewPicture no picture object exists; the hex data is still consumed but discarded
    // by ProcessDataChar.
    if (OnNewPicture) {
      FPicture = std::make_unique<TRVRTFPicture>();
      FPicture->ShpPict = dest == rdsShpPict;
      FPictureDepth = FDepth;
    }
    dest = rdsPict;
    // Hex pairing restarts so a half byte from earlier data cannot join this picture's first byte.
    FHexValue = 0;
    FHexHalf = false;
    break;
  case idestShpPict: dest = rdsShpPict; break;
  // The \nonshppict alternative is skipped when the \shppict version was inserted.
  case idestNonShpPict: dest = FShpPictInserted ? rdsSkip : rdsNorm; break;
  case idestObject:
    // Without an object handler the object group is read as body text, so its result is shown.
    if (OnNewObject) {
      FObject = std::make_unique<TRVRTFObject>();
      FObjectInserted = false;
      FObjectDataInvalid = false;
      dest = rdsObject;
    } else {
      dest = rdsNorm;
    }
    break;
  case idestObjData:
    if (dest == rdsObject) {
      dest = rdsObjData;
      FHexValue = 0;
      FHexHalf = false;
    } else {
      dest = rdsSkip;
    }
    break;
  // An object's \result is shown only when the object itself was not inserted.
  case idestResult: dest = FObjectInserted ? rdsSkip : rdsNorm; break;
  case idestField:
    // Text before a field is flushed so it does not merge with the field's result.
    Flush(0);
    dest = rdsField;
    break;
  case idestFldInst:
    // \fldinst outside a field leaves the destination unchanged.
    if (dest == rdsField) {
      dest = rdsFldInst;
      FFieldCode.clear();
      FFieldPictureIncluded = false;
      FFieldGraphic.reset();
    }
    break;
  case idestFldRslt:
  // Field results and nested table properties are read as body text.
  case idestNestTableProps: dest = rdsNorm; break;
  case idestHeader:
  case idestFooter: {
    FState.HFType = Action == idestHeader ? rtf_hf_Header : rtf_hf_Footer;
    bool supported = false;
    // Without a handler, or when it answers unsupported, the header or footer is skipped.
    if (OnHeaderFooter) OnHeaderFooter(*this, FState.HFType, true, supported);
    if (!supported) dest = rdsSkip;
    break;
  }
  case idestPN:
    FMarkerProps = std::make_unique<TRVRTFMarkerProperties>();
    dest = rdsPN;
    break;
  case idestPNTextAfter: dest = dest == rdsPN ? rdsPNTextAfter : rdsSkip; break;
  case idestPNTextBefore: dest = dest == rdsPN ? rdsPNTextBefore : rdsSkip; break;
  case idestListTable:
    FListTable.clear();
    dest = rdsListTable;
    break;
  case idestList:
    // Lists are read only inside \listtable and levels only inside a list; out-of-place groups are
    // skipped.
    if (dest == rdsListTable) {
      FListTable.emplace_back();
      dest = rdsList;
    } else {
      dest = rdsSkip;
    }
    break;
  case idestListLevel:
    if (dest == rdsList && !FListTable.empty()) {
      FListTable.back().Levels.emplace_back();
      dest = rdsListLevel;
    } else {
      dest = rdsSkip;
    }
    break;
  case idestListName:
    // \listname outside a list leaves the destination unchanged.
    if (dest == rdsList) dest = rdsListName;
    break;
  case idestLevelText: dest = dest == rdsListLevel ? rdsLevelText : rdsSkip; break;
  case idestLevelNumbers: dest = dest == rdsListLevel ? rdsLevelNumbers : rdsSkip; break;
  case idestLOTable:
    FListOverrideTable.clear();
    dest = rdsLOTable;
    break;
  case idestLO:
    if (dest == rdsLOTable) {
      FListOverrideTable.emplace_back();
      dest = rdsLO;
    } else {
      dest = rdsSkip;
    }
    break;
  case idestLOLevel:
    if (dest == rdsLO && !FListOverrideTable.empty()) {
      FListOverrideTable.back().Levels.emplace_back();
      dest = rdsLOLevel;
    } else {
      dest = rdsSkip;
    }
    break;
  case idestSkip:
  // \* groups and unknown actions are skipped.
  default: dest = rdsSkip; break;
  }
}

// ---- characters and text ------------------------------------------------------------------

void TRVRTFReader::ProcessChar(uint8_t C) {
  // Routes one byte according to the current destination; destinations not listed drop it.
  switch (FState.Dest) {
  case rdsNorm: ProcessNormalChar(C); break;
  case rdsFontTable:
    if (FFontTable.empty()) {
      // Only spaces and tabs may come before the first font entry without a warning.
      if (C != ' ' && C != '\t') Warn(rtf_ec_Exception); // text before the first font
    } else if (C == ';') FFontNameDone = true;
    else if (!FFontNameDone) FFontTable.back().Name.push_back(static_cast<char>(C));
    break;
  case rdsColorTable:
    // In the colour table only ';' matters here: it opens the next entry.
    if (C == ';') FColorTable.push_back(clWindowText);
    break;
  case rdsStyleSheetEntry:
    if (C == ';') FStyleNameDone = true;
    else if (!FStyleNameDone && !FStyleSheet.empty()) FStyleSheet.back().Name.push_back(static_cast<char>(C));
    break;
  case rdsPict: ProcessDataChar(C, FPicture ? &FPicture->Data : nullptr); break;
  case rdsObjData: ProcessDataChar(C, FObject ? &FObject->Data : nullptr); break;
  case rdsFldInst: FFieldCode.push_back(static_cast<char>(C)); break;
  case rdsPNTextAfter:
    if (FMarkerProps) FMarkerProps->TextAfter.push_back(static_cast<char>(C));
    break;
  case rdsPNTextBefore:
    if (FMarkerProps) FMarkerProps->TextBefore.push_back(static_cast<char>(C));
    break;
  case rdsListName:
    if (!FListTable.empty()) FListTable.back().Name.push_back(static_cast<char>(C));
    break;
  case rdsLevelText:
    if (TRVRTFListLevel97 *l = LastListLevel()) {
      l->Text.push_back(static_cast<char>(C));
      // TextW is only kept in step once a Unicode character has appeared; until then Text alone
      // holds the level text.
      if (!l->TextW.empty()) l->TextW += AnsiToWide(FCodePage, std::string(1, static_cast<char>(C)));
    }
    break;
  case rdsLevelNumbers:
    if (TRVRTFListLevel97 *l = LastListLevel()) l->Numbers.push_back(static_cast<char>(C));
    break;
  default: break;
  }
}

// Byte 10 ends a paragraph and 13 a line; both reach here from keywords, since Parse drops bare CR
// and LF. The marker is updated on both sides of the break.
void TRVRTFReader::ProcessNormalChar(uint8_t C) {
  AdjustTableLevel(true);
  if (C == 10 || C == 13) {
    UpdateMarker();
    Flush(C == 10 ? rtf_ts_NewPara : rtf_ts_NewLine);
    UpdateMarker();
    return;
  }
  // With TabAsSeparateChar a tab is flushed on both sides so it forms a run of its own.
  if (C == 9 && TabAsSeparateChar) {
    Flush(0);
    AddAnsi('\t');
    Flush(0);
    return;
  }
  AddAnsi(static_cast<char>(C));
}

// Binary bytes are stored as they come; otherwise hex digits are paired, e.g. '4' then 'f' gives
// 0x4F. Any non-hex character marks the data invalid.
void TRVRTFReader::ProcessDataChar(uint8_t C, TMemoryStream *Data) {
  if (FState.Mode == rrmBinary) {
    if (Data) Data->Write(&C, 1);
    return;
  }
  const int d = HexDigitValue(C);
  if (d < 0) {
    // Damaged data: the picture or object goes without it, reading goes on.
    Warn(rtf_ec_InvalidPicture);
    if (FState.Dest == rdsPict && FPicture) FPicture->Invalid = true;
    if (FState.Dest == rdsObjData) FObjectDataInvalid = true;
    return;
  }
  if (!FHexHalf) {
    FHexValue = static_cast<uint8_t>(d);
    FHexHalf = true;
    return;
  }
  const uint8_t b = static_cast<uint8_t>((FHexValue << 4) | d);
  FHexHalf = false;
  if (Data) Data->Write(&b, 1);
}

// In body text the character is queued and the next UCLength characters are skipped as its
// fallback; without a Unicode handler nothing is skipped, so the fallback is read as ANSI text
// instead.
void TRVRTFReader::ProcessUnicode(char16_t C) {
  switch (FState.Dest) {
  case rdsNorm:
    if (OnNewUnicodeText) {
      FSkipCount = FState.UCLength;
      AdjustTableLevel(true);
      AddUnicode(C);
    }
    return;
  case rdsPNTextAfter:
  case rdsPNTextBefore:
    // With the Symbol font, characters 0xF000-0xF0FF in marker text become their low byte, e.g.
    // 0xF0B7 gives byte 0xB7.
    if (FMarkerProps && (C & 0xFF00) == 0xF000 && FMarkerProps->FontIndex >= 0 &&
        FMarkerProps->FontIndex < static_cast<int32_t>(FFontTable.size()) &&
        plat::SameTextAscii(FFontTable[static_cast<std::size_t>(FMarkerProps->FontIndex)].Name, "Symbol")) {
      FSkipCount = FState.UCLength;
      ProcessChar(static_cast<uint8_t>(C & 0xFF));
      return;
    }
    break;
  case rdsLevelText:
    FSkipCount = FState.UCLength;
    if (TRVRTFListLevel97 *l = LastListLevel()) {
      // The first Unicode character converts the ANSI level text read so far into TextW; after
      // that both grow together.
      if (l->TextW.empty()) l->TextW = AnsiToWide(FCodePage, l->Text);
      l->TextW.push_back(C);
      l->Text += WideToAnsi(FCodePage, std::u16string(1, C));
    }
    return;
  default: break;
  }
  // Other destinations get the character as ANSI bytes; with UCLength 0 nothing is added.
  if (FState.UCLength > 0) {
    FSkipCount = FState.UCLength;
    for (char b : WideToAnsi(FCodePage, std::u16string(1, C))) ProcessChar(static_cast<uint8_t>(b));
  }
}

void TRVRTFReader::AddAnsi(char C) {
  // A run holds only one kind of text: switching kinds flushes the other first.
  if (!FPendingUnicode.empty()) Flush(0);
  FPendingAnsi.push_back(C);
}

void TRVRTFReader::AddUnicode(char16_t C) {
  if (!FPendingAnsi.empty()) Flush(0);
  FPendingUnicode.push_back(C);
}

// Hands pending text to the handlers as one run at FPosition, then makes BreakKind the next run's
// position. With nothing pending a nonzero break still sends an empty run, so "\par\par" reports
// an empty paragraph; at ContinuePara only the position changes.
void TRVRTFReader::Flush(int BreakKind) {
  const bool pending = !FPendingAnsi.empty() || !FPendingUnicode.empty();
  if (!pending && !FForceRun) {
    if (FPosition == rtf_ts_ContinuePara) {
      FPosition = static_cast<TRVRTFPosition>(BreakKind);
      return;
    }
    if (BreakKind == 0) return;
  }
  FState.ParaProps.Finalize();
  const TRVRTFPosition pos = FPosition;
  // Unicode text goes to OnNewUnicodeText, ANSI to OnNewText; with no matching handler the text is
  // discarded.
  if (OnNewUnicodeText && !FPendingUnicode.empty()) FireText(nullptr, &FPendingUnicode, pos);
  else if (OnNewText) FireText(&FPendingAnsi, nullptr, pos);
  FPendingAnsi.clear();
  FPendingUnicode.clear();
  FForceRun = false;
  FPosition = static_cast<TRVRTFPosition>(BreakKind);
}

void TRVRTFReader::FireText(const std::string *Ansi, const std::u16string *Unicode, TRVRTFPosition Position) {
  try {
    if (Unicode) OnNewUnicodeText(*this, *Unicode, Position);
    else OnNewText(*this, *Ansi, Position);
  } catch (...) {
    // Any exception from a text handler ends the parse as rtf_ec_Aborted.
    Stop(rtf_ec_Aborted);
  }
}

// The target level is the clamped nesting level when InTable, else 0; e.g. level 2 with no open
// table fires two TableStart events. Tables close only when AllowClose is set and NoTableEv is
// not.
void TRVRTFReader::AdjustTableLevel(bool AllowClose) {
  const TRVRTFParaProperties &p = FState.ParaProps;
  const int level = p.InTable ? std::clamp<int32_t>(p.NestingLevel, 0, RVRTF_MaxTableNesting) : 0;
  while (level > FTableLevel) FireTable(rtf_te_TableStart);
  if (AllowClose && !FState.ParaProps.NoTableEv)
    while (level < FTableLevel) FireTable(rtf_te_TableEnd);
}

void TRVRTFReader::FireTable(TRVRTFTableEventKind Kind) {
  UpdateMarker();
  // The level rises before the start event and falls after the end event, so the handler sees the
  // inner table's level in both; row alignment is forgotten for each new table.
  if (Kind == rtf_te_TableStart) ++FTableLevel;
  if (OnTable) OnTable(*this, Kind);
  if (Kind == rtf_te_TableStart) FRowAlignGiven = false;
  if (Kind == rtf_te_TableEnd) --FTableLevel;
}

// A paragraph marker takes colour, font and size from the current character properties unless
// fixed, and bold, italic and strike-out always; it is replaced only when something changed. The
// handler runs even without a marker.
void TRVRTFReader::UpdateMarker() {
  if (!OnUpdateMarker) return;
  TRVRTFParaProperties &p = FState.ParaProps;
  if (p.Marker) {
    const TRVRTFCharProperties &c = FState.CharProps;
    TRVRTFMarkerProperties m = *p.Marker;
    if (!(m.FixedProperties & rtf_fp_Color)) m.Color = c.Color;
    if (!(m.FixedProperties & rtf_fp_Font)) m.FontIndex = c.FontIndex;
    if (!(m.FixedProperties & rtf_fp_Size)) m.Size = c.Size;
    const uint8_t taken = rtf_fs_Bold | rtf_fs_Italic | rtf_fs_StrikeOut;
    m.FontStyle = static_cast<uint8_t>((m.FontStyle & ~taken) | (c.Style & taken));
    const TRVRTFMarkerProperties &old = *p.Marker;
    if (m.Color != old.Color || m.FontIndex != old.FontIndex || m.Size != old.Size || m.FontStyle != old.FontStyle)
      p.Marker.Set(std::move(m));
  }
  OnUpdateMarker(*this);
}

// ---- tables of the document ---------------------------------------------------------------

int32_t TRVRTFReader::FontIndexOf(int32_t Number) {
  // An unknown font number falls back to the default font number, and failing that to index 0.
  auto it = FFontNumbers.find(Number);
  if (it == FFontNumbers.end()) it = FFontNumbers.find(FDefFontNumber);
  return it == FFontNumbers.end() ? 0 : it->second;
}

bool TRVRTFReader::ColorAt(int32_t Index, TColor &Color) const {
  // Out of range answers false and leaves Color untouched.
  if (Index < 0 || Index >= static_cast<int32_t>(FColorTable.size())) return false;
  Color = FColorTable[static_cast<std::size_t>(Index)];
  return true;
}

TRVRTFListLevel97 *TRVRTFReader::LastListLevel() {
  // The last level of the last list, or null when there is none yet.
  if (FListTable.empty() || FListTable.back().Levels.empty()) return nullptr;
  return &FListTable.back().Levels.back();
}

// Strips the charset suffix from each name, e.g. "Arial cyr" with charset 204 becomes "Arial",
// only when the name is longer than the suffix. Family and pitch choose the kind: pitch 1 forces
// Fixed, pitch 2 clears a Fixed kind.
void TRVRTFReader::EndFontTable() {
  static constexpr struct {
    int32_t Charset;
    std::string_view Suffix;
  } Suffixes[] = {{161, " greek"}, {162, " tur"}, {186, " baltic"}, {204, " cyr"}, {238, " ce"}};
  for (TRVRTFFont &f : FFontTable) {
    for (const auto &s : Suffixes)
      if (f.Charset == s.Charset && f.Name.size() > s.Suffix.size() &&
          plat::SameTextAscii(std::string_view(f.Name).substr(f.Name.size() - s.Suffix.size()), s.Suffix)) {
        f.Name.resize(f.Name.size() - s.Suffix.size());
        break;
      }
    // The kind of face the name stands for, for drawing it where the system lacks the face.
    plat::TFontKind kind = plat::TFontKind::Unknown;
    switch (f.Family) {
    case 1: kind = plat::TFontKind::Serif; break;
    case 2: kind = plat::TFontKind::Sans; break;
    case 3: kind = plat::TFontKind::Fixed; break;
    case 4: kind = plat::TFontKind::Script; break;
    case 5: kind = plat::TFontKind::Decorative; break;
    default: break;
    }
    if (f.Pitch == 1) kind = plat::TFontKind::Fixed;
    else if (f.Pitch == 2 && kind == plat::TFontKind::Fixed) kind = plat::TFontKind::Unknown;
    plat::DescribeFontName(f.Name, kind);
  }
}

void TRVRTFReader::EndLevelText() {
  TRVRTFListLevel97 *l = LastListLevel();
  if (!l) return;
  // The first character is the length of the text that follows it.
  if (!l->Text.empty()) l->Text.resize(std::min<std::size_t>(l->Text.size(), 1 + static_cast<uint8_t>(l->Text[0])));
  if (!l->TextW.empty())
    l->TextW.resize(std::min<std::size_t>(l->TextW.size(), 1 + static_cast<std::size_t>(l->TextW[0])));
}

// Pending text is flushed first so it precedes the object; a missing object, handler or valid data
// inserts nothing.
void TRVRTFReader::EndObjectData() {
  Flush(0);
  if (!FObject || !OnNewObject || FObjectDataInvalid) return;
  FState.ParaProps.Finalize();
  // The data is rewound so the handler reads it from the start.
  FObject->Data.Seek(0, soBeginning);
  bool inserted = false;
  try {
    OnNewObject(*this, *FObject, FPosition, inserted);
  } catch (...) {
    Stop(rtf_ec_Aborted);
  }
  // Recorded so the object's \result group is skipped when it was inserted; following text
  // continues the same paragraph.
  FObjectInserted = inserted;
  FPosition = rtf_ts_ContinuePara;
}
