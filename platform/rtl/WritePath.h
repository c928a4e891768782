#pragma once
// Where a save lands: the path a write reaches past every symbolic link on the way, as the
// atomic writer (plat::WriteFileAtomically, Streams.h) resolves it before it writes, the checks
// the writer makes before it writes, and folders made only where the writer would write.
#include <string>
#include <sys/stat.h>

namespace plat {

// The path a write to FileName lands on, naming no symbolic link: every link on the way is
// resolved, in the folders of the path and in the links' targets alike (a dangling last link
// gives the file its target names, to be created), at most 40 links as the kernel allows; what
// is missing is kept as written. A link or folder that lies in a shared sticky folder (every user
// may write it, and only owners remove, such as /tmp) and belongs neither to this user, nor to the
// folder's owner, nor to root is not passed, wherever it stands on the way: raises EFCreateError
// "Cannot write file \"NAME\". The link \"LINK\" belongs to another user and lies in the shared
// folder \"DIR\"; it is not followed" (for a folder: "The folder \"FOLDER\" ... \"DIR\"; nothing is
// written into it"; also for too many links or an unreadable one).
std::string ResolveWritePath(const std::string &FileName);

// What a write to a file is about to replace or make.
struct TWriteTarget {
  std::string Path;    // the file written, naming no link (ResolveWritePath)
  std::string Folder;  // Path's folder, where the temporary is made
  bool Exists = false; // a regular file is replaced
  struct stat Stat {}; // the replaced file's status, when Exists
};

// Every check the atomic writer makes before it makes its temporary (it calls this first), with
// nothing made or opened: the way to FileName (ResolveWritePath), then the target, which is a
// regular file this user may write or nothing, in a folder where this user may make a file. A
// FIFO or a device is only looked at, never opened, so the check never waits. Raises
// EFCreateError "Cannot write file \"NAME\". REASON" (an unusable folder: "REASON (folder
// \"DIR\")") when the writer would refuse.
TWriteTarget CheckWriteTarget(const std::string &FileName);

// The permission bits of the folders MakeWriteFolder makes.
enum class TFolderModeRule {
  Umask,          // 0777 less the umask
  Private,        // 0700 whatever the umask: the folder is its user's alone (settings)
  OwnerWriteOnly, // 0755 less the umask: read as the umask allows, written into by its user
                  // alone (the desktop's registration of the file type)
};

// Makes Folder and its missing parents where the writer would write into them: the way is
// resolved as ResolveWritePath resolves it, so no folder is made through another user's link or
// folder in a shared sticky folder. Folders that exist keep their modes; those made here get
// Rule's. Raises EFCreateError "Cannot create folder \"NAME\". REASON" (the writer's reason for
// such a link or folder, or the system's: "Not a directory", "Permission denied").
void MakeWriteFolder(const std::string &Folder, TFolderModeRule Rule = TFolderModeRule::Umask);

// The way to Folder checked as MakeWriteFolder checks it, with nothing made: Folder may be
// missing, but no link or folder on the way (Folder included) is another user's in a shared
// sticky folder, so that what is read from there is what this user's writes put there. Raises
// EFCreateError "Cannot use folder \"NAME\". REASON" (the writer's reason) otherwise.
void CheckFolderWay(const std::string &Folder);

} // namespace plat
