#pragma once
// A registry-like facade over an INI file: select a section, read and write booleans, integers
// and strings. Without the file's folder every read gives its default and every write does
// nothing. Strings are stored so that they read back exactly: quotes are escaped, values that
// the INI reader would cut or trim are enclosed in quotes, line breaks become blanks.
#include <QString>
#include <memory>
#include <string>

#include "platform/ui/FastIniFile.h"

class TzerbRegistry {
public:
  explicit TzerbRegistry(const QString &FileName);
  ~TzerbRegistry(); // writes the file when something changed (a failure goes unsaid: see UpdateFile)

  bool OpenSection(const std::string &Name);
  void CloseSection();
  bool ReadBool(const std::string &Key);
  int32_t ReadInt(const std::string &Key);
  std::string ReadStr(const std::string &Key);
  bool HasValue(const std::string &Key);
  void WriteBool(const std::string &Key, bool Value);
  void WriteInt(const std::string &Key, int32_t Value);
  void WriteStr(const std::string &Key, const std::string &Value);

  // Writes the file now when something changed; false, with Error saying why (naming the
  // file), when it cannot be written (or read first), or when its folder does not exist.
  bool UpdateFile(QString *Error = nullptr);

  TFastIniFile *IniFile() { return FIni.get(); }

private:
  std::unique_ptr<TFastIniFile> FIni;
  QString FFileName;
  std::string FSection;
};

// The stored form of a string value, and back.
std::string EscapeRegistryString(const std::string &Value);
std::string UnescapeRegistryString(const std::string &Stored);
