// libFuzzer target: the publication loader over arbitrary bytes, plain and as an executable
// with a trailer. The load must return false or a well-formed model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/ExeTrailer.h"
#include "app/PublicationLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  TPublicationLoadContext ctx;
  ctx.Now = [] { return 45000.0; };
  ctx.AskPassword = [](const std::string &, const std::string &, AnsiString &Entry) {
    Entry = "password";
    return true;
  };
  TReadOnlyMemoryStream s(Data, Size);
  TPublication pub;
  if (LoadPublication(&s, pub, ctx)) {
    for (std::size_t i = 0; i < pub.Notes.size(); ++i) {
      const TNoteNode &n = *pub.Notes[i];
      if (n.Parent >= static_cast<int32_t>(i) || n.Parent < -1) std::abort();
      if (n.Depth != (n.Parent < 0 ? 0 : pub.Notes[static_cast<std::size_t>(n.Parent)]->Depth + 1)) std::abort();
    }
  }
  TExeTrailer trailer;
  if (ReadExeTrailer(s, trailer)) {
    s.SetPosition(trailer.StartOffset);
    TPublication appended;
    LoadPublication(&s, appended, ctx);
  }
  return 0;
}
