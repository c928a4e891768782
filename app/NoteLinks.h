#pragma once
// Links between notes, without a window: "folimark://id." + note id and "folimark://go." + note
// title, each optionally followed by "#" and a checkpoint name; how a title is matched; and the
// hint a hyperlink shows.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class TNoteLinkKind { None, Id, Title };

inline constexpr std::u16string_view SNoteIdLinkPrefix = u"folimark://id.";
inline constexpr std::u16string_view SNoteTitleLinkPrefix = u"folimark://go.";

// The text without the white space at both ends (the Unicode spaces, tab, line breaks, NEL).
std::u16string TrimLinkText(std::u16string_view Text);

// Id or Title when Text starts with that prefix (letters in any case), None otherwise.
TNoteLinkKind NoteLinkKind(std::u16string_view Text);

// A note link taken apart: the id or title (every occurrence of the kind's prefix removed) up to
// the first "#", and the checkpoint after it.
struct TNoteLinkParts {
  std::u16string Name, Checkpoint;
};
TNoteLinkParts SplitNoteLink(std::u16string_view Text, TNoteLinkKind Kind);

// The note id a link names: a decimal int32 with an optional sign and blanks around it; -1 when
// the text is no such number.
int32_t LinkNoteId(std::u16string_view Text);

// What a note title is matched by: the title as it reads after a round trip through the system
// code page (links are single-byte texts), with A to Z in lower case. A target that arrives as
// Unicode (a command line) is matched as Unicode (UnicodeTarget): only A to Z fold, so that
// titles the code page cannot hold never match each other through its default character.
std::u16string NoteTitleKey(std::u16string_view Title, bool UnicodeTarget = false);

// The hint of a hyperlink: the item's own Hint, then the target; a note-id target shows the
// title TitleOf gives for the id and the checkpoint in brackets. The part after "|" is the long
// hint.
std::u16string NoteLinkHint(std::u16string_view Hint, std::u16string_view Target,
                            const std::function<std::u16string(int32_t NoteId)> &TitleOf);
