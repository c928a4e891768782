// Scripted mouse sequences over a formatted one-paragraph document with two links: clicks,
// drags, Shift presses, the line-selection margin, drag start, double clicks, right clicks.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "richdoc/view/RVMouse.h"

using namespace viewtest;

namespace {

// Positions are (draw item, offset); the host keeps one selection over them and logs what
// the controller asks of the control.
class TFakeMouseHost : public TRVMouseHost {
public:
  // The host keeps a reference to the document it hit-tests, so the document must outlive it;
  // TMouseDoc declares its document first for this reason.
  explicit TFakeMouseHost(TCustomRVFormattedData &D) : Doc(D) {}
  TCustomRVFormattedData &Doc;
  std::vector<std::string> Log;
  // The selection runs from (SDi, SOff) to (EDi, EOff) as (draw item, offset) pairs, with 1-based
  // offsets from 1 to Length + 1. SDi of -1 means no selection start has been set yet.
  int32_t SDi = -1, SOff = 0, EDi = -1, EOff = 0;
  // This is the answer CanStartDrag gives. It is false by default, so a press on selected text
  // begins a drag only in tests that turn it on.
  bool DragAllowed = false;
  using TPos = std::pair<int32_t, int32_t>;
  TPos S() const { return {SDi, SOff}; }
  TPos E() const { return {EDi, EOff}; }

