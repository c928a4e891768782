#pragma once
// The reader window under test: private folders for every path, answered dialogs, a recording
// shell, a note pane that records what it was given, and a fixed clock.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/InputPEBFrm.h"
#include "app/PasswordScrambler.h"
#include "app/PublicationDescription.h"
#include "app/uEB_customSplashForm.h"
#include "app/uMainReaderForm.h"
#include "app/ufmDynaMess.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Shell.h"

// Readable QStrings in assertion messages.
inline void PrintTo(const QString &S, std::ostream *Os) { *Os << '"' << S.toStdString() << '"'; }
inline void PrintTo(const QStringList &L, std::ostream *Os) { *Os << '[' << L.join("|").toStdString() << ']'; }

namespace shelltest {

// The options of a publication "Book" with every feature switched on.
inline const std::string Options = R"(
[options]
title = Book
toolbar = 1
navigator = 1
select-copy = 1
print = 1
navigator-toggle = 1
search = 1
bookmarks = 1
zoom = 1
)";

// A book of three rich-text notes at the top level: Soil (2), Compost (3) and Tulips (5).
inline const std::string ThreeNotesBook = "version = 4.0\nfirst-note = 2\n" + Options + R"(
[note]
level = 0
id = 2
title = Soil
type = rich-text
body = text:soil body
[note]
level = 0
id = 3
title = Compost
type = rich-text
body = text:compost body
[note]
level = 0
id = 5
title = Tulips
type = rich-text
body = text:tulips body
)";

class TFakePane : public INoteView {
public:
  explicit TFakePane(QWidget *Parent) : FWidget(new QWidget(Parent)) {}
  QWidget *Widget() override { return FWidget; }
  void ClearDocument() override { Body.clear(); }
  void ShowTextWithRule(const QString &Above, const QString &Below) override {
    Body = (Above + "\n----\n" + Below).toStdString();
  }
  bool LoadBody(const std::string &B, TBodyFormat F) override {
    Body = B;
    Format = F;
    ++Loads;
    return true;
  }
  void SetSelectionAllowed(bool A) override { Selection = A; }
  bool SelectionAllowed() const override { return Selection; }
  QString Text() const override { return QString::fromStdString(Body); }
  bool FindText(const QString &T, const TFindOptions &O) override {
    Finds.push_back({T, O});
    if (FindResults.empty()) return false;
    const bool r = FindResults.front();
    FindResults.pop_front();
    return r;
  }
  void SetZoom(int Percent) override { Zoom = Percent; }
  int VPos() const override { return Pos; }
  int MaxVPos() const override { return MaxPos; }
  int ViewHeight() const override { return Height; }
  void ScrollToVPos(int P) override { Pos = qBound(0, P, MaxPos); }
  bool ScrollToCheckpoint(const QString &Name) override {
    Checkpoints << Name;
    return true;
  }
  void CopySelection() override { ++Copies; }
  void SelectAll() override { ++SelectAlls; }
  int PreparePrint(QPrinter &) override { return PreparedPages; }
  bool Print(QPrinter &) override {
    ++Prints;
    return Printable;
  }
  int PreparedPages = 1; // -1: the note cannot be prepared for printing
  bool Printable = true; // false: its pages cannot be laid out when printing
  int Zoom = 100, Pos = 0, MaxPos = 0, Height = 100, Copies = 0, SelectAlls = 0, Prints = 0;
  QStringList Checkpoints;

  struct TFind {
    QString Text;
    TFindOptions Options;
  };
  std::vector<TFind> Finds;
  std::deque<bool> FindResults;

  std::string Body;
  TBodyFormat Format = bfPlainRvf;
  int Loads = 0;
  bool Selection = true;

private:
  QWidget *FWidget;
};

class TFakeShell : public IShell {
public:
  bool OpenUrl(const QUrl &Url) override {
    Urls << Url.toString();
    return !Refuse;
  }
  bool StartProgram(const QString &P, const QStringList &) override {
    Programs << P;
    return true;
  }
  QStringList Urls, Programs;
  bool Refuse = false; // no program on the system opens a URL
};

class TFakeDialogs : public IDialogs {
public:
  bool OpenFile(QWidget *, TFileDialogRequest &R) override { return Answer(R, Opened); }
  bool SaveFile(QWidget *, TFileDialogRequest &R) override { return Answer(R, Saved); }
  bool PickColor(QWidget *, QColor &C) override {
    if (!Color.isValid()) return false;
    C = Color;
    return true;
  }
  QString Next;       // empty: cancel
  int NextFilter = 0; // 0: keep the request's
  QColor Color;
  std::vector<TFileDialogRequest> Opened, Saved;

private:
  bool Answer(TFileDialogRequest &R, std::vector<TFileDialogRequest> &Log) {
    Log.push_back(R);
    if (Next.isEmpty()) return false;
    R.FileName = Next;
    if (NextFilter) R.FilterIndex = NextFilter;
    return true;
  }
};

