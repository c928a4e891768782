#pragma once
// The user's bookmarks, without a window: what a bookmark the user adds records, the settings
// section the bookmarks of a publication are kept in, and how the list is written to and read
// from that section of "CustomBookmarks.ini".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Publication.h"

inline constexpr const char *SBookmarksFile = "CustomBookmarks.ini";
// At most this many user bookmarks are written and read per publication.
inline constexpr int MaxUserBookmarks = 1024;
// A bookmark's name is cut to this many characters.
inline constexpr int MaxBookmarkNameLength = 80;
// The tree image that user bookmarks show.
inline constexpr int UserBookmarkImage = 35;

// Two of the twelve values at TBookmarkData::OfsValues that a bookmark the user adds sets: the
// value at OfsUserBookmarkOne is 1, the one at OfsUserBookmarkZero 0. The reader reads neither.
inline constexpr std::size_t OfsUserBookmarkOne = 104, OfsUserBookmarkZero = 108;

// The record of a bookmark the user adds on note NoteId at the note view's position TopRow:
// byte 0 and the user flag 1, the two set values, the position; every other byte 0 (the name
// is the tree's text).
TBookmarkData NewUserBookmark(int32_t NoteId, int32_t TopRow);

// A user bookmark as the bookmarks file keeps it.
struct TUserBookmark {
  std::string Name; // as stored (UTF-8)
  int32_t NoteId = 0;
  int32_t TopRow = 0;
  bool operator==(const TUserBookmark &) const = default;
};

// The record of a bookmark read back from the file: the user flag, its note id and position;
// every other byte 0.
TBookmarkData StoredUserBookmark(const TUserBookmark &Bookmark);

// The section of a publication's bookmarks: OwnSection when given (the publication inside the
// executable), else the publication file's name without its folder (UTF-8 both).
std::string BookmarkSectionName(std::string_view PublicationFile, std::string_view OwnSection);

// The bookmarks' section of the settings file as the list reads and writes it.
class IBookmarkSection {
public:
  virtual ~IBookmarkSection() = default;
  virtual bool HasValue(const std::string &Key) = 0;
  virtual int32_t ReadInt(const std::string &Key) = 0;
  virtual std::string ReadStr(const std::string &Key) = 0;
  virtual void WriteInt(const std::string &Key, int32_t Value) = 0;
  virtual void WriteStr(const std::string &Key, const std::string &Value) = 0;
};

// Writes the list into an emptied section: "Bookmarks.Name.", "Bookmarks.NoteId." and
// "Bookmarks.LastTopRow." + n for n from 1, at most MaxUserBookmarks of them, and
// "Bookmarks.Count".
void WriteUserBookmarks(IBookmarkSection &Section, const std::vector<TUserBookmark> &List);
// Reads the numbered entries 1 to "Bookmarks.Count" (at most MaxUserBookmarks) that have a
// name; a missing note id or position reads 0.
std::vector<TUserBookmark> ReadUserBookmarks(IBookmarkSection &Section);
