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
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::platform;
using namespace lumenframe::test;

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
    QTest::qWait(300);
    const QRect frame = ours.frameGeometry();
    ASSERT_TRUE(QRect(100, 100, 800, 600).contains(frame));
    const QImage screen = screenshot(QStringLiteral("recording-framed-window-on-screen"));
    ASSERT_EQ(screen.pixel(ours.geometry().center()), qRgb(255, 0, 0));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("rec.mp4")));
    file.open(QIODevice::WriteOnly);
    ScreenRecorder recorder;
    const Screen display = screenSource().screens().value(0);
    await(recorder.start(RecordingTarget{display.displayID.value_or(0), std::nullopt},
                         QUrl::fromLocalFile(file.fileName()), false));
    QTest::qWait(1000);
    await(recorder.stop());

    const QImage picture = frameAt(file.fileName(), -0.3, outputDir() + "/recording-framed-window-left-out.png");
    ASSERT_FALSE(picture.isNull());
    // The window and its title bar: the other program's window shows through both.
    for (const QPoint p : {ours.geometry().center(), QPoint(frame.center().x(), frame.top() + 4),
                           frame.topLeft() + QPoint(2, 2), frame.bottomRight() - QPoint(2, 2)}) {
        const QRgb c = picture.pixel(p);
        EXPECT_TRUE(qRed(c) < 30 && std::abs(qGreen(c) - 200) < 30 && qBlue(c) < 30)
            << p.x() << "," << p.y() << " " << std::hex << c;
    }
}
