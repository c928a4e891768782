// Rebuilt hyperlink areas, the hover state over them, locating hyperlinks, checkpoint
// positions and checkpoint visibility reports.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace viewtest;

namespace {

// A layout root that records what it asks of its control.
class TRecordingRoot : public TRVLayoutRootData {
public:
  using TRVLayoutRootData::TRVLayoutRootData;
  // Each override appends one entry, so the log lists the calls the layout root made, in the order
  // it made them, and tests compare the whole list.
  std::vector<std::string> Log;
  // Returned by GetCPEventKind, so a test picks how checkpoint visibility is reported by setting
  // this before calling CheckCheckpointVisibility.
  TCPEventKind Kind = cpeWhenVisible;
  // When false, IsCheckpointVisibleAssigned reports no handler, and the quiet case expects
  // CheckCheckpointVisibility to log nothing.
  bool HandlerAssigned = true;
  void SetControlCursor(TCursor C) override { Log.push_back("cursor " + std::to_string(C)); }
  void DoJumpHover(int32_t Id) override { Log.push_back("hover " + std::to_string(Id)); }
  bool IsCheckpointVisibleAssigned() override { return HandlerAssigned; }
  TCPEventKind GetCPEventKind() override { return Kind; }
  // A null checkpoint is logged as "cp nil", which the visibility cases expect when scrolling
  // leaves no checkpoint in view.
  void DoCheckpointVisible(TRVCPInfo *CP) override { Log.push_back("cp " + (CP ? CP->Name : std::string("nil"))); }
  void InvalidateClientRect(const TRect &R) override {
    // Logged as left,top,widthxheight so hover tests can compare it with a link area grown by 5 px
    // on each side.
    Log.push_back("inval " + std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Width()) +
                  "x" + std::to_string(R.Height()));
  }
  void InvalidateOwnerControl() override { Log.push_back("inval all"); }
  void UpdateOwnerControl() override { Log.push_back("update"); }
  // Returns the log so far and empties it, so each test step sees only the calls its own action
  // caused.
  std::vector<std::string> Take() { return std::exchange(Log, {}); }
};

// A 100 px wide document whose last text style is a link with cursor 77 and a hover colour; Link
// holds that style's index for Add.
struct TLinkDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRecordingRoot D{&Style, &Canvas};
  int32_t Link = 0;
  TLinkDoc() {
    // Every existing style is set to size 15 before the link style is appended, so the appended
    // link style and the plain styles all share size 15.
    for (int32_t i = 0; i < Style.TextStyles()->Count(); ++i) Style.TextStyles()->ItemAt(i)->Size = 15;
    Style.TextStyles()->AddItem()->Size = 15;
    // The appended style is the last one, so its index is Count() - 1.
    Link = Style.TextStyles()->Count() - 1;
    TFontInfo &f = *Style.TextStyles()->ItemAt(Link);
    f.Jump = true;
    f.JumpCursor = 77;
    f.HoverColor = clRed; // hover-sensitive: redrawn when hovered
    D.Width = 100;
    D.Height = 1000;
  }
  void Add(const std::string &Text, int32_t ParaNo, int32_t StyleNo) { D.AddTextRaw(Text, StyleNo, {}, ParaNo); }
};