  // Exact hit test against each draw item's rectangle, with the right and bottom edges excluded. A
  // point in a margin or between lines gives -1.
  int32_t DrawItemAtPoint(int32_t X, int32_t Y) override {
    for (int32_t i = 0; i < Doc.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo &d = *Doc.DrawLines[i];
      if (X >= d.Left && X < d.Left + d.Width && Y >= d.Top && Y < d.Top + d.Height) return i;
    }
    return -1;
  }
  // 10 px a character; the nearest draw item on the point's line (or the last line).
  void FindDrawItemAt(int32_t X, int32_t Y, int32_t &DrawItemNo, int32_t &Offset) override {
    // This stays -1, with Offset untouched, only when there are no draw lines at all; any other
    // point falls on some item.
    DrawItemNo = -1;
    for (int32_t i = 0; i < Doc.DrawLines.Count(); ++i) {
      const TRVDrawLineInfo &d = *Doc.DrawLines[i];
      // Items whose bottom lies at or above Y are skipped, but the last item is never skipped, so
      // points below the text land on the last line.
      if (Y >= d.Top + d.Height && i + 1 < Doc.DrawLines.Count()) continue;
      // Items left of X are skipped only while the next item continues the same line, so a point
      // right of a line's end lands on that line's last item.
      if (X >= d.Left + d.Width && i + 1 < Doc.DrawLines.Count() && !Doc.DrawLines[i + 1]->StartsLine) continue;
      DrawItemNo = i;
      // The +5 rounds to the nearest character boundary. For example, 22 px into an item gives (22
      // + 5) / 10 = 2, which is offset 3, the boundary before character 2. The clamp keeps points
      // outside the item at its ends.
      Offset = std::clamp((X - d.Left + 5) / 10, 0, d.Length) + 1;
      return;
    }
  }
  static bool Less(TPos A, TPos B) { return A < B; }
  bool IsDrawItemPosSelected(int32_t Di, int32_t Off) override {
    // Ends are put in order first, so a backward selection (end before start) tests the same.
    // Pairs compare by draw item, then offset.
    TPos a = S(), b = E(), p{Di, Off};
    if (b < a) std::swap(a, b);
    return a != b && !(p < a) && p < b && !(p == a && false);
  }
  // The two ends count as inside here, unlike IsDrawItemPosSelected, where the end is excluded and
  // an empty selection selects nothing.
  bool IsOutsideSelection(int32_t Di, int32_t Off) override {
    TPos a = S(), b = E(), p{Di, Off};
    if (b < a) std::swap(a, b);
    return p < a || b < p;
  }
  // A plain click leaves a selection start with an empty range, so HasSelectionStart can be true
  // while HasSelection is false.
  bool HasSelection() override { return SDi >= 0 && S() != E(); }
  bool HasSelectionStart() override { return SDi >= 0; }
  // The end always moves; without KeepStart the start collapses onto it. The "select" entries are
  // dropped by Events.
  void SelectTo(int32_t Di, int32_t Off, bool KeepStart) override {
    EDi = Di, EOff = Off;
    if (!KeepStart) SDi = Di, SOff = Off;
    Log.push_back("select" + std::string(KeepStart ? " keep" : ""));
  }
  // Returns false when the point hits no draw item or the current end, so only a real move of the
  // end reports a change; the start is never touched.
  bool ExtendSelectionTo(int32_t X, int32_t Y) override {
    int32_t di = -1, off = 0;
    FindDrawItemAt(X, Y, di, off);
    if (di < 0 || TPos{di, off} == E()) return false;
    EDi = di, EOff = off;
    return true;
  }
  // Line extension reuses character extension, and ExpandSelectionToLines only logs.
  // Line-selection tests therefore check the log and state flags, not the range.
  bool ExtendLineSelectionTo(int32_t X, int32_t Y) override { return ExtendSelectionTo(X, Y); }
  void ExpandSelectionToLines(bool FromStart) override { Log.push_back(FromStart ? "lines start" : "lines"); }
  void StartWordTracking(TRVSelectionMode, bool) override { Log.push_back("words"); }
  // The "word" is the whole raw text of the item under the point, spaces included, so a double
  // click on " mid " reports " mid ".
  bool GetWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) override {
    const int32_t d = DrawItemAtPoint(X, Y);
    if (d < 0) return false;
    Word = Doc.ItemRawText(Doc.DrawLines[d]->ItemNo);
    StyleNo = Doc.ItemStyleNo(Doc.DrawLines[d]->ItemNo);
    return true;
  }
  // Selects the whole draw item under the point, from offset 1 to Length + 1.
  bool SelectWordAt(int32_t X, int32_t Y, std::string &Word, int32_t &StyleNo) override {
    if (!GetWordAt(X, Y, Word, StyleNo)) return false;
    const int32_t d = DrawItemAtPoint(X, Y);
    SDi = EDi = d;
    SOff = 1;
    EOff = Doc.DrawLines[d]->Length + 1;
    Log.push_back("word " + Word);
    return true;
  }
  // The cursor is logged as its number, so tests compare against std::to_string of the expected
  // cursor.
  void SetCursor(TCursor C) override { Log.push_back("cursor " + std::to_string(C)); }
  bool CanStartDrag() override { return DragAllowed; }
  void PostBeginDrag() override { Log.push_back("begin drag"); }
  // Both handlers are reported present, so the controller goes on to DoRVDblClick and
  // DoRVRightClick.
  bool HasDblClickHandler() override { return true; }
  bool HasRightClickHandler() override { return true; }
  void DoJump(int32_t Id) override { Log.push_back("jump " + std::to_string(Id)); }
  void DoSelect() override { Log.push_back("onselect"); }
  void DoRVDblClick(const std::string &W, int32_t) override { Log.push_back("dblclick " + W); }
  void DoRVRightClick(const std::string &W, int32_t, int32_t, int32_t) override { Log.push_back("rclick " + W); }
  // Returns the log and empties it, so each check sees only what happened since the last Take.
  std::vector<std::string> Take() { return std::exchange(Log, {}); }
  // The events of the control only (no cursor or selection bookkeeping).
  std::vector<std::string> Events() {
    std::vector<std::string> r;
    // This empties the whole log, cursor and selection entries too, and keeps only the control's
    // events in order.
    for (auto &s : Take())
      if (s.rfind("jump", 0) == 0 || s == "onselect" || s == "begin drag" || s.rfind("dblclick", 0) == 0 ||
          s.rfind("rclick", 0) == 0)
        r.push_back(s);
    return r;
  }
};

