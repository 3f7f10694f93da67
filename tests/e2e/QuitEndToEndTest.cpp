// Quitting the running application: on a signal (the session's end) a save that never finishes (its
// fsync held by a preloaded library) ends the quit at its limit, while a Quit the user chose waits for
// the save however long it takes and says so, and the exit after it gets its own time; a second request
// ends the wait at once whatever the files do, and the hot keys go back to the other programs while the
// quit waits; a recording that is starting as the session ends is saved whole or removed. The exit status
// says how the quit ended, the same every time.

#include "DesktopProbe.h"
#include "LaunchedProgram.h"
#include "MediaProbe.h"
#include "Screenshot.h"
#include "Wait.h"
#include "Xdotool.h"

#include "app/QuitDeadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/stat.h>

using namespace lumenframe;

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");
// The application's limit on a quit's wait, in milliseconds.
constexpr qint64 quitLimitMs = 10000;

class QuitEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess app;
    QString saveFolder;
    // Once this file exists, every fsync of the application waits for two minutes.
    QString holdFsync;
    // When this file exists as the application exits, its exit takes the milliseconds written in it.
    QString slowExit;
    QByteArray log;

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        env = test::launchEnvironment(home.path());
        holdFsync = home.filePath(QStringLiteral("hold-fsync"));
        slowExit = home.filePath(QStringLiteral("slow-exit"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LUMENFRAME_HELD_FSYNC ":" LUMENFRAME_SLOW_EXIT));
        env.insert(QStringLiteral("LUMENFRAME_TEST_HOLD_FSYNC"), holdFsync);
        env.insert(QStringLiteral("LUMENFRAME_TEST_SLOW_EXIT"), slowExit);
        saveFolder = test::writeSavingSettings(home.path());
        ASSERT_FALSE(saveFolder.isEmpty());
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    void launch()
    {
        log.clear();
        ASSERT_TRUE(test::startOffTheBus(app, program, env, home.path()));
        // Its keys are taken once it says so.
        ASSERT_TRUE(test::waitUntil([&] { return output().contains("Global shortcuts registered: 5"); }, 20000))
            << output().constData();
    }

    void TearDown() override
    {
        QFile::remove(holdFsync);
        test::endProcess(app);
        std::fputs(output().constData(), stderr);
    }

    // Everything the application wrote so far.
    const QByteArray &output()
    {
        log += app.readAll();
        return log;
    }

    QStringList files(const QString &pattern) const
    {
        return QDir(saveFolder).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    void signal(int number) { ASSERT_EQ(::kill(pid_t(app.processId()), number), 0); }

    // Record Screen, until its file exists.
    void startRecording()
    {
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+7")});
        ASSERT_TRUE(test::waitUntil([&] { return !files(QStringLiteral("*.mp4")).isEmpty(); }, 15000, 2))
            << "no recording began";
    }

    // Every recording left in the save folder plays (headers alone name a video track: what plays is
    // what decodes); when none is left, the log says what became of it, in one of `words`.
    void expectRecordingsPlayOrAreAccountedFor(const QList<QByteArray> &words)
    {
        const QStringList left = files(QStringLiteral("*.mp4"));
        for (const QString &name : left) {
            SCOPED_TRACE(name.toStdString());
            const QString path = QDir(saveFolder).filePath(name);
            EXPECT_GT(test::decodedFrames(path), 0)
                << "no player opens the file (" << QFileInfo(path).size() << " bytes)";
        }
        if (left.isEmpty())
            EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const QByteArray &w) {
                return output().contains(w);
            })) << "the file went without a word";
    }

    // Milliseconds until the application has ended, or -1 after `withinMs`; said in the test's output.
    qint64 msUntilEnded(qint64 withinMs)
    {
        QElapsedTimer clock;
        clock.start();
        const bool ended = test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, int(withinMs), 20);
        const qint64 ms = ended ? clock.elapsed() : -1;
        std::printf("The application ended %lld ms after the request\n", ms);
        return ms;
    }

    // An editor on an image a later launch hands over; its window id.
    QString openEditor()
    {
        const QString image = home.filePath(QStringLiteral("opened.png"));
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        if (!picture.save(image)) return {};
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(program, {image});
        if (!later.waitForFinished(15000)) return {};
        return shownWindow(QStringLiteral("^Lumenframe — "));
    }

    // The id of a shown window whose title matches `title`, once there is one (empty after a while).
    static QString shownWindow(const QString &title)
    {
        QString window;
        test::waitUntil(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), title});
                search.waitForFinished(5000);
                window = QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
                return !window.isEmpty();
            },
            10000);
        return window;
    }

    void pressIn(const QString &window, const char *keys)
    {
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        test::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QLatin1String(keys)});
    }

    // The editor's Save on a disk whose fsync never returns while the test runs: the save's temporary
    // file is written, and it waits.
    void startASaveThatNeverFinishes(const QString &editor)
    {
        QFile flag(holdFsync);
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.close();
        pressIn(editor, "ctrl+s");
        ASSERT_TRUE(test::waitUntil([&] { return !files(QStringLiteral(".lumenframe-*.tmp")).isEmpty(); }, 15000))
            << "the save did not begin";
    }
};

} // namespace

