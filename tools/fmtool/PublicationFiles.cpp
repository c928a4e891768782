// Publications named on fmtool's command line (used by pub-dump and search).
#include "tools/fmtool/PublicationFiles.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "app/PasswordScrambler.h"
#include "app/PublicationLoader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace fmtool {
namespace {

// A password is a short line; standard input beyond this is not read.
constexpr std::size_t MaxPasswordLine = 1024;

// Gives the text shown after "load failed:". PasswordRefused reuses the shared SPasswordIncorrect
// message; any value not listed, None included, gives "failed".
const char *FailureText(TLoadFailure F) {
  switch (F) {
  case TLoadFailure::NoStream: return "cannot open the file";
  case TLoadFailure::NotPublication: return "not a publication";
  case TLoadFailure::PasswordCancelled: return "a file password is set (give it with --password-stdin)";
  case TLoadFailure::PasswordRefused: return SPasswordIncorrect;
  case TLoadFailure::Damaged: return "damaged publication";
  case TLoadFailure::TooDeep: return "damaged publication (notes nested too deep)";
  default: return "failed";
  }
}

} // namespace

// The open check runs before any password is read, so a missing path, a folder or a FIFO is
// reported without consuming standard input.
bool LoadPublicationForTool(const std::string &Command, const std::string &File, bool PasswordFromStdin,
                            TPublication &Pub, const std::function<void(const TExeTrailer &)> &OnAppended) {
  // The reason a file cannot be opened (missing, a folder, a FIFO...) is told up front.
  try {
    ::close(plat::OpenRegularFile(File, O_RDONLY));
  } catch (const EStreamError &e) {
    std::cerr << "fmtool " << Command << ": " << e.Message() << "\n";
    return false;
  }
  std::string password;
  bool havePassword = false;
  if (PasswordFromStdin) {
    // A line longer than MaxPasswordLine is refused as a whole. The partly read buffer is wiped
    // before returning.
    if (!ReadStdinLine(password, MaxPasswordLine)) {
      WipePassword(password);
      std::cerr << "fmtool " << Command << ": the password line is longer than " << MaxPasswordLine << " bytes\n";
      return false;
    }
    havePassword = true;
  }
  TPublicationLoadContext ctx;
  // Ignores both string arguments and hands over the same password each time it is asked,
  // converted from UTF-8 to the system ANSI code page. Without --password-stdin it answers false.
  ctx.AskPassword = [&](const std::string &, const std::string &, AnsiString &Entry) {
    if (!havePassword) return false;
    Entry = plat::UnicodeToCodePage(plat::CP_ACP, plat::Utf8ToUtf16(password));
    return true;
  };
  TLoadFailure failure = TLoadFailure::None;
  bool ok = LoadPublicationFile(File, Pub, ctx, &failure);
  // The appended form is tried only when the plain load reports NotPublication and the file has an
  // appended publication. Other failures, such as a refused password, are reported unchanged.
  if (!ok && failure == TLoadFailure::NotPublication && HasAppendedPublication(File)) {
    if (OnAppended) {
      TExeTrailer trailer;
      FindAppendedPublication(File, trailer);
      OnAppended(trailer);
    }
    ok = LoadAppendedPublication(File, Pub, ctx, &failure);
  }
  // The password is wiped on both the success and the failure path, once no further AskPassword
  // call can need it.
  WipePassword(password);
  if (!ok) std::cerr << "fmtool " << Command << ": \"" << File << "\": load failed: " << FailureText(failure) << "\n";
  return ok;
}

} // namespace fmtool
