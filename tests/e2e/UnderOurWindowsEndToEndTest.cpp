// "Capture Screen" with the running application while its own windows are up (a capture panel and an
// editor), on a desktop whose background is painted on the root with no wallpaper property naming it:
// the still shows the desktop where those windows are, not a black hole and not the windows.

#include "LaunchedProgram.h"
#include "PaintedRootBackground.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");
const QSize display(1920, 1080);

class UnderOurWindowsEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess app;
    QString saveFolder;

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        env = test::launchEnvironment(home.path());
        saveFolder = test::writeSavingSettings(home.path());
        ASSERT_FALSE(saveFolder.isEmpty());
        ASSERT_TRUE(test::startOffTheBus(app, program, env, home.path()));
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});
    }

    void TearDown() override
    {
        test::endAndShowOutput(app);
    }

    QStringList saved() const
    {
        return QDir(saveFolder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Time | QDir::Reversed);
    }

    // Presses the screen-capture hot key until the n-th capture is saved (the first presses may come
    // before the application has taken its keys).
    void captureScreen(qsizetype n)
    {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (saved().size() >= n) return true;
                test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
                return test::waitUntil([&] { return saved().size() >= n; }, 2000, 50);
            },
            30000, 10))
            << "no capture after the hot key";
    }

    QString visibleWindow(const QString &namePattern)
    {
        QProcess search;
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern});
        search.waitForFinished(5000);
        return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
    }
};

} // namespace

TEST_F(UnderOurWindowsEndToEnd, AScreenCaptureShowsThePaintedDesktopUnderOurPanelAndEditor)
{
    test::PaintedRootBackground background(test::PaintedRootBackground::quarters(display));
    ASSERT_TRUE(background.isPainted());
    // The first capture leaves its panel in the bottom-right corner.
    captureScreen(1);
    ASSERT_TRUE(test::waitUntil([&] { return !visibleWindow(QStringLiteral("^Lumenframe capture$")).isEmpty(); }));

    // An image handed to the running application opens an editor of ours in the middle of the screen.
    QImage magenta(900, 600, QImage::Format_RGB32);
    magenta.fill(qRgb(255, 0, 255));
    const QString picture = home.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(magenta.save(picture));
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(program, {picture});
    ASSERT_TRUE(later.waitForFinished(15000));
    ASSERT_TRUE(test::waitUntil([&] { return !visibleWindow(QStringLiteral("^Lumenframe — ")).isEmpty(); }, 10000));
    QTest::qWait(500);
    {
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              test::outputDir() + QStringLiteral("/e2e-own-windows-on-screen.png")});
        shot.waitForFinished(15000);
    }

    captureScreen(2);
    const QString newest = QDir(saveFolder).filePath(saved().constLast());
    QImage still;
    ASSERT_TRUE(test::waitUntil([&] { return !(still = QImage(newest)).isNull(); }, 5000));
    still.save(test::outputDir() + QStringLiteral("/e2e-still-under-own-windows.png"));
    ASSERT_EQ(still.size(), display);
    // Everything but the tray host, at the top right, is desktop.
    const QRect tray(display.width() - 200, 0, 200, 40);
    qsizetype wrong = 0;
    QPoint firstWrong;
    for (int y = 0; y < display.height(); y += 3) {
        for (int x = 0; x < display.width(); x += 3) {
            if (tray.contains(x, y)) continue;
            if ((still.pixel(x, y) | 0xff000000u) != test::PaintedRootBackground::quarterColour(display, {x, y})) {
                if (wrong++ == 0) firstWrong = QPoint(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << firstWrong.x() << "," << firstWrong.y() << ": " << std::hex
                        << still.pixel(firstWrong);
}
