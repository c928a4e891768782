// Note links: their kind, their parts (id or title, checkpoint), title matching and link hints.
#include "app/NoteLinks.h"

#include <limits>

#include "platform/rtl/CodePage.h"

namespace {

// Covers the ASCII controls from tab to carriage return, the space, and the Unicode spaces and
// line separators. Only TrimLinkText uses it.
bool IsLinkSpace(char16_t C) {
  return C == u' ' || (C >= 0x09 && C <= 0x0D) || C == 0x85 || C == 0xA0 || C == 0x1680 ||
         (C >= 0x2000 && C <= 0x200A) || C == 0x2028 || C == 0x2029 || C == 0x202F || C == 0x205F || C == 0x3000;
}

// Case folding for the prefixes' letters: A to Z, and the Kelvin sign, which folds to "k".
char16_t FoldPrefixChar(char16_t C) {
  // Only the Text side is folded; Prefix is compared exactly as it stands.
  if (C >= u'A' && C <= u'Z') return static_cast<char16_t>(C + 32);
  if (C == 0x212A) return u'k';
  return C;
}

bool MatchesAt(std::u16string_view Text, std::size_t At, std::u16string_view Prefix) {
  // Every caller passes an At no greater than Text.size(), so this subtraction does not wrap.
  if (Text.size() - At < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (FoldPrefixChar(Text[At + i]) != Prefix[i]) return false;
  return true;
}

bool IsAsciiBlank(char16_t C) { return C == u' ' || (C >= 0x09 && C <= 0x0D); }

} // namespace

std::u16string TrimLinkText(std::u16string_view Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && IsLinkSpace(Text[b])) ++b;
  while (e > b && IsLinkSpace(Text[e - 1])) --e;
  return std::u16string(Text.substr(b, e - b));
}

TNoteLinkKind NoteLinkKind(std::u16string_view Text) {
  if (MatchesAt(Text, 0, SNoteIdLinkPrefix)) return TNoteLinkKind::Id;
  if (MatchesAt(Text, 0, SNoteTitleLinkPrefix)) return TNoteLinkKind::Title;
  return TNoteLinkKind::None;
}

TNoteLinkParts SplitNoteLink(std::u16string_view Text, TNoteLinkKind Kind) {
  const std::u16string_view prefix = Kind == TNoteLinkKind::Id ? SNoteIdLinkPrefix : SNoteTitleLinkPrefix;
  TNoteLinkParts parts;
  // Every occurrence of the prefix is removed, not only a leading one. The remaining characters
  // form Name. For example, with prefix P, "P12#top" gives Name "12" and Checkpoint "top".
  for (std::size_t i = 0; i < Text.size();) {
    if (MatchesAt(Text, i, prefix)) {
      i += prefix.size();
    } else {
      parts.Name += Text[i];
      ++i;
    }
  }
  // The split happens at the first '#'. Any later '#' stays in Checkpoint.
  if (const std::size_t hash = parts.Name.find(u'#'); hash != std::u16string::npos) {
    parts.Checkpoint = parts.Name.substr(hash + 1);
    parts.Name.resize(hash);
  }
  return parts;
}

int32_t LinkNoteId(std::u16string_view Text) {
  // Only ASCII blanks are trimmed here, unlike TrimLinkText, so a no-break space makes the id
  // unreadable.
  std::size_t b = 0, e = Text.size();
  while (b < e && IsAsciiBlank(Text[b])) ++b;
  while (e > b && IsAsciiBlank(Text[e - 1])) --e;
  bool negative = false;
  // A single leading sign is allowed. A sign with no digits after it returns -1.
  if (b < e && (Text[b] == u'+' || Text[b] == u'-')) negative = Text[b++] == u'-';
  if (b == e) return -1;
  int64_t value = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return -1;
    value = value * 10 + (Text[i] - u'0');
    // The bound lets the magnitude reach 2147483648, so "-2147483648" yields the int32 minimum. It
    // also stops long digit runs from overflowing. "2147483648" passes this check and is refused
    // at the next one.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return -1;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(value);
}

std::u16string NoteTitleKey(std::u16string_view Title, bool UnicodeTarget) {
  const int cp = plat::SystemCodePage();
  // For a non-Unicode target, the title goes through the system code page and back. It then
  // matches titles stored in that code page. After that, only A to Z are lowercased.
  std::u16string key =
      UnicodeTarget ? std::u16string(Title) : plat::CodePageToUnicode(cp, plat::UnicodeToCodePage(cp, Title));
  for (char16_t &c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return key;
}

std::u16string NoteLinkHint(std::u16string_view Hint, std::u16string_view Target,
                            const std::function<std::u16string(int32_t NoteId)> &TitleOf) {
  std::u16string hint(Hint);
  if (!hint.empty()) hint += u' ';
  std::u16string target(Target);
  const std::u16string trimmed = TrimLinkText(Target);
  // Only id links are replaced by a title. Other targets are shown untrimmed, as given.
  if (NoteLinkKind(trimmed) == TNoteLinkKind::Id) {
    const TNoteLinkParts parts = SplitNoteLink(trimmed, TNoteLinkKind::Id);
    // Without TitleOf the target is empty. An id that does not parse reaches TitleOf as -1.
    target = TitleOf ? TitleOf(LinkNoteId(parts.Name)) : std::u16string();
    if (!parts.Checkpoint.empty()) target += u" (" + parts.Checkpoint + u")";
  }
  // The part before '|' spans two lines separated by CRLF. With an empty target it becomes the
  // generic phrase, while the part after '|' still ends in ": " with nothing following.
  hint +=
      target.empty() ? std::u16string(u"Left Click to launch this hyperlink") : u"Left Click to launch \r\n" + target;
  return hint + u"|Left Click to launch: " + target;
}
