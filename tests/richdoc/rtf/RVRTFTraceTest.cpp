// Event-trace goldens: small RTF snippets and the exact events the reader gives for them.
#include <gtest/gtest.h>

#include "RtfTestUtil.h"

using rtftest::Hex;
using rtftest::Run;

namespace {

// One golden case. Name doubles as the gtest parameter name, so it must be unique and hold only
// letters, digits and underscores. Expected is the whole trace that rtftest::Run returns, down to
// its closing "result N" line. Props set to true asks Run for the property lines as well: the
// cases with Props set are the ones whose traces hold "  char:" and "  para:" lines under each
// text event.
struct TGolden {
  const char *Name;
  std::string Rtf;
  std::string Expected;
  bool Props = false;
};
// Test lists show the snippet's name, not its bytes.
void PrintTo(const TGolden &G, std::ostream *Os) { *Os << G.Name; }

// Builds a \wmetafile8 picture group around rtftest::EmptyWmf. Words are appended straight after
// \wmetafile8, and a space follows them before the hex data. Without that space, the hex digits
// would run on into the last control word's numeric parameter. For example,
// WmfPict("\\picw2540\\pich1270") gives "{\\pict\\wmetafile8\\picw2540\\pich1270 " plus the hex
// plus "}".
std::string WmfPict(const std::string &Words) {
  return "{\\pict\\wmetafile8" + Words + " " + Hex(rtftest::EmptyWmf()) + "}";
}

// The PNG hex is built once and shared by every picture case, and each picture case expects 96x48.
// The WMF cases reach the same size from either sizing: \picw2540 is 2540 hundredths of a
// millimetre, one inch, which is 96 pixels at 96 per inch. Likewise \picwgoal1440 is 1440 twips,
// also one inch, and the halved heights give 48. Other derived values: \fs25 is 12.5pt and rounds
// to 12, while \fs27 is 13.5pt and rounds to 14. \red300 is masked to 300 & 0xFF = 44, which is
// 0x2C.
std::vector<TGolden> Goldens() {
  const std::string png = Hex(rtftest::PngBytes(96, 48));
  return {
      {"ParagraphsAndEmptyParagraph", R"({\rtf1 Hello\par\par World})",
       "T2 \"Hello\"\nT2 \"\"\nEND\nT2 \"World\"\nresult 0\n"},
      {"LineBreak", R"({\rtf1 a\line b})", "T2 \"a\"\nEND\nT1 \"b\"\nresult 0\n"},
      {"FormattingContinuesParagraph", R"({\rtf1 a\b b\b0\par c})", "T2 \"a\"\nT0 \"b\"\nEND\nT2 \"c\"\nresult 0\n"},
      {"UnicodeWithFallback", R"({\rtf1\uc1\u8364?})", "END\nU2 \"€\"\nresult 0\n"},
      {"TwoFallbacksHexCountsAsOne", R"({\rtf1\uc2\u8364\'80x y})", "U2 \"€\"\nEND\nT0 \" y\"\nresult 0\n"},
      {"ControlWordIsAFallback", R"({\rtf1\uc1\u8364\par x})", "U2 \"€\"\nEND\nT0 \"x\"\nresult 0\n"},
      {"NegativeUnicode", R"({\rtf1\u-3913?})", "END\nU2 \"\xEF\x82\xB7\"\nresult 0\n"},
      {"ZeroFallback", R"({\rtf1\uc0\u8364 x})", "U2 \"€\"\nEND\nT0 \"x\"\nresult 0\n"},
      {"UnknownStarGroupSkipped", R"({\rtf1 a{\*\foo b}c})", "END\nT2 \"ac\"\nresult 0\n"},
      {"UnknownWordIgnored", R"({\rtf1 a{\foo b}c})", "T2 \"ab\"\nEND\nT0 \"c\"\nresult 0\n"},
      {"TruncatedHandsOutText", R"({\rtf1 text)", "T2 \"text\"\nresult 3\n"},
      {"StopsAtOutermostBrace", R"({\rtf1 text}}more)", "END\nT2 \"text\"\nresult 0\n"},
      {"TextBeforeFirstBrace", "abc", "T2 \"abc\"\nresult 0\n"},
      {"BadHexDigit", R"({\rtf1 \'4g})", "result 4\n"},
      {"TrailingBackslash", "{\\rtf1 a\\", "result 7\n"},
      {"BinWithBracesInSkippedGroup", "{\\rtf1 a{\\*\\x \\bin3 {}}b}c}", "END\nT2 \"ac\"\nresult 0\n"},
      {"BinBytesAreText", "{\\rtf1 a\\bin2 {}b}", "END\nT2 \"a{}b\"\nresult 0\n"},
      {"BinZeroReadsNothing", R"({\rtf1 a\bin0 b})", "END\nT2 \"ab\"\nresult 0\n"},
      {"EscapedCharacters", R"({\rtf1 \{\}\\\~\tab x})", "END\nT2 \"{}\\\\\xC2\xA0\\tx\"\nresult 0\n"},
      {"QuotesWithUnicodeHandler", R"({\rtf1 \ldblquote a\rdblquote\emdash})",
       "U2 \"“\"\nT0 \"a\"\nEND\nU0 \"”—\"\nresult 0\n"},
      {"HexInCodePage", R"({\rtf1\ansi\ansicpg1251 \'e9})", "END\nT2 \"й\"\nresult 0\n"},
      {"FontSizesRoundHalfToEven", R"({\rtf1\fs25 a\fs27 b})",
       "T2 \"a\"\n  char: 12pt\n  para:\nEND\nT0 \"b\"\n  char: 14pt\n  para:\nresult 0\n", true},
      {"ColorTable", R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1 r\cf3 s\cf0 t})",
       "T2 \"r\"\n  char: 12pt color #FF0000\n  para:\nT0 \"s\"\n  char: 12pt color #FF0000\n  para:\n"
       "END\nT0 \"t\"\n  char: 12pt\n  para:\nresult 0\n",
       true},
      {"ColorComponentsMasked", R"({\rtf1{\colortbl;\red300\green1\blue0;}\cf1 r})",
       "END\nT2 \"r\"\n  char: 12pt color #2C0100\n  para:\nresult 0\n", true},
      {"BorderStyleKeptOnce", R"({\rtf1\pard\brdrb\brdrs\brdrdb\brdrw10 x\par})",
       "T2 \"x\"\n  char: 12pt\n  para: border-b 1/10/none\nEND\nresult 0\n", true},
      {"PardLeavesNestedTable", R"({\rtf1\pard\intbl\itap2 a\nestcell\pard b})",
       "TBL+ 1\nTBL+ 2\nT2 \"a\"\nCELL\nTBL- 2\nTBL- 1\nEND\nT2 \"b\"\nresult 0\n"},
      {"SimpleTable", R"({\rtf1\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row\pard c\par})",
       "TBL+ 1\nT2 \"a\"\nCELL\nT2 \"b\"\nCELL\nROW\nTBL- 1\nT2 \"c\"\nEND\nresult 0\n"},
      {"HighlightFixedColours", R"({\rtf1\highlight7 x})",
       "END\nT2 \"x\"\n  char: 12pt back #FFFF00\n  para:\nresult 0\n", true},
      {"ShadingMixedIntoBackground", R"({\rtf1{\colortbl;\red0\green0\blue0;}\cfpat1\shading5000 x})",
       "END\nT2 \"x\"\n  char: 12pt\n  para: back #7F7F7F\nresult 0\n", true},
      {"ShadingHeldToFull", R"({\rtf1{\colortbl;\red0\green0\blue255;}\cfpat1\shading20000 x})",
       "END\nT2 \"x\"\n  char: 12pt\n  para: back #0000FF\nresult 0\n", true},
      {"UnicodeTextAfterLastGroup", R"(\uc1\u8364?)", "U2 \"€\"\nresult 0\n"},
      {"FontNameEndsAtSemicolon", R"({\rtf1{\fonttbl  {\f0 Arial;} {\f1 Times;} }\f0 a})",
       "END\nT2 \"a\"\n  char: font \"Arial\" 12pt\n  para:\nresult 0\n", true},
      {"HiddenTextCarriesBreak", R"({\rtf1 a\par{\v h}b})", "T2 \"a\"\nT2 \"\"\nT0 \"h\"\nEND\nT0 \"b\"\nresult 0\n"},
      {"PageBreak", R"({\rtf1 a\page b})", "T2 \"a\"\nPAGE\nEND\nT0 \"b\"\nresult 0\n"},
      {"HeaderSkipped", R"({\rtf1{\header h}x})", "HF+ header\nHF- header\nEND\nT2 \"x\"\nresult 0\n"},
      {"FontSuffixByCharset",
       R"({\rtf1{\fonttbl{\f0\fcharset238 Courier New CE;}{\f1\fcharset0 Courier New CE;}}\f0 a\f1 b})",
       "T2 \"a\"\n  char: font \"Courier New\" 12pt\n  para:\nEND\nT0 \"b\"\n  char: font \"Courier New CE\" 12pt\n  "
       "para:\nresult 0\n",
       true},
      {"HyperlinkInstructionKept", R"({\rtf1{\field{\*\fldinst HYPERLINK "http://a/"}{\fldrslt link}}})",
       "T2 \"link\"\n  char: 12pt\n  para:\n  field: \"HYPERLINK \\\"http://a/\\\"\"\nEND\nresult 0\n", true},
      {"SymbolField", R"({\rtf1{\field{\*\fldinst SYMBOL 183 \\f "Symbol" \\s 10}{\fldrslt x}}})",
       "T2 \"·\"\n  char: 10pt symbol \"Symbol\"\n  para:\n  field: \"SYMBOL 183 \\\\f \\\"Symbol\\\" \\\\s 10\"\n"
       "T0 \"x\"\n  char: 12pt\n  para:\n  field: \"SYMBOL 183 \\\\f \\\"Symbol\\\" \\\\s 10\"\nEND\nresult 0\n",
       true},
      {"SymbolFieldWithoutSize", R"({\rtf1{\field{\*\fldinst SYMBOL 183 \\f "Symbol"}{\fldrslt x}}})",
       "T2 \"x\"\nEND\nresult 0\n"},
      {"WmfDisplaySize", "{\\rtf1 " + WmfPict("\\picw2540\\pich1270") + "}", "PIC wmf 96x48\nEND\nresult 0\n"},
      {"WmfGoalSize", "{\\rtf1 " + WmfPict("\\picw100\\pich100\\picwgoal1440\\pichgoal720") + "}",
       "PIC wmf 96x48\nEND\nresult 0\n"},
      {"PngPicture", "{\\rtf1{\\pict\\pngblip " + png + "}}", "PIC png 96x48\nEND\nresult 0\n"},
      {"ShpPictInsertedSkipsAlternative",
       "{\\rtf1{\\*\\shppict{\\pict\\pngblip " + png + "}}{\\nonshppict" + WmfPict("\\picw2540\\pich1270") + "}}",
       "PIC png 96x48\nEND\nresult 0\n"},
      {"ShpPictUndecodableReadsAlternative",
       "{\\rtf1{\\*\\shppict{\\pict\\pngblip 0102}}{\\nonshppict" + WmfPict("\\picw2540\\pich1270") + "}}",
       "PIC png none\nPIC wmf 96x48\nEND\nresult 10\n"},
      {"BadPictureDataReadingGoesOn", "{\\rtf1 a{\\pict\\pngblip 01zz}b}",
       "T2 \"a\"\nPIC png none\nEND\nT0 \"b\"\nresult 10\n"},
      {"NestedPictureSkipped", "{\\rtf1{\\pict\\pngblip{\\pict 00}" + png + "}}", "PIC png 96x48\nEND\nresult 10\n"},
      {"PictureTurnedIntoSkippedGroupDropped", "{\\rtf1{\\pict\\*\\foo 00}{\\pict\\pngblip " + png + "}}",
       "PIC png 96x48\nEND\nresult 0\n"},
      {"ObjectResultRead", R"({\rtf1{\object\objemb{\*\objdata 0102}{\result r}}})", "T2 \"r\"\nEND\nresult 0\n"},
  };
}

// Has no members of its own. It only fixes TGolden as the parameter type that TEST_P and
// INSTANTIATE_TEST_SUITE_P bind to.
class RtfGolden : public testing::TestWithParam<TGolden> {};

// The whole trace is compared as one string, so any extra, missing or reordered event fails the
// case. The RTF input is streamed into the failure message because PrintTo prints only the case's
// name.
TEST_P(RtfGolden, Trace) {
  const TGolden &g = GetParam();
  EXPECT_EQ(rtftest::Run(g.Rtf, g.Props), g.Expected) << g.Rtf;
}

// Goldens() is evaluated once, here, and each entry becomes one test named
// Snippets/RtfGolden.Trace/<Name>. gtest rejects duplicate or non-identifier names, so a new
// golden needs a fresh Name made of identifier characters.
INSTANTIATE_TEST_SUITE_P(Snippets, RtfGolden, testing::ValuesIn(Goldens()),
                         [](const testing::TestParamInfo<TGolden> &i) { return std::string(i.param.Name); });

} // namespace
