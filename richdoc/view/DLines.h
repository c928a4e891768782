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

// The lines are kept in blocks of up to a few hundred. Moving every line from some index on
// down (what a range laid out again does to the lines after it) moves the rest of that index's
// block at once and records the move for the blocks after it, in a sum tree over the blocks;
// a block's lines take the moves recorded for it when one of them is next reached. So a
// move costs the same whatever the number of lines after it, and a line read is always in
// place.
class TRVDrawLines {
public:
  TRVDrawLines() = default;
  TRVDrawLines(const TRVDrawLines &) = delete;
  TRVDrawLines &operator=(const TRVDrawLines &) = delete;

  int32_t HoleStart = -1;
  int32_t HoleCount = 0;

  // Slots, hole slots included (those hold null).
  int32_t Count() const { return FCount; }
  // The draw item at Index, its top brought up to date with the moves recorded for it.
  TRVDrawLineInfo *GetLine(int32_t Index) const {
    if (Index >= FCacheStart && Index < FCacheEnd && FBlocks[static_cast<size_t>(FCacheBlock)].Checked == FVersion)
      return FBlocks[static_cast<size_t>(FCacheBlock)].Lines[static_cast<size_t>(Index - FCacheStart)].get();
    return Reach(Index);
  }
  TRVDrawLineInfo *operator[](int32_t Index) const { return GetLine(Index); }
  // The top of the draw item at Index, without bringing its block up to date (searches by
  // position read a line of many blocks).
  int32_t TopOf(int32_t Index) const;
  // The draw item at Index as it is stored: its top may wait for moves, everything else is
  // current (searches by item number).
  const TRVDrawLineInfo *StoredLine(int32_t Index) const;
  void Add(std::unique_ptr<TRVDrawLineInfo> Item);
  // Fills the hole's first slot while a hole is open (the caller inserts at HoleStart; a
  // filled hole grows by a block of empty slots), otherwise inserts.
  void Insert(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item);
  // Frees the draw item; while a hole is open its slot joins the hole just before it.
  void Delete(int32_t Index);
  // Frees the draw items First..Last and keeps their slots as the hole.
  void OpenHole(int32_t First, int32_t Last);
  // Removes the remaining hole slots.
  void DeleteHole();
  // Between OpenHole and DeleteHole: the hole's slots hold null.
  bool HoleOpen() const { return FHoleOpen; }
  void Clear();
  // Moves the draw items from From on down by Dy (up when negative).
  void MoveFrom(int32_t From, int32_t Dy);
  // Tops of draw items changed by moves so far, in any list (tests count the work of a move).
  static uint64_t LinesMoved();
  // The draw item's characters as stored bytes (2 bytes a character in UTF-16 items).
  std::string GetDrawItemText(int32_t Index, TCustomRVData &Document) const;
  // Count characters from the From-th (1-based) character of the draw item, cut at its end.
  std::string GetDrawItemSubText(int32_t Index, TCustomRVData &Document, int32_t From, int32_t Count) const;

private:
  struct TBlock {
    std::vector<std::unique_ptr<TRVDrawLineInfo>> Lines;
    int32_t Applied = 0;  // the sum of the moves recorded up to this block that its lines took
    uint32_t Checked = 0; // the version of the moves Applied was compared with
  };
  // Blocks are split past MaxBlock lines.
  static constexpr size_t MaxBlock = 256;
  mutable std::vector<TBlock> FBlocks;
  // Sum trees over the blocks (1-based): the number of lines, and the moves recorded at the
  // first block they apply to whole.
  std::vector<int32_t> FSizes, FMoves;
  int32_t FCount = 0;
  uint32_t FVersion = 1; // changes with every move
  // The block last reached and its index range [FCacheStart, FCacheEnd).
  mutable int32_t FCacheBlock = 0, FCacheStart = 0, FCacheEnd = 0;
  bool FHoleOpen = false; // between OpenHole and DeleteHole

  TRVDrawLineInfo *Reach(int32_t Index) const;
  // The block holding Index (Index == Count(): the last block) and the index of its first line.
  int32_t Locate(int32_t Index, int32_t &Start) const;
  // Brings the lines of block B up to date with the moves recorded for it.
  void Sync(int32_t B) const;
  int32_t MovesUpTo(int32_t B) const;
  void AddSize(int32_t B, int32_t Delta);
  // Builds the sum trees again after blocks were split or removed; Totals: the moves up to
  // each block.
  void Rebuild(const std::vector<int32_t> &Totals);
  std::vector<int32_t> MoveTotals() const;
  // Inserts Count slots (Item, then empty ones) at Index.
  void InsertSlots(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item, size_t Count);
  // Removes Count slots from Index on.
  void EraseSlots(int32_t Index, int32_t Count);
  std::unique_ptr<TRVDrawLineInfo> &Slot(int32_t Index);
  void Forget() const { FCacheEnd = FCacheStart = 0; }
};

// One hyperlink area; Left and Top in coordinates of the top document.
struct TRVJumpInfo {
  TCustomRVFormattedData *Document = nullptr;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t JumpId = 0;
  int32_t DrawItemNo = 0;
  int16_t Cursor = 0;
};