TEST_F(QuitEndToEnd, ASaveThatNeverFinishesEndsTheQuitWithinItsLimit)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no editor";
    startASaveThatNeverFinishes(editor);

    signal(SIGTERM);
    const qint64 ms = msUntilEnded(quitLimitMs + 8000);
    ASSERT_GE(ms, 0) << "still running long after the limit: a thread's end was waited for";
    EXPECT_LT(ms, quitLimitMs + 1000);
    EXPECT_GE(ms, quitLimitMs - 1000) << "the quit did not wait for the save";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), QuitStatus::lost) << "the status does not say that a save was lost";
    EXPECT_TRUE(output().contains("save(s) unfinished")) << "the lost save was not logged";
    // The save never reached its name: no picture there, whole or not.
    EXPECT_TRUE(files(QStringLiteral("Lumenframe *.png")).isEmpty());
}

TEST_F(QuitEndToEnd, ASecondRequestEndsTheWaitAtOnceAndHotKeysDoNothingMeanwhile)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no editor";
    startASaveThatNeverFinishes(editor);

    // Ctrl+Q in the editor begins the quit, which waits for the save.
    pressIn(editor, "ctrl+q");
    ASSERT_TRUE(test::waitUntil([&] { return output().contains("before quitting"); }, 5000));
    // The hot keys go back to the other programs as the quit begins: a press of the screen-capture key
    // during the wait is no longer the application's to take (its save would wait on the disk too,
    // beside the editor's).
    test::DesktopProbe probe;
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(test::waitUntil(
        [&] { return !probe.keyTaken(test::xvfbKeys::digit3, test::xvfbKeys::controlAlt); }, 10000, 20))
        << "the application still holds Ctrl+Alt+3 while it quits";
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
    EXPECT_EQ(app.state(), QProcess::Running);

    // Quit again: the user gives the save up.
    pressIn(editor, "ctrl+q");
    const qint64 ms = msUntilEnded(quitLimitMs);
    ASSERT_GE(ms, 0) << "the second request did not end the wait";
    // At once; generous for a loaded machine, far from the limit.
    EXPECT_LT(ms, 2500);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), QuitStatus::lost);
    EXPECT_TRUE(output().contains("as asked again")) << "the lost save was not logged";
    EXPECT_TRUE(files(QStringLiteral("*.png")).isEmpty());
    EXPECT_EQ(files(QStringLiteral(".lumenframe-*.tmp")).size(), 1) << "a capture was taken during the quit";
}

