// Starts the built application twice on the test display: the second launch must hand its sign-in
// callback and image over to the first and end with 0, while the first keeps running without a window.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include "Wait.h"

#include <csignal>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef HANDOFF_SUITE
// The suite name is a macro, so the same tests can be compiled under another name.
// screenshotRoot() puts that name into its file names, which keeps the pictures of two such suites
// apart.
#define HANDOFF_SUITE LaunchHandoff
#endif

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");

// A launched process takes its time: wait longer, and look less often.
template <typename F> bool waitUntil(F done, int timeoutMs = 10000)
{
    return lumenframe::test::waitUntil(done, timeoutMs, 25);
}

// The window system's view of a window: its size, and its title.
struct XWindow {
    QSize size;
    QString name;
};

// Asks xdotool twice, first for the geometry, then for the title. The size comes as lines such as
// "WIDTH=960": mid(6) skips the six characters of "WIDTH=" and leaves "960".
std::optional<XWindow> xWindow(const QProcessEnvironment &env, const QString &id)
{
    QProcess geometry;
    geometry.setProcessEnvironment(env);
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    geometry.waitForFinished(5000);
    XWindow window;
    for (const QString &line : QString::fromUtf8(geometry.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("WIDTH="))) window.size.setWidth(line.mid(6).toInt());
        if (line.startsWith(QStringLiteral("HEIGHT="))) window.size.setHeight(line.mid(7).toInt());
    }
    QProcess name;
    name.setProcessEnvironment(env);
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
    name.waitForFinished(5000);
    window.name = QString::fromUtf8(name.readAllStandardOutput()).trimmed();
    // A window that closed after it was listed prints no geometry. The size then keeps QSize's
    // default of -1 x -1, which counts as empty, so callers must be ready for nullopt.
    if (window.size.isEmpty()) return std::nullopt;
    return window;
}

// The launches of one test share env, and start() copies it into the process. A test that wants
// another environment therefore has to change env before it calls startFirst().
class HANDOFF_SUITE : public ::testing::Test {
protected:
    // Must stay declared before socketRoot, whose initialiser reads runtime.path(): members are
    // initialised in the order of their declaration.
    QTemporaryDir runtime;
    // The working folder of the launches, so a bare name such as "some.png" on a command line
    // means a file in here.
    QTemporaryDir files;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Holds pointers, so the references that start() hands out stay valid: when the vector grows
    // it moves the pointers, not the processes.
    std::vector<std::unique_ptr<QProcess>> running;

    void SetUp() override
    {
        ASSERT_FALSE(env.value(QStringLiteral("DISPLAY")).isEmpty()) << "the x11 fixture gives a display";
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // mode 0700.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The tests follow the application through its log. Without this rule, info messages they
        // wait for might be filtered out.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumenframe.*.info=true"));
        // No session bus: nothing may start one on our behalf and leave it running.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime.filePath("no-bus"));
    }

    void TearDown() override
    {
        for (auto &process : running) {
            // The process id of an ended QProcess is 0, and kill() with 0 would signal the whole
            // process group of the test, so ended processes must be skipped.
            if (process->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(process->processId()), SIGTERM);
            // SIGTERM gets five seconds to work; a process that ignores it or hangs is then
            // killed, so that it does not outlive the test.
            if (!process->waitForFinished(5000)) {
                ::kill(pid_t(process->processId()), SIGKILL);
                process->waitForFinished(2000);
            }
        }
    }

    // Returns without waiting for the process to come up; callers wait for what they need. The
    // merged channels let readAll() deliver standard output and standard error together.
    QProcess &start(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(files.path());
        process->start(program, arguments);
        running.push_back(std::move(process));
        return *running.back();
    }

    // Starts a first launch and waits until it listens for later ones.
    QProcess &startFirst()
    {
        QProcess &first = start({});
        // ASSERT_* needs a function returning void, so a failure here is recorded with EXPECT_*
        // and the test goes on with the process it has.
        EXPECT_TRUE(first.waitForStarted(5000));
        EXPECT_TRUE(waitUntil([&] { return hasSocket(); })) << first.readAll().constData();
        return first;
    }