// Formatting builds the reference list. Clearing it and rebuilding from base 10 must give the same
// areas: the wrapped first link's two areas share id 10, and the second link takes 11.
TEST(JumpAreas, RebuildingNumbersWrappedLinksOnceFromTheBase) {
  TLinkDoc t;
  t.Add("aaaa bbbb cccc", 0, t.Link); // wraps at width 100
  t.Add("x", -1, 0);
  t.Add("dd", -1, t.Link);
  t.D.Format();
  // Copied before clearing so the positions from formatting can be compared with the rebuilt ones.
  const std::vector<TRVJumpInfo> formatted = t.D.JumpList;
  t.D.JumpList.clear();
  int32_t base = 10;
  t.D.BuildJumpList(base, nullptr);
  // Two links were numbered from 10 (10 and 11), so base comes back as 12.
  EXPECT_EQ(base, 12);
  ASSERT_EQ(t.D.JumpList.size(), formatted.size());
  ASSERT_EQ(t.D.JumpList.size(), 3u);
  const int32_t ids[] = {10, 10, 11};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.D.JumpList[i].JumpId, ids[i]);
    EXPECT_EQ(t.D.JumpList[i].Left, formatted[i].Left);
    EXPECT_EQ(t.D.JumpList[i].Top, formatted[i].Top);
    EXPECT_EQ(t.D.JumpList[i].Cursor, 77);
  }
  // Rebuilding also renumbers the items: item 2, the second link, now holds 11.
  EXPECT_EQ(t.D.ItemAt(2)->JumpId, 11);
  std::vector<TRVJumpInfo> other;
  int32_t base2 = 0;
  // With an output list given, the areas go into other; base still advances by one per link, from
  // 0 to 2.
  t.D.BuildJumpList(base2, &other);
  EXPECT_EQ(other.size(), 3u);
  EXPECT_EQ(base2, 2);
}

// Each move returns whether the point is over a link. Entering a link sets cursor 77, reports the
// link's id plus FirstJumpNo, and invalidates the affected areas, each followed by an update.
TEST(JumpHover, OneNotificationPerChangeAndEdgesOutside) {
  TLinkDoc t;
  // Reports add this to the zero-based id: link a is reported as 100 and b as 101, while
  // HoverJumpId keeps 0 or 1.
  t.D.FirstJumpNo = 100;
  t.Add("aa", 0, t.Link);
  t.Add(" ", -1, 0);
  t.Add("bb", -1, t.Link);
  t.D.Format();
  ASSERT_EQ(t.D.JumpList.size(), 2u);
  const TRVJumpInfo a = t.D.JumpList[0], b = t.D.JumpList[1];
  // Scripted moves: (x, y) -> over a link, and the log each move produces.
  struct TStep {
    int32_t X, Y;
    bool Over;
    std::vector<std::string> Log;
  };
  // The link area widened by 5 px on every side: left and top minus 5, width and height plus 10.
  const std::string invalA = "inval " + std::to_string(a.Left - 5) + "," + std::to_string(a.Top - 5) + "," +
                             std::to_string(a.Width + 10) + "x" + std::to_string(a.Height + 10);
  const std::string invalB = "inval " + std::to_string(b.Left - 5) + "," + std::to_string(b.Top - 5) + "," +
                             std::to_string(b.Width + 10) + "x" + std::to_string(b.Height + 10);
  // Moving from a to b invalidates a, the old hover, before b. The first entry has no previous
  // hover, so only a is invalidated.
  const TStep steps[] = {
      {a.Left, a.Top, true, {"cursor 77", "hover 100", invalA, "update"}},
      {a.Left + 1, a.Top + 1, true, {"cursor 77"}}, // same link: no notification
      {b.Left, b.Top, true, {"cursor 77", "hover 101", invalA, "update", invalB, "update"}},
      {b.Left + b.Width, b.Top, false, {}},  // right edge pixel is outside
      {b.Left, b.Top + b.Height, false, {}}, // bottom edge too
  };
  for (const TStep &s : steps) {
    SCOPED_TRACE(std::to_string(s.X) + "," + std::to_string(s.Y));
    EXPECT_EQ(t.D.UpdateJumpHover(s.X, s.Y), s.Over);
    EXPECT_EQ(t.D.Take(), s.Log);
  }
  // Leaving a link produced no calls, so the hover still belongs to b.
  EXPECT_EQ(t.D.HoverDocument, &t.D);
  EXPECT_EQ(t.D.HoverJumpId, 1);
  // Clearing redraws the hovered area before reporting -1. A second clear finds nothing hovered
  // and logs nothing.
  t.D.ClearJumpHover();
  EXPECT_EQ(t.D.Take(), (std::vector<std::string>{invalB, "update", "hover -1"}));
  EXPECT_EQ(t.D.HoverDocument, nullptr);
  t.D.ClearJumpHover();
  EXPECT_TRUE(t.D.Take().empty());
}

