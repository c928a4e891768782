// Where files meet the system: the atomic writer (modes, links, non-regular targets, long
// names, failed writes) and inputs that must be regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/AtomicStreamWrite.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/WritePath.h"
#include "support/InChild.h"
#include "support/PrivateTempDir.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string &Path) {
  struct stat st {};
  EXPECT_EQ(::stat(Path.c_str(), &st), 0) << Path;
  return st.st_mode & 07777;
}

// The names in a folder, to see that no temporary file is left behind.
std::vector<std::string> Names(const std::string &Dir) {
  std::vector<std::string> r;
  for (const auto &e : fs::directory_iterator(Dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Runs Fn in a child process with the given umask; the child's exit code (Fn's result).
template <class Fn>
int InChild(mode_t Umask, Fn F) {
  return ::InChild([&] {
    ::umask(Umask);
    return F();
  });
}

TEST(AtomicWrite, ModeOfNewAndReplacedFiles) {
  const TPrivateTempDir dir;
  struct Case {
    mode_t Umask;
    mode_t Existing; // 0: the file is new
    mode_t Expected;
  };
  const Case cases[] = {
      {022, 0, 0644}, {077, 0, 0600}, {002, 0, 0664}, {022, 0600, 0600}, {077, 0644, 0644}, {022, 0640, 0640},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string path = dir / ("f" + std::to_string(i++));
    if (c.Existing) {
      plat::WriteFileAtomically(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.Existing), 0);
    }
    EXPECT_EQ(InChild(c.Umask,
                      [&] {
                        plat::WriteFileAtomically(path, "new");
                        return 0;
                      }),
              0);
    EXPECT_EQ(plat::ReadFileBytes(path), "new");
    EXPECT_EQ(ModeOf(path), c.Expected) << "umask " << std::oct << c.Umask << " existing " << c.Existing;
  }
}

TEST(AtomicWrite, WritesThroughSymbolicLinks) {
  const TPrivateTempDir dir;
  fs::create_directory(dir / "real");
  plat::WriteFileAtomically(dir / "real/target", "old");
  ::chmod((dir / "real/target").c_str(), 0600);
  // A relative link, a link to that link, and a dangling link.
  fs::create_symlink("real/target", dir / "link");
  fs::create_symlink(dir / "link", dir / "link2");
  fs::create_symlink("real/new", dir / "dangling");

  plat::WriteFileAtomically(dir / "link2", "through");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link2"));
  EXPECT_EQ(plat::ReadFileBytes(dir / "real/target"), "through");
  EXPECT_EQ(ModeOf(dir / "real/target"), 0600u);

  plat::WriteFileAtomically(dir / "dangling", "created");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(plat::ReadFileBytes(dir / "real/new"), "created");
  // The temporary lies beside the target: nothing is left in either folder.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"dangling", "link", "link2", "real"}));
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"new", "target"}));

  // Links as folders of the path, and in a link's target.
  fs::create_symlink("real", dir / "folder");
  fs::create_symlink("folder/../folder/target", dir / "through-folder");
  plat::WriteFileAtomically(dir / "folder/./target", "by folder");
  EXPECT_EQ(plat::ReadFileBytes(dir / "real/target"), "by folder");
  plat::WriteFileAtomically(dir / "through-folder", "by both");
  EXPECT_EQ(plat::ReadFileBytes(dir / "real/target"), "by both");
  EXPECT_EQ(ModeOf(dir / "real/target"), 0600u);
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"new", "target"}));
  EXPECT_THROW(plat::WriteFileAtomically(dir / "folder/target/", "x"), EFCreateError) << "a file is no folder";

  fs::create_symlink("loop", dir / "loop");
  EXPECT_THROW(plat::WriteFileAtomically(dir / "loop", "x"), EFCreateError);
  fs::create_symlink("loop-b/x", dir / "loop-a");
  fs::create_symlink("loop-a/x", dir / "loop-b");
  EXPECT_THROW(plat::WriteFileAtomically(dir / "loop-a/x", "x"), EFCreateError);
  EXPECT_EQ(plat::ReadFileBytes(dir / "real/target"), "by both");
}

