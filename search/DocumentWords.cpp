#include "search/DocumentWords.h"

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"

namespace {

constexpr int SymbolCharset = 2;

bool IsSymbolText(TCustomRVData &Doc, int32_t StyleNo) {
  TRVStyle *style = Doc.GetRVStyle();
  return style && StyleNo < style->TextStyles()->Count() && style->TextStyles()->ItemAt(StyleNo)->Charset == SymbolCharset;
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
    TCustomRVItemInfo &item = *Doc.ItemAt(i);
    int32_t state = 0;
    TCustomRVData *sub = item.GetSubDocument(state);
    if (!sub) {
      Out += styleNo == StyleNoTab ? u'\t' : u' ';
      continue;
    }
    while (sub) {
      Out += u"\r\n";
      AppendDocument(*sub->GetEditingDocument(), Out, UnitsRead);
      if (state == 0) break;
      sub = item.GetSubDocument(state);
    }
    Out += u"\r\n";
  }
}

} // namespace

std::u16string DocumentSearchText(TCustomRVData &Doc, int64_t *UnitsRead) {
  std::u16string text;
  AppendDocument(Doc, text, UnitsRead);
  return text;
}
