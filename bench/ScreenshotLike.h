/*
 * Paints a picture that depends only on the requested size and the fonts at hand, with nothing
 * random in it, so runs on the same machine compare like with like.
 */
#pragma once

// A picture with what screenshots are made of (gradients, flat window surfaces, lines of text), so
// encoders and renderers are measured on realistic content rather than noise.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace lumenframe::bench {

// Text painting needs a QGuiApplication to exist before the call.
inline QImage screenshotLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 60, 110));
    sky.setColorAt(0.6, QColor(120, 80, 150));
    sky.setColorAt(1, QColor(220, 140, 110));
    // A new QImage holds uninitialised pixels; this fill covers them all.
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(8, height / 70));
    p.setFont(font);
    // Fractions of the size, so the layout scales. The rectangles overlap and are painted in
    // order, the later over the earlier.
    const QRect windows[] = {{width / 20, height / 14, width / 2, height * 3 / 5},
                             {width * 2 / 5, height / 4, width / 2, height * 2 / 3},
                             {width * 3 / 4, height / 20, width / 5, height / 3}};
    int n = 0;
    for (const QRect &w : windows) {
        p.setPen(QColor(0, 0, 0, 60));
        p.setBrush(n == 1 ? QColor(30, 32, 38) : QColor(246, 246, 248));
        p.drawRoundedRect(w, 12, 12);
        p.fillRect(QRect(w.left(), w.top(), w.width(), height / 28), QColor(222, 222, 226));
        p.setPen(n == 1 ? QColor(190, 220, 200) : QColor(40, 40, 40));
        const int line = font.pixelSize() + 8;
        int i = 0;
        for (int y = w.top() + height / 28 + line; y < w.bottom() - 6; y += line, ++i) {
            // The row and y make each line of a window differ. Nothing clips the text to the
            // window.
            p.drawText(QPoint(w.left() + 16 + (i % 4) * 12, y),
                       QStringLiteral("%1  const auto result = flatten(image, state); // line %2").arg(i).arg(y));
        }
        ++n;
    }
    return image;
}

} // namespace lumenframe::bench
