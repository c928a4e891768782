#include "search/DocumentWords.h"

#include "platform/gfx/Canvas.h"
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

void AppendDocument(TCustomRVData &Doc, std::u16string &Out, int64_t *UnitsRead) {
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    if (i > 0 && Doc.ItemStartsLine(i)) Out += u"\r\n";
    const int32_t styleNo = Doc.ItemStyleNo(i);
    if (styleNo >= 0) {
      if (IsSymbolText(Doc, styleNo)) {
        Out += u' ';
        continue;
      }
      const std::u16string text = Doc.GetItemTextW(i);
      if (UnitsRead) *UnitsRead += static_cast<int64_t>(text.size());
      Out += text;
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

} // namespace

std::u16string DocumentSearchText(TCustomRVData &Doc, int64_t *UnitsRead) {
  std::u16string text;
  AppendDocument(Doc, text, UnitsRead);
  return text;
}
