// Small reader helpers: the command-line tokenizer, byte sizes and word counts, opening links
// with the desktop, memory figures, and registering the file type with the desktop.
#include "app/rdr_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include "app/ReaderTexts.h"
#include "app/TreeImageList.h"
#include "app/ufmDynaMess.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/WritePath.h"
#include "platform/ui/AtomicFile.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Shell.h"

std::size_t ReadCommandToken(const std::string &Text, std::size_t Pos, std::string &Token) {
  Token.clear();
  for (;;) {
    while (Pos < Text.size() && Text[Pos] >= 1 && Text[Pos] <= 32) ++Pos;
    if (Pos + 1 < Text.size() && Text[Pos] == '"' && Text[Pos + 1] == '"') {
      Pos += 2;
      continue;
    }
    break;
  }
  while (Pos < Text.size() && !(static_cast<unsigned char>(Text[Pos]) <= 32 && Text[Pos] != 0)) {
    if (Text[Pos] == '"') {
      ++Pos;
      while (Pos < Text.size() && Text[Pos] != '"') Token += Text[Pos++];
      if (Pos < Text.size()) ++Pos;
    } else {
      Token += Text[Pos++];
    }
  }
  return Pos;
}

std::string GetCommandToken(const std::string &Text, int N) {
  if (N <= 0) return {};
  std::size_t pos = 0;
  std::string token;
  for (int i = 0; i <= N; ++i) {
    pos = ReadCommandToken(Text, pos, token);
    if (token.empty()) return {};
  }
  return token;
}

int CountCommandTokens(const std::string &Text) {
  int n = 0;
  std::size_t pos = 0;
  std::string token;
  for (;;) {
    pos = ReadCommandToken(Text, pos, token);
    if (token.empty()) return n;
    ++n;
  }
}

QString FormatByteSize(int64_t N) {
  const QLocale l;
  if (N < 0) return {};
  if (N < 1024) return QString::number(N) + " bytes";
  if (N < 1048576) return l.toString(static_cast<double>(N) / 1024, 'f', 1) + " kb";
  if (N < 1073741824) return l.toString(static_cast<double>(N) / 1048576, 'f', 1) + " MB";
  return l.toString(static_cast<double>(N) / 1073741824, 'f', 1) + " GB";
}

int CountWords(const QString &Text) {
  int words = 0;
  bool inWord = false;
  for (QChar c : Text) {
    const char16_t u = c.unicode();
    const bool wordChar = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '\'' || u == '-';
    if (wordChar) {
      if (!inWord) ++words;
      inWord = true;
    } else if (u != '\\') {
      inWord = false;
    }
  }
  return words;
}

namespace {
bool StartsWithNoCase(const QString &Text, const char *Prefix) {
  return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}
} // namespace

TLinkKind GetLinkKind(const QString &Text) {
  // Note links first, so that an "@" or ":\\" inside a title or checkpoint does not turn
  // them into mail or file targets.
  if (StartsWithNoCase(Text, "folimark://id.")) return lkNoteId;
  if (StartsWithNoCase(Text, "folimark://go.")) return lkNoteTitle;
  if (Text.contains(":\\") || Text.contains("|\\")) return lkFile;
  if (IsEmailAddress(Text)) return lkEmail;
  static const std::pair<const char *, TLinkKind> prefixes[] = {
      {"http://", lkHttp},     {"https://", lkHttps}, {"ftp://", lkFtp},  {"file:///", lkFile},
      {"gopher://", lkGopher}, {"mailto:", lkEmail},  {"news:", lkNews},  {"telnet:", lkTelnet},
      {"wais:", lkWais},       {"www.", lkWww},       {"ftp.", lkFtpHost}};
  for (const auto &[prefix, kind] : prefixes)
    if (StartsWithNoCase(Text, prefix)) return kind;
  return lkNone;
}

bool IsEmailAddress(const QString &Text) {
  const qsizetype at = Text.indexOf('@');
  return at >= 1 && Text.indexOf('.', at + 1) > at;
}