// In a folder every user may write and that keeps others' files (sticky, like /tmp), a link of
// another user is not followed unless that user owns the folder, wherever it stands on the way:
// as the file written, as a folder of the path, or inside the target of a link of this user's. A
// planted link cannot make a save replace this user's file nor write into this user's folder.
// Needs the superuser to give links and folders away.
TEST(AtomicWrite, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand links to another user";
  const uid_t nobody = 65534;
  const TPrivateTempDir temp;
  // Spelled without links, as the messages name the links.
  const std::string dir = fs::canonical(temp.Path()).string();
  const std::string privateFolder = dir + "/private", secret = privateFolder + "/secret";
  ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
  plat::WriteFileAtomically(secret, "mine");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char *Name;
    mode_t FolderMode;
    uid_t FolderOwner, LinkOwner;
    bool Followed;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"another user's link in a shared sticky folder", 01777, me, nobody, false},
      {"another user's link in a sticky folder that user owns", 01777, nobody, nobody, true},
      {"this user's link in another user's shared sticky folder", 01777, nobody, me, true},
      {"another user's link in a shared folder without the sticky bit", 0777, me, nobody, true},
      {"another user's link in a sticky folder others cannot write", 01775, me, nobody, true},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string shared = dir + "/shared" + std::to_string(i++);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The case's links: to the secret file, and to the private folder that holds it.
    const std::string link = shared + "/book.fk_wrd", folderLink = shared + "/sub";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(privateFolder.c_str(), folderLink.c_str()), 0);
    for (const std::string &l : {link, folderLink}) ASSERT_EQ(::lchown(l.c_str(), c.LinkOwner, c.LinkOwner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
    // This user's own links elsewhere whose targets pass them.
    const std::string via = shared + ".via", viaFolder = shared + ".via-folder", viaRelative = shared + ".via-rel",
                      viaDir = shared + ".via-dir";
    ASSERT_EQ(::symlink(link.c_str(), via.c_str()), 0);
    ASSERT_EQ(::symlink((folderLink + "/secret").c_str(), viaFolder.c_str()), 0);
    const std::string sharedName = fs::path(shared).filename().string();
    ASSERT_EQ(::symlink((sharedName + "/sub/../private/secret").c_str(), viaRelative.c_str()), 0);
    ASSERT_EQ(::symlink(folderLink.c_str(), viaDir.c_str()), 0);
    struct TPath {
      std::string Written, Link; // the path saved to, the case's link on its way
    };
    const TPath paths[] = {
        {link, link},                                    // the link itself
        {via, link},                                     // this user's link to it
        {folderLink + "/secret", folderLink},            // a folder of the path
        {folderLink + "/../private/secret", folderLink}, // a folder left again
        {viaFolder, folderLink},                         // this user's link whose target passes it
        {viaRelative, folderLink},                       // the same, relative
        {viaDir + "/secret", folderLink},                // this user's folder link to it
    };
    for (const TPath &p : paths) {
      SCOPED_TRACE(p.Written);
      plat::WriteFileAtomically(secret, "mine");
      try {
        plat::WriteFileAtomically(p.Written, "planted");
        EXPECT_TRUE(c.Followed) << "followed";
      } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.Followed) << e.what();
        EXPECT_NE(std::string(e.what()).find("Cannot write file \"" + p.Written + "\". The link \"" + p.Link +
                                             "\" belongs to another user and lies in the shared folder \"" + shared +
                                             "\"; it is not followed"),
                  std::string::npos)
            << e.what();
      }
      EXPECT_EQ(plat::ReadFileBytes(secret), c.Followed ? "planted" : "mine");
      EXPECT_EQ(ModeOf(secret), 0600u);
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_TRUE(fs::is_symlink(folderLink));
      // Nor is a new file made in the private folder through a folder on the way.
      if (p.Written.ends_with("/secret")) {
        const std::string fresh = p.Written.substr(0, p.Written.size() - 6) + "fresh";
        try {
          plat::WriteFileAtomically(fresh, "planted");
          EXPECT_TRUE(c.Followed) << fresh << " was made";
        } catch (const EFCreateError &e) {
          EXPECT_FALSE(c.Followed) << e.what();
        }
        EXPECT_EQ(fs::exists(privateFolder + "/fresh"), c.Followed);
        fs::remove(privateFolder + "/fresh");
      }
    }
    EXPECT_EQ(Names(shared), (std::vector<std::string>{"book.fk_wrd", "sub"})) << "no temporary left";
    EXPECT_EQ(Names(privateFolder), std::vector<std::string>{"secret"}) << "no temporary left";
  }
}

