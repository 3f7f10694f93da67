// The screen recorder under a window manager: our own windows sit in frames the window manager made,
// and those frames (title bars included) are left out of the recording with the windows.

#include "MediaProbe.h"

#include "ScreenRecorder.h"
#include "Screens.h"

#include "Await.h"
#include "ForeignWindow.h"
#include "Screenshot.h"
#include "TestEnv.h"
#include "Wait.h"

#include <QFile>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;

namespace {

// Records the whole display for a second and returns the picture it shows at its end, also written to
// the test output. What is checked is on the screen before the recording starts, so any picture of it
// shows it, however few a busy machine grabs.
QImage recordASecond(const QString &name)
{
    QTemporaryDir dir;
    const CreatedFile file = CreatedFile::create(dir.filePath(QStringLiteral("rec.mp4")));
    ScreenRecorder recorder;
    const Screen display = screenSource().screens().value(0);
    await(recorder.start(RecordingTarget{display.displayID.value_or(0), std::nullopt}, file, false));
    QTest::qWait(1000);
    await(recorder.stop());
    return pictureShownAt(file.path(), -0.3, outputDir() + "/" + name + ".png");
}

} // namespace

TEST(ScreenRecorderUnderAWindowManager, OurFramedWindowsAreLeftOut)
{
    ForeignWindow other(QRect(100, 100, 800, 600), qRgb(0, 200, 0));
    ASSERT_TRUE(other.isOpen());
    QWidget ours;
    ours.setWindowTitle(QStringLiteral("Ours"));
    ours.setAutoFillBackground(true);
    ours.setPalette(QPalette(Qt::red));
    ours.setGeometry(300, 300, 300, 200);
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));
    // The window manager has framed it once the frame is larger than the window.
    ASSERT_TRUE(waitUntil([&] { return ours.frameGeometry().height() > ours.geometry().height(); }));
    other.lower();
    const QRect frame = ours.frameGeometry();
    ASSERT_TRUE(QRect(100, 100, 800, 600).contains(frame));
    const QImage screen = screenshotWhen(QStringLiteral("recording-framed-window-on-screen"), [&](const QImage &s) {
        return s.pixel(ours.geometry().center()) == qRgb(255, 0, 0);
    });
    ASSERT_EQ(screen.pixel(ours.geometry().center()), qRgb(255, 0, 0));

    const QImage picture = recordASecond(QStringLiteral("recording-framed-window-left-out"));
    ASSERT_FALSE(picture.isNull());
    // The window and its title bar: the other program's window shows through both.
    for (const QPoint p : {ours.geometry().center(), QPoint(frame.center().x(), frame.top() + 4),
                           frame.topLeft() + QPoint(2, 2), frame.bottomRight() - QPoint(2, 2)}) {
        const QRgb c = picture.pixel(p);
        EXPECT_TRUE(qRed(c) < 30 && std::abs(qGreen(c) - 200) < 30 && qBlue(c) < 30)
            << p.x() << "," << p.y() << " " << std::hex << c;
    }
}

TEST(ScreenRecorderUnderAWindowManager, OurTrayIconInTheTrayStaysInTheRecording)
{
    // The icon's window lies inside the tray's: part of another program's window, not one of ours.
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QSystemTrayIcon icon{QIcon(red)};
    icon.show();
    ASSERT_TRUE(waitUntil([&] { return !icon.geometry().isEmpty(); }));
    // The tray may still move the icon as it docks: where it is when the screen shows it counts.
    QPoint middle;
    const QImage screen = screenshotWhen(QStringLiteral("recording-tray-icon-on-screen"), [&](const QImage &s) {
        middle = icon.geometry().center();
        return s.pixel(middle) == qRgb(255, 0, 0);
    });
    ASSERT_EQ(screen.pixel(middle), qRgb(255, 0, 0));

    const QImage picture = recordASecond(QStringLiteral("recording-tray-icon-recorded"));
    ASSERT_FALSE(picture.isNull());
    const QRgb c = picture.pixel(middle);
    EXPECT_TRUE(qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40) << std::hex << c;
}
