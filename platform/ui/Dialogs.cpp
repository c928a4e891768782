// File and colour dialogs on Qt, taking filters in the "description|patterns" form, behind an
// interface that tests replace.
#include "platform/ui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/ui/AppPaths.h"

// The input is taken in description and pattern pairs, and an odd trailing part is dropped. For
// example, "Text|*.txt;*.log" gives "Text (*.txt *.log)". A description already written as "Text
// (*.txt *.log)" matches the space-joined patterns and is kept unchanged.
QStringList VclFilterToQt(const QString &Filter) {
  QStringList out;
  const QStringList parts = Filter.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    QString pats = parts[i + 1].trimmed();
    pats.replace(';', ' ');
    if (desc.endsWith("(" + pats + ")")) out << desc;
    else out << desc + " (" + pats + ")";
  }
  return out;
}

QString WithDefaultExt(const QString &FileName, const QString &DefaultExt) {
  // Any existing suffix, and an empty name or extension, leaves the name unchanged.
  if (FileName.isEmpty() || DefaultExt.isEmpty() || !QFileInfo(FileName).suffix().isEmpty()) return FileName;
  return FileName + "." + DefaultExt;
}

QString DefaultExtUnderFilter(const QString &Filter, int Index, const QString &DefaultExt) {
  const QStringList parts = Filter.split('|');
  // The 1-based Index maps to its patterns part: Index 2 gives parts[3].
  const int at = 2 * (Index - 1) + 1;
  if (DefaultExt.isEmpty() || Index < 1 || at >= parts.size()) return DefaultExt;
  for (const QString &pattern : parts[at].split(';'))
    if (pattern.trimmed().compare("*." + DefaultExt, Qt::CaseInsensitive) == 0) return DefaultExt;
  return {};
}

QString ChosenFileName(const TFileDialogRequest &Request) {
  return WithDefaultExt(Request.FileName,
                        DefaultExtUnderFilter(Request.Filter, Request.FilterIndex, Request.DefaultExt));
}

QString NameUnderFilter(const QString &Name, const QString &Filter, int Index, const QString &DefaultExt) {
  if (DefaultExt.isEmpty() || Name.isEmpty()) return Name;
  const QString suffix = "." + DefaultExt;
  const QString file = QFileInfo(Name).fileName();
  // Only the final name is tested, and a name that is nothing but ".txt" does not count as
  // carrying the extension.
  const bool has = file.endsWith(suffix, Qt::CaseInsensitive) && file.size() > suffix.size();
  if (!DefaultExtUnderFilter(Filter, Index, DefaultExt).isEmpty()) return WithDefaultExt(Name, DefaultExt);
  // Under a filter without the extension, "notes.txt" becomes "notes".
  return has ? Name.left(Name.size() - suffix.size()) : Name;
}

namespace {
bool RunFileDialog(QWidget *Parent, TFileDialogRequest &R, bool Save) {
  // The dialog reads what Qt's settings remember and writes them as it goes.
  PrepareQtSettingsFolder();
  QFileDialog dlg(Parent, R.Title, R.InitialDir);
  dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !R.OverwritePrompt);
  dlg.setOption(QFileDialog::ReadOnly, false);
  const QStringList filters = VclFilterToQt(R.Filter);
  dlg.setNameFilters(filters);
  // An out-of-range index leaves the dialog's own first filter selected.
  if (R.FilterIndex >= 1 && R.FilterIndex <= filters.size()) dlg.selectNameFilter(filters[R.FilterIndex - 1]);
  dlg.setDefaultSuffix(DefaultExtUnderFilter(R.Filter, R.FilterIndex, R.DefaultExt));
  if (!R.FileName.isEmpty()) dlg.selectFile(R.FileName);
  if (Save) {
    // Another filter offers the typed name as that filter calls for it (with or without the
    // default extension), and a name without one keeps it off under a filter that does not.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &R, filters](const QString &Chosen) {
      // A filter that is not found gives index 0, and DefaultExtUnderFilter then keeps DefaultExt.
      const int index = static_cast<int>(filters.indexOf(Chosen)) + 1;
      dlg.setDefaultSuffix(DefaultExtUnderFilter(R.Filter, index, R.DefaultExt));
      const QStringList typed = dlg.selectedFiles();
      // An empty entry or a folder is left as the user has it.
      if (typed.isEmpty() || typed.first().isEmpty() || QFileInfo(typed.first()).isDir()) return;
      // Only the file name part is selected, so the folder the dialog shows stays as it is.
      dlg.selectFile(QFileInfo(NameUnderFilter(typed.first(), R.Filter, index, R.DefaultExt)).fileName());
    });
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  R.FileName = dlg.selectedFiles().first();
  // A filter the dialog reports but the list lacks leaves FilterIndex unchanged.
  const int idx = filters.indexOf(dlg.selectedNameFilter());
  if (idx >= 0) R.FilterIndex = idx + 1;
  return true;
}

// A replacement set by SetDialogs. While it is null, Dialogs() returns the Qt implementation.
IDialogs *gDialogs = nullptr;
} // namespace

bool TQtDialogs::OpenFile(QWidget *Parent, TFileDialogRequest &Request) {
  return RunFileDialog(Parent, Request, false);
}
bool TQtDialogs::SaveFile(QWidget *Parent, TFileDialogRequest &Request) { return RunFileDialog(Parent, Request, true); }

bool TQtDialogs::PickColor(QWidget *Parent, QColor &Color) {
  // The custom colours are kept in Qt's settings.
  PrepareQtSettingsFolder();
  // QColorDialog returns an invalid colour on cancel, which leaves Color untouched.
  const QColor c = QColorDialog::getColor(Color, Parent);
  if (!c.isValid()) return false;
  Color = c;
  return true;
}

IDialogs &Dialogs() {
  static TQtDialogs qt;
  return gDialogs ? *gDialogs : qt;
}

void SetDialogs(IDialogs *D) { gDialogs = D; }
