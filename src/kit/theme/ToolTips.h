#pragma once

// Qt shows a widget's tooltip only while its window is the active one. The floating panels never take
// the keyboard, so they are never active: without this their icon buttons would never say what they do.

#include <QString>

class QWidget;

namespace lumenframe::ToolTips {

// The most graphemes a tooltip shows of a text; longer ones end in "…".
inline constexpr qsizetype longest = 1000;

// A tooltip that shows `text` as it is written. Qt reads a tooltip as markup whenever it looks like
// some, so words from outside (the service's, a file's name) would be styled, linked, or made to show
// a picture from the disk; here they are escaped and kept plain, blanks and line breaks included.
// An empty text gives no tooltip.
QString plain(const QString &text);

// Lets every widget in `window`, now and added later, show its tooltip although the window is inactive.
void showWhileInactive(QWidget *window);

} // namespace lumenframe::ToolTips
