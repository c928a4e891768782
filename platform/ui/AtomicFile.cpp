// The atomic whole-file writer with Qt names and a false result instead of an exception.
#include "platform/ui/AtomicFile.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/WritePath.h"
#include "platform/ui/FileNames.h"

namespace {
// Encodes Path through EncodeFileName, so a name decoded from bytes that were not UTF-8 reaches
// the same file. Only std::exception is caught: its message is decoded as a file name into the
// optional Error, and false is returned; any other exception propagates.
bool Write(const QString &Path, const QByteArray &Data, QString *Error, plat::TFileModeRule Rule, mode_t Mode) {
  try {
    plat::WriteFileAtomically(plat::EncodeFileName(Path),
                              std::string_view(Data.constData(), static_cast<std::size_t>(Data.size())), Rule, Mode);
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return true;
}
} // namespace

bool WriteFileAtomically(const QString &Path, const QByteArray &Data, QString *Error, std::optional<mode_t> Mode) {
  // A set Mode selects the Exact rule with those bits; an unset one selects Keep.
  return Write(Path, Data, Error, Mode ? plat::TFileModeRule::Exact : plat::TFileModeRule::Keep, Mode.value_or(0));
}

bool WriteSettingsFileAtomically(const QString &Path, const QByteArray &Data, QString *Error) {
  // The Private rule makes the writer clear the group's and others' write bits.
  return Write(Path, Data, Error, plat::TFileModeRule::Private, 0);
}

bool CheckWritePath(const QString &Path, QString *Error) {
  try {
    // The resolved path is discarded: the check succeeds when nothing throws.
    plat::ResolveWritePath(plat::EncodeFileName(Path));
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return true;
}

bool CheckWriteTarget(const QString &Path, QString *Error, bool *Exists) {
  // Cleared first so that a failed check always leaves *Exists false.
  if (Exists) *Exists = false;
  try {
    const plat::TWriteTarget target = plat::CheckWriteTarget(plat::EncodeFileName(Path));
    if (Exists) *Exists = target.Exists;
  } catch (const std::exception &e) {
    if (Error) *Error = plat::DecodeFileName(e.what());
    return false;
  }
  return true;
}
