#pragma once
// Small helpers of the reader: the command-line tokenizer, byte sizes and word counts, opening
// links with the desktop, the memory figures, and the desktop registration of the file type.
#include <QString>
#include <QUrl>
#include <cstdint>
#include <string>

#include "platform/ui/AppPaths.h"

// Reads one token from Text at Pos (the platform's command-line rules: blanks and pairs of
// double quotes before it are skipped, double quotes group blanks and are dropped). Returns
// the position after the token.
std::size_t ReadCommandToken(const std::string &Text, std::size_t Pos, std::string &Token);
// Token N (0 = the program's place); N <= 0 gives the empty string.
std::string GetCommandToken(const std::string &Text, int N);
int CountCommandTokens(const std::string &Text);

// "n bytes", "%.1f kb", "%.1f MB", "%.1f GB" in the user's number format; negative: empty.
QString FormatByteSize(int64_t Bytes);
// Words of letters A-Z a-z, "'" and "-"; a backslash continues a word without starting one.
int CountWords(const QString &Text);

// Kinds of link targets.
enum TLinkKind : int {
  lkNone = 0,
  lkHttp = 1,
  lkHttps = 2,
  lkFtp = 3,
  lkFile = 4,
  lkGopher = 5,
  lkEmail = 8,
  lkNews = 9,
  lkTelnet = 10,
  lkWais = 11,
  lkWww = 12,
  lkFtpHost = 13,
  lkNoteId = 100,
  lkNoteTitle = 101,
};
// The kind of a link target. Note links ("folimark://id.", "folimark://go.") are decided
// first; then a text with ":\\" or "|\\" is a file, an e-mail address is e-mail, and
// otherwise the leading prefix decides.
TLinkKind GetLinkKind(const QString &Text);
// Something before the first "@" and a "." somewhere after it.
bool IsEmailAddress(const QString &Text);
// Starts with one of the URL prefixes the reader knows (any case).
bool IsUrlText(const QString &Text);
// The exact target OpenLink hands to the desktop: "www."/"ftp." get "http://" in front, an
// e-mail address gets "mailto:", "file://" becomes a local file URL.
QUrl LinkUrl(const QString &Target);

// http, https, ftp and mailto open with the desktop's URL opener; anything else is opened
// only after the user confirmed the full target. A file that does not exist gives an error
// message at once (no question, nothing handed to the desktop), and so does a target the
// desktop refuses.
void OpenLink(const QString &Target);

// Total and available physical memory and available virtual memory (available physical plus
// free swap), in bytes; 0 when unknown.
int64_t GetTotalPhysicalMemory();
int64_t GetAvailablePhysicalMemory();
int64_t GetAvailableVirtualMemory();

// Empties the image list and gives it the colour depth of DepthCode: 0 8 bits, 1 16 bits,
// 2 24 bits, 3 32 bits, any other code the default (32 bits); the images keep their mask.
class TTreeImageList;
void RecreateImageList(TTreeImageList &List, int32_t DepthCode);

// A name written as a file name: with a folder in it, or ending in a publication's or an
// executable's extension (".fmp", ".fmn", ".exe", any case).
bool LooksLikeFileName(const QString &Name);

// Registers the publication type for this user: a shared-mime-info package for *.fmp and a
// desktop entry starting this executable, under the data home. Files are written only when
// their content differs or others may write them, through the atomic writer, their folders made
// as the writer makes them; the desktop databases are refreshed. Whatever the umask, what the
// registration writes and the folders it makes are written by this user alone (files: 0666 less
// the umask and the group's and others' write bits; folders: 0755 less the umask; the tools that
// refresh the databases run with those write bits in their umask). When a file cannot be written (a folder, a FIFO
// or a device at its name, a folder that cannot be made) nothing is registered, the reason is
// said on the error output, and the reader goes on.
void RegisterFileType(const TAppPaths &Paths);
// The two files' contents (for the registration and its tests).
QString FileTypeMimePackage();
QString FileTypeDesktopEntry(const QString &ExePath, const QString &Name);