// In a shared sticky folder, a folder of another user (who may put links into it, or swap it
// for one, at any time) is not written into unless that user owns the shared folder, wherever it
// stands on the way: no file is made in it or below it, no link inside it is followed, and no
// folder is made in it. Root's own folders and links there are used, as this user's are. Needs
// the superuser to give folders away.
TEST(AtomicWrite, AnotherUsersFolderInASharedStickyFolderIsNotWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand folders to another user";
  const uid_t nobody = 65534, me = ::geteuid();
  const TPrivateTempDir temp;
  const std::string dir = fs::canonical(temp.Path()).string();
  const std::string privateFolder = dir + "/private", secret = privateFolder + "/secret";
  ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
  struct Case {
    const char *Name;
    mode_t SharedMode;
    uid_t SharedOwner, FolderOwner;
    bool Used;
  };
  const Case cases[] = {
      {"another user's folder in a shared sticky folder", 01777, me, nobody, false},
      {"another user's folder in a sticky folder that user owns", 01777, nobody, nobody, true},
      {"this user's folder in another user's shared sticky folder", 01777, nobody, me, true},
      {"another user's folder in a shared folder without the sticky bit", 0777, me, nobody, true},
      {"another user's folder in a sticky folder others cannot write", 01775, me, nobody, true},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string shared = dir + "/shared" + std::to_string(i++), box = shared + "/box", via = shared + ".via";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The case's folder, a folder in it, and a link in it to this user's secret file.
    ASSERT_EQ(::mkdir(box.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((box + "/deep").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (box + "/book.fk_wrd").c_str()), 0);
    for (const std::string &name : {box, box + "/deep", box + "/book.fk_wrd"})
      ASSERT_EQ(::lchown(name.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.SharedOwner, c.SharedOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.SharedMode), 0);
    ASSERT_EQ(::symlink(box.c_str(), via.c_str()), 0); // this user's link to the folder
    const std::string refused = "The folder \"" + box + "\" belongs to another user and lies in the shared folder \"" +
                                shared + "\"; nothing is written into it";
    for (const std::string &path : {box + "/new.txt", box + "/deep/new.txt", box + "/book.fk_wrd", via + "/new.txt"}) {
      SCOPED_TRACE(path);
      plat::WriteFileAtomically(secret, "mine");
      try {
        plat::WriteFileAtomically(path, "planted");
        EXPECT_TRUE(c.Used) << "written";
      } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.Used) << e.what();
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\". " + refused);
      }
      const bool throughLink = path.ends_with("book.fk_wrd");
      EXPECT_EQ(plat::ReadFileBytes(secret), throughLink && c.Used ? "planted" : "mine");
      if (!throughLink) EXPECT_EQ(fs::exists(path), c.Used);
      if (!throughLink) fs::remove(path);
    }
    // Nor is a folder made in it.
    for (const std::string &folder : {box + "/made", via + "/made/deeper"}) {
      SCOPED_TRACE(folder);
      try {
        plat::MakeWriteFolder(folder);
        EXPECT_TRUE(c.Used) << "made";
      } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.Used) << e.what();
        EXPECT_EQ(std::string(e.what()), "Cannot create folder \"" + folder + "\". " + refused);
      }
      EXPECT_EQ(fs::is_directory(folder), c.Used);
      fs::remove_all(box + "/made");
    }
    EXPECT_EQ(Names(box), (std::vector<std::string>{"book.fk_wrd", "deep"})) << "no temporary left";
    EXPECT_TRUE(fs::is_empty(box + "/deep"));
  }

  // Root's folder and link in another user's shared sticky folder are used by a third user.
  const TPrivateTempDir open;
  const std::string shared = fs::canonical(open.Path()).string() + "/shared", box = shared + "/box";
  ASSERT_EQ(::chmod(open.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(box.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(box.c_str(), 0777), 0);
  ASSERT_EQ(::symlink("box", (shared + "/to-box").c_str()), 0);
  ASSERT_EQ(::chown(shared.c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  EXPECT_EQ(::InChild([&] {
              if (::setgid(nobody - 1) != 0 || ::setuid(nobody - 1) != 0) return 4;
              plat::WriteFileAtomically(box + "/a.txt", "a");
              plat::WriteFileAtomically(shared + "/to-box/b.txt", "b");
              plat::MakeWriteFolder(shared + "/to-box/made");
              return 0;
            }),
            0);
  EXPECT_EQ(Names(box), (std::vector<std::string>{"a.txt", "b.txt", "made"}));
}

TEST(AtomicWrite, ReadOnlyFilesStayAndTheModeRulesApply) {
  const TPrivateTempDir dir;
  plat::WriteFileAtomically(dir / "locked", "old");
  ::chmod((dir / "locked").c_str(), 0444);
  // Root's rights write anything: as root the attempt is made by a child that is another user
  // (owning the folder and the file, as a user owns their settings).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((dir / "locked").c_str(), 65534, 65534), 0);
  }
  const int refused = InChild(022, [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 4;
    try {
      plat::WriteFileAtomically(dir / "locked", "new");
    } catch (const EFCreateError &e) {
      return std::string(e.what()).find("Permission denied") != std::string::npos ? 0 : 5;
    }
    return 1; // replaced
  });
  if (::geteuid() == 0) ::chown(dir.Path().c_str(), 0, 0);
  EXPECT_EQ(refused, 0) << "1: a read-only file was replaced";
  EXPECT_EQ(plat::ReadFileBytes(dir / "locked"), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"locked"});
  struct Case {
    plat::TFileModeRule Rule;
    mode_t Umask, Existing, Exact, Expected; // Existing 0: a new file
  };
  using R = plat::TFileModeRule;
  // A file the user saves keeps the umask's mode (Keep under 000); a settings file (Private) is
  // never writable by others.
  const Case cases[] = {
      {R::Executable, 022, 0, 0, 0755},    {R::Executable, 077, 0, 0, 0700},    {R::Executable, 022, 0600, 0, 0700},
      {R::Executable, 022, 0640, 0, 0750}, {R::Executable, 077, 0644, 0, 0755}, {R::Executable, 022, 0200, 0, 0200},
      {R::Exact, 022, 0, 0750, 0750},      {R::Exact, 077, 0644, 0604, 0604},   {R::Keep, 0, 0, 0, 0666},
      {R::Private, 0, 0, 0, 0644},         {R::Private, 022, 0, 0, 0644},       {R::Private, 077, 0, 0, 0600},
      {R::Private, 0, 0666, 0, 0644},      {R::Private, 022, 0660, 0, 0640},    {R::Private, 0, 0600, 0, 0600},
      {R::Private, 0, 0777, 0, 0755},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string path = dir / ("m" + std::to_string(i++));
    if (c.Existing) {
      plat::WriteFileAtomically(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.Existing), 0);
    }
    EXPECT_EQ(InChild(c.Umask,
                      [&] {
                        plat::WriteFileAtomically(path, "new", c.Rule, c.Exact);
                        return 0;
                      }),
              0);
    EXPECT_EQ(ModeOf(path), c.Expected) << "case " << i;
  }
}

