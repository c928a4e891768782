// The map fill of a map note: which children it lists and what it takes from each.
#include <gtest/gtest.h>

#include "app/NoteMapFill.h"

namespace {
// Appends a note to P.Notes under the node at index Parent (-1 for a root) and returns its data.
// The reference stays valid after later appends because each node lives on the heap behind its own
// unique_ptr.
TNoteData &AddNote(TPublication &P, int32_t Parent, TNoteType Type, int32_t Id) {
  auto node = std::make_unique<TNoteNode>();
  node->Parent = Parent;
  // Parent must already be in P.Notes: a root gets depth 0 and a child gets its parent's depth
  // plus one.
  node->Depth = Parent < 0 ? 0 : P.Notes[static_cast<std::size_t>(Parent)]->Depth + 1;
  node->Data.NoteType = Type;
  node->Data.NoteId = Id;
  P.Notes.push_back(std::move(node));
  return P.Notes.back()->Data;
}
} // namespace

TEST(NoteMapFill, ListsTheShownChildrenWithTheirFields) {
  TPublication pub;
  TNoteData &map = AddNote(pub, -1, ntMap, 1);
  map.MapAutoArrange = 1;
  map.MapBackgroundColor = 0x11223344;
  map.MapBackgroundPlacement = 3;
  map.BodyStream = std::make_unique<TMemoryStream>();
  map.BodyStream->WriteBytes("png bytes");
  const TNoteType types[] = {
      ntMap, ntRichText, ntPicture, ntPngPicture, ntDrawing, static_cast<TNoteType>(1), static_cast<TNoteType>(6)};
  int32_t id = 10;
  // The seven children take ids 10 to 16 in this order, all under index 0.
  for (TNoteType t : types) AddNote(pub, 0, t, id++);
  // Index 1 is the first child, so this note sits at depth 2 and must be left out.
  AddNote(pub, 1, ntRichText, 99);   // a grandchild
  TNoteData &c = pub.Notes[2]->Data; // the rich-text child
  c.Title = u"Title";
  c.Text4 = u"Box text";
  // Only Text4 should reach the cell's Text.
  c.Text2 = u"not shown";
  c.FontName = "Arial";
  c.FontSize = 11;
  c.FontItalic = true;
  c.BoxLeft = 7;
  c.BoxShadowBlur = 12;
  c.PictureStream = std::make_unique<TMemoryStream>();
  c.PictureStream->WriteBytes("BM...");

  // The argument is the map note's index in pub.Notes, not its NoteId of 1.
  const TMapFill f = BuildMapFill(pub, 0);
  EXPECT_EQ(f.AutoArrange, 1);
  EXPECT_EQ(f.BackgroundColor, 0x11223344);
  EXPECT_EQ(f.BackgroundPlacement, 3);
  EXPECT_EQ(f.BackgroundPng, "png bytes");
  ASSERT_EQ(f.Cells.size(), 5u); // types 0, 2, 3, 4, 5; not 1, 6 or the grandchild
  EXPECT_EQ(f.Cells[0].NoteId, 10);
  // The five listed children keep their insertion order, so ids 10 to 14 end up in Cells[0] to
  // Cells[4].
  EXPECT_EQ(f.Cells[4].NoteId, 14);
  const TMapFillCell &m = f.Cells[1];
  EXPECT_EQ(m.NoteType, 2);
  EXPECT_EQ(m.Title, u"Title");
  EXPECT_EQ(m.Text, u"Box text");
  EXPECT_EQ(m.FontName, "Arial");
  EXPECT_EQ(m.FontSize, 11);
  EXPECT_TRUE(m.FontItalic);
  EXPECT_EQ(m.BoxLeft, 7);
  EXPECT_EQ(m.ShadowBlur, 12);
  EXPECT_EQ(m.PictureBytes, "BM...");
  // An index of -1 or one past the end of the list gives no cells.
  EXPECT_TRUE(BuildMapFill(pub, -1).Cells.empty());
  EXPECT_TRUE(BuildMapFill(pub, 100).Cells.empty());
}
