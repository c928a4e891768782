#pragma once
// Writes a publication stream of any version from the model; the authoring side of the
// format, used by fmtool pub-build and by the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "app/Publication.h"

// Writes Pub in Pub.Version. Pub.FilePassword is written as it is (already scrambled).
// Levels gives each note's level (it may be any value, to make damaged trees); when empty
// the notes' depths are used. Extras (version 4.0: the unused ANSI text) may be empty.
std::string WritePublication(const TPublication &Pub, const std::vector<int32_t> &Levels = {},
                             const std::vector<AnsiString> &Extras = {});
