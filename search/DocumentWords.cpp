#include "search/DocumentWords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/gfx/Canvas.h"
#include "platform/rtl/CodePage.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {

bool IsSymbolText(TCustomRVData &Doc, int32_t StyleNo) {
  TRVStyle *style = Doc.GetRVStyle();
  return style && StyleNo < style->TextStyles()->Count() &&
         style->TextStyles()->ItemAt(StyleNo)->Charset == SYMBOL_CHARSET;
}

// Whether each ASCII byte reads as itself in Page (a resolved page number), checked once per
// page: text of such bytes alone is then widened as it is, without the converter.
bool AsciiReadsAsItself(int Page) {
  thread_local int lastPage = -1;
  thread_local bool lastPlain = false;
  if (Page == lastPage) return lastPlain;
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
  bool plain = false;
  try {
    const std::u16string wide = plat::CodePageToUnicode(Page, ascii);
    plain = wide.size() == ascii.size() && std::equal(wide.begin(), wide.end(), ascii.begin());
  } catch (const std::exception &) {
  }
  lastPage = Page;
  lastPlain = plain;
  return plain;
}

bool IsAscii(std::string_view S) {
  std::size_t i = 0;
  for (uint64_t w; i + 8 <= S.size(); i += 8) {
    std::memcpy(&w, S.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < S.size(); ++i)
    if (static_cast<unsigned char>(S[i]) & 0x80) return false;
  return true;
}

// Item I's text as GetItemTextW gives it, appended to Out without a string of its own.
void AppendItemText(TCustomRVData &Doc, int32_t I, std::u16string &Out) {
  const std::string &raw = Doc.ItemRawText(I);
  if (raw.empty()) return;
  if (Doc.ItemAt(I)->ItemOptions & rifUnicode) {
    // UTF-16LE units as they are stored.
    if (raw.size() % 2 != 0) throw ERichPaneError(errRVUnicode);
    const std::size_t at = Out.size(), n = raw.size() / 2;
    Out.resize(at + n);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(Out.data() + at, raw.data(), n * 2);
    } else {
      for (std::size_t k = 0; k < n; ++k)
        Out[at + k] =
            static_cast<char16_t>(static_cast<uint8_t>(raw[2 * k]) | (static_cast<uint8_t>(raw[2 * k + 1]) << 8));
    }
    return;
  }
  // ANSI text in its style's page; a page the converter does not know is read as the system's.
  int cp = static_cast<int>(Doc.StyleCodePage(Doc.ItemStyleNo(I)));
  if (cp != 0 && !plat::IsCodePageSupported(cp)) cp = plat::CP_ACP;
  if (!plat::IsCodePageSupported(cp)) {
    Out.append(raw.size(), u'?');
    return;
  }
  if (AsciiReadsAsItself(plat::ResolveCodePage(cp)) && IsAscii(raw)) {
    const std::size_t at = Out.size();
    Out.resize(at + raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) Out[at + k] = static_cast<char16_t>(raw[k]);
    return;
  }
  Out += plat::CodePageToUnicode(cp, raw);
}

void AppendDocument(TCustomRVData &Doc, std::u16string &Out, int64_t *UnitsRead) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    if (i > 0 && Doc.ItemStartsLine(i)) Out += u"\r\n";
    const int32_t styleNo = Doc.ItemStyleNo(i);
    if (styleNo >= 0) {
      if (IsSymbolText(Doc, styleNo)) {
        Out += u' ';
        continue;
      }
      const std::size_t before = Out.size();
      AppendItemText(Doc, i, Out);
      if (UnitsRead) *UnitsRead += static_cast<int64_t>(Out.size() - before);
      continue;
    }
    // Any other item as the plain text shows it (a list marker's text, a table's cells one a
    // line); one that shows nothing still ends a word.
    const TCustomRVItemInfo &item = *Doc.ItemAt(i);
    const bool unicode = item.QueryTrait(rvitTextIsUnicode);
    std::string raw = item.SaveText(&Doc, i, 80, unicode);
    if (!unicode) raw = AnsiToRawUnicode(Doc.DefaultCodePage(), raw);
    const std::u16string text = RawToWide(raw);
    if (UnitsRead) *UnitsRead += static_cast<int64_t>(text.size());
    const bool glued = text.empty() && !Out.empty() && !IsSearchWordDelimiter(Out.back()) && i + 1 < Doc.ItemCount() &&
                       Doc.ItemStyleNo(i + 1) >= 0 && !Doc.ItemStartsLine(i + 1);
    Out += glued ? std::u16string(u" ") : text;
  }
}

// Units the text items of Doc hold (a first guess at the text's size).
std::size_t TextItemUnits(TCustomRVData &Doc) {
  std::size_t n = 0;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    if (Doc.ItemStyleNo(i) < 0) continue;
    const std::size_t bytes = Doc.ItemRawText(i).size();
    n += (Doc.ItemAt(i)->ItemOptions & rifUnicode) ? bytes / 2 : bytes;
  }
  return n + 2 * static_cast<std::size_t>(Doc.ItemCount());
}

} // namespace

void DocumentSearchText(TCustomRVData &Doc, std::u16string &Out, int64_t *UnitsRead) {
  Out.clear();
  Out.reserve(TextItemUnits(Doc));
  AppendDocument(Doc, Out, UnitsRead);
}

std::u16string DocumentSearchText(TCustomRVData &Doc, int64_t *UnitsRead) {
  std::u16string text;
  DocumentSearchText(Doc, text, UnitsRead);
  return text;
}