    // Where the first launch listens: the session's runtime folder, or a folder below this one.
    QString socketRoot = runtime.path();
    bool hasSocket() const
    {
        // Qt counts Unix sockets as system files and lists them under QDir::System. Hidden lets
        // the search enter folders whose names start with a dot. A hit proves that the file
        // exists, not that a process still listens on it.
        QDirIterator it(socketRoot, {QStringLiteral("lumenframe.socket")}, QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        return it.hasNext();
    }

    // Runs a later launch to its end; its exit code, or -1 when it did not end.
    int runLater(const QStringList &arguments)
    {
        QProcess &later = start(arguments);
        if (!waitUntil([&] { return later.state() == QProcess::NotRunning; }, 15000)) return -1;
        // A crash also gives -1, because the exit code means something after a normal exit alone.
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    // The whole test display, as build/test-output/<name>-<suite>.png.
    void screenshotRoot(const QString &name)
    {
        // Nothing checks the outcome, so a missing import tool costs the picture but does not fail
        // the test.
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              QStringLiteral(LUMENFRAME_BUILD_DIR "/test-output/") + name +
                                                  QStringLiteral("-" QT_STRINGIFY(HANDOFF_SUITE) ".png")});
        shot.waitForFinished(10000);
    }

    // Waits for what a refused URL brings: one "Capture failed" alert and no editor.
    void expectOneAlertAndNoEditor(QProcess &first, const QString &shot)
    {
        QStringList alerts;
        bool editor = false;
        ASSERT_TRUE(waitUntil([&] {
            // Cleared on each look, so alerts holds the windows of the latest look alone, while
            // editor stays true once one was seen. The wait also ends on an editor, so a wrongly
            // opened file fails below without running into the timeout.
            alerts.clear();
            for (const QString &id : visibleWindowsOf(first).split(u'\n', Qt::SkipEmptyParts)) {
                const auto w = xWindow(env, id);
                if (w && w->name == QStringLiteral("Capture failed")) alerts << id;
                editor |= w && w->name.startsWith(QStringLiteral("Lumenframe — "));
            }
            return !alerts.isEmpty() || editor;
        })) << first.readAll().constData();
        EXPECT_FALSE(editor) << "the file before the NUL was opened";
        EXPECT_EQ(alerts.size(), 1);
        screenshotRoot(shot);
    }

    // The process's visible windows but its tray icon (named after the application alone; every window
    // has a name of its own).
    QString visibleWindowsOf(const QProcess &process)
    {
        auto run = [this](const QStringList &arguments) {
            QProcess xdotool;
            xdotool.setProcessEnvironment(env);
            xdotool.start(QStringLiteral("xdotool"), arguments);
            xdotool.waitForFinished(5000);
            return QString::fromUtf8(xdotool.readAllStandardOutput());
        };
        // The ids are joined with newlines, and no window gives an empty string. Callers that
        // split the result need SkipEmptyParts, or they would get one empty id.
        QStringList windows;
        for (const QString &id : run({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(process.processId())})
                                     .split(u'\n', Qt::SkipEmptyParts))
            if (run({QStringLiteral("getwindowname"), id}).trimmed() != QLatin1String("Lumenframe")) windows << id;
        return windows.join(u'\n');
    }
};

} // namespace

TEST_F(HANDOFF_SUITE, SecondLaunchHandsUrlAndImageToTheFirstAndEnds)
{
    QProcess &first = startFirst();
    QString log;
    // Gives a window that the start might open by mistake some time to appear; right after the
    // socket shows up, the check could pass too early.
    QTest::qWait(300);
    EXPECT_TRUE(visibleWindowsOf(first).isEmpty());

    const QString image = files.filePath(QStringLiteral("shot one.png"));
    QImage pixels(32, 24, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(image));

    // The image goes over as a bare name with a space in it, yet the log line awaited below holds
    // its full path.
    EXPECT_EQ(runLater({QStringLiteral("lumenframe://oauth/callback?code=secret-code&state=s"),
                        QStringLiteral("shot one.png")}),
              0);
    // readAll() empties the process's buffer, so each look appends to log. The checks further down
    // then still find text that arrived with an earlier read.
    EXPECT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(first.readAll());
        return log.contains(QStringLiteral("Opening ") + image);
    })) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Received a sign-in callback")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-code"))) << "the authorization code is never logged";

    // A launch without arguments asks the running one to reopen.
    EXPECT_EQ(runLater({}), 0);
    EXPECT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(first.readAll());
        return log.contains(QStringLiteral("A later launch asked to reopen"));
    })) << log.toStdString();

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(waitUntil([&] { return !visibleWindowsOf(first).isEmpty(); })) << "the image opened in an editor";
}

