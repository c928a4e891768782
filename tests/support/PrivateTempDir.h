#pragma once
// A folder of the test's own under the temporary folder (mkdtemp: unpredictable name, mode
// 0700), removed with everything in it when the object goes.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TPrivateTempDir {
public:
  TPrivateTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fmtest.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
  }
  ~TPrivateTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TPrivateTempDir(const TPrivateTempDir &) = delete;
  TPrivateTempDir &operator=(const TPrivateTempDir &) = delete;

  const std::string &Path() const { return FPath; }
  // Path of a name inside the folder.
  std::string operator/(const std::string &Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};
