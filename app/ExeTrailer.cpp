// Finds a publication carried at the end of a reader executable through its 8-byte trailer, and
// composes such executables for the tests and tools.
#include "app/ExeTrailer.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/rtl/Arith.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "search/WordIndexFiles.h"

bool ReadExeTrailer(TStream &Exe, TExeTrailer &Trailer) {
  const int64_t size = Exe.Size();
  if (size < static_cast<int64_t>(TExeTrailer::Size)) return false;
  Exe.SetPosition(size - static_cast<int64_t>(TExeTrailer::Size));
  TExeTrailer t;
  t.StartOffset = Exe.ReadInt32();
  t.Magic = Exe.ReadUInt32();
  if (t.Magic != ExeTrailerMagic && t.Magic != ExeTrailerMagicOld) return false;
  if (t.StartOffset < 0 || t.StartOffset > size - static_cast<int64_t>(TExeTrailer::Size)) return false;
  Trailer = t;
  return true;
}

bool FindAppendedPublication(const std::string &ExePath, TExeTrailer &Trailer) {
  try {
    TFileStream f(ExePath, fmOpenRead | fmShareDenyNone);
    return ReadExeTrailer(f, Trailer);
  } catch (const EStreamError &) {
    return false;
  }
}

bool HasAppendedPublication(const std::string &ExePath) {
  TExeTrailer t;
  return FindAppendedPublication(ExePath, t);
}

std::string ComposeAppendedPublication(std::string_view Exe, std::string_view Publication) {
  const int32_t offset = plat::CheckedCast<int32_t>(Exe.size());
  std::string out;
  out.reserve(Exe.size() + Publication.size() + TExeTrailer::Size);
  out.append(Exe);
  out.append(Publication);
  plat::AppendLE<int32_t>(out, offset);
  plat::AppendLE<uint32_t>(out, ExeTrailerMagic);
  return out;
}

void SaveAppendedPublication(const std::string &ExePath, const std::string &PublicationPath,
                             const std::string &OutPath) {
  WriteAppendedPublication(OutPath, plat::ReadFileBytes(ExePath), plat::ReadFileBytes(PublicationPath));
}

void WriteAppendedPublication(const std::string &OutPath, std::string_view Exe, std::string_view Publication) {
  // Written executable at once: a replaced file (or a link's target) keeps its bits and gains
  // the execute bits its read bits allow; a new one gets 0777 less the umask.
  plat::WriteFileAtomically(OutPath, ComposeAppendedPublication(Exe, Publication), plat::TFileModeRule::Executable);
  // The reader names the index files after its resolved path.
  char resolved[PATH_MAX];
  RemoveWordIndexFiles(::realpath(OutPath.c_str(), resolved) ? std::string(resolved) : OutPath);
}
