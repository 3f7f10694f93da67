// The capture road inside the application object: an editor's line about the save, the quit that
// finishes a capture being written, and a session's end.
#include "CaptureRoadFixture.h"

#include "QuitInProcess.h"
#include "SlowDisk.h"
#include "TestEnv.h"
#include "WorkInFlight.h"
#include "app/QuitSequence.h"
#include "app/QuitSignals.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowController.h"
#include "windows/AppWindows.h"

#include <QTest>
#include <QTimer>

#include <csignal>

using namespace lumenframe;
using namespace lumenframe::test;

TEST_F(CaptureRoadTest, AnEditorSaysOnceThatTheCaptureWasNotSaved)
{
    road.reset();
    history.reset();
    // A file stands where the folder should be: running as root, permissions would not stop a write.
    const QString blocked = dir.filePath(QStringLiteral("Blocked"));
    {
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    settings->setSaveFolder(blocked);
    settings->setShowEditorAfterCapture(true);
    auto app = std::make_unique<TestApp>(*defaults);
    app->settings().setSaveFolder(blocked);
    app->settings().setShowEditorAfterCapture(true);
    app->settings().setPlaySound(false);
    app->openHistory();
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->windows().editors().size() == 1; }, 5000));
    EditorModel &model = app->windows().editors().first()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.flash().has_value(); }, 5000));
    EXPECT_EQ(model.flash()->text.toStdString(), (QStringLiteral("Not saved to the folder · Can't save into ") +
                                                  CaptureSaver::shownFolder(QUrl::fromLocalFile(blocked)))
                                                     .toStdString());
    EXPECT_FALSE(model.flash()->ok);
    QDir().mkpath(outputDir());
    QWidget *window = app->windows().editors().first()->window();
    window->resize(1100, 760);
    QTest::qWait(50);
    EXPECT_TRUE(window->grab().save(QDir(outputDir()).filePath(QStringLiteral("editor-not-saved-line.png"))));
}

TEST_F(CaptureRoadTest, QuitFinishesACaptureStillBeingSaved)
{
    road.reset();
    history.reset();
    auto app = std::make_unique<TestApp>(*defaults);
    app->settings().setSaveFolder(dir.filePath(QStringLiteral("Saved")));
    app->settings().setPlaySound(false);
    app->openHistory();
    // Every sync takes half a second: the file and the record are still being written at the quit.
    const SlowDisk disk(std::chrono::milliseconds(500));
    app->start(HotkeyAction::captureScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->captureRoad().isBusy(); }, 5000));
    ASSERT_GT(WorkInFlight::shared().count(), 0);
    // Quit at once, as the program does: the event loop turns on until the save is done, and no longer.
    const QuitRun quit = quitInProcess(LumenframeApp::quitWaitLimit, [&](QuitSequence &q) { app->follow(q); });
    EXPECT_EQ(quit.state, QuitSequence::State::finished);
    ASSERT_EQ(savedFiles().size(), 1) << "the capture being saved was dropped at quit";
    ASSERT_EQ(app->history()->records().size(), 1);
    QFile saved(QDir(dir.filePath(QStringLiteral("Saved"))).filePath(savedFiles().first()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile recorded(app->history()->url(app->history()->records().first()).toLocalFile());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray png = saved.readAll();
    EXPECT_EQ(png, recorded.readAll());
    EXPECT_EQ(QImage::fromData(png, "png").size(), QSize(800, 600)) << "whole";
    EXPECT_EQ(WorkInFlight::shared().count(), 0);
}

TEST(QuitSignals, ASessionsEndQuitsLikeTheQuitCommand)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QuitSequence quitting(WorkInFlight::shared(), LumenframeApp::quitWaitLimit);
        const QuitSignals quitSignals(quitting);
        bool timedOut = false;
        QTimer::singleShot(0, [signal] { ::raise(signal); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        limit.start(5000);
        // Reached only when the signal ended the event loop instead of the process.
        QCoreApplication::exec();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(quitting.state(), QuitSequence::State::finished);
    }
}
