// The INI store: what survives a write, inline comments, quotes, placement of new keys and
// sections, and writing only when something changed.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/FastIniFile.h"
#include "support/PrivateTempDir.h"
#include "platform/ui/zerbRegistry.h"

namespace {

// The text is written as raw bytes with no line-end conversion, so tests control their mix of CR
// and LF; QFile closes the file when f goes out of scope.
QString WriteFile(const QTemporaryDir &Dir, const std::string &Text, const char *Name = "s.ini") {
  const QString path = Dir.filePath(Name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Text.data(), static_cast<qsizetype>(Text.size()));
  return path;
}

// Returns the file's bytes exactly, so tests can check the line ends written.
std::string ReadFile(const QString &Path) {
  QFile f(Path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll().toStdString();
}

TEST(FastIniFile, ReadsValuesCommentsAndQuotes) {
  QTemporaryDir dir;
  // The input mixes CRLF, LF and lone CR line ends, an inline comment after blanks, single and
  // double quotes, a lone quote and padded key names.
  const QString path = WriteFile(dir, "; settings\r\n[main]\nWidth = 640   ; pixels\rQuoted=\"a;b\"\r\n"
                                      "Single='x'\r\nLone=\"\r\nHex=0x10\r\nBad=12ab\r\n  Spaced  =  v w  \r\n");
  TFastIniFile ini(path);
  const struct {
    const char *Key;
    std::string Expected;
  } cases[] = {
      {"Width", "640"}, {"width", "640"},  {"Quoted", "a;b"},   {"Single", "x"},
      {"Lone", "\""},   {"Spaced", "v w"}, {"Missing", "dflt"},
  };
  // Section and key names match without case. The inline comment and its blanks are dropped,
  // quotes around a value are removed while a quoted ';' stays, a lone quote is kept as is, and
  // blanks around a key and value are trimmed.
  for (const auto &c : cases) EXPECT_EQ(ini.ReadString("Main", c.Key, "dflt"), c.Expected) << c.Key;
  EXPECT_EQ(ini.ReadInteger("MAIN", "Width", 0), 640);
  // ReadInteger accepts 0x hex; "12ab" does not parse, so the default 7 comes back.
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Main", "Bad", 7), 7);
  // The nonzero value 16 reads as true.
  EXPECT_TRUE(ini.ReadBool("Main", "Hex", false));
  EXPECT_TRUE(ini.ValueExists("main", "lone"));
  EXPECT_FALSE(ini.ValueExists("Other", "Lone"));
  // The section name comes back as the file spells it, "main", not as asked.
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"main"});
  // Reading alone never marks the store modified.
  EXPECT_FALSE(ini.Modified());
}

TEST(FastIniFile, WritesKeepCommentsUnknownKeysAndTheCommentColumn) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "; hand-written\r\n[Main]\r\nTop=5\r\nWidth=640     ; pixels\r\nMine=keep\r\n"
                                      "; trailing comment of Main\r\n\r\n[Other]\r\nA=1\r\n");
  {
    TFastIniFile ini(path);
    ini.WriteString("Main", "Width", "80");         // shorter: the comment keeps its column
    ini.WriteString("Main", "Top", "5");            // unchanged
    ini.WriteString("Main", "Left", "7");           // new key after the last key of its section
    ini.WriteString("Fresh", "Key", "v");           // new section at the end after a blank line
    ini.WriteString("Other", "A", "1234567890123"); // no comment
    EXPECT_TRUE(ini.Modified());
  }
  // "Width=640" plus 5 blanks puts ';' at column 14, and "Width=80" is padded with 6 blanks to
  // keep it there. "Left" goes after "Mine", the last key, ahead of Main's trailing comment.
  EXPECT_EQ(ReadFile(path), "; hand-written\r\n[Main]\r\nTop=5\r\nWidth=80      ; pixels\r\nMine=keep\r\nLeft=7\r\n"
                            "; trailing comment of Main\r\n\r\n[Other]\r\nA=1234567890123\r\n\r\n[Fresh]\r\nKey=v\r\n");
  TFastIniFile again(path);
  EXPECT_EQ(again.ReadString("Main", "Width", ""), "80");
  again.WriteString("Main", "Width", "a-much-longer-value");
  // A value too long for the column pushes the comment right, with a single blank before it.
  EXPECT_NE(again.Text().find("Width=a-much-longer-value ; pixels\r\n"), std::string::npos);
}

