#pragma once
// Clipboard formats of the document engine, registered by name once at start-up and kept for
// the program's run. On this platform a registered format travels as the MIME type that
// carries its name.
#include <cstdint>
#include <string>

inline constexpr const char *RVFORMATNAME = "RichPane Format";
inline constexpr const char *RTFORMATNAME = "Rich Text Format";
inline constexpr const char *HTMLFORMATNAME = "HTML Format";
inline constexpr const char *URLFORMATNAME = "UniformResourceLocator";

using TClipboardFormat = uint32_t;

// Identifiers of the four formats; 0 until RegisterRVClipboardFormats has run.
extern TClipboardFormat CFRV_RVF;
extern TClipboardFormat CFRV_RTF;
extern TClipboardFormat CFRV_HTML;
extern TClipboardFormat CFRV_URL;

// Registers the four names (a second call keeps the identifiers).
void RegisterRVClipboardFormats();
// Registers a format name and returns its identifier (the same name gives the same one).
TClipboardFormat RegisterClipboardFormat(const std::string &Name);
// The name of a registered format; empty for an unknown identifier.
std::string ClipboardFormatName(TClipboardFormat Format);
// The MIME type under which a registered format is put on the clipboard.
std::string ClipboardFormatMimeType(TClipboardFormat Format);
