#pragma once
// A private folder per test under the system's temporary folder, removed with everything in it
// at the end.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class TPrivateDir {
public:
  // Prefix starts the folder's name; six random characters follow it.
  explicit TPrivateDir(const std::string &Prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (Prefix + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    FPath = tmpl;
  }
  ~TPrivateDir() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string &Name) const { return (FPath / Name).string(); }

private:
  std::filesystem::path FPath;
};
