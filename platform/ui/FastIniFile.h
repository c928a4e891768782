#pragma once
// An INI file kept in memory as its list of lines: comments, blank lines, unknown keys and the
// order of lines survive every change, and the file is written back (atomically, keeping its
// permission bits less the group's and others' write bits: a settings file is its user's alone
// to change) only when a value really changed. Names compare without regard to ASCII case.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class TFastIniFile {
public:
  explicit TFastIniFile(const QString &FileName);
  // Writes the file when it was modified; a failed write is dropped (the old file stays).
  ~TFastIniFile();
  TFastIniFile(const TFastIniFile &) = delete;
  TFastIniFile &operator=(const TFastIniFile &) = delete;

  const QString &FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  // Why the existing file could not be read ("Cannot open file ... Not a regular file"), empty
  // when it was read or does not exist. Such a file reads as empty and is never written.
  const QString &LoadError() {
    Load();
    return FLoadError;
  }

  // The value without its inline ";" comment, trimmed, and without one pair of enclosing
  // quotes (double or single); Default when the key is missing.
  std::string ReadString(const std::string &Section, const std::string &Key, const std::string &Default);
  // A missing section goes at the end of the file, a missing key after the last key of its
  // section; an inline comment keeps its column. Neither key nor value: erases Section, or
  // writes the file when Section is empty too.
  void WriteString(const std::string &Section, const std::string &Key, const std::string &Value);
  // Decimal, or hexadecimal after "0x"; Default when missing or unreadable.
  int32_t ReadInteger(const std::string &Section, const std::string &Key, int32_t Default);
  void WriteInteger(const std::string &Section, const std::string &Key, int32_t Value);
  bool ReadBool(const std::string &Section, const std::string &Key, bool Default);
  void WriteBool(const std::string &Section, const std::string &Key, bool Value);
  bool ValueExists(const std::string &Section, const std::string &Key);
  bool SectionExists(const std::string &Section);

  std::vector<std::string> ReadSection(const std::string &Section);
  std::vector<std::string> ReadSections();
  // "name=value" per key, values as ReadString gives them.
  std::vector<std::string> ReadSectionValues(const std::string &Section);
  void EraseSection(const std::string &Section);
  void DeleteKey(const std::string &Section, const std::string &Key);
  // Writes the file when modified; false (Error set) when that failed.
  bool UpdateFile(QString *Error = nullptr);

  // The file's text as it would be written (lines joined with CR LF).
  std::string Text();

private:
  enum TLineKind : uint8_t { lkKey = 0, lkText = 1, lkSection = 3, lkComment = 4, lkEmpty = 5 };
  struct TIniLine {
    TLineKind Kind = lkEmpty;
    std::string Text;  // the whole line; the name for a key line
    std::string Value; // the raw value (inline comment included) of a key line
  };

  void Load();
  int FindSection(const std::string &Section);
  int SectionEnd(int Header) const;
  int FindKey(int Header, const std::string &Key) const;
  int LastKeyOrText(int Header) const;
  static bool SameName(const std::string &A, const std::string &B);
  static std::string SectionName(const TIniLine &Line);

  QString FFileName;
  bool FLoaded = false;
  bool FModified = false;
  QString FLoadError;
  std::vector<TIniLine> FLines;
};

// Splits a raw value into the value and its inline comment (from the first ";" outside double
// quotes); CommentColumn is where the comment started, -1 without one.
void SplitInlineComment(const std::string &Raw, std::string &Value, std::string &Comment, int &CommentColumn);
