#pragma once
// The note view as the main window sees it: load a note body, clear, allow selection. The
// plain-text pane shows a rich-text body's text; the full viewer takes its place later.
#include <QPlainTextEdit>
#include <QString>
#include <memory>
#include <string>

#include "app/Publication.h"

class IRichPane {
public:
  virtual ~IRichPane() = default;
  virtual QWidget *Widget() = 0;
  virtual void ClearDocument() = 0;
  // Loads a body by its format (25 is decoded first, 35 is RTF); false when it could not be
  // read completely (what was read is shown).
  virtual bool LoadBody(const std::string &Body, TBodyFormat Format) = 0;
  virtual void SetSelectionAllowed(bool Allowed) = 0;
  virtual bool SelectionAllowed() const = 0;
  // The shown document as plain text.
  virtual QString Text() const = 0;
  // Finds Text downwards from the selection (from the document's start when FromStart) and
  // selects it; false when there is none.
  virtual bool FindText(const QString &Text, bool MatchCase, bool WholeWords, bool FromStart) = 0;
};

// The document's plain text for a body: decoded (format 25), read as RVF or RTF. Ok is false
// when the body could not be read completely.
QString NoteBodyPlainText(const std::string &Body, TBodyFormat Format, bool *Ok = nullptr);

class TPlainTextPane : public IRichPane {
public:
  explicit TPlainTextPane(QWidget *Parent);
  QWidget *Widget() override { return FEdit; }
  void ClearDocument() override;
  bool LoadBody(const std::string &Body, TBodyFormat Format) override;
  void SetSelectionAllowed(bool Allowed) override;
  bool SelectionAllowed() const override { return FSelectionAllowed; }
  QString Text() const override { return FEdit->toPlainText(); }
  bool FindText(const QString &Text, bool MatchCase, bool WholeWords, bool FromStart) override;

private:
  QPlainTextEdit *FEdit;
  bool FSelectionAllowed = true;
};
