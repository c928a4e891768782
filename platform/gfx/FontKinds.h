#pragma once
// What kind of face a font name stands for, as documents describe their fonts (an RTF font
// table's family and pitch): where the system does not have the face and a stand-in is drawn,
// the stand-in is of the same kind (a serif for a serif, fixed pitch for a fixed-pitch font).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

enum class TFontKind : uint8_t { Unknown, Serif, Sans, Fixed, Script, Decorative };

// Records the kind of the face Name (ASCII case ignored); the first description of a name
// stands. Unknown records nothing. Names past kMaxDescribedFontNames are not recorded.
void DescribeFontName(std::string_view Name, TFontKind Kind);
// The kind recorded for Name, else Unknown.
TFontKind DescribedFontKind(std::string_view Name);
inline constexpr std::size_t kMaxDescribedFontNames = 65536;

} // namespace plat