// Only permission bits pass to the new content, under every rule: a set-user-id, set-group-id
// or sticky bit of the file replaced (or in an exact mode asked for) is dropped, so that a save
// by another user (root printing over a user's file) never leaves a set-id file of its own.
TEST(AtomicWrite, ReplacedFilesNeverKeepSetIdOrStickyBits) {
  const TPrivateTempDir dir;
  using R = plat::TFileModeRule;
  struct Case {
    R Rule;
    mode_t Existing; // 0: a new file, made with the exact mode
    mode_t Expected;
  };
  const Case cases[] = {
      {R::Keep, 04757, 0757},       {R::Keep, 06754, 0754},       {R::Keep, 02755, 0755},
      {R::Keep, 01777, 0777},       {R::Keep, 07640, 0640},       {R::Keep, 0640, 0640},
      {R::Executable, 04757, 0757}, {R::Executable, 06754, 0755}, {R::Executable, 02644, 0755},
      {R::Executable, 01600, 0700}, {R::Executable, 0640, 0750},  {R::Exact, 04757, 0757},
      {R::Exact, 06754, 0754},      {R::Exact, 02755, 0755},      {R::Exact, 01777, 0777},
      {R::Exact, 0640, 0640},       {R::Exact, 0, 0755},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string path = dir / ("s" + std::to_string(i++));
    SCOPED_TRACE("rule " + std::to_string(static_cast<int>(c.Rule)) + " mode " + std::to_string(c.Existing));
    if (c.Existing) {
      plat::WriteFileAtomically(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.Existing), 0);
      ASSERT_EQ(ModeOf(path), c.Existing);
    }
    // Exact asks for the file's own mode, set-id bits included (04755 for a new file).
    const mode_t exact = c.Existing ? c.Existing : 04755;
    EXPECT_EQ(InChild(022,
                      [&] {
                        plat::WriteFileAtomically(path, "new", c.Rule, exact);
                        return 0;
                      }),
              0);
    EXPECT_EQ(plat::ReadFileBytes(path), "new");
    EXPECT_EQ(ModeOf(path), c.Expected) << std::oct << c.Existing;
  }
}

