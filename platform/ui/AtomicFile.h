#pragma once
// Whole-file writes for the Qt side: the project's one atomic writer (plat::WriteFileAtomically)
// with Qt names and a false result instead of an exception.
#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Mode: the permission bits of the result; unset keeps those of the file being replaced, or
// 0666 less the umask for a new file. Links are written through; a file that is not regular or
// not writable is refused. False (Error set, target untouched) on failure.
bool WriteFileAtomically(const QString &Path, const QByteArray &Data, QString *Error = nullptr,
                         std::optional<mode_t> Mode = std::nullopt);

// A settings file written as WriteFileAtomically writes: its user's alone to change, whatever the
// umask (a new file gets 0666 less the umask, a replaced one keeps its bits, and neither keeps the
// group's or others' write bits).
bool WriteSettingsFileAtomically(const QString &Path, const QByteArray &Data, QString *Error = nullptr);

// The check the writer makes first, with nothing made or opened: false (Error set as the writer
// sets it) when the way to Path passes a link the writer does not follow
// (plat::ResolveWritePath), so that work meant for Path can be refused before it is done.
bool CheckWritePath(const QString &Path, QString *Error = nullptr);

// Every check the writer makes before it makes its temporary, with nothing made or opened: the
// writer's own first step (plat::CheckWriteTarget): the way to Path (CheckWritePath), then the
// target, which is a regular file this user may write or nothing, in a folder where this user
// may make a file. False (Error set as the writer sets it) when the writer would refuse;
// *Exists tells whether a file would be replaced. A FIFO or a device is only looked at, never
// opened, so the check never waits.
bool CheckWriteTarget(const QString &Path, QString *Error = nullptr, bool *Exists = nullptr);
