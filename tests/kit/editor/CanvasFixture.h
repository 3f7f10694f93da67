/*
 * Gives each test a model and a visible canvas, and turns image coordinates into Qt mouse and key
 * events on it. press(), drag() and release() map their points through view(), and stroke() joins
 * them into one gesture whose outcome shows in the model or the pixels. A test may call
 * makeCanvas() again to replace both objects.
 */
#pragma once

// A canvas on an 800 × 500 capture in a 1000 × 700 view: the fit keeps the capture at scale 1 and
// puts it at (100, 100), so an image point (x, y) is the view point (x + 100, y + 100).

#include "Wait.h"
#include "editor/CanvasView.h"
#include "editor/EditorModel.h"
#include "export/ExportService.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumenframe::test {

// A checkerboard of 20-pixel cells: (0, 0) is (40, 60, 140) and (30, 30) is (160, 160, 140).
inline QImage testCapture(int width = 800, int height = 500)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + (x / 20 % 2) * 120, 60 + (y / 20 % 2) * 100, 140));
    return image;
}

class CanvasFixture : public ::testing::Test {
protected:
    // Declared before the canvas, so the canvas is destroyed first.
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<CanvasView> canvas;

    void makeCanvas(double pointScale = 1, QImage image = testCapture())
    {
        // A fixed time keeps the model's creation date the same in every run.
        model = EditorModel::create(std::move(image), pointScale, std::nullopt, nullptr,
                                    QDateTime(QDate(2026, 12, 16), QTime(11, 0, 0)), ExportService::shared());
        canvas = std::make_unique<CanvasView>(model);
        canvas->resize(1000, 700);
        canvas->show();
        canvas->activateWindow();
        canvas->setFocus();
        QTest::qWait(20);
    }

    void SetUp() override { makeCanvas(); }

    QPoint view(double x, double y) const
    {
        const Point p = canvas->toView(Point{x, y});
        return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    }

    void press(double x, double y, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(canvas.get(), Qt::LeftButton, modifiers, view(x, y));
    }
    void drag(double x, double y, Qt::KeyboardModifiers modifiers = {})
    {
        // A move has no button of its own but reports the left one as held, which marks it as a
        // drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(view(x, y)), canvas->mapToGlobal(QPointF(view(x, y))), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas.get(), &move);
    }
    void release(double x, double y, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, modifiers, view(x, y));
    }
    void stroke(Point from, Point to, Qt::KeyboardModifiers modifiers = {}, int steps = 8)
    {
        press(from.x, from.y, modifiers);
        // The last step lands exactly on the end point, so the release adds no further movement.
        for (int i = 1; i <= steps; ++i)
            drag(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps, modifiers);
        release(to.x, to.y, modifiers);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
    {
        // Keys go to whatever has focus, such as an open text field, and to the canvas only when
        // nothing has it.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : canvas.get();
        QTest::keyClick(target, k, modifiers);
    }
    void settle() { QTest::qWait(20); }
    const std::vector<Annotation> &marks() const { return model->state().annotations; }
};

} // namespace lumenframe::test
