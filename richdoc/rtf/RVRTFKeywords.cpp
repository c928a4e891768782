// The keyword table of the RTF reader.
#include "richdoc/rtf/RVRTFKeywords.h"

#include <algorithm>
#include <array>

namespace {

// These are the short names for the fifth column of the table (kind), which tells apart plain
// characters, Unicode characters with an 8-bit fallback, destinations, properties and specials.
// Keywords that share one handler differ only by their default: ql, qr, qc and qj all reach
// ipropJust with 0 to 3 and their use-default flag set, so the one handler tells them apart by
// that value.
constexpr uint8_t K0 = rtf_kwd_Char, K1 = rtf_kwd_UnicodeChar, KD = rtf_kwd_Dest,
                  KP = rtf_kwd_Prop, KS = rtf_kwd_Special;
// These are the flush classes in the last column. Character formatting entries carry F1 and
// paragraph formatting entries carry F2. The font family words, the document-wide font and
// language settings and every section, table, list and picture entry carry F0, like the characters
// and destinations.
constexpr uint8_t F0 = rtf_fl_None, F1 = rtf_fl_Char, F2 = rtf_fl_Para;

// keyword, default, use default, kind, handler, flush class
constexpr TRVRTFsymbol Unsorted[] = {
    // characters
    {"par", 0, 0, K0, 10, F0}, {"\n", 0, 0, K0, 10, F0}, {"\r", 0, 0, K0, 10, F0},
    {"line", 0, 0, K0, 13, F0}, {"tab", 0, 0, K0, 9, F0}, {"~", 0, 0, K0, 160, F0},
    {"bullet", 0, 0, K0, 149, F0}, {"{", 0, 0, K0, 123, F0}, {"}", 0, 0, K0, 125, F0},
    {"\\", 0, 0, K0, 92, F0},
    // Unicode characters with their 8-bit fallbacks
    {"ldblquote", 8220, 0, K1, '"', F0}, {"rdblquote", 8221, 0, K1, '"', F0},
    {"lquote", 8216, 0, K1, '\'', F0}, {"rquote", 8217, 0, K1, '\'', F0},
    {"endash", 8211, 0, K1, '-', F0}, {"emdash", 8212, 0, K1, '-', F0},
    {"-", 173, 0, K1, 173, F0}, {"_", 8209, 0, K1, '-', F0}, // soft and non-breaking hyphen
    // specials
    {"bin", 0, 0, KS, ipfnBin, F0}, {"'", 0, 0, KS, ipfnHex, F0}, {"*", 0, 0, KS, ipfnSkipDest, F0},
    // destinations
    {"fonttbl", 0, 0, KD, idestFontTbl, F0}, {"colortbl", 0, 0, KD, idestColorTbl, F0},
    {"stylesheet", 0, 0, KD, idestStyleSheet, F0}, {"pict", 0, 0, KD, idestPict, F0},
    {"shppict", 0, 0, KD, idestShpPict, F0}, {"nonshppict", 0, 0, KD, idestNonShpPict, F0},
    {"object", 0, 0, KD, idestObject, F0}, {"objdata", 0, 0, KD, idestObjData, F0},
    {"result", 0, 0, KD, idestResult, F0}, {"field", 0, 0, KD, idestField, F0},
    {"fldinst", 0, 0, KD, idestFldInst, F0}, {"fldrslt", 0, 0, KD, idestFldRslt, F0},
    {"nesttableprops", 0, 0, KD, idestNestTableProps, F0}, {"header", 0, 0, KD, idestHeader, F0},
    {"footer", 0, 0, KD, idestFooter, F0}, {"pn", 0, 0, KD, idestPN, F0},
    {"pntxta", 0, 0, KD, idestPNTextAfter, F0}, {"pntxtb", 0, 0, KD, idestPNTextBefore, F0},
    {"listtable", 0, 0, KD, idestListTable, F0}, {"list", 0, 0, KD, idestList, F0},
    {"listlevel", 0, 0, KD, idestListLevel, F0}, {"listname", 0, 0, KD, idestListName, F0},
    {"leveltext", 0, 0, KD, idestLevelText, F0}, {"levelnumbers", 0, 0, KD, idestLevelNumbers, F0},
    {"listoverridetable", 0, 0, KD, idestLOTable, F0}, {"listoverride", 0, 0, KD, idestLO, F0},
    {"lfolevel", 0, 0, KD, idestLOLevel, F0},
    {"author", 0, 0, KD, idestSkip, F0}, {"buptim", 0, 0, KD, idestSkip, F0},
    {"comment", 0, 0, KD, idestSkip, F0}, {"creatim", 0, 0, KD, idestSkip, F0},
    {"doccomm", 0, 0, KD, idestSkip, F0}, {"footerf", 0, 0, KD, idestSkip, F0},
    {"footerl", 0, 0, KD, idestSkip, F0}, {"footerr", 0, 0, KD, idestSkip, F0},
    {"footnote", 0, 0, KD, idestSkip, F0}, {"ftncn", 0, 0, KD, idestSkip, F0},
    {"ftnsep", 0, 0, KD, idestSkip, F0}, {"ftnsepc", 0, 0, KD, idestSkip, F0},
    {"headerf", 0, 0, KD, idestSkip, F0}, {"headerl", 0, 0, KD, idestSkip, F0},
    {"headerr", 0, 0, KD, idestSkip, F0}, {"info", 0, 0, KD, idestSkip, F0},
    {"keywords", 0, 0, KD, idestSkip, F0}, {"listtext", 0, 0, KD, idestSkip, F0},
    {"nonesttables", 0, 0, KD, idestSkip, F0}, {"operator", 0, 0, KD, idestSkip, F0},
    {"pntext", 0, 0, KD, idestSkip, F0}, {"printim", 0, 0, KD, idestSkip, F0},
    {"private1", 0, 0, KD, idestSkip, F0}, {"revtim", 0, 0, KD, idestSkip, F0},
    {"rxe", 0, 0, KD, idestSkip, F0}, {"subject", 0, 0, KD, idestSkip, F0},
    {"tc", 0, 0, KD, idestSkip, F0}, {"title", 0, 0, KD, idestSkip, F0},
    {"txe", 0, 0, KD, idestSkip, F0}, {"xe", 0, 0, KD, idestSkip, F0},
    // character formatting
    {"b", 1, 0, KP, ipropBold, F1}, {"i", 1, 0, KP, ipropItalic, F1},
    {"strike", 1, 0, KP, ipropStrike, F1}, {"ul", 1, 0, KP, ipropUnderline, F1},
    {"ulnone", 0, 1, KP, ipropUnderline, F1}, {"caps", 1, 0, KP, ipropCaps, F1},
    {"charscalex", 100, 0, KP, ipropHScale, F1}, {"expndtw", 0, 0, KP, ipropCharSpacing, F1},
    {"sub", 1, 1, KP, ipropVShift, F1}, {"super", 2, 1, KP, ipropVShift, F1},
    {"nosupersub", 0, 1, KP, ipropVShift, F1}, {"fs", 24, 0, KP, ipropFontSize, F1},
    {"cf", 0, 0, KP, ipropTextColor, F1}, {"chcbpat", 0, 0, KP, ipropTextBackColor, F1},
    {"highlight", 0, 0, KP, ipropHighlight, F1}, {"lang", 0, 0, KP, ipropLanguage, F1},
    {"plain", 0, 0, KP, ipropPlain, F1}, {"f", 0, 0, KP, ipropFontNum, F1},
    {"v", 1, 0, KP, ipropHidden, F1}, {"fcharset", 0, 0, KP, ipropCharset, F1},
    {"fnil", 0, 1, KP, ipropFontFamily, F0}, {"froman", 1, 1, KP, ipropFontFamily, F0},
    {"fswiss", 2, 1, KP, ipropFontFamily, F0}, {"fmodern", 3, 1, KP, ipropFontFamily, F0},
    {"fscript", 4, 1, KP, ipropFontFamily, F0}, {"fdecor", 5, 1, KP, ipropFontFamily, F0},
    {"ftech", 6, 1, KP, ipropFontFamily, F0}, {"fbidi", 7, 1, KP, ipropFontFamily, F0},
    {"deff", 0, 0, KP, ipropDefFont, F0}, {"deflang", 0, 0, KP, ipropDefLanguage, F0},
    {"ansicpg", 0, 0, KP, ipropAnsiCodePage, F0},
    // paragraph formatting
    {"li", 0, 0, KP, ipropLeftInd, F2}, {"ri", 0, 0, KP, ipropRightInd, F2},
    {"fi", 0, 0, KP, ipropFirstInd, F2}, {"sb", 0, 0, KP, ipropSpaceBefore, F2},
    {"sa", 0, 0, KP, ipropSpaceAfter, F2},
    {"ql", 0, 1, KP, ipropJust, F2}, {"qr", 1, 1, KP, ipropJust, F2},
    {"qc", 2, 1, KP, ipropJust, F2}, {"qj", 3, 1, KP, ipropJust, F2},
    {"sl", 240, 0, KP, ipropLineSpacing, F2}, {"slmult", 1, 0, KP, ipropLineSpacingMulti, F2},
    {"pard", 0, 0, KP, ipropParD, F2}, {"keep", 1, 1, KP, ipropKeep, F2},
    {"keepn", 1, 1, KP, ipropKeepN, F2}, {"cbpat", 0, 0, KP, ipropParBackColor, F2},
    {"cfpat", 0, 0, KP, ipropParPatColor, F2}, {"shading", 0, 0, KP, ipropParShading, F2},
    {"brdrl", 0, 1, KP, ipropBorderSide, F2}, {"brdrt", 1, 1, KP, ipropBorderSide, F2},
    {"brdrr", 2, 1, KP, ipropBorderSide, F2}, {"brdrb", 3, 1, KP, ipropBorderSide, F2},
    {"brdrnone", 0, 1, KP, ipropBorderType, F2}, {"brdrs", 1, 1, KP, ipropBorderType, F2},
    {"brdrth", 2, 1, KP, ipropBorderType, F2}, {"brdrsh", 3, 1, KP, ipropBorderType, F2},
    {"brdrdb", 4, 1, KP, ipropBorderType, F2}, {"brdrdot", 5, 1, KP, ipropBorderType, F2},
    {"brdrdash", 6, 1, KP, ipropBorderType, F2}, {"brdrhair", 7, 1, KP, ipropBorderType, F2},
    {"brdrdashsm", 8, 1, KP, ipropBorderType, F2}, {"brdrdashd", 9, 1, KP, ipropBorderType, F2},
    {"brdrdashdd", 10, 1, KP, ipropBorderType, F2}, {"brdrtriple", 11, 1, KP, ipropBorderType, F2},
    {"brdrtnthsg", 12, 1, KP, ipropBorderType, F2}, {"brdrthtnsg", 13, 1, KP, ipropBorderType, F2},
    {"brdrtnthtnsg", 14, 1, KP, ipropBorderType, F2}, {"brdrtnthmg", 15, 1, KP, ipropBorderType, F2},
    {"brdrthtnmg", 16, 1, KP, ipropBorderType, F2}, {"brdrtnthtnmg", 17, 1, KP, ipropBorderType, F2},
    {"brdrtnthlg", 18, 1, KP, ipropBorderType, F2}, {"brdrthtnlg", 19, 1, KP, ipropBorderType, F2},
    {"brdrtnthtnlg", 20, 1, KP, ipropBorderType, F2}, {"brdrwavy", 21, 1, KP, ipropBorderType, F2},
    {"brdrwavydb", 22, 1, KP, ipropBorderType, F2}, {"brdrdashdotstr", 23, 1, KP, ipropBorderType, F2},
    {"brdremboss", 24, 1, KP, ipropBorderType, F2}, {"brdrengrave", 24, 1, KP, ipropBorderType, F2},
    {"brdrinset", 26, 1, KP, ipropBorderType, F2}, {"brdroutset", 27, 1, KP, ipropBorderType, F2},
    {"brdrw", 1, 0, KP, ipropBorderWidth, F2}, {"brdrcf", 0, 0, KP, ipropBorderColor, F2},
    {"brsp", 0, 0, KP, ipropBorderSpace, F2},
    {"trbrdrl", 0, 1, KP, ipropRowBorderSide, F2}, {"trbrdrt", 1, 1, KP, ipropRowBorderSide, F2},
    {"trbrdrr", 2, 1, KP, ipropRowBorderSide, F2}, {"trbrdrb", 3, 1, KP, ipropRowBorderSide, F2},
    {"clbrdrl", 0, 1, KP, ipropCellBorderSide, F2}, {"clbrdrt", 1, 1, KP, ipropCellBorderSide, F2},
    {"clbrdrr", 2, 1, KP, ipropCellBorderSide, F2}, {"clbrdrb", 3, 1, KP, ipropCellBorderSide, F2},
    {"tx", 0, 0, KP, ipropTX, F2},
    {"tqr", 1, 1, KP, ipropTabAlign, F2}, {"tqc", 2, 1, KP, ipropTabAlign, F2},
    {"tqdec", 3, 1, KP, ipropTabAlign, F2},
    {"tldot", 1, 1, KP, ipropTabLeader, F2}, {"tlmdot", 2, 1, KP, ipropTabLeader, F2},
    {"tlhyph", 3, 1, KP, ipropTabLeader, F2}, {"tlul", 4, 1, KP, ipropTabLeader, F2},
    {"tlth", 4, 1, KP, ipropTabLeader, F2}, {"tleq", 5, 1, KP, ipropTabLeader, F2},
    {"jclisttab", 0, 0, KP, ipropListTab, F2}, {"ls", 1, 0, KP, ipropLS, F2},
    {"ilvl", 1, 0, KP, ipropILVL, F2}, {"absnoovrlp", 0, 0, KP, ipropNoTableEv, F2},
    {"intbl", 0, 0, KP, ipropInTbl, F0}, {"itap", 1, 0, KP, ipropItap, F0},
    // section and document
    {"cols", 1, 0, KP, ipropCols, F0}, {"pgnx", 0, 0, KP, ipropPgnX, F0},
    {"pgny", 0, 0, KP, ipropPgnY, F0}, {"headery", 720, 0, KP, ipropHeaderY, F0},
    {"footery", 720, 0, KP, ipropFooterY, F0},
    {"sbknone", 0, 1, KP, ipropSbk, F0}, {"sbkcol", 1, 1, KP, ipropSbk, F0},
    {"sbkeven", 2, 1, KP, ipropSbk, F0}, {"sbkodd", 3, 1, KP, ipropSbk, F0},
    {"sbkpage", 4, 1, KP, ipropSbk, F0},
    {"pgndec", 0, 1, KP, ipropPgnFormat, F0}, {"pgnucrm", 1, 1, KP, ipropPgnFormat, F0},
    {"pgnlcrm", 2, 1, KP, ipropPgnFormat, F0}, {"pgnucltr", 3, 1, KP, ipropPgnFormat, F0},
    {"pgnlcltr", 4, 1, KP, ipropPgnFormat, F0}, {"sectd", 0, 0, KP, ipropSectD, F0},
    {"paperw", 12240, 0, KP, ipropPaperWidth, F0}, {"paperh", 15480, 0, KP, ipropPaperHeight, F0},
    {"margl", 1800, 0, KP, ipropLeftMargin, F0}, {"margr", 1800, 0, KP, ipropRightMargin, F0},
    {"margt", 1440, 0, KP, ipropTopMargin, F0}, {"margb", 1440, 0, KP, ipropBottomMargin, F0},
    {"pgnstart", 1, 0, KP, ipropPageNumStart, F0}, {"facingp", 1, 1, KP, ipropFacingPages, F0},
    {"landscape", 1, 1, KP, ipropLandscape, F0},
    {"u", 0, 0, KP, ipropUnicode, F0}, {"uc", 1, 0, KP, ipropUnicodeSkipCount, F0},
    {"page", 0, 0, KP, ipropPage, F0},
    // tables
    {"trowd", 0, 0, KP, ipropRowD, F0},
    {"trql", 0, 1, KP, ipropRowAlign, F0}, {"trqr", 1, 1, KP, ipropRowAlign, F0},
    {"trqc", 2, 1, KP, ipropRowAlign, F0},
    {"trgaph", 0, 0, KP, ipropTRGapH, F0}, {"trleft", 0, 0, KP, ipropTRLeft, F0},
    {"trrh", 0, 0, KP, ipropTRRowHeight, F0}, {"trhdr", 1, 0, KP, ipropTRHeader, F0},
    {"trpaddl", 0, 0, KP, ipropTRPaddL, F0}, {"trpaddt", 0, 0, KP, ipropTRPaddT, F0},
    {"trpaddr", 0, 0, KP, ipropTRPaddR, F0}, {"trpaddb", 0, 0, KP, ipropTRPaddB, F0},
    {"trspdl", 0, 0, KP, ipropTRSpdL, F0}, {"trspdt", 0, 0, KP, ipropTRSpdT, F0},
    {"trspdr", 0, 0, KP, ipropTRSpdR, F0}, {"trspdb", 0, 0, KP, ipropTRSpdB, F0},
    {"trpaddfl", 0, 0, KP, ipropTRPaddFL, F0}, {"trpaddft", 0, 0, KP, ipropTRPaddFT, F0},
    {"trpaddfr", 0, 0, KP, ipropTRPaddFR, F0}, {"trpaddfb", 0, 0, KP, ipropTRPaddFB, F0},
    {"trspdfl", 0, 0, KP, ipropTRSpdFL, F0}, {"trspdft", 0, 0, KP, ipropTRSpdFT, F0},
    {"trspdfr", 0, 0, KP, ipropTRSpdFR, F0}, {"trspdfb", 0, 0, KP, ipropTRSpdFB, F0},
    {"trwWidth", 0, 0, KP, ipropTRwWidth, F0}, {"trftsWidth", 0, 0, KP, ipropTRftsWidth, F0},
    {"clmgf", 1, 1, KP, ipropCLHMerge, F0}, {"clmrg", 2, 1, KP, ipropCLHMerge, F0},
    {"clvmgf", 1, 1, KP, ipropCLVMerge, F0}, {"clvmrg", 2, 1, KP, ipropCLVMerge, F0},
    {"clwWidth", 0, 0, KP, ipropCLwWidth, F0}, {"clftsWidth", 0, 0, KP, ipropCLftsWidth, F0},
    {"clcbpat", 0, 0, KP, ipropCLColor, F0}, {"clcfpat", 0, 0, KP, ipropCLPatColor, F0},
    {"clshdng", 0, 0, KP, ipropCLShading, F0},
    {"clvertalt", 0, 1, KP, ipropCLVertAl, F0}, {"clvertalb", 1, 1, KP, ipropCLVertAl, F0},
    {"clvertalc", 2, 1, KP, ipropCLVertAl, F0}, {"cellx", 0, 0, KP, ipropCellX, F0},
    {"richpanecbw", 0, 0, KP, ipropCellBestWidth, F0},
    {"richpanecbh", 0, 0, KP, ipropCellBestHeight, F0},
    {"richpanetbw", 0, 0, KP, ipropTableBestWidth, F0},
    {"row", 0, 1, KP, ipropRow, F0}, {"nestrow", 1, 1, KP, ipropRow, F0},
    {"cell", 0, 1, KP, ipropCell, F0}, {"nestcell", 1, 1, KP, ipropCell, F0},
    // colour table and style sheet
    {"red", 0, 0, KP, ipropRed, F0}, {"green", 0, 0, KP, ipropGreen, F0},
    {"blue", 0, 0, KP, ipropBlue, F0},
    {"s", 0, 0, KP, ipropStyleNo, F0}, {"cs", 0, 0, KP, ipropCharStyleNo, F0},
    {"ds", 0, 0, KP, ipropSectStyleNo, F0}, {"sbasedon", 0, 0, KP, ipropStyleBasedOn, F0},
    {"snext", 0, 0, KP, ipropStyleNext, F0}, {"additive", 0, 0, KP, ipropAdditive, F0},
    {"shidden", 0, 0, KP, ipropStyleHidden, F0},
    // old-style numbering
    {"pnlvl", 1, 0, KP, ipropPNLevel, F0}, {"pnlvlbody", 10, 1, KP, ipropPNLevel, F0},
    {"pnlvlblt", 11, 1, KP, ipropPNLevel, F0},
    {"pnhang", 1, 0, KP, ipropPNHanging, F0}, {"pnstart", 1, 0, KP, ipropPNStart, F0},
    {"pnindent", 0, 0, KP, ipropPNIndent, F0}, {"pnsp", 0, 0, KP, ipropPNSp, F0},
    {"pndec", 1, 1, KP, ipropPNType, F0}, {"pnlcltr", 2, 1, KP, ipropPNType, F0},
    {"pnucltr", 3, 1, KP, ipropPNType, F0}, {"pnlcrm", 4, 1, KP, ipropPNType, F0},
    {"pnucrm", 5, 1, KP, ipropPNType, F0},
    {"pnb", 1, 0, KP, ipropPNBold, F0}, {"pni", 1, 0, KP, ipropPNItalic, F0},
    {"pnstrike", 1, 0, KP, ipropPNStrike, F0},
    {"pnul", 1, 0, KP, ipropPNUnderline, F0}, {"pnuld", 1, 0, KP, ipropPNUnderline, F0},
    {"pnuldb", 1, 0, KP, ipropPNUnderline, F0}, {"pnuldash", 1, 0, KP, ipropPNUnderline, F0},
    {"pnuldashd", 1, 0, KP, ipropPNUnderline, F0}, {"pnuldashdd", 1, 0, KP, ipropPNUnderline, F0},
    {"pnulhair", 1, 0, KP, ipropPNUnderline, F0}, {"pnulth", 1, 0, KP, ipropPNUnderline, F0},
    {"pnulw", 1, 0, KP, ipropPNUnderline, F0}, {"pnulwave", 1, 0, KP, ipropPNUnderline, F0},
    {"pnuld", 1, 0, KP, ipropPNUnderline, F0}, {"pnulnone", 0, 1, KP, ipropPNUnderline, F0},
    {"pncf", 0, 0, KP, ipropPNColor, F0}, {"pnf", 0, 0, KP, ipropPNFont, F0},
    {"pnfs", 0, 0, KP, ipropPNFontSize, F0},
    {"pnqc", 2, 1, KP, ipropPNAlign, F0}, {"pnql", 0, 1, KP, ipropPNAlign, F0},
    {"pnqr", 1, 1, KP, ipropPNAlign, F0}, {"pnseclvl", 1, 0, KP, ipropPNSecLvl, F0},
    // lists
    {"listid", 0, 0, KP, ipropListID, F0}, {"listsimple", 1, 0, KP, ipropListSimple, F0},
    {"levelstartat", 1, 0, KP, ipropLevelStartAt, F0}, {"levelnfc", 0, 0, KP, ipropLevelNFC, F0},
    {"leveljc", 0, 0, KP, ipropLevelJC, F0}, {"levelold", 1, 0, KP, ipropLevelOld, F0},
    {"levelindent", 0, 0, KP, ipropLevelIndent, F0}, {"levelspace", 0, 0, KP, ipropLevelSpace, F0},
    {"levelfollow", 0, 0, KP, ipropLevelFollow, F0}, {"levellegal", 1, 0, KP, ipropLevelLegal, F0},
    {"levelnorestart", 1, 0, KP, ipropLevelNoRestart, F0},
    {"listoverridecount", 0, 0, KP, ipropLOCount, F0},
    {"listoverridestartat", 1, 0, KP, ipropLOStart, F0},
    // pictures
    {"picw", 0, 0, KP, ipropPicW, F0}, {"pich", 0, 0, KP, ipropPicH, F0},
    {"picwgoal", 0, 0, KP, ipropPicWGoal, F0}, {"pichgoal", 0, 0, KP, ipropPicHGoal, F0},
    {"picscalex", 100, 0, KP, ipropPicScaleX, F0}, {"picscaley", 100, 0, KP, ipropPicScaleY, F0},
    {"wbmwidthbytes", 0, 0, KP, ipropPicWidthBytes, F0},
    {"wbmbitspixel", 1, 0, KP, ipropPicBitsPixel, F0}, {"wbmplanes", 1, 0, KP, ipropPicPlanes, F0},
    {"emfblip", 0, 1, KP, ipropPicType, F0}, {"pngblip", 1, 1, KP, ipropPicType, F0},
    {"jpegblip", 2, 1, KP, ipropPicType, F0}, {"macpict", 3, 1, KP, ipropPicType, F0},
    {"pmmetafile", 4, 1, KP, ipropPicType, F0}, {"dibitmap", 6, 1, KP, ipropPicType, F0},
    {"wbitmap", 7, 1, KP, ipropPicType, F0}, {"wmetafile", 1, 0, KP, ipropPicWMF, F0},
    {"picbmp", 1, 0, KP, ipropPicBmp, F0},
    // objects
    {"objemb", 0, 1, KP, ipropObjType, F0}, {"objlink", 1, 1, KP, ipropObjType, F0},
    {"objautlink", 2, 1, KP, ipropObjType, F0}, {"objsub", 3, 1, KP, ipropObjType, F0},
    {"objpub", 4, 1, KP, ipropObjType, F0}, {"objicemb", 5, 1, KP, ipropObjType, F0},
    {"objhtml", 6, 1, KP, ipropObjType, F0}, {"objocx", 7, 1, KP, ipropObjType, F0},
    {"objw", 0, 0, KP, ipropObjWidth, F0}, {"objh", 0, 0, KP, ipropObjHeight, F0},
};

// Entries are counted from the initializer, so adding a keyword needs no other change here.
constexpr std::size_t Count = std::size(Unsorted);

// Copies and sorts the table while compiling, which needs constexpr std::sort (C++20). Entries are
// ordered by Keyword with its own < operator, the same comparison RVRTFFindKeyword's binary search
// uses. A lookup depends on the two agreeing.
constexpr std::array<TRVRTFsymbol, Count> SortTable() {
  std::array<TRVRTFsymbol, Count> t{};
  for (std::size_t i = 0; i < Count; ++i) t[i] = Unsorted[i];
  // std::sort is not stable. When two entries share a keyword, the table's written order does not
  // decide which comes first.
  std::sort(t.begin(), t.end(),
            [](const TRVRTFsymbol &a, const TRVRTFsymbol &b) { return a.Keyword < b.Keyword; });
  return t;
}

// The sorted copy is a compile-time constant, so it exists in order before any lookup and costs
// nothing when the program starts.
constexpr std::array<TRVRTFsymbol, Count> Sorted = SortTable();

} // namespace

// Gives read-only access to every entry in sorted order. The span refers to static storage, so it
// stays valid for the life of the program.
std::span<const TRVRTFsymbol> RVRTFKeywordTable() { return Sorted; }

// Matching is exact and depends on case, since the found entry must equal the keyword in full.
// Looking up "pard" passes "par", which sorts before it, and stops on "pard" itself. Looking up
// "pa" stops on "page", the first entry not below it; that is not equal, so the result is null.
const TRVRTFsymbol *RVRTFFindKeyword(std::string_view Keyword) {
  auto it = std::lower_bound(Sorted.begin(), Sorted.end(), Keyword,
                             [](const TRVRTFsymbol &s, std::string_view k) { return s.Keyword < k; });
  // lower_bound returns the end when the keyword sorts after every entry, so that case is tested
  // before the entry is read.
  if (it == Sorted.end() || it->Keyword != Keyword) return nullptr;
  // Points into the static sorted table, so the caller may keep the pointer and must not free it.
  return &*it;
}