TEST(FastIniFile, NewFileHasNoLeadingBlankLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath("new.ini");
  {
    TFastIniFile ini(path);
    ini.WriteBool("Main", "Maximized", true);
    ini.WriteInteger("Main", "Top", -3);
  }
  // A new file starts directly with its section header; a true bool is written as 1.
  EXPECT_EQ(ReadFile(path), "[Main]\r\nMaximized=1\r\nTop=-3\r\n");
}

TEST(FastIniFile, UnchangedFileIsNotRewrittenAndModeIsKept) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "[Main]\nA=1\n");
  // The mode is set so that the rewrite below can be checked to keep it.
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0600), 0);
  struct stat before {};
  ::stat(path.toLocal8Bit().constData(), &before);
  {
    TFastIniFile ini(path);
    ini.WriteString("Main", "A", "1");
    // Writing the value already there leaves the store unmodified.
    EXPECT_FALSE(ini.Modified());
  }
  struct stat after {};
  ::stat(path.toLocal8Bit().constData(), &after);
  // The same inode and modification time show the file was neither replaced nor touched.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  {
    TFastIniFile ini(path);
    ini.WriteString("Main", "A", "2");
  }
  ::stat(path.toLocal8Bit().constData(), &after);
  // The rewrite keeps mode 0600 and writes every line with CRLF.
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(path), "[Main]\r\nA=2\r\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";
}

// Runs Fn on a thread; a run that has not ended after a few seconds fails the test (and is
// released by opening the FIFO at Fifo for writing, so that the test program goes on).
template <class Fn>
void EndsWithoutWaiting(const std::string &Fifo, Fn F, const char *What) {
  // Runs F on its own thread, so that a call blocked on the FIFO can be noticed instead of hanging
  // the test.
  auto run = std::async(std::launch::async, F);
  if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << What << " waits on " << Fifo;
    // Opening a FIFO for writing releases a reader blocked in its open. Without that, run.get()
    // and the future's destructor would wait forever.
    const int fd = ::open(Fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  }
  run.get();
}

TEST(FastIniFile, ASettingsFileThatIsNoRegularFileReadsAsDefaultsAndStays) {
  const TPrivateTempDir dir;
  const std::string fifo = dir / "fifo.ini", folder = dir / "folder.ini";
  // A FIFO and a folder each stand where the settings file would be.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const struct {
    std::string Path;
    const char *Reason;
    bool Fifo;
  } cases[] = {{fifo, "Not a regular file", true}, {folder, "Is a directory", false}};
  for (const auto &c : cases) {
    EndsWithoutWaiting(
        fifo,
        [&] {
          TzerbRegistry reg(QString::fromStdString(c.Path));
          ASSERT_TRUE(reg.OpenSection("Main"));
          EXPECT_FALSE(reg.HasValue("Width"));
          EXPECT_EQ(reg.ReadInt("Width"), 0);
          reg.WriteInt("Width", 640); // never replaces what is there
          // The load error names both the path and the reason.
          const QString why = reg.IniFile()->LoadError();
          EXPECT_TRUE(why.contains(QString::fromStdString(c.Path))) << why.toStdString();
          EXPECT_TRUE(why.contains(c.Reason)) << why.toStdString();
          QString error;
          // UpdateFile refuses, with the same message as the load error.
          EXPECT_FALSE(reg.IniFile()->UpdateFile(&error));
          EXPECT_EQ(error, why);
        },
        c.Path.c_str());
    struct stat st {};
    // lstat checks the entry itself, which is still a FIFO or folder.
    ASSERT_EQ(::lstat(c.Path.c_str(), &st), 0);
    EXPECT_TRUE(c.Fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode)) << c.Path;
  }
  // A missing file gives no load error.
  EXPECT_EQ(TFastIniFile(QString::fromStdString(dir / "missing.ini")).LoadError(), "")
      << "a missing file is no problem";
}