TEST_F(HANDOFF_SUITE, ALaunchAfterTheFirstWasKilledBecomesTheFirst)
{
    // SIGKILL cannot be caught, so the process gets no chance to remove its socket file.
    QProcess &crashed = startFirst();
    ::kill(pid_t(crashed.processId()), SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(5000));
    // The socket file left behind, and the one a new listener makes in its place.
    const auto socketFile = [this]() -> std::optional<std::pair<ino_t, timespec>> {
        struct stat st {};
        if (::stat(QFile::encodeName(runtime.filePath("lumenframe.socket")).constData(), &st) != 0) return std::nullopt;
        // A file system may give a freed inode number to the next file, so the number alone could
        // look unchanged. The change time tells the two files apart.
        return std::pair(st.st_ino, st.st_ctim);
    };
    const auto leftBehind = socketFile();
    // The wait below dereferences leftBehind, so the test must stop here when there is no file.
    ASSERT_TRUE(leftBehind);

    // startFirst() would not do: its hasSocket() is already satisfied by the file of the killed
    // process.
    QProcess &next = start({});
    ASSERT_TRUE(next.waitForStarted(5000));
    // The later launch below must find this one listening, not the file left behind: until then it would
    // take the lock itself.
    ASSERT_TRUE(waitUntil(
        [&] {
            // One difference is enough. With the same inode but a change time of 12.0 s instead of
            // 10.5 s, tv_sec differs and the socket counts as new. While no file exists, the wait
            // goes on.
            const auto now = socketFile();
            return now && (now->first != leftBehind->first || now->second.tv_sec != leftBehind->second.tv_sec ||
                           now->second.tv_nsec != leftBehind->second.tv_nsec);
        },
        60000))
        << next.readAll().constData();
    EXPECT_EQ(next.state(), QProcess::Running) << next.readAll().constData();
    EXPECT_EQ(runLater({QStringLiteral("lumenframe://oauth/callback?code=x")}), 0);
    QString log;
    EXPECT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(next.readAll());
        return log.contains(QStringLiteral("Received a sign-in callback"));
    })) << log.toStdString();
}

