#pragma once

// Qt shows a widget's tooltip only while its window is the active one. The floating panels never take
// the keyboard, so they are never active: without this their icon buttons would never say what they do.

class QWidget;

namespace lumenframe::ToolTips {

// Lets every widget in `window`, now and added later, show its tooltip although the window is inactive.
void showWhileInactive(QWidget *window);

} // namespace lumenframe::ToolTips
