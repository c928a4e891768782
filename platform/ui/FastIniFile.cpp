// An INI file kept in memory as its lines, so that comments, unknown keys and order survive every
// change, written back atomically only when a value really changed.
#include "platform/ui/FastIniFile.h"

#include <QDebug>
#include <cerrno>
#include <sys/stat.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/FileNames.h"

namespace {
// The cast makes bytes 0x80 and above non-blank, so UTF-8 text is never trimmed. Every control
// character and the space count as blanks.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string TrimBlanks(const std::string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlank(S[b])) ++b;
  while (e > b && IsBlank(S[e - 1])) --e;
  return S.substr(b, e - b);
}

// Only ASCII letters are folded; other bytes must match exactly.
char Upper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }
} // namespace

// Double quotes toggle protection, but single quotes do not. For example, Raw `"a;b" ; note` gives
// Value `"a;b"`, Comment `; note` and column 6.
void SplitInlineComment(const std::string &Raw, std::string &Value, std::string &Comment, int &CommentColumn) {
  bool quoted = false;
  for (std::size_t i = 0; i < Raw.size(); ++i) {
    if (Raw[i] == '"') quoted = !quoted;
    else if (Raw[i] == ';' && !quoted) {
      Value = TrimBlanks(Raw.substr(0, i));
      Comment = Raw.substr(i);
      CommentColumn = static_cast<int>(i);
      return;
    }
  }
  Value = TrimBlanks(Raw);
  Comment.clear();
  CommentColumn = -1;
}

TFastIniFile::TFastIniFile(const QString &FileName) : FFileName(FileName) {}

// The result is ignored, so a failed write here is silent.
TFastIniFile::~TFastIniFile() { UpdateFile(); }

bool TFastIniFile::SameName(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (Upper(A[i]) != Upper(B[i])) return false;
  return true;
}

// Strips the brackets. This relies on Load typing a line as a section only when it has at least
// two characters, starting with '[' and ending with ']'.
std::string TFastIniFile::SectionName(const TIniLine &Line) { return Line.Text.substr(1, Line.Text.size() - 2); }

void TFastIniFile::Load() {
  // The file is read once. Later calls work on the lines in memory, even if the file changes on
  // disk.
  if (FLoaded) return;
  FLoaded = true;
  FLines.clear();
  FLoadError.clear();
  // A missing file starts empty. Anything else that cannot be read (a FIFO, a folder, a file
  // without read access) is reported and left alone: its values read as defaults and it is
  // never replaced by what this object holds.
  const std::string path = plat::EncodeFileName(FFileName);
  struct stat st {};
  // Only a missing file or an empty name gives an empty file. Any other stat failure goes on to
  // the read, which reports it.
  if (FFileName.isEmpty() || (::stat(path.c_str(), &st) != 0 && errno == ENOENT)) return;
  std::string text;
  try {
    text = plat::ReadFileBytes(path);
  } catch (const std::exception &e) {
    FLoadError = plat::DecodeFileName(e.what());
    qWarning().noquote() << FLoadError + ". Its settings are not used.";
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    TIniLine l;
    const std::string line = text.substr(pos, end - pos);
    if (line.empty()) l.Kind = lkEmpty;
    else if (line[0] == ';') {
      l.Kind = lkComment;
      l.Text = line;
    } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      l.Kind = lkSection;
      l.Text = line;
    } else {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) {
        l.Kind = lkText;
        l.Text = line;
      } else {
        l.Kind = lkKey;
        // Blanks around '=' are dropped here, and Text writes key lines back without them.
        l.Text = TrimBlanks(line.substr(0, eq));
        l.Value = TrimBlanks(line.substr(eq + 1));
      }
    }
    FLines.push_back(std::move(l));
    // CR LF, CR or LF ends a line.
    pos = end;
    // "a\r\nb" yields two lines, while "a\n\nb" yields a, an empty line and b. A final line break
    // adds no empty last line.
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } else if (pos < text.size()) {
      ++pos;
    }
  }
}

int TFastIniFile::FindSection(const std::string &Section) {
  Load();
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Kind == lkSection && SameName(SectionName(FLines[i]), Section)) return static_cast<int>(i);
  return -1;
}

int TFastIniFile::SectionEnd(int Header) const {
  int i = Header + 1;
  while (i < static_cast<int>(FLines.size()) && FLines[i].Kind != lkSection) ++i;
  return i;
}

int TFastIniFile::FindKey(int Header, const std::string &Key) const {
  const int end = SectionEnd(Header);
  for (int i = Header + 1; i < end; ++i)
    if (FLines[i].Kind == lkKey && SameName(FLines[i].Text, Key)) return i;
  return -1;
}

// Returns Header itself when the section has no key or text line. Comments and blanks after the
// last key therefore stay below a key inserted after it.
int TFastIniFile::LastKeyOrText(int Header) const {
  int last = Header;
  const int end = SectionEnd(Header);
  for (int i = Header + 1; i < end; ++i)
    if (FLines[i].Kind == lkKey || FLines[i].Kind == lkText) last = i;
  return last;
}

