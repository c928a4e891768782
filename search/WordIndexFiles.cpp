#include "search/WordIndexFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/WritePath.h"
#include "search/WordIndexErrors.h"

bool IsStockReaderFileName(std::string_view FileName) {
  const std::string n = plat::AsciiLower(FileName);
  return n == "fmreader" || n == "fmreader.exe";
}

TWordIndexFileNames WordIndexFileNames(std::string_view ExePath) {
  const std::size_t slash = ExePath.find_last_of('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = ExePath.find_last_of('.');
  const std::string_view stem = dot != std::string_view::npos && dot >= nameStart ? ExePath.substr(0, dot) : ExePath;
  return WordIndexFileNamesOfStem(stem);
}

TWordIndexFileNames WordIndexFileNamesOfStem(std::string_view Stem) {
  const std::string stem(Stem);
  return {stem + ".fk_wrd", stem + ".fk_lex", stem + ".fk_sig"};
}

// ---------------------------------------------------------------- fingerprints and signature

void TWordIndexFingerprint::Mix(uint64_t Word) {
  // One multiply-rotate round per 8 bytes: fast enough to run over every note body at a start.
  FState ^= Word * 0x9e3779b97f4a7c15ull;
  FState = (FState << 31 | FState >> 33) * 0xbf58476d1ce4e5b9ull;
}

void TWordIndexFingerprint::Add(std::string_view Bytes) {
  FLength += Bytes.size();
  std::size_t i = 0;
  while (FPendingBytes != 0 && i < Bytes.size()) {
    FPending |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[i++])) << (8 * FPendingBytes);
    if (++FPendingBytes == 8) {
      Mix(FPending);
      FPending = 0;
      FPendingBytes = 0;
    }
  }
  for (; i + 8 <= Bytes.size(); i += 8) {
    uint64_t w = 0;
    for (unsigned k = 0; k < 8; ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[i + k])) << (8 * k);
    Mix(w);
  }
  for (; i < Bytes.size(); ++i)
    FPending |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[i])) << (8 * FPendingBytes++);
}

void TWordIndexFingerprint::AddNumber(int64_t N) {
  char b[8];
  for (unsigned k = 0; k < 8; ++k) b[k] = static_cast<char>(static_cast<uint64_t>(N) >> (8 * k));
  Add(std::string_view(b, 8));
}

uint64_t TWordIndexFingerprint::Value() const {
  TWordIndexFingerprint f = *this;
  f.Mix(f.FPending ^ (static_cast<uint64_t>(f.FPendingBytes) << 56));
  f.Mix(FLength);
  uint64_t h = f.FState;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t FileFingerprint(const std::string &Path) {
  // Regular files only: opened without waiting (a FIFO put under the name would wait for a writer).
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("\"" + Path + "\" cannot be read: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("\"" + Path + "\" cannot be read: it is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  TWordIndexFingerprint f;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw std::runtime_error("\"" + Path + "\" cannot be read: " + std::strerror(e));
    }
    if (n == 0) break;
    f.Add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return f.Value();
}

namespace {

constexpr const char *SignatureHeader = "fmreader word index signature 1";

std::string Hex(uint64_t V) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(V));
  return b;
}

