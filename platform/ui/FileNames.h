#pragma once
// File names between the file system and the GUI. A Linux name is any sequence of bytes; the
// GUI works on text. Names that are valid UTF-8 decode as such; every byte that is not part of
// a valid UTF-8 sequence becomes the lone surrogate U+DC80 + (byte - 0x80), which encodes back
// to that byte, so that every name the file system gives opens again.
#include <QString>
#include <string>
#include <string_view>

namespace plat {
QString DecodeFileName(std::string_view Bytes);
std::string EncodeFileName(const QString &Name);

// Name made absolute against the current folder, byte for byte (no other change); an absolute
// name is returned as it is.
QString AbsoluteFileName(const QString &Name);

// Empty when Name is a regular file that can be opened for reading (links followed);
// otherwise the reason, e.g. "No such file or directory", "Is a directory", "Not a regular
// file". Never waits on a FIFO or device.
QString RegularFileProblem(const QString &Name);
} // namespace plat
