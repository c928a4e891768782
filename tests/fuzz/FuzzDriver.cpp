// The fuzz targets' main outside a libFuzzer build: feeds each file named on the command line
// (each regular file of a named folder, in name order) to LLVMFuzzerTestOneInput once, or
// standard input when no file is named. Arguments starting with '-' (libFuzzer's options) are
// passed over. A target that finds a fault aborts, so the exit code says whether all inputs
// went through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

namespace {

void Run(const std::string &Bytes) {
  // A copy of its own, so that a read past the end is past the input, as under libFuzzer.
  std::vector<uint8_t> data(Bytes.begin(), Bytes.end());
  LLVMFuzzerTestOneInput(data.data(), data.size());
}

bool RunFile(const std::filesystem::path &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << Path << "\n";
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::cerr << "running " << Path << " (" << bytes.size() << " bytes)\n";
  Run(bytes);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  bool named = false, ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    named = true;
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto &e : std::filesystem::directory_iterator(arg, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto &f : files) ok = RunFile(f) && ok;
    } else {
      ok = RunFile(arg) && ok;
    }
  }
  if (!named) {
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    Run(bytes);
  }
  return ok ? 0 : 1;
}
