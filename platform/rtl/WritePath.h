#pragma once
// Where a save lands: the path a write reaches past every symbolic link on the way, as the
// atomic writer (plat::WriteFileAtomically, Streams.h) resolves it before it writes.
#include <string>

namespace plat {

// The path a write to FileName lands on, naming no symbolic link: every link on the way is
// resolved, in the folders of the path and in the links' targets alike (a dangling last link
// gives the file its target names, to be created), at most 40 links as the kernel allows; what
// is missing is kept as written. A link that lies in a shared sticky folder (every user may write
// it, and only owners remove, such as /tmp) and belongs neither to this user nor to the folder's
// owner is not followed, wherever it stands on the way: raises EFCreateError "Cannot write file
// \"NAME\". The link \"LINK\" belongs to another user and lies in the shared folder \"DIR\"; it is
// not followed" (also for too many links or an unreadable one).
std::string ResolveWritePath(const std::string &FileName);

} // namespace plat
