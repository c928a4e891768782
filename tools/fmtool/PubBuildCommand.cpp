// fmtool pub-build: writes a publication file from a text description (see
// app/PublicationDescription.h), optionally appended to a copy of an executable.
#include <iostream>

#include "app/ExeTrailer.h"
#include "app/PasswordScrambler.h"
#include "app/PublicationDescription.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tools/fmtool/Commands.h"

namespace {

int PubBuild(const fmtool::TArgs &Args) {
  std::string stub;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--exe" && i + 1 < Args.size()) stub = Args[++i];
    else files.push_back(Args[i]);
  }
  if (files.size() != 2) {
    std::cerr << "usage: fmtool pub-build DESCRIPTION OUT [--exe STUB]\n";
    return 2;
  }
  TPublicationDescription desc;
  try {
    desc = LoadPublicationDescription(files[0], ScramblerSettings());
  } catch (const EConvertError &e) {
    // A mistake in the description: named with its file.
    std::cerr << "fmtool pub-build: \"" << files[0] << "\": " << e.Message() << "\n";
    return 1;
  }
  const std::string pub = BuildPublication(desc);
  if (stub.empty()) {
    plat::WriteFileAtomically(files[1], pub);
  } else {
    // An e-book: written executable, as "Save as an EXE..." writes it (the word index files of
    // an e-book it replaces go).
    WriteAppendedPublication(files[1], plat::ReadFileBytes(stub), pub);
  }
  return 0;
}

} // namespace

FM_TOOL_COMMAND("pub-build", "pub-build DESCRIPTION OUT [--exe STUB]",
                "write a publication from a text description (--exe: appended to a copy of STUB)", PubBuild);