TEST(FastIniFile, WritesGoThroughLinksAndLeaveReadOnlyFilesAlone) {
  const TPrivateTempDir dir;
  // A settings file kept elsewhere through a symbolic link: the link stays, its target changes.
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  const QString target = QString::fromStdString(dir / "real/s.ini"), link = QString::fromStdString(dir / "s.ini");
  {
    TFastIniFile ini(target);
    ini.WriteString("Main", "A", "1");
  }
  ASSERT_EQ(::chmod((dir / "real/s.ini").c_str(), 0640), 0);
  // The relative target "real/s.ini" is resolved from the link's own folder.
  ASSERT_EQ(::symlink("real/s.ini", (dir / "s.ini").c_str()), 0);
  {
    TFastIniFile ini(link);
    EXPECT_EQ(ini.ReadString("Main", "A", ""), "1");
    ini.WriteString("Main", "A", "2");
    EXPECT_TRUE(ini.UpdateFile());
  }
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "s.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadFile(target), "[Main]\r\nA=2\r\n");
  ASSERT_EQ(::stat((dir / "real/s.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A file made read-only keeps what it holds. Root's rights write anything: as root the
  // writer is a child that is another user, owning the folders and the file.
  ASSERT_EQ(::chmod((dir / "real/s.ini").c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;
  // Under root the permission bits would not stop the write, so the folders and the file go to uid
  // 65534, which the child then takes on.
  if (root)
    for (const std::string &p : {dir.Path(), dir / "real", dir / "real/s.ini"})
      ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
  for (const QString &path : {target, link}) {
    // The fork keeps the change of user within the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The group is changed before the user, since after setuid the process can no longer change
      // its group; a failure exits with 4.
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
      TFastIniFile ini(path);
      ini.WriteString("Main", "A", "3");
      QString error;
      // The child exits with 1 if the file was written, 0 if it was refused for lack of
      // permission, and 5 for any other refusal; the parent treats an abnormal exit as 100.
      const bool written = ini.UpdateFile(&error);
      ::_exit(written ? 1 : error.contains("Permission denied") ? 0 : 5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 100, 0) << "1: a read-only file was replaced";
  }
  // Hands the entries back to root after both children have run.
  if (root)
    for (const std::string &p : {dir.Path(), dir / "real", dir / "real/s.ini"}) ::lchown(p.c_str(), 0, 0);
  EXPECT_EQ(ReadFile(target), "[Main]\r\nA=2\r\n");
}

TEST(FastIniFile, EraseSectionAndDeleteKey) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "[A]\r\nx=1\r\n; inside\r\ny=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\nw=4\r\n");
  TFastIniFile ini(path);
  // Erasing A also drops the comment inside it and the blank line, but keeps the comment before
  // [B]. Deleting the key matches "Z" to "z" without case.
  ini.EraseSection("a");
  ini.DeleteKey("B", "Z");
  EXPECT_EQ(ini.Text(), "; about B\r\n[B]\r\nw=4\r\n");
  EXPECT_EQ(ini.ReadSectionValues("B"), std::vector<std::string>{"w=4"});
  // An empty key and value remove section B entirely, its header included, leaving only the
  // comment that stood before it.
  ini.WriteString("B", "", "");
  EXPECT_EQ(ini.Text(), "; about B\r\n");
}

TEST(ZerbRegistry, StringsComeBackExactly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("r.ini");
  // The values cover quotes of both kinds, ';', padding, the empty string and a path with blanks,
  // each of which must read back unchanged.
  const std::string values[] = {"plain",      "say \"hi\"", "it's", "a;b",
                                "  padded  ", "\"quoted\"", "",     "/home/u/my books/x;y.fmp"};
  {
    TzerbRegistry reg(path);
    ASSERT_TRUE(reg.OpenSection("Main"));
    for (std::size_t i = 0; i < std::size(values); ++i) reg.WriteStr("K" + std::to_string(i), values[i]);
    // A value holding line breaks and a section header must not add a section; the check below
    // finds only "Main".
    reg.WriteStr("Broken", "line\r\n[Injected]\nKey=1");
  }
  TzerbRegistry reg(path);
  ASSERT_TRUE(reg.OpenSection("main"));
  for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(reg.ReadStr("K" + std::to_string(i)), values[i]) << i;
  EXPECT_EQ(reg.IniFile()->ReadSections(), std::vector<std::string>{"Main"});
  // Inner double quotes are stored in the file as a marker token, not as raw quotes.
  EXPECT_NE(ReadFile(path).find("K1=say |~quote~|hi|~quote~|\r\n"), std::string::npos);
}

TEST(ZerbRegistry, WithoutTheFolderReadsDefaultsAndWritesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("missing/r.ini");
  {
    TzerbRegistry reg(path);
    // OpenSection fails when the folder is missing. Later writes are dropped, and reads give the
    // defaults.
    EXPECT_FALSE(reg.OpenSection("Main"));
    reg.WriteInt("A", 5);
    EXPECT_EQ(reg.ReadInt("A"), 0);
    EXPECT_FALSE(reg.ReadBool("A"));
    EXPECT_EQ(reg.ReadStr("A"), "");
    EXPECT_FALSE(reg.HasValue("A"));
  }
  // Neither the file nor its folder was created.
  EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
