#pragma once
// Whole-file writes that never leave a half-written file: the bytes go to a temporary file in
// the target's folder, are flushed to disk and renamed over the target.
#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Mode: the permission bits of the result; unset keeps those of the file being replaced, or
// 0666 less the umask for a new file. False (Error set, target untouched) on failure.
bool WriteFileAtomically(const QString &Path, const QByteArray &Data, QString *Error = nullptr,
                         std::optional<mode_t> Mode = std::nullopt);
