#pragma once

// A picture of the whole primary screen, as a user sees it, written to the test output folder.

#include "TestEnv.h"
#include "Wait.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <functional>

namespace lumenframe::test {

// Writes the screen to build/test-output/<name>.png and returns it.
inline QImage screenshot(const QString &name)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    image.save(outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// The screen read again and again until `shows` holds for it (how soon a paint gets there is the
// machine's pace), or `timeoutMs` passes; the last one read is written as screenshot() writes it and
// returned.
inline QImage screenshotWhen(const QString &name, const std::function<bool(const QImage &)> &shows,
                             int timeoutMs = 10000)
{
    QImage image;
    waitUntil(
        [&] {
            image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return shows(image);
        },
        timeoutMs, 20);
    image.save(outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

} // namespace lumenframe::test