// One per test: installs the hooks and removes them at the end.
class TShellWorld {
public:
  TShellWorld() {
    Paths.ConfigHome = Dir.filePath("config");
    Paths.DataHome = Dir.filePath("data");
    Paths.RuntimeDir = Dir.filePath("run");
    Paths.ExePath = Dir.filePath("stub-exe");
    Paths.Argv0 = "/opt/fmreader/fmreader";
    QFile stub(Paths.ExePath);
    stub.open(QIODevice::WriteOnly);
    stub.write("\x7F"
               "ELF-stub-of-the-reader");
    stub.close();
    SetMessageBoxHook([this](int Kind, const QString &Text) {
      Messages.push_back({Kind, Text});
      return mrOk;
    });
    SetAskPasswordHook([this](AnsiString &Value, const std::string &Caption, const std::string &) {
      Asked.push_back(Caption);
      if (Answers.empty()) return false;
      const std::string a = Answers.front();
      Answers.pop_front();
      if (a == "<cancel>") return false;
      Value = a;
      return true;
    });
    SetPublicationSplashHook([this](const QString &Title) {
      Splashes << Title;
      return SplashResult;
    });
    SetShell(&Shell);
    SetDialogs(&Dialogs);
  }
  ~TShellWorld() {
    SetMessageBoxHook(nullptr);
    SetAskPasswordHook(nullptr);
    SetPublicationSplashHook(nullptr);
    SetShell(nullptr);
    SetDialogs(nullptr);
  }

  std::unique_ptr<TMainReaderForm> MakeForm(const QStringList &Args = {}) {
    TReaderEnvironment env;
    env.Paths = Paths;
    env.Arguments = Args;
    env.Now = [] { return 45500.75; };
    env.TickSeconds = [this] { return Seconds; };
    env.AskPrint = [this](QPrinter &P, QWidget *) { return AskPrint ? AskPrint(P) : false; };
    env.MakePhraseScriptRunner = MakePhraseScriptRunner;
    env.MakePhrasePostingsSource = MakePhrasePostingsSource;
    env.OnWordIndexLoad = OnWordIndexLoad;
    if (!RealPane)
      env.MakeNoteView = [this](QWidget *Parent) {
        auto p = std::make_unique<TFakePane>(Parent);
        Pane = p.get();
        return p;
      };
    return std::make_unique<TMainReaderForm>(env);
  }

  // Writes a publication from its description; the file's path.
  QString Publication(const std::string &Name, const std::string &Description) {
    const TPublicationDescription d =
        ParsePublicationDescription(Description, Dir.path().toStdString(), ScramblerSettings());
    return WriteBytes(Name, BuildPublication(d));
  }
  QString WriteBytes(const std::string &Name, const std::string &Bytes) {
    const QString path = Dir.filePath(QString::fromStdString(Name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    return path;
  }

  QTemporaryDir Dir;
  TAppPaths Paths;
  TFakeShell Shell;
  TFakeDialogs Dialogs;
  TFakePane *Pane = nullptr;
  bool RealPane = false; // the form gets the reader's own note view, not TFakePane
  struct TMessage {
    int Kind;
    QString Text;
  };
  std::vector<TMessage> Messages;
  std::deque<std::string> Answers; // password entries; "<cancel>" cancels
  std::vector<std::string> Asked;  // captions of the password questions
  QStringList Splashes;
  int SplashResult = 1;
  int64_t Seconds = 1000;                   // the window's steady clock
  std::function<bool(QPrinter &)> AskPrint; // the print dialog; none: cancelled
  // The phrase search's script runner; none: the engine's.
  std::function<std::unique_ptr<IPhraseScriptRunner>()> MakePhraseScriptRunner;
  // Where the phrase search takes groups from postings; none: the word index tables' own.
  std::function<std::unique_ptr<IPhrasePostingsSource>()> MakePhrasePostingsSource;
  std::function<void()> OnWordIndexLoad; // on the loading thread, before the saved index is read
};

// Tree titles with their depth, in tree order: "A", " A.1", "  A.1.a".
inline QStringList TreeOutline(TMainReaderForm &Form) {
  Form.CompleteNotesTree();
  QStringList out;
  for (QTreeWidgetItem *i : Form.vstNotes->AllNodes()) {
    int depth = 0;
    for (QTreeWidgetItem *p = i->parent(); p; p = p->parent()) ++depth;
    out << QString(depth, ' ') + i->text(0);
  }
  return out;
}

inline QString FocusedTitle(TMainReaderForm &Form) {
  Form.CompleteNotesTree();
  QTreeWidgetItem *n = Form.vstNotes->FocusedNode();
  return n ? n->text(0) : QString("<none>");
}

inline void ProcessEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Files given by their bytes (names that are no valid UTF-8, which QTemporaryDir cannot
// remove), unlinked when the object goes.
struct TByteNamedFiles {
  std::vector<std::string> Paths;
  const std::string &Add(std::string Path) { return Paths.emplace_back(std::move(Path)); }
  ~TByteNamedFiles() {
    for (const std::string &p : Paths) ::unlink(p.c_str());
  }
};

} // namespace shelltest
