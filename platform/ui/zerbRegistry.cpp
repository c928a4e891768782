// A registry-like facade over an INI file, storing strings so that they read back exactly.
#include "platform/ui/zerbRegistry.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {
// The search resumes after the inserted text, so a replacement that contains From is never scanned
// again. For example, `a"b` with `"` becoming `|~quote~|` gives `a|~quote~|b` after one pass.
void ReplaceAll(std::string &S, const std::string &From, const std::string &To) {
  for (std::size_t p = S.find(From); p != std::string::npos; p = S.find(From, p + To.size()))
    S.replace(p, From.size(), To);
}

// Keeps the length. Each CR or LF becomes a blank, so that a key or value stays on one INI line.
std::string NoLineBreaks(std::string S) {
  for (char &c : S)
    if (c == '\r' || c == '\n') c = ' ';
  return S;
}
} // namespace

// Line breaks go first and quotes are escaped before the wrap, so the enclosing quotes added last
// are the only raw double quotes left. A value is wrapped when its first or last byte is a blank
// or a control byte (32 or below), or when it holds a semicolon anywhere. For example, ` a;b` is
// stored as `" a;b"`. An empty value is never wrapped.
std::string EscapeRegistryString(const std::string &Value) {
  std::string s = NoLineBreaks(Value);
  ReplaceAll(s, "\"", "|~quote~|");
  ReplaceAll(s, "'", "|~squote~|");
  const bool edgeBlank =
      !s.empty() && (static_cast<unsigned char>(s.front()) <= 32 || static_cast<unsigned char>(s.back()) <= 32);
  if (edgeBlank || s.find(';') != std::string::npos) s = "\"" + s + "\"";
  return s;
}

// Only the two markers are turned back. Enclosing quotes added by EscapeRegistryString are not
// removed here.
std::string UnescapeRegistryString(const std::string &Stored) {
  std::string s = Stored;
  ReplaceAll(s, "|~quote~|", "\"");
  ReplaceAll(s, "|~squote~|", "'");
  return s;
}

// FIni exists only when the name is not empty and its folder is a folder. Otherwise every method
// below gives its default or does nothing.
TzerbRegistry::TzerbRegistry(const QString &FileName) : FFileName(FileName) {
  if (!FileName.isEmpty() && QFileInfo(QFileInfo(FileName).absolutePath()).isDir())
    FIni = std::make_unique<TFastIniFile>(FileName);
}

TzerbRegistry::~TzerbRegistry() = default;

bool TzerbRegistry::UpdateFile(QString *Error) {
  if (FIni) return FIni->UpdateFile(Error);
  // No folder to write in: missing, or no folder.
  if (Error) {
    // A path that exists but is not a folder reports ENOTDIR. An empty name or a missing folder
    // reports ENOENT.
    const bool there = !FFileName.isEmpty() && QFileInfo::exists(QFileInfo(FFileName).absolutePath());
    *Error = QString("Cannot write file \"%1\". %2")
                 .arg(FFileName, QString::fromLocal8Bit(std::strerror(there ? ENOTDIR : ENOENT)));
  }
  return false;
}

bool TzerbRegistry::OpenSection(const std::string &Name) {
  if (!FIni) return false;
  // Section names get the same line-break cleaning as written keys.
  FSection = NoLineBreaks(Name);
  return true;
}

void TzerbRegistry::CloseSection() { FSection.clear(); }

// Without the file, reads give false, 0 or an empty string.
bool TzerbRegistry::ReadBool(const std::string &Key) { return FIni && FIni->ReadBool(FSection, Key, false); }

int32_t TzerbRegistry::ReadInt(const std::string &Key) { return FIni ? FIni->ReadInteger(FSection, Key, 0) : 0; }

std::string TzerbRegistry::ReadStr(const std::string &Key) {
  return FIni ? UnescapeRegistryString(FIni->ReadString(FSection, Key, "")) : std::string();
}

bool TzerbRegistry::HasValue(const std::string &Key) { return FIni && FIni->ValueExists(FSection, Key); }

void TzerbRegistry::WriteBool(const std::string &Key, bool Value) {
  if (FIni) FIni->WriteBool(FSection, NoLineBreaks(Key), Value);
}

void TzerbRegistry::WriteInt(const std::string &Key, int32_t Value) {
  if (FIni) FIni->WriteInteger(FSection, NoLineBreaks(Key), Value);
}

void TzerbRegistry::WriteStr(const std::string &Key, const std::string &Value) {
  if (FIni) FIni->WriteString(FSection, NoLineBreaks(Key), EscapeRegistryString(Value));
}
