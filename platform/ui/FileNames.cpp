// File names between the file system's bytes and the GUI's text, so that every name the file
// system gives opens again even when it is not valid UTF-8.
#include "platform/ui/FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
// The length of the valid UTF-8 sequence at P (at most Left bytes) and its code point; 0 when
// the bytes there are no valid sequence (overlong forms, surrogates, beyond U+10FFFF).
int Utf8Sequence(const unsigned char *P, std::size_t Left, char32_t &Cp) {
  const unsigned char b = P[0];
  int len = 0;
  char32_t min = 0;
  if (b < 0x80) {
    Cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, min = 0x80, Cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, min = 0x800, Cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, Cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid.
  if (Left < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    if ((P[i] & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (P[i] & 0x3F);
  }
  // For example, C0 80 decodes to 0, which is below 0x80 and so overlong. ED A0 80 decodes to
  // D800, a surrogate. Both are rejected.
  if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string &Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}
} // namespace

QString DecodeFileName(std::string_view Bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(Bytes.size()));
  const auto *p = reinterpret_cast<const unsigned char *>(Bytes.data());
  std::size_t i = 0;
  while (i < Bytes.size()) {
    char32_t cp = 0;
    const int len = Utf8Sequence(p + i, Bytes.size() - i, cp);
    if (len == 0) {
      // Byte 0xFF becomes U+DCFF. EncodeFileName maps that range back to the byte, so the name
      // survives a round trip.
      out += QChar(static_cast<char16_t>(0xDC00 + p[i])); // p[i] >= 0x80 here
      ++i;
      continue;
    }
    // Code points above the BMP need a UTF-16 surrogate pair.
    if (cp >= 0x10000) {
      out += QChar(QChar::highSurrogate(cp));
      out += QChar(QChar::lowSurrogate(cp));
    } else {
      out += QChar(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string EncodeFileName(const QString &Name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(Name.size()));
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const char16_t c = Name[i].unicode();
    // Only a high surrogate directly followed by a low one is joined into a single code point.
    if (QChar::isHighSurrogate(c) && i + 1 < Name.size() && QChar::isLowSurrogate(Name[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(c, Name[i + 1].unicode()));
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00); // a byte that was no valid UTF-8
    } else if (QChar::isSurrogate(c)) {
      // Any other lone surrogate, which no decoded byte produces, becomes U+FFFD, so it does not
      // round trip.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

QString AbsoluteFileName(const QString &Name) {
  if (Name.startsWith('/')) return Name;
  std::string cwd(4096, '\0');
  // On ERANGE the buffer doubles until the working folder fits. Any other failure returns Name
  // still relative.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return Name;
    cwd.resize(cwd.size() * 2);
  }
  // Trims the buffer to the path getcwd actually wrote.
  cwd.resize(std::strlen(cwd.c_str()));
  // The root already ends with '/', which keeps "//" out of the result.
  return DecodeFileName(cwd == "/" ? cwd : cwd + "/") + Name;
}

QString RegularFileProblem(const QString &Name) {
  // An empty name reports the message for a missing file.
  if (Name.isEmpty()) return QString::fromLocal8Bit(std::strerror(ENOENT));
  const std::string path = EncodeFileName(Name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return QString::fromLocal8Bit(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return "Not a regular file";
  // The open proves that this user may read the file. It is closed at once, and nothing is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  ::close(fd);
  return {};
}

} // namespace plat