std::string TFastIniFile::ReadString(const std::string &Section, const std::string &Key, const std::string &Default) {
  const int h = FindSection(Section);
  const int k = h < 0 ? -1 : FindKey(h, Key);
  if (k < 0) return Default;
  std::string value, comment;
  int column = 0;
  SplitInlineComment(FLines[k].Value, value, comment, column);
  // One matching pair of quotes is stripped only from a value longer than one character. A lone
  // `"` is returned as it is.
  if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

void TFastIniFile::WriteString(const std::string &Section, const std::string &Key, const std::string &Value) {
  Load();
  if (Key.empty() && Value.empty()) {
    if (!Section.empty()) EraseSection(Section);
    else UpdateFile();
    return;
  }
  int h = FindSection(Section);
  if (h < 0) {
    // A blank line separates a new section from the text before it, unless the file already ends
    // with one.
    if (!FLines.empty() && FLines.back().Kind != lkEmpty) FLines.push_back(TIniLine{});
    FLines.push_back(TIniLine{lkSection, "[" + Section + "]", {}});
    h = static_cast<int>(FLines.size()) - 1;
    FModified = true;
  }
  int k = FindKey(h, Key);
  if (k < 0) {
    k = LastKeyOrText(h) + 1;
    // The new key is inserted empty. If Value is empty too, the comparison below returns at once,
    // but FModified is already set.
    FLines.insert(FLines.begin() + k, TIniLine{lkKey, Key, {}});
    FModified = true;
  }
  std::string current, comment;
  int column = -1;
  SplitInlineComment(FLines[k].Value, current, comment, column);
  // An unchanged value leaves FModified as it was, so no write follows.
  if (current == Value) return;
  if (column < 0) FLines[k].Value = Value;
  else {
    std::string v = Value;
    // For example, value "5" with a comment at column 8 gets seven blanks before it. A value
    // reaching that column gets just one blank.
    if (static_cast<int>(v.size()) < column) v.append(static_cast<std::size_t>(column) - v.size(), ' ');
    else v.push_back(' ');
    // At most 255 characters of the old comment are kept.
    FLines[k].Value = v + comment.substr(0, 255);
  }
  FModified = true;
}

int32_t TFastIniFile::ReadInteger(const std::string &Section, const std::string &Key, int32_t Default) {
  const std::string s = ReadString(Section, Key, "");
  if (s.empty()) return Default;
  bool ok = false;
  const QString q = QString::fromStdString(s);
  long long v;
  if (q.startsWith("0x", Qt::CaseInsensitive)) v = q.mid(2).toLongLong(&ok, 16);
  else if (q.startsWith('$')) v = q.mid(1).toLongLong(&ok, 16);
  else v = q.toLongLong(&ok, 10);
  if (!ok) return Default;
  // Hexadecimal values name the 32 bits (0xFFFFFFFF is -1); decimal ones must fit.
  if (q.startsWith("0x", Qt::CaseInsensitive) || q.startsWith('$')) {
    // For example, 0xFFFFFFFF gives -1, while 0x100000000 falls back to Default.
    if (v < 0 || v > 0xFFFFFFFFLL) return Default;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  if (v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int32_t>(v);
}

void TFastIniFile::WriteInteger(const std::string &Section, const std::string &Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

bool TFastIniFile::ReadBool(const std::string &Section, const std::string &Key, bool Default) {
  // Any nonzero integer reads as true. A word such as "yes" is unreadable, so it gives Default.
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TFastIniFile::WriteBool(const std::string &Section, const std::string &Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

bool TFastIniFile::ValueExists(const std::string &Section, const std::string &Key) {
  const int h = FindSection(Section);
  return h >= 0 && FindKey(h, Key) >= 0;
}

bool TFastIniFile::SectionExists(const std::string &Section) { return FindSection(Section) >= 0; }

std::vector<std::string> TFastIniFile::ReadSection(const std::string &Section) {
  std::vector<std::string> out;
  const int h = FindSection(Section);
  if (h < 0) return out;
  const int end = SectionEnd(h);
  for (int i = h + 1; i < end; ++i)
    if (FLines[i].Kind == lkKey) out.push_back(FLines[i].Text);
  return out;
}

std::vector<std::string> TFastIniFile::ReadSections() {
  Load();
  std::vector<std::string> out;
  for (const auto &l : FLines)
    if (l.Kind == lkSection) out.push_back(SectionName(l));
  return out;
}

std::vector<std::string> TFastIniFile::ReadSectionValues(const std::string &Section) {
  std::vector<std::string> out;
  // Each value is found by name again, so duplicate keys in a section all show the first one's
  // value.
  for (const auto &k : ReadSection(Section)) out.push_back(k + "=" + ReadString(Section, k, ""));
  return out;
}

void TFastIniFile::EraseSection(const std::string &Section) {
  const int h = FindSection(Section);
  if (h < 0) return;
  // The erased range runs from the header through the last key or text line, plus the blank lines
  // right after it. Comments after the last key stay.
  int last = LastKeyOrText(h) + 1;
  while (last < static_cast<int>(FLines.size()) && FLines[last].Kind == lkEmpty) ++last;
  FLines.erase(FLines.begin() + h, FLines.begin() + last);
  FModified = true;
}

void TFastIniFile::DeleteKey(const std::string &Section, const std::string &Key) {
  const int h = FindSection(Section);
  const int k = h < 0 ? -1 : FindKey(h, Key);
  if (k < 0) return;
  // Only the first line with that name is removed.
  FLines.erase(FLines.begin() + k);
  FModified = true;
}

std::string TFastIniFile::Text() {
  Load();
  std::string out;
  for (const auto &l : FLines) {
    out += l.Kind == lkKey ? l.Text + "=" + l.Value : l.Text;
    out += "\r\n";
  }
  return out;
}

bool TFastIniFile::UpdateFile(QString *Error) {
  if (!FModified) return true;
  // A file that could not be read is never overwritten, even if values were set.
  if (!FLoadError.isEmpty()) {
    if (Error) *Error = FLoadError;
    return false;
  }
  const std::string text = Text();
  if (!WriteSettingsFileAtomically(FFileName, QByteArray(text.data(), static_cast<qsizetype>(text.size())), Error))
    return false;
  // FModified is cleared only on success, so a later UpdateFile or the destructor tries again.
  FModified = false;
  return true;
}
