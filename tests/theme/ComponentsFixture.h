#pragma once

// The components' tests share this: still pictures, since with reduced motion every state is shown
// at once, and a pointer that enters and leaves a widget.

#include "theme/Motion.h"

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace lumenframe::test {

class Components : public ::testing::Test {
protected:
    void SetUp() override { Motion::setOverride(true); }
    void TearDown() override { Motion::setOverride(std::nullopt); }

    static void hover(QWidget &widget, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(widget.width() / 2.0, widget.height() / 2.0), QPointF(), QPointF());
            QApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&widget, &leave);
        }
    }
};

} // namespace lumenframe::test
