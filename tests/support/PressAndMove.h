#pragma once

// A left-button press and the moves of that press, sent straight to a widget: what a drag source sees
// before its drag begins.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace lumenframe::test {

inline void pressLeft(QWidget &widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// A move with the left button still held.
inline void moveHeld(QWidget &widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace lumenframe::test
