#pragma once
// The themed single-line edit: scWindow background taken at creation, a 2-pixel sunken
// scheme border, Enter inserts nothing, leaving the edit clears its selection.
#include <QDate>
#include <QLineEdit>

#include "controls/ZerbPanel.h"

class TzerbEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TzerbEdit(QWidget *Parent = nullptr);

  TAlignment TextAlign() const { return FTextAlign; }
  void SetTextAlign(TAlignment A);
  bool BorderStyle() const { return FBorder; }
  void SetBorderStyle(bool Single);

  // The text as a number or date; 0 (or a null date) when it is not one. The writers
  // change the text only when the value differs from what it shows.
  int32_t asinteger() const;
  void setAsinteger(int32_t V);
  double asfloat() const;
  void setAsfloat(double V);
  QDate asdate() const;
  void setAsdate(const QDate &V);
  QString asstring() const { return text(); }
  void setAsstring(const QString &V);

  // Paints the border into R (the whole widget rectangle).
  virtual void PaintBorder(TCanvas &Canvas, const TRect &R);

protected:
  virtual void MouseEntered() {}
  virtual void MouseLeft() {}
  void paintEvent(QPaintEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void enterEvent(QEnterEvent *Event) override;
  void leaveEvent(QEvent *Event) override;

private:
  TAlignment FTextAlign = taLeftJustify;
  bool FBorder = true;
};
