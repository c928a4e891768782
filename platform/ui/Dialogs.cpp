// File and colour dialogs on Qt, taking filters in the "description|patterns" form, behind an
// interface that tests replace.
#include "platform/ui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>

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
  if (FileName.isEmpty() || DefaultExt.isEmpty() || !QFileInfo(FileName).suffix().isEmpty()) return FileName;
  return FileName + "." + DefaultExt;
}

namespace {
bool RunFileDialog(QWidget *Parent, TFileDialogRequest &R, bool Save) {
  QFileDialog dlg(Parent, R.Title, R.InitialDir);
  dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !R.OverwritePrompt);
  dlg.setOption(QFileDialog::ReadOnly, false);
  const QStringList filters = VclFilterToQt(R.Filter);
  dlg.setNameFilters(filters);
  if (R.FilterIndex >= 1 && R.FilterIndex <= filters.size()) dlg.selectNameFilter(filters[R.FilterIndex - 1]);
  dlg.setDefaultSuffix(R.DefaultExt);
  if (!R.FileName.isEmpty()) dlg.selectFile(R.FileName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  R.FileName = dlg.selectedFiles().first();
  const int idx = filters.indexOf(dlg.selectedNameFilter());
  if (idx >= 0) R.FilterIndex = idx + 1;
  return true;
}

IDialogs *gDialogs = nullptr;
} // namespace

bool TQtDialogs::OpenFile(QWidget *Parent, TFileDialogRequest &Request) { return RunFileDialog(Parent, Request, false); }
bool TQtDialogs::SaveFile(QWidget *Parent, TFileDialogRequest &Request) { return RunFileDialog(Parent, Request, true); }

bool TQtDialogs::PickColor(QWidget *Parent, QColor &Color) {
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