TEST(AtomicWrite, RefusesTargetsThatAreNotRegularFiles) {
  const TPrivateTempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  std::vector<std::string> targets{dir / "folder", dir / "fifo", dir / "to-fifo"};
  // A device node of our own (never a system one: a fault here would replace it).
  if (::mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(dir / "device");
  for (const std::string &target : targets) {
    try {
      plat::WriteFileAtomically(target, "x");
      ADD_FAILURE() << target << " was replaced";
    } catch (const EFCreateError &e) {
      EXPECT_NE(std::string(e.what()).find("\"" + target + "\""), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  for (const std::string &target : targets) EXPECT_FALSE(fs::is_regular_file(target)) << target;
  EXPECT_EQ(Names(dir.Path()).size(), targets.size());
}

TEST(AtomicWrite, NamesUpToTheLongestAllowed) {
  const TPrivateTempDir dir;
  for (const std::size_t length : {246u, 250u, 255u}) {
    const std::string path = dir / std::string(length, 'n');
    plat::WriteFileAtomically(path, "long");
    EXPECT_EQ(plat::ReadFileBytes(path), "long");
    fs::remove(path);
  }
  EXPECT_THROW(plat::WriteFileAtomically(dir / std::string(256, 'n'), "x"), EFCreateError);
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(AtomicWrite, UnusableFolderIsNamed) {
  const TPrivateTempDir dir;
  try {
    plat::WriteFileAtomically(dir / "missing/f", "x");
    ADD_FAILURE() << "written into a missing folder";
  } catch (const EFCreateError &e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + dir / "missing/f" +
                                         "\". No such file or directory (folder \"" + dir / "missing" + "\")");
  }
}

// A write that fails half-way (here a file-size limit, as a full disk would) keeps the old
// file and leaves no temporary behind.
TEST(AtomicWrite, FailedWriteKeepsTheOldFile) {
  const TPrivateTempDir dir;
  const std::string path = dir / "doc";
  plat::WriteFileAtomically(path, "the old content");
  const int code = InChild(022, [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      plat::WriteFileAtomically(path, std::string(65536, 'x'));
    } catch (const EWriteError &e) {
      return std::string(e.what()).find("File too large") != std::string::npos ? 0 : 4;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(plat::ReadFileBytes(path), "the old content");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc"});
}

// Bytes made piece by piece land as one file; a producer that fails, or whose write fails,
// leaves the old file and no temporary, and a failed write stops the producer at once.
TEST(AtomicWrite, PiecesFromAProducer) {
  const TPrivateTempDir dir;
  const std::string path = dir / "doc";
  plat::WriteFileAtomically(path, [](const plat::TByteSink &Write) {
    for (const char *piece : {"one ", "", "two ", "three"}) Write(piece);
  });
  EXPECT_EQ(plat::ReadFileBytes(path), "one two three");
  EXPECT_THROW(plat::WriteFileAtomically(path,
                                         [](const plat::TByteSink &Write) {
                                           Write("half");
                                           throw ERangeError("the producer gives up");
                                         }),
               ERangeError);
  EXPECT_EQ(plat::ReadFileBytes(path), "one two three");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc"});
  const int code = InChild(022, [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int pieces = 0;
    try {
      plat::WriteFileAtomically(path, [&](const plat::TByteSink &Write) {
        for (; pieces < 100; ++pieces) Write(std::string(1024, 'x'));
      });
    } catch (const EWriteError &e) {
      return std::string(e.what()).find("File too large") != std::string::npos && pieces == 4 ? 0 : 4;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(plat::ReadFileBytes(path), "one two three");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc"});
}

// Sets a file's (or link's) change time Seconds into the past.
void Age(const std::string &Path, int Seconds) {
  const timespec t[2] = {{::time(nullptr) - Seconds, 0}, {::time(nullptr) - Seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// A save killed before its rename leaves its temporary file; the next save into that folder
// removes it once it is old enough, and removes nothing else: not another name, not a fresh
// temporary (a save running now), not a link or folder of that name, not another user's file.
TEST(AtomicWrite, StaleTemporariesOfKilledSavesAreRemovedByTheNextSave) {
  const TPrivateTempDir dir;
  const std::string path = dir / "doc";
  plat::WriteFileAtomically(path, "the old content");
  // Killed in the middle of its write, as at any step before the rename.
  EXPECT_EQ(InChild(022,
                    [&] {
                      const rlimit limit{4096, 4096};
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                      plat::WriteFileAtomically(path, std::string(65536, 'x'));
                      return 0;
                    }),
            100);
  std::vector<std::string> left = Names(dir.Path());
  ASSERT_EQ(left.size(), 2u);
  const std::string killed = left[0];
  ASSERT_EQ(killed.substr(0, 15), ".fmreader-save-");

  const int old = 3600 + 60; // older than a save running now can be
  const std::string pre = ".fmreader-save-", suf = ".tmp";
  const struct {
    std::string Name;
    int Age;
    char Kind; // 'f' file, 'l' link to an old temporary-looking file outside, 'd' folder, 'u' another user's
    bool Removed;
  } cases[] = {
      {killed, old, 'f', true},
      {pre + "AbCd1234EfGh" + suf, old, 'f', true},
      {pre + "Fresh1234567" + suf, 60, 'f', false},
      {pre + "Short" + suf, old, 'f', false},
      {pre + "AbCd1234EfGhI" + suf, old, 'f', false},
      {pre + "AbCd-234EfGh" + suf, old, 'f', false},
      {pre + "AbCd1234EfGh", old, 'f', false},
      {pre + "AbCd1234EfGh.tmp~", old, 'f', false},
      {"fmreader-save-AbCd1234EfGh" + suf, old, 'f', false},
      {pre + "LinkLink1234" + suf, old, 'l', false},
      {pre + "Folder123456" + suf, old, 'd', false},
      {pre + "OtherOne1234" + suf, old, 'u', false},
      // Other programs' files, and this program's temporaries of the old pattern, stay.
      {".fmAbCd1234", old, 'f', false},
      {".fmdatabase", old, 'f', false},
      {".fmreaderrc", old, 'f', false},
      {".fmsettings", old, 'f', false},
      {".fmprojects", old, 'f', false},
  };
  const TPrivateTempDir outside;
  plat::WriteFileAtomically(outside / (pre + "TargetTarget" + suf), "outside");
  Age(outside / (pre + "TargetTarget" + suf), old);
  for (const auto &c : cases) {
    const std::string p = dir / c.Name;
    if (c.Kind == 'l') ASSERT_EQ(::symlink((outside / (pre + "TargetTarget" + suf)).c_str(), p.c_str()), 0);
    else if (c.Kind == 'd') ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
    else if (c.Name != killed) plat::WriteFileAtomically(p, "temporary");
    if (c.Kind == 'u' && ::chown(p.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
      ::unlink(p.c_str()); // only the superuser can give a file away
  }
  // Aged only now: each save above cleaned the folder as well.
  for (const auto &c : cases)
    if (::access((dir / c.Name).c_str(), F_OK) == 0 || c.Kind == 'l') Age(dir / c.Name, c.Age);
  plat::WriteFileAtomically(path, "the new content");
  EXPECT_EQ(plat::ReadFileBytes(path), "the new content");
  for (const auto &c : cases) {
    struct stat st {};
    const bool there = ::lstat((dir / c.Name).c_str(), &st) == 0;
    if (c.Kind == 'u' && !there) continue;
    EXPECT_EQ(there, !c.Removed) << c.Name;
  }
  EXPECT_EQ(plat::ReadFileBytes(outside / (pre + "TargetTarget" + suf)), "outside");
}

// The writer's first step, on its own: what the write would replace (past this user's links),
// or the message of its refusal, with nothing made.
TEST(WriteTarget, TheCheckNamesTheFileReplacedOrTheWritersRefusal) {
  const TPrivateTempDir temp;
  const std::string dir = fs::canonical(temp.Path()).string();
  plat::WriteFileAtomically(dir + "/file", "old");
  ASSERT_EQ(::chmod((dir + "/file").c_str(), 0640), 0);
  fs::create_symlink("file", dir + "/link");
  fs::create_directory(dir + "/folder");
  const struct {
    const char *Name;
    bool Passes, Exists;
    const char *Resolved; // passes: the path written; else the end of the refusal
  } cases[] = {
      {"file", true, true, "file"},
      {"link", true, true, "file"},
      {"new", true, false, "new"},
      {"folder", false, false, "Is a directory"},
      {"file/x", false, false, "Not a directory"},
      {"missing/x", false, false, "No such file or directory (folder \"DIR/missing\")"},
  };
  const std::vector<std::string> before = Names(dir);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir + "/" + c.Name;
    try {
      const plat::TWriteTarget t = plat::CheckWriteTarget(name);
      EXPECT_TRUE(c.Passes);
      EXPECT_EQ(t.Path, dir + "/" + c.Resolved);
      EXPECT_EQ(t.Folder, dir);
      EXPECT_EQ(t.Exists, c.Exists);
      if (c.Exists) EXPECT_EQ(t.Stat.st_mode & 07777, 0640u);
    } catch (const EFCreateError &e) {
      EXPECT_FALSE(c.Passes) << e.what();
      std::string reason = c.Resolved;
      if (const std::size_t at = reason.find("DIR"); at != std::string::npos) reason.replace(at, 3, dir);
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + name + "\". " + reason);
      // The write refuses with the same words.
      try {
        plat::WriteFileAtomically(name, "x");
        ADD_FAILURE() << "written";
      } catch (const EFCreateError &w) {
        EXPECT_EQ(std::string(w.what()), std::string(e.what()));
      }
    }
    EXPECT_EQ(Names(dir), before);
  }
}

// Folders made for saves (the settings folder) are made only where the writer would write:
// missing parents are made, this user's links are followed, and a file on the way is named.
TEST(WriteFolder, MissingFoldersAreMadeWithTheirParents) {
  const TPrivateTempDir temp;
  const std::string dir = fs::canonical(temp.Path()).string();
  plat::WriteFileAtomically(dir + "/file", "x");
  fs::create_directory(dir + "/real");
  fs::create_symlink("real", dir + "/to-real");
  fs::create_symlink("made-by-link", dir + "/dangling");
  const struct {
    const char *Made;  // the folder asked for
    const char *Found; // where it is made; empty: refused with "Not a directory"
  } cases[] = {
      {"a/b/c", "a/b/c"},
      {"a/b", "a/b"},
      {"a//d/", "a/d"},
      {"to-real/x/y", "real/x/y"},
      {"dangling/sub", "made-by-link/sub"},
      {"file/x", ""},
      {"file", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Made);
    const std::string folder = dir + "/" + c.Made;
    try {
      plat::MakeWriteFolder(folder);
      EXPECT_NE(*c.Found, '\0') << "made";
      EXPECT_TRUE(fs::is_directory(dir + "/" + c.Found));
    } catch (const EFCreateError &e) {
      EXPECT_EQ(*c.Found, '\0') << e.what();
      EXPECT_EQ(std::string(e.what()), "Cannot create folder \"" + folder + "\". Not a directory");
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir + "/to-real"));
  EXPECT_TRUE(fs::is_symlink(dir + "/dangling"));
  EXPECT_TRUE(fs::is_regular_file(dir + "/file"));
}

// The folders made for settings are their user's alone (0700) whatever the umask, ".config" on
// the way included; folders that exist keep their modes, folders made for the desktop's
// registration are written into by their user alone (0755 less the umask), and folders made for
// anything else get 0777 less the umask.
TEST(WriteFolder, FoldersMadeForSettingsAreTheUsersAloneWhateverTheUmask) {
  const TPrivateTempDir temp;
  using R = plat::TFolderModeRule;
  const struct {
    R Rule;
    mode_t Umask, Made;
  } cases[] = {
      {R::Private, 0, 0700},          {R::Private, 022, 0700},        {R::Private, 077, 0700},
      {R::Private, 0277, 0700},       {R::Private, 0477, 0700},       {R::Umask, 0, 0777},
      {R::Umask, 022, 0755},          {R::OwnerWriteOnly, 0, 0755},   {R::OwnerWriteOnly, 002, 0755},
      {R::OwnerWriteOnly, 027, 0750}, {R::OwnerWriteOnly, 077, 0700},
  };
  int i = 0;
  for (const auto &c : cases) {
    const std::string home = temp / ("home" + std::to_string(i++));
    ASSERT_EQ(::mkdir(home.c_str(), 0751), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0751), 0);
    EXPECT_EQ(InChild(c.Umask,
                      [&] {
                        plat::MakeWriteFolder(home + "/.config/Zerb eBooks", c.Rule);
                        return 0;
                      }),
              0);
    for (const char *made : {"/.config", "/.config/Zerb eBooks"})
      EXPECT_EQ(ModeOf(home + made), c.Made) << made << " umask " << std::oct << c.Umask;
    EXPECT_EQ(ModeOf(home), 0751u) << "a folder that was there keeps its mode";
  }
}

// A home in a shared sticky folder where another user made ".config" a link into a root-only
// folder: no folder is made behind that link, as the writer would not write behind it either,
// and the refusal gives the writer's reason. Needs the superuser to give links away.
TEST(WriteFolder, NoFolderIsMadeThroughAnotherUsersLinkInASharedStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand links to another user";
  const uid_t nobody = 65534, me = ::geteuid();
  const TPrivateTempDir temp;
  const std::string dir = fs::canonical(temp.Path()).string();
  const std::string rootOnly = dir + "/root-only";
  ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
  struct Case {
    const char *Name;
    mode_t FolderMode;
    uid_t FolderOwner, LinkOwner;
    bool Followed;
  };
  const Case cases[] = {
      {"another user's link in a shared sticky folder", 01777, me, nobody, false},
      {"another user's link in a sticky folder that user owns", 01777, nobody, nobody, true},
      {"this user's link in another user's shared sticky folder", 01777, nobody, me, true},
      {"another user's link in a shared folder without the sticky bit", 0777, me, nobody, true},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string home = dir + "/home" + std::to_string(i), config = home + "/.config",
                      behind = rootOnly + "/c" + std::to_string(i++);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(behind.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(behind.c_str(), config.c_str()), 0);
    ASSERT_EQ(::lchown(config.c_str(), c.LinkOwner, c.LinkOwner), 0);
    ASSERT_EQ(::chown(home.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(::chmod(home.c_str(), c.FolderMode), 0);
    // The link as a folder on the way, as the folder itself, and behind this user's own link.
    const std::string via = home + ".via";
    ASSERT_EQ(::symlink(config.c_str(), via.c_str()), 0);
    const struct {
      std::string Folder, Made; // asked for; made behind the link when followed
    } ways[] = {
        {config + "/Zerb eBooks", behind + "/Zerb eBooks"},
        {config + "/deep/Zerb eBooks", behind + "/deep/Zerb eBooks"},
        {config, behind},
        {via + "/Zerb eBooks", behind + "/Zerb eBooks"},
    };
    for (const auto &w : ways) {
      SCOPED_TRACE(w.Folder);
      // Nothing is to be read from there either; the check makes nothing.
      try {
        plat::CheckFolderWay(w.Folder);
        EXPECT_TRUE(c.Followed) << "passed";
      } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.Followed) << e.what();
        EXPECT_EQ(std::string(e.what()), "Cannot use folder \"" + w.Folder + "\". The link \"" + config +
                                             "\" belongs to another user and lies in the shared folder \"" + home +
                                             "\"; it is not followed");
        EXPECT_TRUE(fs::is_empty(behind)) << "the check makes nothing";
      }
      try {
        plat::MakeWriteFolder(w.Folder);
        EXPECT_TRUE(c.Followed) << "made";
        EXPECT_TRUE(fs::is_directory(w.Made));
      } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.Followed) << e.what();
        EXPECT_EQ(std::string(e.what()), "Cannot create folder \"" + w.Folder + "\". The link \"" + config +
                                             "\" belongs to another user and lies in the shared folder \"" + home +
                                             "\"; it is not followed");
        EXPECT_TRUE(fs::is_empty(behind)) << "nothing made behind the link";
        // The writer refuses to save there for the same reason.
        EXPECT_THROW(plat::WriteFileAtomically(w.Folder + "/settings.ini", "x"), EFCreateError);
      }
      EXPECT_TRUE(fs::is_symlink(config));
    }
    EXPECT_EQ(Names(home), std::vector<std::string>{".config"});
  }
}

TEST(RegularInput, DirectoriesFifosAndDevicesAreRefusedWithoutWaiting) {
  const TPrivateTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string Path;
    std::string Reason;
  };
  const Case cases[] = {
      {dir.Path(), "Is a directory"},
      {dir / "fifo", "Not a regular file"},
      {"/dev/zero", "Not a regular file"},
      {dir / "missing", "No such file or directory"},
  };
  for (const Case &c : cases) {
    const std::string expected = "Cannot open file \"" + c.Path + "\". " + c.Reason;
    for (int how = 0; how < 3; ++how) {
      try {
        if (how == 0) plat::ReadFileBytes(c.Path);
        if (how == 1) TFileStream(c.Path, fmOpenRead);
        if (how == 2) TMemoryStream().LoadFromFile(c.Path);
        ADD_FAILURE() << c.Path << " opened";
      } catch (const EFOpenError &e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
  // A regular file still reads and writes after the non-blocking open.
  plat::WriteFileAtomically(dir / "f", "abc");
  TFileStream f(dir / "f", fmOpenReadWrite);
  f.Seek(0, soEnd);
  f.WriteBytes("def");
  f.SetPosition(0);
  EXPECT_EQ(f.ReadBytes(6), "abcdef");
}

TEST(RegularInput, WholeFileReadsAreCappedBeforeReading) {
  const TPrivateTempDir dir;
  const std::string path = dir / "sparse";
  {
    // 3 GiB that take no disk space: refused from the size alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  try {
    plat::ReadFileBytes(path);
    ADD_FAILURE() << "a 3 GiB file was read";
  } catch (const EReadError &e) {
    EXPECT_EQ(std::string(e.what()), "File \"" + path + "\" is too large (3221225472 bytes, at most 2147483647)");
  }
  plat::WriteFileAtomically(path, "0123456789");
  EXPECT_THROW(plat::ReadFileBytes(path, 9), EReadError);
  EXPECT_EQ(plat::ReadFileBytes(path, 10), "0123456789");
}

} // namespace
