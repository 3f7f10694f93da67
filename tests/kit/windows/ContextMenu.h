#pragma once

// Picking an item of the context menu on screen with the pointer, as a user does.

#include "Wait.h"
#include "Xdotool.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace lumenframe::test {

inline void clickAt(const QPoint &global, int button = 1)
{
    xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", QString::number(button)});
}

// Waits for the open context menu and clicks its item with that title.
inline void pickFromMenu(const QString &title)
{
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    QAction *action = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == title) action = a;
    ASSERT_TRUE(action) << title.toStdString();
    QTest::qWait(150);
    clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
}

} // namespace lumenframe::test
