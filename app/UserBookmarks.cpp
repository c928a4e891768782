// User bookmarks: the record of a new one, their settings section, and writing and reading them.
#include "app/UserBookmarks.h"

#include <algorithm>

// Sets the kind 1, the user flag, the note id, the position and the two fixed values; every other
// field keeps what a fresh TBookmarkData holds.
TBookmarkData NewUserBookmark(int32_t NoteId, int32_t TopRow) {
  TBookmarkData d;
  d.SetKind(1);
  d.SetUserFlag(1);
  d.SetNoteId(NoteId);
  d.SetInt(OfsUserBookmarkOne, 1);
  d.SetInt(OfsUserBookmarkZero, 0);
  d.SetTopRow(TopRow);
  return d;
}

// Unlike NewUserBookmark, this sets neither the kind nor the two fixed values, only what the
// bookmarks file keeps.
TBookmarkData StoredUserBookmark(const TUserBookmark &Bookmark) {
  TBookmarkData d;
  d.SetUserFlag(1);
  d.SetNoteId(Bookmark.NoteId);
  d.SetTopRow(Bookmark.TopRow);
  return d;
}

// Example: "books/guide.fmp" with an empty OwnSection gives "guide.fmp"; a name without a slash is
// returned whole.
std::string BookmarkSectionName(std::string_view PublicationFile, std::string_view OwnSection) {
  if (!OwnSection.empty()) return std::string(OwnSection);
  const std::size_t slash = PublicationFile.rfind('/');
  return std::string(slash == std::string_view::npos ? PublicationFile : PublicationFile.substr(slash + 1));
}

void WriteUserBookmarks(IBookmarkSection &Section, const std::vector<TUserBookmark> &List) {
  // The cap means a list of 1500 writes entries 1 to 1024 and a count of 1024.
  const int count = static_cast<int>(std::min<std::size_t>(List.size(), MaxUserBookmarks));
  for (int n = 1; n <= count; ++n) {
    const TUserBookmark &b = List[static_cast<std::size_t>(n - 1)];
    const std::string num = std::to_string(n);
    Section.WriteStr("Bookmarks.Name." + num, b.Name);
    Section.WriteInt("Bookmarks.NoteId." + num, b.NoteId);
    Section.WriteInt("Bookmarks.LastTopRow." + num, b.TopRow);
  }
  Section.WriteInt("Bookmarks.Count", count);
}

std::vector<TUserBookmark> ReadUserBookmarks(IBookmarkSection &Section) {
  std::vector<TUserBookmark> list;
  // A missing count reads as 0, and a negative count runs no passes either: both give an empty
  // list.
  const int count = Section.HasValue("Bookmarks.Count") ? Section.ReadInt("Bookmarks.Count") : 0;
  for (int n = 1; n <= std::min(count, MaxUserBookmarks); ++n) {
    const std::string num = std::to_string(n);
    // An entry without a name is skipped and leaves no gap, so names at 1 and 3 give a list of
    // two.
    if (!Section.HasValue("Bookmarks.Name." + num)) continue;
    TUserBookmark b;
    if (Section.HasValue("Bookmarks.NoteId." + num)) b.NoteId = Section.ReadInt("Bookmarks.NoteId." + num);
    if (Section.HasValue("Bookmarks.LastTopRow." + num)) b.TopRow = Section.ReadInt("Bookmarks.LastTopRow." + num);
    b.Name = Section.ReadStr("Bookmarks.Name." + num);
    list.push_back(std::move(b));
  }
  return list;
}
