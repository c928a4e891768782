// The formatter's list of draw items in blocks, with a hole that partial reformatting
// refills (grown a block of slots at a time), moves of the lines after a point recorded per
// block and taken by a block's lines when they are next reached, and the text each item
// shows.
#include "richdoc/view/DLines.h"

#include <algorithm>
#include <iterator>

#include "richdoc/model/CRVData.h"

namespace {

// Counts the tops changed by Sync and MoveFrom on this thread, across every list, because the
// counter is thread_local; nothing here resets it.
thread_local uint64_t GLinesMoved = 0;

// Empty slots a filled hole grows by.
constexpr size_t HoleGrowth = 64;

// The lowest set bit of I, since ~I+1 is its two's complement negation: LowBit(12) is 4 and
// LowBit(0) is 0.
int32_t LowBit(size_t I) { return static_cast<int32_t>(I & (~I + 1)); }

// The sum of the values of blocks 0..B in the 1-based tree, found by walking down one low bit at a
// time; a B of -1 gives 0.
int32_t Prefix(const std::vector<int32_t> &Tree, int32_t B) {
  int32_t s = 0;
  for (size_t i = static_cast<size_t>(B) + 1; i > 0; i -= static_cast<size_t>(LowBit(i))) s += Tree[i];
  return s;
}

// Adds V to block B's value by updating every node above it that covers it.
void AddAt(std::vector<int32_t> &Tree, int32_t B, int32_t V) {
  for (size_t i = static_cast<size_t>(B) + 1; i < Tree.size(); i += static_cast<size_t>(LowBit(i))) Tree[i] += V;
}

// Appends a node holding V to the tree.
void AppendNode(std::vector<int32_t> &Tree, int32_t V) {
  if (Tree.empty()) Tree.push_back(0);
  const size_t j = Tree.size();
  const int32_t below = static_cast<int32_t>(j) - 1;        // blocks before the new one
  const int32_t from = static_cast<int32_t>(j) - LowBit(j); // the node covers (from, j]
  // Node j sums blocks from+1..j (1-based), and the values before j come from the nodes already
  // present. For j = 6, LowBit is 2 and from is 4, so the node is V plus block 5's value, which is
  // Prefix(4) minus Prefix(3).
  Tree.push_back(V + Prefix(Tree, below - 1) - (from > 0 ? Prefix(Tree, from - 1) : 0));
}

// A tree over Values (one per block).
std::vector<int32_t> BuildTree(const std::vector<int32_t> &Values) {
  std::vector<int32_t> t(Values.size() + 1, 0);
  // Builds the tree in linear time: once node i is final, it adds itself into the single node j
  // above it that covers it.
  for (size_t i = 1; i < t.size(); ++i) {
    t[i] += Values[i - 1];
    const size_t j = i + static_cast<size_t>(LowBit(i));
    if (j < t.size()) t[j] += t[i];
  }
  return t;
}

} // namespace

uint64_t TRVDrawLines::LinesMoved() { return GLinesMoved; }

int32_t TRVDrawLines::MovesUpTo(int32_t B) const { return Prefix(FMoves, B); }

void TRVDrawLines::AddSize(int32_t B, int32_t Delta) { AddAt(FSizes, B, Delta); }

int32_t TRVDrawLines::Locate(int32_t Index, int32_t &Start) const {
  const int32_t nb = static_cast<int32_t>(FBlocks.size());
  // An index at or past the end maps to the last block, so inserting at Count() lands there; this
  // needs at least one block.
  if (Index >= FCount) {
    Start = FCount - static_cast<int32_t>(FBlocks.back().Lines.size());
    return nb - 1;
  }
  // A binary descent on the tree finds the largest pos whose first pos blocks hold at most Index
  // lines. Block pos (0-based) then holds Index, and rem is the line's offset in it. With sizes
  // 256 and 100 and Index 300, pos becomes 1, rem 44 and Start 256. Empty blocks add 0, so the
  // descent steps past them.
  int32_t pos = 0, rem = Index, step = 1;
  while (step * 2 <= nb) step *= 2;
  for (; step > 0; step /= 2)
    if (pos + step <= nb && FSizes[static_cast<size_t>(pos + step)] <= rem) {
      pos += step;
      rem -= FSizes[static_cast<size_t>(pos)];
    }
  Start = Index - rem;
  return pos;
}

