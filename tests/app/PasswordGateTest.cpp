// File and note passwords through the window: right, wrong and cancelled entries, the older
// caption of version 2.5, shared passwords asked once, and a refused note that no path shows.
#include <gtest/gtest.h>

#include "app/PublicationLoader.h"
#include "app/ReaderTexts.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using namespace shelltest;

// A single unprotected rich-text note, focused at open, so a refused or cancelled second open can
// be seen to leave it shown.
const std::string Plain = R"(
version = 4.0
first-note = 1
[options]
title = Plain
[note]
id = 1
title = Plain note
type = rich-text
body = text:plain body
)";

// The same one-note layout behind a file password, with the version line supplied by the caller so
// the prompt caption can be tested per version.
std::string Locked(const std::string &Version) {
  return "version = " + Version + R"(
file-password = open sesame
first-note = 1
[note]
id = 1
title = Inside
type = rich-text
body = text:inside body
)";
}

// Notes 2 and 3 share the password "rose", note 4 has "tulip" and note 1 has none.
const std::string Notes = R"(
version = 4.0
first-note = 1
[note]
id = 1
title = Open
type = rich-text
body = text:open body
[note]
id = 2
title = Rose one
type = rich-text
password = rose
body = text:rose one body
[note]
id = 3
title = Rose two
type = rich-text
password = rose
body = text:rose two body
[note]
id = 4
title = Tulip
type = rich-text
password = tulip
body = text:tulip body
)";

// Each case starts from a fresh world with Plain open. Answers queues what the password prompt
// returns, and Dialogs.Next is the publication the open dialog gives to MMButton25Click. A refused
// or cancelled entry must leave "Plain note" focused and shown; only a wrong entry adds
// SPasswordIncorrect. Version 2.5 uses its own caption.
TEST(PasswordGate, FilePasswordRightWrongAndCancelled) {
  const struct {
    const char *Version;
    const char *Entry;
    bool Opens;
    bool Error;
    const char *Caption;
  } cases[] = {
      {"4.0", "open sesame", true, false, SFilePasswordCaption},
      {"4.0", "Open sesame", false, true, SFilePasswordCaption},
      {"4.0", "<cancel>", false, false, SFilePasswordCaption},
      {"3.0", "open sesame", true, false, SFilePasswordCaption},
      {"2.5", "open sesame", true, false, SFilePasswordCaptionV25},
      {"2.5", "wrong", false, true, SFilePasswordCaptionV25},
  };
  for (const auto &c : cases) {
    TShellWorld w;
    auto form = w.MakeForm({w.Publication("plain.fmp", Plain)});
    form->show();
    w.Answers = {c.Entry};
    w.Dialogs.Next = w.Publication("locked.fmp", Locked(c.Version));
    form->MMButton25Click();
    const std::string name = std::string(c.Version) + " " + c.Entry;
    // Asked collects the caption of every prompt shown, so this checks there was exactly one
    // prompt with the version's caption.
    EXPECT_EQ(w.Asked, std::vector<std::string>{c.Caption}) << name;
    EXPECT_EQ(FocusedTitle(*form), c.Opens ? "Inside" : "Plain note") << name;
    EXPECT_EQ(w.Pane->Body, c.Opens ? "inside body" : "plain body") << name;
    ASSERT_EQ(w.Messages.size(), c.Error ? 1u : 0u) << name;
    if (c.Error) EXPECT_EQ(w.Messages[0].Text, SPasswordIncorrect);
  }
}

TEST(PasswordGate, NotesSharingAPasswordAskOnce) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("notes.fmp", Notes)});
  form->show();
  // The answers are used in order. Note 2 takes "rose" and note 3 opens without a prompt. Note 4
  // takes "tulip", and going back to note 2 is asked again and takes the last "rose", giving three
  // prompts in all.
  w.Answers = {"rose", "tulip", "rose"};
  form->vstNotes->SetFocusedNode(form->FindNodeById(2));
  EXPECT_EQ(w.Pane->Body, "rose one body");
  form->vstNotes->SetFocusedNode(form->FindNodeById(3));
  EXPECT_EQ(w.Pane->Body, "rose two body");
  EXPECT_EQ(w.Asked.size(), 1u);
  EXPECT_EQ(w.Asked[0], SNotePasswordCaption);
  // Only the last accepted password is remembered.
  form->vstNotes->SetFocusedNode(form->FindNodeById(4));
  EXPECT_EQ(w.Pane->Body, "tulip body");
  form->vstNotes->SetFocusedNode(form->FindNodeById(2));
  EXPECT_EQ(w.Pane->Body, "rose one body");
  EXPECT_EQ(w.Asked.size(), 3u);
  EXPECT_TRUE(w.Messages.empty());
}

