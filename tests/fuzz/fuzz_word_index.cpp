// The word index files on arbitrary bytes: the input is split into the word file and the
// lexicon file (the first two bytes give the word file's length). A load either gives two open
// tables that can be walked and searched, or raises and leaves both tables closed and empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "dbengine/sql/ACRMain.h"
#include "search/WordIndexTables.h"

namespace {

// A private folder for the two files, removed at exit.
struct TFolder {
  std::string Path = "/tmp/fuzz_word_index.XXXXXX";
  TFolder() {
    if (!::mkdtemp(Path.data())) std::abort();
  }
  ~TFolder() {
    ::unlink((Path + "/i.fk_wrd").c_str());
    ::unlink((Path + "/i.fk_lex").c_str());
    ::rmdir(Path.c_str());
  }
};

const std::string &Folder() {
  static const TFolder folder;
  return folder.Path;
}

void Write(const std::string &Path, const uint8_t *Data, size_t Size) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) return 0;
  // Each input meets a freshly started engine, as a reader start does.
  ACREngineStartup();
  struct TShutdown {
    ~TShutdown() { ACREngineShutdown(); }
  } shutdown;
  const size_t split = std::min<size_t>(Size - 2, static_cast<size_t>(Data[0] | Data[1] << 8));
  const std::string wrd = Folder() + "/i.fk_wrd", lex = Folder() + "/i.fk_lex";
  Write(wrd, Data + 2, split);
  Write(lex, Data + 2 + split, Size - 2 - split);
  std::unique_ptr<TACRWordIndexTables> made;
  try {
    made = std::make_unique<TACRWordIndexTables>();
  } catch (const std::exception &) {
    __builtin_trap(); // the tables of a fresh engine are always made
  }
  TACRWordIndexTables &tables = *made;
  bool loaded = false;
  try {
    tables.LoadFromFiles(wrd, lex);
    loaded = true;
  } catch (const std::exception &) {
  }
  if (!loaded) {
    if (tables.Active() || tables.WordCount() != 0 || tables.OccurrenceCount() != 0) __builtin_trap();
    return 0;
  }
  try {
    tables.Open();
    for (const TWordListRow &r : tables.WordListRows()) {
      int32_t id = 0;
      if (!tables.LocateWord(r.WordText, id)) __builtin_trap();
    }
    (void)tables.WordLexRows();
    tables.AppendOccurrence(1, tables.AppendWord("fuzzword"), 1);
  } catch (const std::exception &) {
  }
  return 0;
}