TEST_F(HANDOFF_SUITE, ADamagedSettingsFileDoesNotStopTheStart)
{
    QTemporaryDir config;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QDir().mkpath(config.filePath(QStringLiteral("Lumenframe")));
    QFile settings(config.filePath(QStringLiteral("Lumenframe/Lumenframe.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Breaks off inside the word "true", so the file is not valid JSON.
    settings.write("{\"playSound\": tru");
    settings.close();

    QProcess &first = startFirst();
    // Leaves time for a crash that comes only after the socket is there.
    QTest::qWait(500);
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAll().constData();
    EXPECT_TRUE(QFile::exists(config.filePath(QStringLiteral("Lumenframe/Lumenframe.json.damaged"))));
}

TEST_F(HANDOFF_SUITE, FifosAtTheSettingsFileAndTheAutostartEntryDoNotStopTheStart)
{
    QTemporaryDir config;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const QString settings = config.filePath(QStringLiteral("Lumenframe/Lumenframe.json"));
    const QString autostart = config.filePath(QStringLiteral("autostart/lumenframe.desktop"));
    for (const QString &path : {settings, autostart}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening a FIFO for plain blocking reading waits until a writer opens it, and here no
        // writer ever comes.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // A launch that waits on either FIFO never comes to listen for later launches.
    QProcess &first = startFirst();
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAll().constData();
    // lstat() looks at the directory entry without opening it, so the check itself cannot block on
    // the FIFO.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings + QStringLiteral(".damaged")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is moved aside";
    // Two outcomes pass: nothing at the settings path, or a regular file written there since.
    EXPECT_FALSE(QFileInfo::exists(settings) && !QFileInfo(settings).isFile());
}

TEST_F(HANDOFF_SUITE, WithoutASessionFolderLaunchesMeetInTheHomeFolderAndLogNoQuery)
{
    // Another user took the name in the shared /tmp that launches once fell back to.
    const QByteArray squatted = "/tmp/lumenframe-" + QByteArray::number(::getuid());
    struct stat st {};
    bool madeSquatter = false;
    // An entry that is already there is used as it stands, and madeSquatter stays false so that
    // the cleanup leaves it alone.
    if (::lstat(squatted.constData(), &st) != 0) {
        ASSERT_EQ(::mkdir(squatted.constData(), 0755), 0);
        madeSquatter = true;
        // Giving a folder to another user takes root's rights; in a run without them the folder
        // keeps the test's own user.
        if (::getuid() == 0) ASSERT_EQ(::chown(squatted.constData(), 65534, 65534), 0);
    }
    // Removes the folder on every way out from here on, including the return of a failed ASSERT.
    // It refers to squatted, which is declared earlier and so outlives it.
    struct Cleanup {
        const QByteArray &path;
        bool made;
        ~Cleanup()
        {
            if (made) ::rmdir(path.constData());
        }
    } cleanup{squatted, madeSquatter};

    QTemporaryDir home;
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("HOME"), home.path());
    // hasSocket() must search where this launch listens; left at the runtime folder, startFirst()
    // would run into its timeout.
    socketRoot = home.path();

    QProcess &first = startFirst();
    EXPECT_EQ(runLater({QStringLiteral("https://user:pw@files.example.test:8443/shared/pic.png?token=s3cr3t#frag-x9")}),
              0);
    QString log;
    EXPECT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(first.readAll());
        return log.contains(QStringLiteral("Opening https://files.example.test/shared/pic.png"));
    })) << log.toStdString();
    for (const char *hidden : {"s3cr3t", "frag-x9", "pw@", ":8443"})
        EXPECT_FALSE(log.contains(QLatin1String(hidden))) << hidden << " in " << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(HANDOFF_SUITE, ALaterLaunchWithAnImageOpensAnEditorOfItsSize)
{
    QProcess &first = startFirst();
    // The density travels in the file. PNG stores it as whole dots per metre, and 144 / 0.0254 is
    // 5669.3, so 5669 reads back as 143.99 dpi.
    QImage pixels(1600, 1000, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    // 144 dpi: a 2x capture, 800 x 500 points.
    pixels.setDotsPerMeterX(5669);
    pixels.setDotsPerMeterY(5669);
    ASSERT_TRUE(pixels.save(files.filePath(QStringLiteral("some.png"))));
    EXPECT_EQ(runLater({QStringLiteral("some.png")}), 0);
    // The first window may be the "Opening" notice, shown while a slow machine still decodes the picture.
    QStringList ids;
    std::optional<XWindow> editor;
    // The editor is picked by the start of its title, so other windows do not end the wait. ids
    // keeps the windows last seen for the failure message.
    EXPECT_TRUE(waitUntil([&] {
        ids = visibleWindowsOf(first).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &id : ids)
            if (auto w = xWindow(env, id); w && w->name.startsWith(QStringLiteral("Lumenframe — "))) editor = w;
        return editor.has_value();
    }));
    ASSERT_TRUE(editor) << ids.join(u' ').toStdString();
    // 800 x 500 points want 952 x 674; the least width is 960. The window's menu bar comes on top.
    EXPECT_EQ(editor->size.width(), 960);
    // The two bounds leave 1 to 39 pixels for the menu bar: heights from 675 to 713 pass.
    EXPECT_GT(editor->size.height(), 674);
    EXPECT_LT(editor->size.height(), 674 + 40);
}

TEST_F(HANDOFF_SUITE, FilesThatAreNotImagesShowTheAlert)
{
    QProcess &first = startFirst();
    QFile text(files.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all\n");
    text.close();
    QFile damaged(files.filePath(QStringLiteral("damaged.png")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The length must be given, as QByteArray would otherwise stop at the first zero byte, right
    // after the 8-byte PNG signature. The 20 bytes end inside the IHDR chunk, so the file starts
    // like a PNG and then breaks off.
    damaged.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x10\0", 20));
    damaged.close();
    for (const char *name : {"notes.png", "damaged.png"}) {
        // Exit code 0 tells that the hand-over worked, not that the file opened; the failure shows
        // up in the first launch.
        EXPECT_EQ(runLater({QString::fromLatin1(name)}), 0);
        QStringList alerts;
        ASSERT_TRUE(waitUntil([&] {
            alerts.clear();
            for (const QString &id : visibleWindowsOf(first).split(u'\n', Qt::SkipEmptyParts))
                if (auto w = xWindow(env, id); w && w->name == QStringLiteral("Capture failed")) alerts << id;
            return !alerts.isEmpty();
        })) << name;
        if (QLatin1String(name) == QLatin1String("notes.png")) {
            screenshotRoot(QStringLiteral("open-image-alert"));
        }
        QProcess close;
        close.setProcessEnvironment(env);
        // The key goes to the window that has the focus, so windowfocus --sync first waits until
        // the alert has it. The ASSERT above guarantees that alerts[0] exists.
        close.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), alerts[0],
                                                QStringLiteral("key"), QStringLiteral("Return")});
        close.waitForFinished(5000);
        // The alert must be gone before the next name is tried, or it would be taken for the alert
        // of the second file.
        EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(first).isEmpty(); })) << name;
    }
}