void TRVDrawLines::Sync(int32_t B) const {
  TBlock &b = FBlocks[static_cast<size_t>(B)];
  // A Checked equal to FVersion means no move was recorded since the last comparison, so
  // MovesUpTo(B) cannot have changed.
  if (b.Checked == FVersion) return;
  const int32_t total = MovesUpTo(B);
  if (total != b.Applied) {
    const int32_t dy = total - b.Applied;
    // Null hole slots are skipped, and each line takes only the part of the moves it has not taken
    // yet.
    for (const std::unique_ptr<TRVDrawLineInfo> &l : b.Lines)
      if (l) {
        l->Top += dy;
        ++GLinesMoved;
      }
    b.Applied = total;
  }
  b.Checked = FVersion;
}

TRVDrawLineInfo *TRVDrawLines::Reach(int32_t Index) const {
  int32_t start = 0;
  const int32_t b = Locate(Index, start);
  Sync(b);
  FCacheBlock = b;
  FCacheStart = start;
  FCacheEnd = start + static_cast<int32_t>(FBlocks[static_cast<size_t>(b)].Lines.size());
  return FBlocks[static_cast<size_t>(b)].Lines[static_cast<size_t>(Index - start)].get();
}

const TRVDrawLineInfo *TRVDrawLines::StoredLine(int32_t Index) const {
  // The Checked test is skipped here, so a cached line may still be waiting for moves.
  if (Index >= FCacheStart && Index < FCacheEnd)
    return FBlocks[static_cast<size_t>(FCacheBlock)].Lines[static_cast<size_t>(Index - FCacheStart)].get();
  int32_t start = 0;
  const int32_t b = Locate(Index, start);
  return FBlocks[static_cast<size_t>(b)].Lines[static_cast<size_t>(Index - start)].get();
}

int32_t TRVDrawLines::TopOf(int32_t Index) const {
  int32_t start = 0, b = FCacheBlock;
  if (Index >= FCacheStart && Index < FCacheEnd) start = FCacheStart;
  else b = Locate(Index, start);
  const TBlock &block = FBlocks[static_cast<size_t>(b)];
  const int32_t top = block.Lines[static_cast<size_t>(Index - start)]->Top;
  // Without a sync, the pending difference is added to the stored top. The slot at Index must not
  // be a null hole slot.
  return block.Checked == FVersion ? top : top + MovesUpTo(b) - block.Applied;
}

std::unique_ptr<TRVDrawLineInfo> &TRVDrawLines::Slot(int32_t Index) {
  // Whether it hits the cache or goes through Reach, GetLine leaves the cache covering Index with
  // the block synced, so the slot is read from the cache.
  GetLine(Index); // the block reached and up to date
  return FBlocks[static_cast<size_t>(FCacheBlock)].Lines[static_cast<size_t>(Index - FCacheStart)];
}

std::vector<int32_t> TRVDrawLines::MoveTotals() const {
  std::vector<int32_t> t(FBlocks.size());
  int32_t sum = 0;
  // The tree's nodes back to the values, then summed up.
  std::vector<int32_t> raw(FMoves);
  // Undoes BuildTree. Going from the top node down, each node still holds its tree value when it
  // is taken out of its parent, which leaves each block's own value. Summing those values gives
  // MovesUpTo for each block.
  for (size_t i = raw.size() - 1; i > 0; --i) {
    const size_t j = i + static_cast<size_t>(LowBit(i));
    if (j < raw.size()) raw[j] -= raw[i];
  }
  for (size_t b = 0; b < t.size(); ++b) t[b] = sum += raw[b + 1];
  return t;
}

void TRVDrawLines::Rebuild(const std::vector<int32_t> &Totals) {
  std::vector<int32_t> sizes(FBlocks.size()), moves(FBlocks.size());
  for (size_t b = 0; b < FBlocks.size(); ++b) {
    sizes[b] = static_cast<int32_t>(FBlocks[b].Lines.size());
    // A block's own move value is the difference between consecutive totals.
    moves[b] = Totals[b] - (b > 0 ? Totals[b - 1] : 0);
  }
  FSizes = BuildTree(sizes);
  FMoves = BuildTree(moves);
  // Block boundaries changed, so the cached range is dropped.
  Forget();
}

