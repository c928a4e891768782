#pragma once
// The formatter's draw items in document order, with a reusable hole for partial
// reformatting, and the clickable hyperlink areas built while formatting.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richdoc/model/RVItem.h" // TRVDrawLineInfo

class TCustomRVData;
class TCustomRVFormattedData;

class TRVDrawLines {
public:
  TRVDrawLines() = default;
  TRVDrawLines(const TRVDrawLines &) = delete;
  TRVDrawLines &operator=(const TRVDrawLines &) = delete;

  int32_t HoleStart = -1;
  int32_t HoleCount = 0;

  // Slots, hole slots included (those hold null).
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TRVDrawLineInfo *GetLine(int32_t Index) const { return FItems[static_cast<size_t>(Index)].get(); }
  TRVDrawLineInfo *operator[](int32_t Index) const { return GetLine(Index); }
  void Add(std::unique_ptr<TRVDrawLineInfo> Item) { FItems.push_back(std::move(Item)); }
  // Fills the hole's first slot while a hole is open (the caller inserts at HoleStart; a
  // filled hole grows by a block of empty slots), otherwise inserts.
  void Insert(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item);
  // Frees the draw item; while a hole is open its slot joins the hole just before it.
  void Delete(int32_t Index);
  // Frees the draw items First..Last and keeps their slots as the hole.
  void OpenHole(int32_t First, int32_t Last);
  // Removes the remaining hole slots.
  void DeleteHole();
  void Clear();
  // The draw item's characters as stored bytes (2 bytes a character in UTF-16 items).
  std::string GetDrawItemText(int32_t Index, TCustomRVData &Document) const;
  // Count characters from the From-th (1-based) character of the draw item, cut at its end.
  std::string GetDrawItemSubText(int32_t Index, TCustomRVData &Document, int32_t From, int32_t Count) const;

private:
  std::vector<std::unique_ptr<TRVDrawLineInfo>> FItems;
  bool FHoleOpen = false; // between OpenHole and DeleteHole
};

// One hyperlink area; Left and Top in coordinates of the top document.
struct TRVJumpInfo {
  TCustomRVFormattedData *Document = nullptr;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t JumpId = 0;
  int32_t DrawItemNo = 0;
  int16_t Cursor = 0;
};
