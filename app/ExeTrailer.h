#pragma once
// A reader executable that carries a publication: the executable's bytes, the publication,
// then an 8-byte trailer (int32 start offset of the publication, magic).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Streams.h"

inline constexpr uint32_t ExeTrailerMagic = 0x3D6B222E;    // written
inline constexpr uint32_t ExeTrailerMagicOld = 0x3D6B222D; // also accepted when reading

struct TExeTrailer {
  static constexpr std::size_t Size = 8;
  int32_t StartOffset = 0;
  uint32_t Magic = ExeTrailerMagic;
};

// The running executable; every function below takes the path so tests pass their own.
inline constexpr const char *RunningExecutablePath = "/proc/self/exe";

// Reads the last 8 bytes. True when the magic is one of the two and the start offset lies
// inside the file before the trailer (0 <= offset <= size - 8); any other offset means
// there is no appended publication.
bool ReadExeTrailer(TStream &Exe, TExeTrailer &Trailer);
// The same for a file; false when it cannot be opened or read.
bool HasAppendedPublication(const std::string &ExePath);
bool FindAppendedPublication(const std::string &ExePath, TExeTrailer &Trailer);

// Executable bytes + publication bytes + trailer (offset = size of the executable part).
// Raises ERangeError when the executable part does not fit a 32-bit offset.
std::string ComposeAppendedPublication(std::string_view Exe, std::string_view Publication);
// Writes Exe + Publication + trailer to OutPath atomically, executable: a replaced file keeps
// its mode plus the execute bits its read bits allow, a new one gets 0777 less the umask. The
// word index files of the executable it replaces (named after the resolved path) are removed:
// they hold the words of the publication it carried.
void WriteAppendedPublication(const std::string &OutPath, std::string_view Exe, std::string_view Publication);
// WriteAppendedPublication of the two files' bytes.
void SaveAppendedPublication(const std::string &ExePath, const std::string &PublicationPath,
                             const std::string &OutPath);