// "plain " LINK1 " mid " LINK2 on one line at y 5 (text height 20), margins 5, 10 px a char.
struct TMouseDoc {
  // Member order matters: the document is built before the host and controller that hold
  // references to it.
  TDoc t;
  TFakeMouseHost Host{t.D};
  TRVMouseController M{t.D, Host};
  int32_t Link = 0;
  TMouseDoc() {
    t.D.Width = 400;
    t.D.Height = 200;
    // With this base, the two links are reported as jumps 50 and 51.
    t.D.FirstJumpNo = 50;
    // Text style 6 becomes a link style, and Link keeps its number for the Add calls below.
    t.Text(6).Jump = true;
    Link = 6;
    // A paragraph of -1 continues the line, so items 0–3 are draw items 0–3 on the first line.
    // "second line" starts a paragraph and becomes draw item 4.
    t.Add("plain ", 0, 0);
    t.Add("LINKA", -1, Link);
    t.Add(" mid ", -1, 0);
    t.Add("LINKB", -1, Link);
    t.Add("second line", 0, 0);
    // Without this option there is no selection for the controller to make.
    t.D.SetOptions(t.D.GetOptions() | rvoAllowSelection);
    t.D.Format();
  }
  // Client x of character C (0-based) of draw item D, y in its middle.
  int32_t Xof(int32_t D, int32_t C) { return t.D.DrawLines[D]->Left + C * 10 + 2; }
  int32_t Yof(int32_t D) { return t.D.DrawLines[D]->Top + 8; }
  // Only the press carries rvssLeft; the release carries just Extra, because the button is no
  // longer down.
  void Click(int32_t X, int32_t Y, uint32_t Extra = 0) {
    M.MouseDown(rvmbLeft, rvssLeft | Extra, X, Y);
    M.MouseUp(rvmbLeft, Extra, X, Y);
  }
};

TEST(MouseSequences, AClickOnALinkJumpsOnce) {
  TMouseDoc m;
  // A click is an empty mouse selection too: its end is reported before the jump.
  m.Click(m.Xof(1, 2), m.Yof(1));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"onselect", "jump 50"}));
  m.Click(m.Xof(3, 0), m.Yof(3));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"onselect", "jump 51"}));
  // After the release no link stays pressed.
  EXPECT_EQ(m.t.D.PressedJumpId, -1);
  m.Click(m.Xof(0, 1), m.Yof(0)); // plain text
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"onselect"}));
}

TEST(MouseSequences, PressDragReleaseSelectsWithoutJumping) {
  TMouseDoc m;
  m.M.MouseDown(rvmbLeft, rvssLeft, m.Xof(1, 0), m.Yof(1));
  // Moving while pressed turns the press into a selection, so releasing on the same link gives no
  // jump.
  m.M.MouseMove(rvssLeft, m.Xof(1, 3), m.Yof(1));
  m.M.MouseUp(rvmbLeft, 0, m.Xof(1, 3), m.Yof(1));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"onselect"}));
  EXPECT_TRUE(m.Host.HasSelection());
  EXPECT_EQ(m.t.D.StateFlags & (dsMouseSelecting | dsLineSelecting), 0u);
  // Released over the other link: nothing either.
  TMouseDoc n;
  n.M.MouseDown(rvmbLeft, rvssLeft, n.Xof(1, 0), n.Yof(1));
  n.M.MouseUp(rvmbLeft, 0, n.Xof(3, 0), n.Yof(3));
  EXPECT_EQ(n.Host.Events(), (std::vector<std::string>{"onselect"}));
}

TEST(MouseSequences, ShiftPressExtendsAndMarginSelectsLines) {
  TMouseDoc m;
  // Xof(0, 1) maps to offset 2 of draw item 0; this is the start the Shift click must keep.
  m.Click(m.Xof(0, 1), m.Yof(0));
  const auto start = m.Host.S();
  m.Host.Take();
  m.Click(m.Xof(2, 2), m.Yof(2), rvssShift);
  EXPECT_EQ(m.Host.S(), start);
  EXPECT_EQ(m.Host.E().first, 2);
  // The left margin (x < 5) selects lines unless Shift is down or the document runs right to left.
  struct TCase {
    TRVBiDiMode BiDi;
    bool Lines;
  };
  for (const TCase c : {TCase{rvbdUnspecified, true}, TCase{rvbdRightToLeft, false}}) {
    TMouseDoc n;
    n.t.D.BiDiMode = c.BiDi;
    n.t.Style.SelectionMode = rvsmChar;
    n.Host.Take();
    // x = 2 lies in the 5 px left margin, left of draw item 0.
    n.M.MouseDown(rvmbLeft, rvssLeft, 2, n.Yof(0));
    const auto log = n.Host.Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "lines start"), c.Lines ? 1 : 0);
    EXPECT_EQ((n.t.D.StateFlags & dsLineSelecting) != 0, c.Lines);
    // Dragging in the margin down to the second line.
    n.M.MouseMove(rvssLeft, 2, n.Yof(4));
    n.M.MouseUp(rvmbLeft, 0, 2, n.Yof(4));
    EXPECT_EQ(n.t.D.StateFlags & dsLineSelecting, 0u);
  }
}

