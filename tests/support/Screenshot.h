#pragma once

// A picture of the whole primary screen, as a user sees it, written to the test output folder.

#include "TestEnv.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace lumenframe::test {

// Writes the screen to build/test-output/<name>.png and returns it.
inline QImage screenshot(const QString &name)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    image.save(outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

} // namespace lumenframe::test