bool IsUrlText(const QString &Text) {
  static const char *prefixes[] = {"http://", "ftp://",  "file:///", "gopher://", "mailto://",   "https://", "mailto:",
                                   "news:",   "telnet:", "wais:",    "www.",      "folimark://", "ftp."};
  for (const char *p : prefixes)
    if (StartsWithNoCase(Text, p)) return true;
  return false;
}

QUrl LinkUrl(const QString &Target) {
  QString t = Target.trimmed();
  if (t.isEmpty()) return {};
  if (StartsWithNoCase(t, "file://")) {
    // The path keeps its leading slash: "file:///home/a" is "/home/a".
    const QUrl url(t);
    return url.isLocalFile() ? url : QUrl::fromLocalFile(t.mid(7));
  }
  if (IsUrlText(t)) {
    if (StartsWithNoCase(t, "www.") || StartsWithNoCase(t, "ftp.")) t.prepend("http://");
    return QUrl(t, QUrl::TolerantMode);
  }
  if (IsEmailAddress(t)) return QUrl("mailto:" + t, QUrl::TolerantMode);
  return QUrl::fromLocalFile(QFileInfo(t).absoluteFilePath());
}

void OpenLink(const QString &Target) {
  const QString text = Target.trimmed();
  if (text.isEmpty()) return;
  const QUrl url = LinkUrl(text);
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto") {
    // Without a program for the target nothing would happen on screen: say so.
    if (!Shell().OpenUrl(url)) ShowMessageBox(1, QString(SNoProgramForLink).arg(text));
    return;
  }
  // A file that is not there is said so at once, without the question: the desktop's opener
  // runs on its own and shows nothing for it.
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    ShowMessageBox(1, text + "\r\n" + SLinkFileMissing);
    return;
  }
  // The target comes from a publication: the question names it as given, never as markup.
  QMessageBox question(QMessageBox::Question, "Open", QString("Open \"%1\"?").arg(text),
                       QMessageBox::Yes | QMessageBox::No, DialogParent());
  question.setTextFormat(Qt::PlainText);
  if (question.exec() != QMessageBox::Yes) return;
  if (Shell().OpenUrl(url)) return;
  const bool missing = url.isLocalFile() && !QFileInfo::exists(url.toLocalFile());
  ShowMessageBox(1, text + "\r\n" + (missing ? SLinkFileMissing : ""));
}

