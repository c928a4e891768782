// Tool tips that show their text as given.
#include "platform/ui/PlainText.h"

#include <QTextDocument>
#include <algorithm>

QString PlainToolTip(const QString &Text) {
  if (!Qt::mightBeRichText(Text)) return Text;
  // Its spaces and lines kept, as a plain tool tip keeps them. A rich tool tip wraps a short
  // text into a narrow column, so lines stay whole unless one is too long for a screen.
  qsizetype longest = 0;
  for (const QString &line : Text.split('\n')) longest = std::max(longest, line.size());
  return QString("<p style=\"white-space:%1\">").arg(longest > 150 ? "pre-wrap" : "pre") + Text.toHtmlEscaped() +
         "</p>";
}
