// fmtool rtf-events: the RTF reader's events for a file, one a line, then "result <code>".
#include <iostream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFTrace.h"
#include "tools/fmtool/Commands.h"

namespace {

// --props may appear anywhere, and exactly one argument not starting with "--" is taken as the
// file. A second file or any other "--" argument is refused with exit code 1, not 2.
int RunRtfEvents(const fmtool::TArgs &Args) {
  std::string file;
  bool props = false;
  for (const std::string &a : Args) {
    if (a == "--props") props = true;
    else if (file.empty() && !a.starts_with("--")) file = a;
    else {
      std::cerr << "fmtool rtf-events: invalid argument '" << a << "' (usage: fmtool rtf-events FILE [--props])\n";
      return 1;
    }
  }
  if (file.empty()) {
    std::cerr << "fmtool rtf-events: no file given (usage: fmtool rtf-events FILE [--props])\n";
    return 1;
  }
  try {
    // Opened read-only without denying other processes access. An open failure throws an
    // Exception, which the catch below reports.
    TFileStream stream(file, fmOpenRead | fmShareDenyNone);
    TRVRTFReader reader;
    reader.PixelsPerInch = 96;
    // The trace is attached to the reader before ParseStream runs, so it collects every event the
    // parse raises. The props flag is passed on to it.
    TRVRTFEventTrace trace(reader, props);
    const TRVRTFErrorCode result = reader.ParseStream(stream);
    // The result code is printed as an integer after the events even when it is nonzero, and the
    // command still exits 0. A failed parse shows only in this line.
    std::cout << trace.Text() << "result " << static_cast<int>(result) << "\n";
  } catch (const Exception &e) {
    std::cerr << "fmtool rtf-events: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}

} // namespace

FM_TOOL_COMMAND("rtf-events", "rtf-events FILE [--props]",
                "print the RTF reader's events for FILE, then its result code", RunRtfEvents);
