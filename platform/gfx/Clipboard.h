#pragma once
// The system clipboard as the document's copy uses it. The application installs the real
// one (on screen: the Qt clipboard, where the RVF block goes under a private MIME type, RTF
// under "text/rtf" and text under "text/plain"); without one nothing is placed.
#include <string>

class TGraphic;

// Format names of SetAsHandle.
inline constexpr const char *cfRichPaneFormat = "RichPane Format";  // RVF with its length first
inline constexpr const char *cfRichTextFormat = "Rich Text Format"; // RTF
inline constexpr const char *cfUnicodeText = "CF_UNICODETEXT";      // UTF-16LE, two zero bytes last
// The MIME types a desktop clipboard uses for them.
inline constexpr const char *mimeRichPaneFormat = "application/x-richpane-format";
inline constexpr const char *mimeRichTextFormat = "text/rtf";
inline constexpr const char *mimePlainText = "text/plain";

class TClipboard {
public:
  virtual ~TClipboard() = default;
  virtual void Clear() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Single-byte text in the system code page.
  virtual void SetTextBuf(const std::string &Text) = 0;
  // A block of bytes under a named format (above).
  virtual void SetAsHandle(const std::string &Format, const std::string &Bytes) = 0;
  // A picture; may throw when the picture cannot be placed.
  virtual void Assign(const TGraphic &Picture) = 0;
};

namespace plat {
// The installed clipboard (null: none). Not owned.
TClipboard *Clipboard();
void SetClipboard(TClipboard *Value);
} // namespace plat
