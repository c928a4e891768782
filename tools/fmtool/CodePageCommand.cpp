// fmtool codepage: converts standard input between two code pages.
#include <iostream>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace {

int Fail(const std::string &Message) {
  std::cerr << "fmtool codepage: " << Message << "\n";
  return 1;
}

int RunCodePage(const fmtool::TArgs &Args) {
  int from = -1, to = -1;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string &a = Args[i];
    // A flag needs a value after it. A trailing "--from" with no value goes to the else branch and
    // is reported as an invalid argument. When a flag is repeated, its last value wins.
    if ((a == "--from" || a == "--to") && i + 1 < Args.size()) {
      int page;
      if (!plat::TryStrToInt(Args[i + 1], page) || page < 0) return Fail("invalid code page '" + Args[i + 1] + "'");
      (a == "--from" ? from : to) = page;
      ++i;
    } else {
      return Fail("invalid argument '" + a + "' (usage: fmtool codepage --from N --to N)");
    }
  }
  if (from < 0 || to < 0) return Fail("both --from and --to are required");
  for (const int page : {from, to})
    if (!plat::IsCodePageSupported(page)) return Fail("unknown code page " + std::to_string(page));
  // Converted as a stream: memory stays bounded whatever the length of the input.
  plat::TCodePageStreamConverter converter(from, to);
  // The converter sets this when a character has no mapping in the target page.
  bool usedDefault = false;
  std::string chunk;
  try {
    while (fmtool::ReadStdinChunk(chunk)) fmtool::WriteStdout(converter.Convert(chunk, &usedDefault));
    // After the last chunk, an odd number of pending bytes from a source that resolves to UTF-16LE
    // is half a code unit. It is reported before Finish.
    if (plat::ResolveCodePage(from) == plat::CP_UTF16LE && converter.PendingSize() % 2 != 0)
      return Fail("UTF-16 input has an odd number of bytes");
    // Finish writes out whatever bytes the converter still holds.
    fmtool::WriteStdout(converter.Finish(&usedDefault));
  } catch (const EConvertError &e) {
    return Fail(e.Message());
  }
  // A lossy conversion is still reported as success (exit 0).
  if (usedDefault) std::cerr << "fmtool codepage: some characters could not be converted\n";
  return 0;
}

} // namespace

FM_TOOL_COMMAND("codepage", "codepage --from N --to N",
                "convert standard input from one code page to another (1200 UTF-16LE, 65001 UTF-8)", RunCodePage);
