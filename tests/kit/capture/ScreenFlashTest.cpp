// The flash of "Capture Screen" on a desktop without a compositing manager: the still just taken, with
// the wash blended over it, fading away.

#include "capture/ScreenFlash.h"
#include "Compositor.h"
#include "Screens.h"
#include "theme/Motion.h"

#include "Screenshot.h"
#include "TestEnv.h"
#include "Wait.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class ScreenFlashWithoutACompositor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X11 display";
        ASSERT_FALSE(platform::Compositor::running());
        // Long enough to be seen on a busy machine; the fade is the same at any length.
        ScreenFlash::setDurationOverride(3000);
    }
    void TearDown() override
    {
        ScreenFlash::setDurationOverride(std::nullopt);
        Motion::setOverride(std::nullopt);
    }

    static platform::Screen screen() { return platform::screenSource().screens().value(0); }

    // A still unlike anything on the test screen: red on the left half, blue on the right.
    static QImage still()
    {
        QImage image(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
        image.fill(qRgb(255, 0, 0));
        for (int y = 0; y < image.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)) + image.width() / 2, image.width() / 2,
                        qRgb(0, 0, 255));
        return image;
    }

    static int flashWindows()
    {
        const QRect full = QGuiApplication::primaryScreen()->geometry();
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->isVisible() && w->geometry() == full;
        return n;
    }

    static QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
};

// `shown` is `under` with the wash at some level between none and full (0.18) over it.
bool washedOver(QRgb shown, QRgb under, double *level)
{
    const QRgb wash = qRgb(0x7D, 0xE2, 0xFA);
    // Of the three channels the one in which the wash and `under` differ most says how much of the wash is
    // in: a step of rounding there is the smallest part of the way. (Over blue, blue differs by 5 only: one
    // step there reads as 0.2.)
    const int channel[3][2] = {{qRed(under), qRed(wash)}, {qGreen(under), qGreen(wash)}, {qBlue(under), qBlue(wash)}};
    const int value[3] = {qRed(shown), qGreen(shown), qBlue(shown)};
    int widest = 0;
    for (int c = 1; c < 3; ++c) {
        if (std::abs(channel[c][1] - channel[c][0]) > std::abs(channel[widest][1] - channel[widest][0])) widest = c;
    }
    const double a = double(value[widest] - channel[widest][0]) / double(channel[widest][1] - channel[widest][0]);
    *level = a;
    if (a <= 0.01 || a > ScreenFlash::alpha + 0.02) return false;
    const auto expected = [&](int u, int w) { return u + (w - u) * a; };
    return std::abs(qRed(shown) - expected(qRed(under), qRed(wash))) < 4 &&
           std::abs(qGreen(shown) - expected(qGreen(under), qGreen(wash))) < 4 &&
           std::abs(qBlue(shown) - expected(qBlue(under), qBlue(wash))) < 4;
}

} // namespace

TEST_F(ScreenFlashWithoutACompositor, ShowsTheStillWithTheWashOverItAndEnds)
{
    Motion::setOverride(false);
    const QRect full = QGuiApplication::primaryScreen()->geometry();
    const QPoint left(full.width() / 4, full.height() / 2), right(full.width() * 3 / 4, full.height() / 2);
    ASSERT_TRUE(ScreenFlash::wouldShow(true));
    ScreenFlash::show(screen(), still());
    ASSERT_EQ(flashWindows(), 1);

    // The screen is read until it shows the flash, for as long as the flash lasts: how soon its window
    // is painted, and how often the screen can be read meanwhile, is the machine's pace. The bound is
    // only against a flash that never ends.
    QImage shot;
    double leftLevel = 0, rightLevel = 0;
    bool washed = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const bool open = flashWindows() > 0;
            shot = grabScreen();
            washed = washedOver(shot.pixel(left), qRgb(255, 0, 0), &leftLevel) &&
                     washedOver(shot.pixel(right), qRgb(0, 0, 255), &rightLevel);
            return washed || !open;
        },
        60000, 20))
        << "the flash never ended";
    ASSERT_TRUE(washed) << std::hex << shot.pixel(left) << " " << shot.pixel(right) << std::dec << " levels "
                        << leftLevel << " " << rightLevel;
    shot.save(outputDir() + QStringLiteral("/flash-without-compositor.png"));
    EXPECT_NEAR(leftLevel, rightLevel, 0.02) << "one wash over the whole screen";

    // It fades out and leaves the screen as it was.
    EXPECT_TRUE(waitUntil([] { return flashWindows() == 0; }, 60000));
    const QImage after = grabScreen();
    EXPECT_NE(after.pixel(left), shot.pixel(left));
    after.save(outputDir() + QStringLiteral("/flash-without-compositor-after.png"));
}

TEST_F(ScreenFlashWithoutACompositor, NoFlashWithReducedMotionOrWithoutAStill)
{
    const struct {
        bool reduced;
        bool withStill;
    } cases[] = {{true, true}, {false, false}};
    for (const auto &c : cases) {
        Motion::setOverride(c.reduced);
        EXPECT_FALSE(ScreenFlash::wouldShow(c.withStill));
        ScreenFlash::show(screen(), c.withStill ? still() : QImage());
        EXPECT_EQ(flashWindows(), 0) << c.reduced << c.withStill;
    }
}