TEST(MouseSequences, PressOnSelectedTextStartsADragUnlessShift) {
  TMouseDoc m;
  m.Host.DragAllowed = true;
  // This builds the selection (0,1)–(2,3), and the press at (0,3) below falls inside it.
  m.Host.SelectTo(0, 1, false);
  m.Host.SelectTo(2, 3, true);
  const auto s = m.Host.S(), e = m.Host.E();
  m.Host.Take();
  // A press inside the selection with dragging allowed only asks for a drag: the selection stays
  // as it was, and the root document gets DragStartRequested.
  m.M.MouseDown(rvmbLeft, rvssLeft, m.Xof(0, 3), m.Yof(0));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"begin drag"}));
  EXPECT_EQ(m.Host.S(), s);
  EXPECT_EQ(m.Host.E(), e);
  EXPECT_NE(m.t.D.GetRootDocument()->StateFlags & TRVMouseController::DragStartRequested, 0u);
  m.t.D.StateFlags &= ~TRVMouseController::DragStartRequested;
  m.M.MouseUp(rvmbLeft, 0, m.Xof(0, 3), m.Yof(0));
  m.Host.Take();
  // With Shift the same press extends instead: there are no events, the start stays, and the end
  // moves onto draw item 0.
  m.M.MouseDown(rvmbLeft, rvssLeft | rvssShift, m.Xof(0, 3), m.Yof(0));
  EXPECT_TRUE(m.Host.Events().empty());
  EXPECT_EQ(m.Host.S(), s);
  EXPECT_EQ(m.Host.E().first, 0);
}

TEST(MouseSequences, DoubleClickSelectsAWordAndConsumesTheNextPress) {
  TMouseDoc m;
  m.t.D.SetOptions(m.t.D.GetOptions() | rvoDblClickSelectsWord);
  // A single click comes first, as in a real double click; its log entries are dropped.
  m.M.MouseDown(rvmbLeft, rvssLeft, m.Xof(2, 2), m.Yof(2));
  m.M.MouseUp(rvmbLeft, 0, m.Xof(2, 2), m.Yof(2));
  m.Host.Take();
  // The fake host's word is the whole item " mid ", so both the selection and the double-click
  // report carry its spaces.
  m.M.DblClick(m.Xof(2, 2), m.Yof(2));
  EXPECT_EQ(m.Host.Take(), (std::vector<std::string>{"word  mid ", "dblclick  mid "}));
  const auto s = m.Host.S(), e = m.Host.E();
  // This press carries rvssDouble and must leave the word selection alone; the release then clears
  // WordSelectedByDblClick.
  m.M.MouseDown(rvmbLeft, rvssLeft | rvssDouble, m.Xof(2, 2), m.Yof(2)); // the press of the double click
  EXPECT_EQ(m.Host.S(), s);
  EXPECT_EQ(m.Host.E(), e);
  m.M.MouseUp(rvmbLeft, 0, m.Xof(2, 2), m.Yof(2));
  EXPECT_EQ(m.t.D.StateFlags & TRVMouseController::WordSelectedByDblClick, 0u);
}

TEST(MouseSequences, RightClickCollapsesOnlyOutsideTheSelection) {
  TMouseDoc m;
  // Without rvoRClickDeselects, a right click would not collapse the selection.
  m.t.D.SetOptions(m.t.D.GetOptions() | rvoRClickDeselects);
  m.Host.SelectTo(0, 1, false);
  m.Host.SelectTo(2, 3, true);
  m.Host.Take();
  // A right click at (1,1) is inside the selection: only the right-click event fires, and the
  // selection survives.
  m.M.MouseDown(rvmbRight, rvssRight, m.Xof(1, 1), m.Yof(1));
  m.M.MouseUp(rvmbRight, 0, m.Xof(1, 1), m.Yof(1));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"rclick LINKA"}));
  EXPECT_TRUE(m.Host.HasSelection());
  // A right click on the second line is outside the selection, so it collapses onto that line,
  // reporting onselect before the right click.
  m.M.MouseDown(rvmbRight, rvssRight, m.Xof(4, 2), m.Yof(4));
  m.M.MouseUp(rvmbRight, 0, m.Xof(4, 2), m.Yof(4));
  EXPECT_EQ(m.Host.Events(), (std::vector<std::string>{"onselect", "rclick second line"}));
  EXPECT_FALSE(m.Host.HasSelection());
  EXPECT_EQ(m.Host.S().first, 4);
}

