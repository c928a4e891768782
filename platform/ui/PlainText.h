#pragma once
// Texts from publications, files and users are shown as they are. Qt draws the text of a label
// or a tool tip as rich text when it looks like markup: a tag would change the type and an <img>
// would load a picture from the disk. Labels that show such texts take Qt::PlainText; a tool tip
// has no text format of its own, so its text goes through PlainToolTip.
#include <QString>

// The tool tip text that shows Text as given: Text itself when Qt shows it as it is, else Text
// escaped as rich text that keeps its characters, spaces and lines.
QString PlainToolTip(const QString &Text);