TEST(PasswordGate, ARefusedNoteStaysHiddenOnEveryPath) {
  TShellWorld w;
  auto form = w.MakeForm({w.Publication("notes.fmp", Notes)});
  form->show();
  // After a wrong password the focus and selection still move to Tulip. The note area shows
  // BlankPanel and the pane gets no body.
  w.Answers = {"wrong"};
  form->vstNotes->SetFocusedNode(form->FindNodeById(4));
  ASSERT_EQ(w.Messages.size(), 1u);
  EXPECT_EQ(w.Messages[0].Text, SPasswordIncorrect);
  EXPECT_EQ(FocusedTitle(*form), "Tulip") << "the focus moves";
  EXPECT_TRUE(form->vstNotes->FocusedNode()->isSelected());
  EXPECT_EQ(form->NoteArea->currentWidget(), form->BlankPanel);
  EXPECT_TRUE(w.Pane->Body.empty());

  // Zoom re-display, a link to the same note and a hand-over do not show it.
  form->RedisplayNote();
  // The link uses note 4's id and the hand-over uses its title. Each of the three paths would show
  // note 4 and must not.
  form->FollowNoteLink("folimark://id.4");
  form->HandleInstanceParams({"-goto", "Tulip"});
  EXPECT_TRUE(w.Pane->Body.empty());
  EXPECT_FALSE(form->NoteShown());
  EXPECT_EQ(w.Asked.size(), 1u) << "a blocked note is not asked again until the focus moves";

  // Another note clears the block; coming back asks again.
  form->vstNotes->SetFocusedNode(form->FindNodeById(1));
  EXPECT_EQ(w.Pane->Body, "open body");
  // Moving to note 1 and back to note 4 shows a second prompt. Cancelling it keeps the message
  // count at one.
  w.Answers = {"<cancel>"};
  form->vstNotes->SetFocusedNode(form->FindNodeById(4));
  EXPECT_TRUE(w.Pane->Body.empty());
  EXPECT_EQ(w.Messages.size(), 1u) << "cancel says nothing";
  EXPECT_EQ(w.Asked.size(), 2u);
}

TEST(PasswordGate, ProtectedFirstNoteAndANoteReachedWithNothingFocused) {
  TShellWorld w;
  std::string firstLocked = Notes;
  // The 14 characters replaced are exactly "first-note = 1", so the publication opens on the
  // protected "Rose one". The answer "no" is refused during the load itself.
  firstLocked.replace(firstLocked.find("first-note = 1"), 14, "first-note = 2");
  w.Answers = {"no"};
  auto form = w.MakeForm({w.Publication("first.fmp", firstLocked)});
  form->show();
  ProcessEvents();
  EXPECT_EQ(FocusedTitle(*form), "Rose one");
  EXPECT_FALSE(form->NoteShown());
  form->RedisplayNote();
  EXPECT_FALSE(form->NoteShown()) << "refused at load: the zoom path stays blocked";

  std::string noneFocused = Notes;
  // Id 99 matches no note, so nothing is focused at open. Focusing note 4 afterwards still asks
  // once, and a cancel keeps it hidden.
  noneFocused.replace(noneFocused.find("first-note = 1"), 14, "first-note = 99");
  TShellWorld w2;
  auto form2 = w2.MakeForm({w2.Publication("none.fmp", noneFocused)});
  form2->show();
  EXPECT_EQ(FocusedTitle(*form2), "<none>");
  w2.Answers = {"<cancel>"};
  form2->vstNotes->SetFocusedNode(form2->FindNodeById(4));
  EXPECT_EQ(w2.Asked.size(), 1u);
  EXPECT_FALSE(form2->NoteShown());
}

} // namespace