void TRVDrawLines::Add(std::unique_ptr<TRVDrawLineInfo> Item) {
  if (FBlocks.empty() || FBlocks.back().Lines.size() >= MaxBlock) {
    FBlocks.emplace_back().Lines.reserve(MaxBlock);
    AppendNode(FSizes, 0);
    AppendNode(FMoves, 0);
  }
  const int32_t last = static_cast<int32_t>(FBlocks.size()) - 1;
  // The block takes every recorded move before the item joins, so a later Sync does not shift an
  // item whose top is already current. A new block's node is 0, so its Applied becomes the total
  // of all moves so far.
  Sync(last);
  FBlocks.back().Lines.push_back(std::move(Item));
  AddSize(last, 1);
  // Keeps the cache valid when it covers the tail that the item joins.
  if (FCacheBlock == last && FCacheEnd == FCount) ++FCacheEnd;
  ++FCount;
}

void TRVDrawLines::InsertSlots(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item, size_t Count) {
  if (FBlocks.empty()) {
    FBlocks.emplace_back();
    AppendNode(FSizes, 0);
    AppendNode(FMoves, 0);
  }
  int32_t start = 0;
  const int32_t b = Locate(Index, start);
  // Synced before inserting, for the same reason as in Add.
  Sync(b);
  std::vector<std::unique_ptr<TRVDrawLineInfo>> &lines = FBlocks[static_cast<size_t>(b)].Lines;
  const auto at = lines.begin() + (Index - start);
  if (Count == 1) {
    lines.insert(at, std::move(Item));
  } else {
    // Item comes first, followed by Count-1 null slots.
    std::vector<std::unique_ptr<TRVDrawLineInfo>> slots(Count);
    slots[0] = std::move(Item);
    lines.insert(at, std::make_move_iterator(slots.begin()), std::make_move_iterator(slots.end()));
  }
  AddSize(b, static_cast<int32_t>(Count));
  FCount += static_cast<int32_t>(Count);
  // Every index after Index has shifted, so the cached range is stale.
  Forget();
  if (lines.size() <= MaxBlock) return;
  // Split into blocks of half the largest size; the new blocks took every move so far.
  std::vector<int32_t> totals = MoveTotals();
  const int32_t applied = FBlocks[static_cast<size_t>(b)].Applied;
  std::vector<TBlock> parts;
  std::vector<std::unique_ptr<TRVDrawLineInfo>> all = std::move(lines);
  // Each part takes MaxBlock/2 lines, so 257 lines give parts of 128, 128 and 1. Every part starts
  // with the block's Applied, which equals its total after the Sync.
  for (size_t i = 0; i < all.size(); i += MaxBlock / 2) {
    TBlock part;
    part.Applied = applied;
    part.Checked = FVersion;
    const size_t end = std::min(all.size(), i + MaxBlock / 2);
    part.Lines.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(i)),
                      std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
    parts.push_back(std::move(part));
  }
  const int32_t total = totals[static_cast<size_t>(b)];
  // The extra parts get the same total, so their own move values are 0 and no move is applied
  // twice.
  totals.insert(totals.begin() + b, parts.size() - 1, total);
  FBlocks.erase(FBlocks.begin() + b);
  FBlocks.insert(FBlocks.begin() + b, std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  Rebuild(totals);
}

void TRVDrawLines::EraseSlots(int32_t Index, int32_t Count) {
  bool emptied = false;
  while (Count > 0) {
    int32_t start = 0;
    const int32_t b = Locate(Index, start);
    std::vector<std::unique_ptr<TRVDrawLineInfo>> &lines = FBlocks[static_cast<size_t>(b)].Lines;
    const int32_t from = Index - start;
    // Removes at most the rest of this block, and the loop continues into later blocks. Locate
    // steps past blocks emptied earlier because their size is 0.
    const int32_t k = std::min(Count, static_cast<int32_t>(lines.size()) - from);
    lines.erase(lines.begin() + from, lines.begin() + from + k);
    AddSize(b, -k);
    FCount -= k;
    Count -= k;
    emptied = emptied || lines.empty();
  }
  Forget();
  if (!emptied || FBlocks.size() < 2) return;
  // Empty blocks go; the moves recorded at them stay with the blocks after them.
  std::vector<int32_t> totals = MoveTotals();
  size_t w = 0;
  for (size_t b = 0; b < FBlocks.size(); ++b) {
    // b - w blocks have been dropped so far, so an empty block is kept only if it would be the
    // last one left; emptying all blocks leaves one empty block. Totals are cumulative, so a
    // dropped block's own value passes to the next block that is kept.
    if (FBlocks[b].Lines.empty() && FBlocks.size() - (b - w) > 1) continue;
    if (w != b) {
      FBlocks[w] = std::move(FBlocks[b]);
      totals[w] = totals[b];
    }
    ++w;
  }
  FBlocks.resize(w);
  totals.resize(w);
  Rebuild(totals);
}