// With FullRedraw the whole control is invalidated instead of an area. Points are in client
// coordinates, so VScrollPos is added before hit testing.
TEST(JumpHover, FullRedrawMouseLeaveAndScrolledPoints) {
  TLinkDoc t;
  t.Style.FullRedraw = true;
  t.Add("aa", 0, t.Link);
  t.D.Format();
  const TRVJumpInfo a = t.D.JumpList[0];
  t.D.VScrollPos = 3;
  // With scroll 3 this client y maps to document y a.Top + a.Height, one past the link's bottom
  // row.
  EXPECT_FALSE(t.D.UpdateJumpHover(a.Left, a.Top + a.Height - 3)); // scrolled: the point is below
  // a.Top - 3 + 3 lands on a.Top, inside the link.
  EXPECT_TRUE(t.D.UpdateJumpHover(a.Left, a.Top - 3));
  EXPECT_EQ(t.D.Take(), (std::vector<std::string>{"cursor 77", "hover 0", "inval all", "update"}));
  // Leaving the control reports -1 first and redraws after, the reverse of ClearJumpHover's order.
  // It also resets HoverJumpId and dsHoverDrawn.
  t.D.MouseLeave();
  EXPECT_EQ(t.D.Take(), (std::vector<std::string>{"hover -1", "inval all", "update"}));
  EXPECT_EQ(t.D.HoverJumpId, -1);
  EXPECT_EQ(t.D.StateFlags & dsHoverDrawn, 0u);
  // Without active links leaving does nothing.
  t.D.Flags &= ~rvflActiveJumps;
  t.D.UpdateJumpHover(a.Left, a.Top - 3);
  // Whatever this move logged is discarded; only the calls made by MouseLeave are checked.
  t.D.Take();
  t.D.MouseLeave();
  EXPECT_TRUE(t.D.Take().empty());
}

// Ids count from FirstJumpNo 5: wrapped item 1 has the single id 5 and item 2 has 6. 7 is past the
// last link and 0 is below the first, so both give item -1 and a null document.
TEST(JumpLocate, IdsMapToTheirItems) {
  TLinkDoc t;
  t.D.FirstJumpNo = 5;
  t.Add("plain", 0, 0);
  t.Add("aaaa bbbb cccc", 0, t.Link);
  t.Add("dd", 0, t.Link);
  t.D.Format();
  struct TCase {
    int32_t Id, Item;
  };
  for (const TCase c : {TCase{5, 1}, TCase{6, 2}, TCase{7, -1}, TCase{0, -1}}) {
    // Starts non-null so the null check proves that LocateJump writes the document even when no
    // link matches.
    TCustomRVData *doc = reinterpret_cast<TCustomRVData *>(1);
    int32_t item = 99;
    t.D.LocateJump(c.Id, doc, item);
    EXPECT_EQ(item, c.Item) << c.Id;
    EXPECT_EQ(doc, c.Item >= 0 ? static_cast<TCustomRVData *>(&t.D) : nullptr);
  }
}

// Paragraphs of 20 px: checkpoints on items 1 ("one", y 25), 3 ("two", y 65) and the end.
struct TCheckpointDoc : TLinkDoc {
  // Six one-item paragraphs, with checkpoints "one" and "two" added before items 1 and 3 and a
  // trailing "end" checkpoint whose raise flag the caller chooses.
  TCheckpointDoc(bool EndRaises = true) {
    for (int i = 0; i < 6; ++i) {
      if (i == 1 || i == 3) D.AddCheckpoint(i == 1 ? "one" : "two", true, {});
      Add("p", 0, 0);
    }
    D.AddCheckpoint("end", EndRaises, {});
    D.Format();
  }
};