// "KEY=HEX" of the signature's lines; false when it is not there or not 16 hex digits.
bool SignatureValue(const std::string &Text, const std::string &Key, uint64_t &Value) {
  const std::string at = "\n" + Key + "=";
  const std::size_t p = Text.find(at);
  if (p == std::string::npos || p + at.size() + 16 > Text.size()) return false;
  Value = 0;
  for (std::size_t i = p + at.size(), end = i + 16; i < end; ++i) {
    const char c = Text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    Value = Value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

} // namespace

void WriteWordIndexSignature(const TWordIndexFileNames &Files, uint64_t Publication) {
  const std::string text = std::string(SignatureHeader) + "\npublication=" + Hex(Publication) +
                           "\nwordlist=" + Hex(FileFingerprint(Files.WordFile)) +
                           "\nwordlex=" + Hex(FileFingerprint(Files.LexFile)) + "\n";
  plat::WriteFileAtomically(Files.SignatureFile, text);
}

namespace {

// The pair (loaded, closed) against an index of the publication; signed when they agree.
void CheckUnsignedWordIndex(IWordIndexTables &Tables, const TWordIndexFileNames &Files, uint64_t Publication,
                            const TWordIndexCheckBuild &CheckBuild) {
  const char *const other = "the word index files have no signature file and were not built from this version of "
                            "the publication";
  if (!CheckBuild) {
    Tables.Close();
    throw std::runtime_error("the word index files have no signature file and cannot be checked against the "
                             "publication");
  }
  bool same = false;
  std::string notFound;
  try {
    // The build is held as it comes (its batches' lists) and the pair's rows are read where they
    // stand: beside the loaded pair the check holds the build's occurrences, 12 bytes each.
    TWordIndexContent built;
    CheckBuild(built);
    Tables.Open();
    same = SameWordIndexContent(Tables, std::move(built), &notFound);
  } catch (...) {
    Tables.Close();
    throw;
  }
  // Loading leaves the tables closed.
  Tables.Close();
  // Rows of this publication whose word list does not find one of its words: the files are
  // damaged (a page of the list's index on the word text sends the lookup past the word's row),
  // named as a pair that cannot be read.
  if (!same && !notFound.empty())
    throw std::runtime_error("the word index files \"" + Files.WordFile + "\" and \"" + Files.LexFile +
                             "\" are damaged: the word list does not find the word \"" +
                             plat::Utf16ToUtf8(plat::CodePageToUnicode(plat::CP_ACP, notFound)) + "\"");
  if (!same) throw std::runtime_error(other);
  try {
    WriteWordIndexSignature(Files, Publication);
  } catch (const std::exception &) {
    // A folder that cannot be written: the pair is checked again at the next load.
  }
}

// Reads the pair into Tables. A pair that cannot be read as an index (cut short, overwritten, of
// another program) is named with what is wrong with it, so that the message says which files
// to build again.
void LoadWordIndexPair(IWordIndexTables &Tables, const TWordIndexFileNames &Files) {
  const auto damaged = [&Files](const std::string &Why) {
    return std::runtime_error("the word index files \"" + Files.WordFile + "\" and \"" + Files.LexFile +
                              "\" are damaged: " + Why);
  };
  // A FIFO, a device or a folder under an index name is no index: said as damaged files are,
  // before anything opens it (opening a FIFO for reading would wait for a writer).
  for (const std::string *f : {&Files.WordFile, &Files.LexFile}) {
    struct stat st {};
    if (::stat(f->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw damaged("\"" + *f + "\" is not a regular file");
  }
  try {
    Tables.LoadFromFiles(Files.WordFile, Files.LexFile);
  } catch (const EWordIndexDamaged &e) {
    // Said once, with the files named.
    throw damaged(e.Reason());
  } catch (const std::exception &e) {
    throw damaged(e.what());
  }
}

} // namespace

void LoadSignedWordIndex(IWordIndexTables &Tables, const TWordIndexFileNames &Files,
                         std::optional<uint64_t> Publication, const TWordIndexCheckBuild &CheckBuild) {
  struct stat st {};
  if (!Publication) {
    LoadWordIndexPair(Tables, Files);
    return;
  }
  if (::lstat(Files.SignatureFile.c_str(), &st) != 0 && errno == ENOENT) {
    LoadWordIndexPair(Tables, Files);
    CheckUnsignedWordIndex(Tables, Files, *Publication, CheckBuild);
    return;
  }
  std::string text;
  try {
    text = plat::ReadFileBytes(Files.SignatureFile, 4096);
  } catch (const std::exception &e) {
    throw std::runtime_error("the signature file \"" + Files.SignatureFile + "\" cannot be read: " + e.what());
  }
  uint64_t pub = 0, words = 0, lex = 0;
  if (text.rfind(SignatureHeader, 0) != 0 || !SignatureValue(text, "publication", pub) ||
      !SignatureValue(text, "wordlist", words) || !SignatureValue(text, "wordlex", lex))
    throw std::runtime_error("the signature file \"" + Files.SignatureFile + "\" is damaged");
  if (pub != *Publication)
    throw std::runtime_error("the word index files were built from another publication, or from another version "
                             "of this one");
  LoadWordIndexPair(Tables, Files);
  if (words != FileFingerprint(Files.WordFile) || lex != FileFingerprint(Files.LexFile)) {
    Tables.Close();
    throw std::runtime_error("the word index files are not the ones their signature file \"" + Files.SignatureFile +
                             "\" was written for");
  }
}

void RemoveWordIndexFiles(std::string_view ExePath) {
  const TWordIndexFileNames files = WordIndexFileNames(ExePath);
  for (const std::string *f : {&files.WordFile, &files.LexFile, &files.SignatureFile}) ::unlink(f->c_str());
}

TWordIndexAction DecideWordIndexAction(bool StockName, bool WordFileExists, bool LexFileExists, bool BuildSwitch,
                                       bool OwnPublication) {
  if (StockName || !OwnPublication) return TWordIndexAction::None;
  if (WordFileExists && LexFileExists) return TWordIndexAction::Load;
  return BuildSwitch ? TWordIndexAction::Build : TWordIndexAction::None;
}

std::u16string WordIndexBuildHint(int64_t Seconds, int64_t Words, int64_t Entries) {
  const std::string s = "(" + std::to_string(Seconds) + " second/s)" + " Words: " + std::to_string(Words) + " " +
                        " Lexicon Entries: " + std::to_string(Entries) + " ";
  return std::u16string(s.begin(), s.end());
}

namespace {

std::string FileNamePart(std::string_view Path) {
  const std::size_t slash = Path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

} // namespace

void CheckWordIndexNotes(IWordIndexTables &Tables, const std::function<bool(int32_t NoteId)> &IsIndexableNote) {
  for (int32_t id : Tables.OccurrenceNoteIds())
    if (!IsIndexableNote(id))
      throw std::runtime_error("the word index files hold words of the note id " + std::to_string(id) +
                               ", which is not a text note of this publication");
}

TWordIndexOutcome LoadOrBuildWordIndex(const TWordIndexEnvironment &Env, IWordIndexTables &Tables) {
  TWordIndexOutcome out;
  const bool stock = IsStockReaderFileName(FileNamePart(Env.StartName));
  if (stock) return out;
  const TWordIndexFileNames files = WordIndexFileNames(Env.ExePath);
  bool wordExists = false, lexExists = false;
  try {
    wordExists = Env.FileExists && Env.FileExists(files.WordFile);
    lexExists = Env.FileExists && Env.FileExists(files.LexFile);
  } catch (const std::exception &) {
    // A folder that cannot be looked into holds no index.
    return out;
  }
  out.Action = DecideWordIndexAction(stock, wordExists, lexExists, Env.BuildSwitch, Env.OwnPublication);
  switch (out.Action) {
  case TWordIndexAction::None: break;
  case TWordIndexAction::Load:
    try {
      Tables.Close();
      LoadSignedWordIndex(Tables, files, Env.PublicationFingerprint, Env.CheckBuild);
      Tables.Open();
      if (Env.IsIndexableNote) CheckWordIndexNotes(Tables, Env.IsIndexableNote);
      out.HasOccurrences = Tables.OccurrenceCount() > 0;
    } catch (const std::exception &e) {
      // A damaged or unreadable index, or another publication's, is no index: the tables
      // stay closed and every search is linear.
      Tables.Close();
      out.HasOccurrences = false;
      out.LoadError = e.what();
    }
    break;
  case TWordIndexAction::Build: {
    const auto ticks = [&Env] { return Env.TickSeconds ? Env.TickSeconds() : 0; };
    const int64_t start = ticks();
    if (Env.Build) Env.Build(Tables);
    Tables.Close();
    Tables.SaveToFiles(files.WordFile, files.LexFile);
    // The new pair is tied to the publication it was built from; without a fingerprint a
    // signature of an earlier pair would refuse it, so it goes.
    if (Env.PublicationFingerprint) WriteWordIndexSignature(files, *Env.PublicationFingerprint);
    else ::unlink(files.SignatureFile.c_str());
    Tables.Open();
    out.BuildHint = WordIndexBuildHint(ticks() - start, Tables.WordCount(), Tables.OccurrenceCount());
    out.HasOccurrences = Tables.OccurrenceCount() > 0;
    break;
  }
  }
  return out;
}

void CheckWordIndexFolder(const std::string &File) {
  // A link on the way that the save would refuse is refused before the build.
  plat::ResolveWritePath(File);
  const std::size_t slash = File.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : File.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("the folder \"" + folder + "\" does not exist");
  if (::access(folder.c_str(), W_OK) != 0) throw std::runtime_error("the folder \"" + folder + "\" cannot be written");
}

std::u16string WordIndexLoadMessage(const std::string &Reason) {
  return plat::Utf8ToUtf16("The word index cannot be used (" + Reason + "); the search reads every note.");
}

bool UseIndexedSearch(bool OccurrencesActive, int64_t OccurrenceCount, bool IndexForLoadedPublication) {
  return OccurrencesActive && OccurrenceCount > 0 && IndexForLoadedPublication;
}

bool UseIndexedSearch(const IWordIndexTables *Tables, bool IndexForLoadedPublication) {
  return Tables && UseIndexedSearch(Tables->Active(), Tables->OccurrenceCount(), IndexForLoadedPublication);
}