TEST(MouseSequences, DraggingAboveTheWindowExtendsToTheClampedTop) {
  TMouseDoc m;
  m.M.MouseDown(rvmbLeft, rvssLeft, m.Xof(4, 3), m.Yof(4));
  // The negative y is clamped to 0 before hit testing.
  m.M.MouseMove(rvssLeft, m.Xof(4, 3), -40);
  EXPECT_EQ(m.Host.E().first, 0);     // y clamped to 0 lies on the first line
  m.M.MouseMove(0, m.Xof(4, 3), -40); // the button is no longer down: selecting ends
  EXPECT_EQ(m.t.D.StateFlags & dsMouseSelecting, 0u);
}

TEST(MouseSequences, CursorsFollowLinksTextAndTheMargin) {
  TMouseDoc m;
  struct TStep {
    int32_t X, Y;
    TCursor Cursor;
  };
  // Over a link the document's own hover step sets the cursor and keeps the hovered link.
  m.M.MouseMove(0, m.Xof(1, 1), m.Yof(1));
  EXPECT_EQ(m.t.D.HoverDocument, &m.t.D);
  EXPECT_EQ(m.t.D.HoverJumpId, 0);
  m.Host.Take();
  // Plain text shows the document's normal cursor; the left margin shows the style's line-select
  // cursor. Only the last cursor logged counts.
  const TStep steps[] = {{m.Xof(0, 1), m.Yof(0), m.t.D.GetNormalCursor()}, {2, m.Yof(0), m.t.Style.LineSelectCursor}};
  for (const TStep &s : steps) {
    m.M.MouseMove(0, s.X, s.Y);
    auto log = m.Host.Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "cursor " + std::to_string(s.Cursor)) << s.X;
  }
  // Moving off the link clears the hovered document.
  EXPECT_EQ(m.t.D.HoverDocument, nullptr);
}

} // namespace

namespace {

// The document's own hit tests and selection behind the controller.
class TJumpRecordingHost : public TRVDocumentMouseHost {
public:
  using TRVDocumentMouseHost::TRVDocumentMouseHost;
  // Jump ids in the order they were reported.
  std::vector<int32_t> Jumps;
  void DoJump(int32_t Id) override { Jumps.push_back(Id); }
};

TEST(MouseOnDocument, DragSelectsTextDoubleClickAWordAndClicksJump) {
  TDoc t;
  t.D.Width = 400;
  t.Text(6).Jump = true;
  t.Style.SelectionMode = rvsmChar;
  t.Add("hello big world", 0, 0);
  // Paragraph 0 starts a new line, so the link is draw item 1.
  t.Add("link", 0, 6);
  t.D.SetOptions(t.D.GetOptions() | rvoAllowSelection | rvoDblClickSelectsWord);
  t.D.Format();
  TJumpRecordingHost host(t.D);
  TRVMouseController m(t.D, host);
  const TRVDrawLineInfo &first = *t.D.DrawLines[0];
  const int32_t y = first.Top + 5;
  // At 10 px a character, a drag from x + 1 to x + 50 covers characters 0–4, "hello".
  m.MouseDown(rvmbLeft, rvssLeft, first.Left + 1, y);
  m.MouseMove(rvssLeft, first.Left + 50, y);
  m.MouseUp(rvmbLeft, 0, first.Left + 50, y);
  EXPECT_EQ(t.D.GetSelectionText(false), "hello");
  // x + 75 falls inside "big" (60–90 px). Here the document's own word selection splits at spaces,
  // unlike the fake host.
  m.DblClick(first.Left + 75, y);
  EXPECT_EQ(t.D.GetSelectionText(false), "big");
  m.MouseDown(rvmbLeft, rvssLeft | rvssDouble, first.Left + 75, y);
  m.MouseUp(rvmbLeft, 0, first.Left + 75, y);
  EXPECT_EQ(t.D.GetSelectionText(false), "big");
  const TRVDrawLineInfo &link = *t.D.DrawLines[1];
  m.MouseDown(rvmbLeft, rvssLeft, link.Left + 3, link.Top + 3);
  m.MouseUp(rvmbLeft, 0, link.Left + 3, link.Top + 3);
  // No FirstJumpNo is set here, so the only link is reported as 0.
  EXPECT_EQ(host.Jumps, (std::vector<int32_t>{0}));
}

} // namespace
