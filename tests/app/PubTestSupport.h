#pragma once
// Helpers shared by the publication tests: fixtures from text descriptions, loading bytes,
// and a scratch folder.
#include <filesystem>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/PasswordScrambler.h"
#include "app/PublicationDescription.h"
#include "app/PublicationLoader.h"
#include "platform/rtl/Streams.h"

namespace pubtest {

inline std::string FixturePath(const std::string &Name) { return std::string(FM_FIXTURES_DIR) + "/pub/" + Name; }

inline TPublicationDescription Describe(const std::string &Name) {
  return LoadPublicationDescription(FixturePath(Name), ScramblerSettings());
}

// The fixture's bytes, written in Version (pvNone: as described).
inline std::string Build(const std::string &Name, TPublicationVersion Version = pvNone) {
  TPublicationDescription d = Describe(Name);
  if (Version != pvNone) d.Pub.Version = Version;
  return BuildPublication(d);
}

inline constexpr TDateTime LoadTime = 45500.75;

inline TPublicationLoadContext Context(const std::string &Password = {}) {
  TPublicationLoadContext c;
  c.Now = [] { return LoadTime; };
  c.AskPassword = [Password](const std::string &, const std::string &, AnsiString &Entry) {
    if (Password.empty()) return false;
    Entry = Password;
    return true;
  };
  return c;
}

inline bool Load(const std::string &Bytes, TPublication &Out, TLoadFailure *Failure = nullptr,
                 const TPublicationLoadContext &Ctx = Context()) {
  TReadOnlyMemoryStream s(Bytes);
  return LoadPublication(&s, Out, Ctx, Failure);
}

// A folder of its own under the system temporary folder, removed at the end of the test.
class TScratchDir {
public:
  // A private folder with an unpredictable name (mode 0700), removed with everything in it.
  TScratchDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "fmreader-pubtest-XXXXXX").string();
    if (!::mkdtemp(Pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    FPath = Pattern;
  }
  ~TScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string File(const std::string &Name) const { return (FPath / Name).string(); }

private:
  std::filesystem::path FPath;
};

} // namespace pubtest