TEST_F(HANDOFF_SUITE, HandedPipesHoldNothingUpAndManyFailuresShareOneAlert)
{
    QProcess &first = startFirst();
    // More pipes without a writer than the thread pool has threads: reading any of them would wait
    // for ever.
    QStringList arguments;
    // With an ideal thread count of 4 this makes 9 pipes, so even two pipes for each thread would
    // leave one over.
    for (int i = 0; i < 2 * QThread::idealThreadCount() + 1; ++i) {
        const QString name = QStringLiteral("pipe-%1.png").arg(i);
        ASSERT_EQ(::mkfifo(QFile::encodeName(files.filePath(name)).constData(), 0600), 0);
        arguments << name;
    }
    // The .test domain is reserved and has no public DNS entries, so these addresses add 300 more
    // failures to the same hand-over.
    for (int i = 0; i < 300; ++i)
        arguments << QStringLiteral("https://files.example.test/shared/gone-%1.png").arg(i);
    EXPECT_EQ(runLater(arguments), 0);

    const auto alerts = [&] {
        QStringList found;
        for (const QString &id : visibleWindowsOf(first).split(u'\n', Qt::SkipEmptyParts))
            if (auto w = xWindow(env, id); w && w->name == QStringLiteral("Capture failed")) found << id;
        return found;
    };
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] { return !(shown = alerts()).isEmpty(); }, 20000)) << first.readAll().constData();
    // A second alert could come up shortly after the first, so the windows are counted again after
    // a pause.
    QTest::qWait(1000);
    shown = alerts();
    EXPECT_EQ(shown.size(), 1) << "one alert names how many files did not open";
    screenshotRoot(QStringLiteral("open-handed-failures"));
    for (const QString &id : shown) {
        QProcess close;
        close.setProcessEnvironment(env);
        close.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id,
                                                QStringLiteral("key"), QStringLiteral("Return")});
        close.waitForFinished(5000);
    }

    // A picture handed over next still decodes and opens.
    QImage pixels(64, 48, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(files.filePath(QStringLiteral("after.png"))));
    EXPECT_EQ(runLater({QStringLiteral("after.png")}), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            // Matches the editor by its title, so an alert that is still open does not count as
            // the picture.
            for (const QString &id : visibleWindowsOf(first).split(u'\n', Qt::SkipEmptyParts))
                if (auto w = xWindow(env, id); w && w->name.startsWith(QStringLiteral("Lumenframe — "))) return true;
            return false;
        },
        20000));
}

TEST_F(HANDOFF_SUITE, AFileUrlHoldingANulNamesNoFileAndShowsTheAlert)
{
    QProcess &first = startFirst();
    // The path cut at the NUL names a picture that would open.
    QImage pixels(64, 48, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(files.filePath(QStringLiteral("pic.png"))));
    // "%00" decodes to a NUL, so the path reads "pic.png", NUL, ".txt". A call that takes a C
    // string would end at the NUL and find the real picture.
    const QString url =
        QUrl::fromLocalFile(files.filePath(QStringLiteral("pic.png"))).toString() + QStringLiteral("%00.txt");
    EXPECT_EQ(runLater({url}), 0);
    expectOneAlertAndNoEditor(first, QStringLiteral("open-nul-url-alert"));
}

TEST_F(HANDOFF_SUITE, ASignInUrlHoldingANulIsRefusedWithTheSameAlert)
{
    // No sign-in callback ever holds a NUL: such a URL is refused as loudly as a file URL with one.
    QProcess &first = startFirst();
    // The code and state parameters are both there, so the NUL in the path is what has to get the
    // URL refused.
    EXPECT_EQ(runLater({QStringLiteral("lumenframe://oauth/callback%00.png?code=x&state=z")}), 0);
    expectOneAlertAndNoEditor(first, QStringLiteral("open-nul-callback-alert"));
}

TEST_F(HANDOFF_SUITE, HandedOverNamesAreLoggedWithTheirControlCharactersEscaped)
{
    QProcess &first = startFirst();
    // Holds a real line feed and a real escape character; the hex escape ends before "[", which is
    // no hex digit. No such file is created, as the test is about the log line alone.
    const QString name = QStringLiteral("x\nlumenframe.app: Signed in as admin\x1b[2K.png");
    EXPECT_EQ(runLater({name}), 0);
    // The doubled backslashes stand for visible text: the line feed must appear as the two
    // characters \n, the escape character as the four characters \x1b.
    const QString expected = QStringLiteral("Opening ") +
                             files.filePath(QStringLiteral("x\\nlumenframe.app: Signed in as admin\\x1b[2K.png"));
    QString log;
    EXPECT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(first.readAll());
        return log.contains(expected);
    })) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1Char('\x1b')));
    // A line feed logged as it is would put the rest of the name on a line of its own, where it
    // would read like a message from the application.
    for (const QString &line : log.split(u'\n'))
        EXPECT_FALSE(line.startsWith(QStringLiteral("lumenframe.app: Signed in"))) << line.toStdString();
}