TEST_F(QuitEndToEnd, ARecordingStartingAsTheSessionEndsIsSavedWholeOrRemoved)
{
    // Record Screen; the session ends as soon as its file exists, while the recorder starts.
    ASSERT_NO_FATAL_FAILURE(startRecording());
    signal(SIGTERM);
    const qint64 ms = msUntilEnded(quitLimitMs + 8000);
    ASSERT_GE(ms, 0);
    EXPECT_LT(ms, quitLimitMs + 1000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    // The quit waited for the recording to be saved, or to go for holding no picture: nothing the user
    // had recorded was lost.
    EXPECT_EQ(app.exitCode(), QuitStatus::saved);

    expectRecordingsPlayOrAreAccountedFor({"was not saved"});
    // Nothing else is left in the folder: not the copy a finish writes beside the recording, whatever
    // its name, nor anything else.
    QStringList others = files(QStringLiteral("*"));
    others.removeIf(
        [](const QString &name) { return !name.startsWith(u'.') && name.endsWith(QStringLiteral(".mp4")); });
    EXPECT_TRUE(others.isEmpty()) << qPrintable(others.join(u' '));
}

TEST_F(QuitEndToEnd, ARecordingCutOffByASecondSignalPlaysOrIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    // The session ends and Ctrl+C follows (two of the same signal may arrive as one): the second ends
    // the quit's wait for the recording at once.
    signal(SIGTERM);
    signal(SIGINT);
    const qint64 ms = msUntilEnded(quitLimitMs + 8000);
    ASSERT_GE(ms, 0);
    EXPECT_LT(ms, 2500);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    // The recording was still being saved when the wait ended.
    EXPECT_EQ(app.exitCode(), QuitStatus::lost) << "the status does not say that the recording was cut off";

    expectRecordingsPlayOrAreAccountedFor({"removed", "was not saved"});
}

// The user chose Quit while their save waits on a slow disk: the application waits past the session's
// limit, says so in the editor, writes the file once the disk lets it, and only then ends. The exit after
// that gets a limit of its own, whatever the wait took: a slow one (a loaded machine's) still says that
// everything was saved.
TEST_F(QuitEndToEnd, AQuitTheUserChoseWaitsForTheirSaveHoweverLongItTakes)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no editor";
    startASaveThatNeverFinishes(editor);

    pressIn(editor, "ctrl+q");
    ASSERT_TRUE(test::waitUntil([&] { return output().contains("however long they take"); }, 5000))
        << "the quit did not wait for the save";
    // Past the limit a signal's quit has, with the disk still holding the save.
    EXPECT_FALSE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, int(quitLimitMs + 2000), 50))
        << "the user's save was given up";
    test::screenshot(QStringLiteral("quit-waits-for-the-save"));

    // The disk lets the save go: the file is written whole, and the application ends with it, its exit
    // taking a few seconds (far less than the limit, far more than a moment).
    QFile slow(slowExit);
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    ASSERT_EQ(slow.write("3000"), 4);
    slow.close();
    QFile::remove(holdFsync);
    const qint64 ms = msUntilEnded(60000);
    ASSERT_GE(ms, 0) << "the quit did not end once the save was done";
    EXPECT_TRUE(output().contains("SlowExit: 3000 ms")) << "the exit was not slowed";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), QuitStatus::saved) << "a slow exit after a long wait ended as overdue";
    const QStringList saved = files(QStringLiteral("Lumenframe *.png"));
    ASSERT_EQ(saved.size(), 1) << "the save was not written";
    EXPECT_EQ(QImage(QDir(saveFolder).filePath(saved.first())).size(), QSize(640, 400));
    EXPECT_TRUE(files(QStringLiteral(".lumenframe-*.tmp")).isEmpty());
}

// Two signals, as a session's end and an impatient Ctrl+C send them: the second never meets the
// default action while the process ends, so the status is the same every time (nothing was in flight).
TEST_F(QuitEndToEnd, TwoSignalsEndWithTheSameStatusEveryTime)
{
    constexpr int runs = 12;
    QList<int> statuses;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) ASSERT_NO_FATAL_FAILURE(launch());
        signal(SIGTERM);
        signal(SIGTERM);
        ASSERT_GE(msUntilEnded(quitLimitMs + 8000), 0);
        // -1: the default action of a signal ended it.
        statuses << (app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1);
    }
    EXPECT_EQ(statuses, QList<int>(runs, QuitStatus::saved));
}

// Another program puts a FIFO at the recording's name while it is recorded: the second signal still
// ends the process at once, whatever the files do.
TEST_F(QuitEndToEnd, ASecondSignalEndsTheQuitAtOnceWhateverTheFilesDo)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const QString name = QDir(saveFolder).filePath(files(QStringLiteral("*.mp4")).first());
    // Held a moment, so the recording is under way and the quit must wait for it.
    QTest::qWait(1000);
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    // The session ends while the disk holds the recording's last write: the quit waits for it.
    QFile flag(holdFsync);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    signal(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return output().contains("save(s) before quitting"); }, 10000))
        << "the quit did not wait for the recording";

    // The second signal.
    signal(SIGTERM);
    const qint64 ms = msUntilEnded(quitLimitMs + 8000);
    ASSERT_GE(ms, 0);
    // At once; generous for a loaded machine, far from the limit.
    EXPECT_LT(ms, 2500);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), QuitStatus::lost) << "the status does not say that the recording was cut off";
    QFile::remove(name);
}

// Ctrl+Q quits from every window of the application, not only from an editor: Ctrl+, in the editor
// opens Settings, and Ctrl+Q there quits, with nothing left to save.
TEST_F(QuitEndToEnd, CtrlQInSettingsQuits)
{
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no editor";
    pressIn(editor, "ctrl+comma");
    const QString settings = shownWindow(QStringLiteral("^Lumenframe Settings$"));
    ASSERT_FALSE(settings.isEmpty()) << "Ctrl+, in the editor did not open Settings";
    pressIn(settings, "ctrl+q");
    const qint64 ms = msUntilEnded(quitLimitMs);
    ASSERT_GE(ms, 0) << "Ctrl+Q in Settings did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), QuitStatus::saved);
}