// CheckpointTop returns the top of the checkpoint item's draw line. The trailing checkpoint has no
// item and gives DocHeight. Null, or an item with no draw line, throws ERichPaneError.
TEST(Checkpoints, TopOfCheckpointsAndErrors) {
  TCheckpointDoc t;
  EXPECT_EQ(t.D.CheckpointTop(t.D.CPHead), t.D.DrawLines[t.D.ItemAt(1)->DrawItemNo]->Top);
  EXPECT_EQ(t.D.CheckpointTop(t.D.PendingCP.get()), t.D.DocHeight);
  EXPECT_THROW(t.D.CheckpointTop(nullptr), ERichPaneError);
  // Draw lines are dropped and every item is unlinked (-1), so the first checkpoint's item has no
  // draw line to read.
  t.D.ClearDrawLines();
  for (int32_t i = 0; i < t.D.ItemCount(); ++i) t.D.ItemAt(i)->DrawItemNo = -1;
  EXPECT_THROW(t.D.CheckpointTop(t.D.CPHead), ERichPaneError);
}

// Each step sets VScrollPos and calls CheckCheckpointVisibility once. A step whose outcome matches
// the previous step reports nothing.
TEST(Checkpoints, VisibilityReportsWhileScrolling) {
  // The view is 30 px high; each step scrolls to a position and lists the reports.
  struct TStep {
    int32_t Scroll;
    const char *Report; // "" for none
  };
  struct TCase {
    TCPEventKind Kind;
    bool EndRaises;
    std::vector<TStep> Steps;
  };
  // Positions come from a separately built document so the cases can be written in y1, y2 and the
  // document height h.
  TCheckpointDoc probe;
  const int32_t y1 = probe.D.CheckpointTop(probe.D.CPHead);
  const int32_t y2 = probe.D.CheckpointTop(probe.D.CPHead->CPNext);
  const int32_t h = probe.D.DocHeight;
  // The view covers scroll up to scroll + 30, not including the bottom. With y1 25 and y2 65,
  // scroll 26 shows 26..55 and holds neither. In section mode "end" at h enters only at scroll h -
  // 29.
  const TCase cases[] = {
      // Visible: one; scrolled so none is in view (y1 above, y2 below): nil once, then nothing.
      {cpeWhenVisible, true, {{0, "one"}, {0, ""}, {y1 + 1, "nil"}, {y1 + 2, ""}, {y2 - 10, "two"}, {h, "end"}}},
      // Section start: between two checkpoints the earlier one is reported.
      {cpeAsSectionStart,
       true,
       {{0, "one"}, {y1 + 1, ""}, {y2, "two"}, {h - 30, ""}, {h - 29, "end"}, {h - 30, "two"}}},
      // Without a raising end checkpoint the last raising one stays the section.
      {cpeAsSectionStart, false, {{h, "two"}}},
      {cpeWhenVisible, false, {{y2 - 10, "two"}, {h, "nil"}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Kind);
    TCheckpointDoc t(c.EndRaises);
    t.D.Height = 30;
    t.D.Kind = c.Kind;
    for (const TStep &s : c.Steps) {
      SCOPED_TRACE(s.Scroll);
      t.D.VScrollPos = s.Scroll;
      t.D.CheckCheckpointVisibility();
      const std::vector<std::string> want =
          *s.Report ? std::vector<std::string>{std::string("cp ") + s.Report} : std::vector<std::string>{};
      EXPECT_EQ(t.D.Take(), want);
    }
  }
  // With no handler assigned, or with kind cpeNone, the check reports nothing.
  TCheckpointDoc quiet;
  quiet.D.HandlerAssigned = false;
  quiet.D.CheckCheckpointVisibility();
  quiet.D.HandlerAssigned = true;
  quiet.D.Kind = cpeNone;
  quiet.D.CheckCheckpointVisibility();
  EXPECT_TRUE(quiet.D.Take().empty());
}

} // namespace
