#pragma once
// A small text description of a publication, from which fmtool pub-build, the tests and the
// sample build write publication files.
//
// Lines are "key = value"; "[section]" starts a new record; lines starting with '#' and
// blank lines are ignored. Sections and their keys:
//   [publication]  (the lines before the first section)
//       version (1.0 1.5 2.1 2.5 3.0 3.6 4.0), file-password (clear text, scrambled when
//       written), first-note
//   [options]      present only when given: title author copyright logo-action url1 url2
//       toolbar navigator select-copy print navigator-toggle search bookmarks zoom
//       splash-fade (integers), splash logo (bytes)
//   [tree]         font size color background bold italic underline strikeout,
//       picture (bytes: the tree background)
//   [bookmark]     name note user kind top-row
//   [flag]         a b text
//   [note]         level id type title text2 text3 text4 expanded image extra
//       body body-format picture picture-format icon password (clear text)
//       font font-size font-color bold italic underline strikeout
//       first-date second-date last-shown (days as a number, or YYYY-MM-DD[ HH:MM:SS])
//       map-color map-auto-arrange map-placement box-left box-top box-width box-height
//       box-title-color box-body-color box-border-color box-border-width box-show-border
//       box-show-shadow box-shadow-color box-shadow-x box-shadow-y box-shadow-blur
//       box-shadow-alpha tree-cell-color page
// Integers are decimal or 0x hex (0x80000008 is taken as the int32 with those bits).
// Types: map rich-text picture png drawing or a number; body formats: rvf chunked rtf or a
// number; picture formats: bmp jpeg png gif psd psp or a number.
// Texts are UTF-8; ANSI fields are converted to the system code page.
// Byte values are sources:
//   file:PATH          a file, relative to the description's folder
//   text:TEXT          the text's bytes; \r \n \t \\ and \xHH escapes
//   hex:HEX            hexadecimal bytes (blanks ignored)
//   repeat:N:SOURCE    SOURCE N times
//   random:N:SEED      N pseudo-random bytes from a fixed generator
//   zip:SOURCE         SOURCE encoded as a compressed note body (blocks of 65536 bytes)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Publication.h"
#include "app/PasswordScrambler.h"

struct TPublicationDescription {
  TPublication Pub;            // notes in description order; their tree is given by Levels
  std::vector<int32_t> Levels; // one per note
  std::vector<AnsiString> Extras;
};

// Raises EConvertError "line N: ..." for a malformed description or an unreadable file.
// Passwords are scrambled with Settings.
TPublicationDescription ParsePublicationDescription(std::string_view Text, const std::string &BaseDir,
                                                    const TScramblerSettings &Settings);
// Reads the file and parses it with its own folder as BaseDir.
TPublicationDescription LoadPublicationDescription(const std::string &FileName, const TScramblerSettings &Settings);
// The publication bytes the description stands for.
std::string BuildPublication(const TPublicationDescription &Description);
