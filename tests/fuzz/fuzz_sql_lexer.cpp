// SQL text, typed values read from streams and date formats on arbitrary bytes: each call
// either succeeds or fails with its documented error; nothing reads or writes outside its
// buffers, recurses without bound or allocates beyond the input's size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/sql/ACRDateFormat.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRLexer.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string Input(reinterpret_cast<const char *>(Data + 1), Size - 1);
  switch (Data[0] % 4) {
  case 0: {
    TACRSQLParams Params;
    TACRSQLParam *P = Params.AddParam();
    P->Name = std::string(1, 'p');
    P->SetAsInteger(1);
    try {
      TACRLexer L(Input, &Params);
      // Every command but the last consumes at least its ";".
      for (std::size_t N = 0; N <= Input.size(); ++N) {
        L.NextCommand();
        TToken T;
        while (L.GetNextToken(T)) {
          if (T.TokenType == tktParameter && !T.ParamValue) __builtin_trap();
          if (T.LineNum < 1 || T.ColumnNum < 1) __builtin_trap();
        }
      }
    } catch (const EACRException &) {
    }
    break;
  }
  case 1: {
    TReadOnlyMemoryStream S(Input);
    try {
      TACRSQLParam V;
      V.LoadFromStream(S);
      if (!V.IsNull() && V.DataSize() > static_cast<int32_t>(Input.size())) __builtin_trap();
      if (!V.IsNull()) (void)V.GetAsString();
    } catch (const Exception &) {
    }
    break;
  }
  case 2: {
    auto Split = Input.find('\n');
    try {
      TDateFormater F(Input.substr(0, Split));
      (void)F.GetMaxLength();
      (void)F.DateTimeToStr(38296.5);
      if (Split != std::string::npos) (void)F.StrToDateTime(Input.substr(Split + 1));
    } catch (const Exception &) {
    }
    break;
  }
  default: {
    auto Split = Input.find('\n');
    if (Split == std::string::npos) break;
    (void)MatchLikePattern(Input.substr(0, Split), Input.substr(Split + 1), true);
    break;
  }
  }
  return 0;
}