void TRVDrawLines::Insert(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item) {
  // The hole was used up at its start while the range still has lines to place, so it grows.
  if (HoleCount == 0 && FHoleOpen && Index == HoleStart) {
    // A range laid out into more lines than it had: the hole grows by a block of slots.
    InsertSlots(Index, nullptr, HoleGrowth);
    HoleCount = static_cast<int32_t>(HoleGrowth);
  }
  if (HoleCount > 0) {
    // Slot syncs the block first, so the new item keeps the top it came with.
    Slot(Index) = std::move(Item);
    ++HoleStart;
    --HoleCount;
    return;
  }
  if (Index == FCount) Add(std::move(Item)); // a format appends its lines
  else InsertSlots(Index, std::move(Item), 1);
}

void TRVDrawLines::Delete(int32_t Index) {
  if (HoleCount > 0) {
    // The freed slot is expected to be the one just before HoleStart, which moves back onto it.
    Slot(Index).reset();
    --HoleStart;
    ++HoleCount;
    return;
  }
  EraseSlots(Index, 1);
}

void TRVDrawLines::OpenHole(int32_t First, int32_t Last) {
  // Slot syncs each block it reaches, so the lines around the hole have current tops.
  for (int32_t i = First; i <= Last; ++i) Slot(i).reset();
  HoleStart = First;
  HoleCount = Last - First + 1;
  FHoleOpen = true;
}

void TRVDrawLines::DeleteHole() {
  if (HoleCount > 0) EraseSlots(HoleStart, HoleCount);
  HoleCount = 0;
  FHoleOpen = false;
}

void TRVDrawLines::Clear() {
  FBlocks.clear();
  FSizes.clear();
  FMoves.clear();
  FCount = 0;
  ++FVersion;
  Forget();
  HoleStart = -1;
  HoleCount = 0;
  FHoleOpen = false;
}

void TRVDrawLines::MoveFrom(int32_t From, int32_t Dy) {
  if (Dy == 0 || From >= FCount) return;
  GetLine(From);
  const int32_t b = FCacheBlock;
  std::vector<std::unique_ptr<TRVDrawLineInfo>> &lines = FBlocks[static_cast<size_t>(b)].Lines;
  // GetLine synced From's block, so the lines from From to the end of that block move right away.
  for (size_t i = static_cast<size_t>(From - FCacheStart); i < lines.size(); ++i)
    if (lines[i]) {
      lines[i]->Top += Dy;
      ++GLinesMoved;
    }
  if (b + 1 < static_cast<int32_t>(FBlocks.size())) {
    // Recording Dy at block b+1 raises MovesUpTo for that block and every later one, but not for
    // block b. With From in block 2 of 5 and Dy 10, blocks 3 and 4 each shift by 10 when they are
    // next synced. Bumping FVersion makes their Checked values stale. When b is the last block,
    // there is nothing to record.
    AddAt(FMoves, b + 1, Dy);
    ++FVersion;
  }
}

std::string TRVDrawLines::GetDrawItemText(int32_t Index, TCustomRVData &Document) const {
  const TRVDrawLineInfo *d = GetLine(Index);
  return GetDrawItemSubText(Index, Document, 1, d->Length);
}

std::string TRVDrawLines::GetDrawItemSubText(int32_t Index, TCustomRVData &Document, int32_t From,
                                             int32_t Count) const {
  const TRVDrawLineInfo *d = GetLine(Index);
  // The number of bytes per character in the item's raw text.
  const int32_t cs = (Document.ItemAt(d->ItemNo)->ItemOptions & rifUnicode) ? 2 : 1;
  if (From < 1) From = 1;
  Count = std::min(Count, d->Length - From + 1);
  if (Count <= 0) return {};
  const std::string &t = Document.ItemRawText(d->ItemNo);
  // Offset and From are both 1-based. With Offset 5, From 3 and cs 2, the text starts at byte 12,
  // and a Count of 4 takes 8 bytes; substr stops at the end of the text.
  const size_t start = static_cast<size_t>(d->Offset - 1 + From - 1) * static_cast<size_t>(cs);
  if (start >= t.size()) return {};
  return t.substr(start, static_cast<size_t>(Count) * static_cast<size_t>(cs));
}
