/*
 * Holds the static description of every RTF control word the reader knows. Each TRVRTFsymbol pairs
 * a keyword with its kind, a numeric handler, a default value and a flush class. The handler is
 * read against the enum that matches its kind: destination, special or property actions, or the
 * character itself for the character kinds. RVRTFFindKeyword returns null for any keyword not in
 * the table, so unknown control words never reach a handler.
 */
#pragma once
// The RTF reader's vocabulary: one TRVRTFsymbol per control word, sorted by keyword at
// compile time and searched by binary search.
#include <cstdint>
#include <span>
#include <string_view>

// Kind of a control word, stored in TRVRTFsymbol::Kind; it tells which of the action enums below
// the symbol's Handler belongs to.
enum TRVRTFKeywordKind : uint8_t {
  rtf_kwd_Char = 0,        // handler: the 8-bit character
  rtf_kwd_UnicodeChar = 1, // default: the UTF-16 character; handler: its 8-bit fallback
  rtf_kwd_Dest = 2,
  rtf_kwd_Prop = 3,
  rtf_kwd_Special = 4,
};

// Flush classes: character formatting hands out pending text first.
enum : uint8_t { rtf_fl_None = 0, rtf_fl_Char = 1, rtf_fl_Para = 2 };

// One table entry; it is read-only and returned through the span or by pointer from
// RVRTFFindKeyword.
struct TRVRTFsymbol {
  std::string_view Keyword;
  int32_t DefValue;
  uint8_t UseDef;
  // Holds a TRVRTFKeywordKind value.
  uint8_t Kind;
  // A TRVRTFDestAction, TRVRTFSpecialAction or TRVRTFPropAction chosen by Kind, or a character
  // code for the character kinds.
  int32_t Handler;
  // Holds one of the rtf_fl_ flush classes.
  uint8_t Flush;
};

// Destination actions.
enum TRVRTFDestAction : int32_t {
  // Actions for keywords that open a destination; idestSkip is the one that discards the group's
  // content.
  idestFontTbl, idestColorTbl, idestStyleSheet, idestPict, idestShpPict, idestNonShpPict,
  idestObject, idestObjData, idestResult, idestField, idestFldInst, idestFldRslt,
  idestNestTableProps, idestHeader, idestFooter, idestPN, idestPNTextAfter, idestPNTextBefore,
  idestListTable, idestList, idestListLevel, idestListName, idestLevelText, idestLevelNumbers,
  idestLOTable, idestLO, idestLOLevel, idestSkip,
};

// Special actions.
enum TRVRTFSpecialAction : int32_t { ipfnBin, ipfnHex, ipfnSkipDest };

// Property actions.
enum TRVRTFPropAction : int32_t {
  // Property actions; these values arrive as Action in TRVRTFReader::ApplyProperty and its
  // helpers.
  ipropBold, ipropItalic, ipropStrike, ipropUnderline, ipropCaps, ipropHScale,
  ipropCharSpacing, ipropVShift, ipropFontSize, ipropTextColor, ipropTextBackColor,
  ipropHighlight, ipropLanguage, ipropPlain, ipropFontNum, ipropHidden, ipropCharset,
  ipropFontFamily, ipropDefFont, ipropDefLanguage, ipropAnsiCodePage,
  ipropLeftInd, ipropRightInd, ipropFirstInd, ipropSpaceBefore, ipropSpaceAfter, ipropJust,
  ipropLineSpacing, ipropLineSpacingMulti, ipropParD, ipropKeep, ipropKeepN,
  ipropParBackColor, ipropParPatColor, ipropParShading,
  ipropBorderSide, ipropBorderType, ipropBorderWidth, ipropBorderColor, ipropBorderSpace,
  ipropRowBorderSide, ipropCellBorderSide,
  ipropTX, ipropTabAlign, ipropTabLeader, ipropListTab, ipropLS, ipropILVL, ipropNoTableEv,
  ipropInTbl, ipropItap,
  ipropCols, ipropPgnX, ipropPgnY, ipropHeaderY, ipropFooterY, ipropSbk, ipropPgnFormat,
  ipropSectD,
  ipropPaperWidth, ipropPaperHeight, ipropLeftMargin, ipropRightMargin, ipropTopMargin,
  ipropBottomMargin, ipropPageNumStart, ipropFacingPages, ipropLandscape,
  ipropUnicode, ipropUnicodeSkipCount, ipropPage,
  ipropRowD, ipropRowAlign, ipropTRGapH, ipropTRLeft, ipropTRRowHeight, ipropTRHeader,
  // Each of these four groups of four is indexed as Action minus the group's first member (0 left,
  // 1 top, 2 right, 3 bottom), so every group must stay contiguous and in this order.
  ipropTRPaddL, ipropTRPaddT, ipropTRPaddR, ipropTRPaddB,
  ipropTRSpdL, ipropTRSpdT, ipropTRSpdR, ipropTRSpdB,
  ipropTRPaddFL, ipropTRPaddFT, ipropTRPaddFR, ipropTRPaddFB,
  ipropTRSpdFL, ipropTRSpdFT, ipropTRSpdFR, ipropTRSpdFB,
  ipropTRwWidth, ipropTRftsWidth,
  ipropCLHMerge, ipropCLVMerge, ipropCLwWidth, ipropCLftsWidth, ipropCLColor,
  ipropCLPatColor, ipropCLShading, ipropCLVertAl, ipropCellX,
  ipropCellBestWidth, ipropCellBestHeight, ipropTableBestWidth,
  ipropRow, ipropCell,
  ipropRed, ipropGreen, ipropBlue,
  ipropStyleNo, ipropCharStyleNo, ipropSectStyleNo, ipropStyleBasedOn, ipropStyleNext,
  ipropAdditive, ipropStyleHidden,
  // IsNumberingAction tests the range ipropPNLevel to ipropPNAlign, so these members must stay
  // contiguous; ipropPNSecLvl sits just after that range and is handled by ApplyGeneralProperty
  // instead.
  ipropPNLevel, ipropPNHanging, ipropPNStart, ipropPNIndent, ipropPNSp, ipropPNType,
  ipropPNBold, ipropPNItalic, ipropPNStrike, ipropPNUnderline, ipropPNColor, ipropPNFont,
  ipropPNFontSize, ipropPNAlign, ipropPNSecLvl,
  ipropListID, ipropListSimple,
  ipropLevelStartAt, ipropLevelNFC, ipropLevelJC, ipropLevelOld, ipropLevelIndent,
  ipropLevelSpace, ipropLevelFollow, ipropLevelLegal, ipropLevelNoRestart,
  ipropLOCount, ipropLOStart,
  ipropPicW, ipropPicH, ipropPicWGoal, ipropPicHGoal, ipropPicScaleX, ipropPicScaleY,
  ipropPicWidthBytes, ipropPicBitsPixel, ipropPicPlanes, ipropPicType, ipropPicWMF,
  ipropPicBmp,
  ipropObjType, ipropObjWidth, ipropObjHeight,
};

// The whole table, sorted by keyword (byte order).
std::span<const TRVRTFsymbol> RVRTFKeywordTable();
// The entry for Keyword (case-sensitive), or null.
const TRVRTFsymbol *RVRTFFindKeyword(std::string_view Keyword);
