#pragma once
// The paragraphs of the generated RTF documents that the RTF benchmarks read.
#include <string>

namespace benchrtf {

// Paragraph I: every twentieth a heading (HeadingStyle, a style reference or nothing, put
// before its properties), else a body paragraph of plain, bold, coloured italic, accented, escaped and
// underlined words.
inline std::string Paragraph(int I, const std::string &HeadingStyle) {
  static const std::string words = "The quick brown fox jumps over the lazy dog while the reader counts runs. ";
  std::string s = I % 20 == 0 ? "\\pard" + HeadingStyle + "\\sb240\\sa120\\keepn\\b\\fs32 Heading " +
                                    std::to_string(I) + "\\b0\\fs24\\par\n"
                              : "\\pard\\plain\\fi360\\li0\\sa120\\f0\\fs24 ";
  s += words + "{\\b bold words} and {\\i\\cf2 coloured italics} " + words;
  s += "caf\\'e9 \\u8364?\\~100 {\\f1\\ul underlined} " + words + "\\par\n";
  return s;
}

} // namespace benchrtf