namespace {
bool ReadSysInfo(struct sysinfo &Info) { return ::sysinfo(&Info) == 0; }

int64_t MemInfoKb(const char *Key) {
  QFile f("/proc/meminfo");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  while (!f.atEnd()) {
    const QByteArray line = f.readLine();
    if (line.startsWith(Key))
      return line.mid(static_cast<qsizetype>(qstrlen(Key))).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}
} // namespace

int64_t GetTotalPhysicalMemory() {
  struct sysinfo i {};
  return ReadSysInfo(i) ? static_cast<int64_t>(i.totalram) * i.mem_unit : 0;
}

int64_t GetAvailablePhysicalMemory() {
  const int64_t kb = MemInfoKb("MemAvailable:");
  if (kb >= 0) return kb * 1024;
  struct sysinfo i {};
  return ReadSysInfo(i) ? static_cast<int64_t>(i.freeram) * i.mem_unit : 0;
}

int64_t GetAvailableVirtualMemory() {
  struct sysinfo i {};
  return GetAvailablePhysicalMemory() + (ReadSysInfo(i) ? static_cast<int64_t>(i.freeswap) * i.mem_unit : 0);
}

QString FileTypeMimePackage() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"application/x-folimark-publication\">\n"
         "    <comment>Folimark Publication</comment>\n"
         "    <glob pattern=\"*.fmp\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

QString FileTypeDesktopEntry(const QString &ExePath, const QString &Name) {
  // Exec quoting of the desktop entry format: the path in double quotes with \ " ` $ escaped.
  QString quoted = ExePath;
  for (const char *c : {"\\", "\"", "`", "$"}) quoted.replace(c, QString("\\") + c);
  QString name = Name;
  name.replace('\n', ' ');
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=Folimark Publication\nExec=\"" + quoted +
         "\" %f\nMimeType=application/x-folimark-publication;\nTerminal=false\nNoDisplay=true\n";
}

namespace {
// One file of the registration: where it goes, what it holds, and whether the file there
// already holds it.
struct TRegistrationFile {
  QString Path;
  QByteArray Data;
  bool Same = false;
};

// Makes the file's folder where the writer would write and checks the file as the writer
// checks it, so that nothing is written unless every file can be: false with the writer's
// reason otherwise. Only a regular file is read to compare, and never waited on: a FIFO or a
// device at the name is refused unopened. A file that cannot be read is written anew.
bool PrepareRegistrationFile(TRegistrationFile &F, QString &Error) {
  try {
    plat::MakeWriteFolder(plat::EncodeFileName(QFileInfo(F.Path).absolutePath()),
                          plat::TFolderModeRule::OwnerWriteOnly);
  } catch (const std::exception &e) {
    Error = plat::DecodeFileName(e.what());
    return false;
  }
  bool exists = false;
  if (!CheckWriteTarget(F.Path, &Error, &exists)) return false;
  if (!exists) return true;
  try {
    const std::string old = plat::ReadFileBytes(plat::EncodeFileName(F.Path), int64_t{1} << 20);
    F.Same = old == std::string_view(F.Data.constData(), static_cast<std::size_t>(F.Data.size()));
  } catch (const std::exception &) {
    F.Same = false;
  }
  // A file others may change is written anew, without their write bits.
  struct stat st {};
  if (F.Same && ::stat(plat::EncodeFileName(F.Path).c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)))
    F.Same = false;
  return true;
}

// Runs a tool that refreshes a desktop database in Folder, as QProcess::execute runs it, with the
// group's and others' write bits added to its umask: the caches it writes tell the desktop which
// entry opens the type.
void RefreshDesktopDatabase(const QString &Program, const QString &Folder) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.setChildProcessModifier([] { ::umask(::umask(0) | S_IWGRP | S_IWOTH); });
  tool.start(Program, {Folder});
  tool.waitForFinished(-1);
}
} // namespace

void RecreateImageList(TTreeImageList &List, int32_t DepthCode) {
  switch (DepthCode) {
  case 0: List.Recreate(QImage::Format_Indexed8); break;
  case 1: List.Recreate(QImage::Format_RGB16); break;
  case 2: List.Recreate(QImage::Format_RGB888); break;
  default: List.Recreate(QImage::Format_ARGB32); break;
  }
}

bool LooksLikeFileName(const QString &Name) {
  if (Name.contains('/')) return true;
  for (const char *ext : {".fmp", ".fmn", ".exe"})
    if (Name.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return true;
  return false;
}

void RegisterFileType(const TAppPaths &Paths) {
  if (Paths.DataHome.isEmpty()) return;
  const QString exe = QFileInfo(Paths.ExePath).canonicalFilePath();
  if (exe.isEmpty()) return;
  const QString base = GetExeBaseName(Paths);
  QString fileName = base.toLower();
  fileName.replace(QRegularExpression("[^a-z0-9_.-]"), "-");
  const QString mimeDir = Paths.DataHome + "/mime";
  const QString appsDir = Paths.DataHome + "/applications";
  TRegistrationFile files[] = {
      {mimeDir + "/packages/zerb-folimark.xml", FileTypeMimePackage().toUtf8()},
      {appsDir + "/" + fileName + ".desktop", FileTypeDesktopEntry(exe, base).toUtf8()},
  };
  const auto skip = [&Paths](const QString &Why) {
    const QString program = QFileInfo(Paths.Argv0).fileName();
    std::fputs(QString(SFileTypeNotRegistered).arg(program, Why).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  };
  QString error;
  for (TRegistrationFile &f : files)
    if (!PrepareRegistrationFile(f, error)) return skip(error);
  for (const TRegistrationFile &f : files)
    if (!f.Same && !WriteSettingsFileAtomically(f.Path, f.Data, &error)) return skip(error);
  if (!files[0].Same) RefreshDesktopDatabase("update-mime-database", mimeDir);
  if (!files[1].Same) RefreshDesktopDatabase("update-desktop-database", appsDir);
}
