#pragma once
// The running executable's real path. The system names the running image by a link
// ("/proc/self/exe"); its bytes are read through that link, but every name that derives from
// the program (the word index files, the bookmarks' settings section) comes from the file the
// link leads to. Qt-free.
#include <string>

// Path with every link followed and "." and ".." removed. A link to a file that was removed
// since (" (deleted)" in the link's text) gives the name it had; a path that cannot be
// resolved at all comes back as given.
std::string RealExecutablePath(const std::string &Path);
