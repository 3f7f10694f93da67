// Runs the built application in self-test mode on the test desktop (Xvfb, a window manager and a tray
// host) with a clean home and the sign-in kept in memory, and reads its report line by line.

#include "CleanHomeReport.h"
#include "TestEnv.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <csignal>
#include <unistd.h>

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");

// Any rectangle: where the tray host and the window manager put things is theirs to choose.
const QString anyRect = QStringLiteral("{{…}}");

// The report of a clean home, with anyRect where a place on the screen goes.
QStringList cleanReport(const QString &home) { return lumenframe::test::cleanHomeReport(home, anyRect, anyRect); }

// Compares line by line; anyRect matches one rectangle in the report's notation. (Unused where the
// tray host is left out of the self-test.)
[[maybe_unused]] void expectReport(const QString &report, const QStringList &expected)
{
    const QStringList lines = report.split(u'\n');
    ASSERT_EQ(lines.size(), expected.size()) << report.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString pattern = QRegularExpression::escape(expected[i]);
        pattern.replace(QRegularExpression::escape(anyRect),
                        QStringLiteral(R"(\{\{-?[0-9.e+-]+, -?[0-9.e+-]+\}, \{[0-9.e+-]+, [0-9.e+-]+\}\})"));
        const QRegularExpression line(QStringLiteral("^") + pattern + QStringLiteral("$"));
        EXPECT_TRUE(line.match(lines[i]).hasMatch())
            << "line " << i + 1 << "\n  got:  " << lines[i].toStdString() << "\n  want: " << expected[i].toStdString();
    }
}

// Another X client holding a combination on the root window.
class HeldGrab {
public:
    HeldGrab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (codes && codes[0] != XCB_NO_SYMBOL) {
            xcb_generic_error_t *error =
                xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, screen->root, modifiers, codes[0],
                                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            m_held = !error;
            free(error);
        }
        free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~HeldGrab() { xcb_disconnect(m_connection); }
    bool held() const { return m_held; }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_held = false;
};

class SelfTestRun : public ::testing::Test {
protected:
    QTemporaryDir home;
    QTemporaryDir runtime;
    QTemporaryDir temporary;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    struct Outcome {
        bool ended = false;
        int exitCode = -1;
        QString out;
        QString err;
    };

    void SetUp() override
    {
        ASSERT_FALSE(env.value(QStringLiteral("DISPLAY")).isEmpty()) << "the fixture gives a display";
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LUMENFRAME_SELFTEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("LUMENFRAME_SELFTEST_KEYCHAIN"), QStringLiteral("0"));
        // No session bus, so no keyring and no desktop menu host.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime.filePath("no-bus"));
    }

    // Runs the self-test to its end; `whileRunning` is called once the editor window shows (the tray
    // icon is a window of the process too).
    Outcome run(const std::function<void(qint64 pid)> &whileRunning = {})
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {});
        Outcome outcome;
        if (!process.waitForStarted(5000)) return outcome;
        if (whileRunning) {
            if (lumenframe::test::waitUntil([&] { return hasEditorWindow(process.processId()); }, 15000, 25))
                whileRunning(process.processId());
        }
        outcome.ended = lumenframe::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000, 25);
        if (!outcome.ended) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    bool hasEditorWindow(qint64 pid) const
    {
        QProcess search;
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                      QStringLiteral("^Lumenframe — ")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }

    void writeSettings(const QJsonObject &values)
    {
        QDir(home.path()).mkpath(QStringLiteral(".config/Lumenframe"));
        QFile file(home.filePath(QStringLiteral(".config/Lumenframe/Lumenframe.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
    }

    // The report is printed with one line feed after it.
    static QString reportOf(const Outcome &outcome)
    {
        EXPECT_TRUE(outcome.ended) << outcome.err.toStdString();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.endsWith(u'\n')) << outcome.out.toStdString();
        return outcome.out.chopped(outcome.out.endsWith(u'\n') ? 1 : 0);
    }
};

} // namespace

#ifdef LUMENFRAME_SELFTEST_WITHOUT_TRAY_HOST

TEST_F(SelfTestRun, WithoutATrayHostTheStatusItemHasNoPlace)
{
    const QStringList lines = reportOf(run()).split(u'\n');
    const QStringList expected = cleanReport(home.path());
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[0].toStdString(), "statusItem.visible=false button=false window=nil");
    // The menu and everything else stand as with a tray host.
    for (qsizetype i = 1; i < 10; ++i)
        EXPECT_EQ(lines[i].toStdString(), expected[i].toStdString()) << "line " << i + 1;
}

#else

TEST_F(SelfTestRun, CleanHomeReportsEveryLineAsWantedAndLeavesNothingBehind)
{
    const QString out = temporary.filePath(QStringLiteral("report.txt"));
    env.insert(QStringLiteral("LUMENFRAME_SELFTEST_OUT"), out);
    bool sawEditor = false;
    const Outcome outcome = run([&](qint64) {
        sawEditor = true;
        // At once: the editor is driven and closed 0.6 s after it opens.
        // Mapped comes before painted; the window closes 0.6 s after it opens, and xwd is quick enough
        // to catch it in between (the picture is converted once the run is over).
        QTest::qWait(250);
        QProcess::execute(QStringLiteral("xwd"),
                          {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"),
                           temporary.filePath(QStringLiteral("screen.xwd"))});
    });
    QProcess::execute(QStringLiteral("convert"),
                      {temporary.filePath(QStringLiteral("screen.xwd")),
                       lumenframe::test::outputDir() + QStringLiteral("/selftest-editor.png")});
    QFile::remove(temporary.filePath(QStringLiteral("screen.xwd")));
    const QString report = reportOf(outcome);
    EXPECT_TRUE(sawEditor);
    expectReport(report, cleanReport(home.path()));

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), report);

    // The probe made the save folder and left no file in it; the editor's folder is gone.
    const QDir saveFolder(home.filePath(QStringLiteral("Pictures/Lumenframe")));
    EXPECT_TRUE(saveFolder.exists());
    EXPECT_TRUE(saveFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("report.txt")});
}

TEST_F(SelfTestRun, WithoutHistoryReportsNilAndMinusOne)
{
    // The history's parent folder is a file, so the history cannot be opened.
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    QFile blocker(home.filePath(QStringLiteral(".local/share/Lumenframe")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QStringList expected = cleanReport(home.path());
    expected[3] = QStringLiteral("fonts=true screenPermission=true history=nil records=-1");
    expectReport(reportOf(run()), expected);
}

TEST_F(SelfTestRun, ShortcutHeldByAnotherClientIsListedAsFailed)
{
    // ⌥⌘4 is Ctrl+Alt+4.
    HeldGrab grab(XK_4, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    ASSERT_TRUE(grab.held());

    QStringList expected = cleanReport(home.path());
    expected[2] = QStringLiteral("hotkeys=[\"captureArea:⌥⌘4\", \"captureWindow:⌥⌘5\", \"captureScreen:⌥⌘3\", "
                                 "\"recordArea:⌥⌘6\", \"recordScreen:⌥⌘7\"] failed=[\"captureArea\"]");
    expectReport(reportOf(run()), expected);
}

TEST_F(SelfTestRun, ReportFileInAMissingFolderIsSkippedAndTheRunStillEnds)
{
    const QString out = home.filePath(QStringLiteral("no/such/folder/report.txt"));
    env.insert(QStringLiteral("LUMENFRAME_SELFTEST_OUT"), out);

    expectReport(reportOf(run()), cleanReport(home.path()));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("no"))).exists());
}

TEST_F(SelfTestRun, UnwritableSaveFolderIsReportedNotWritable)
{
    // A folder below a plain file cannot be made, not even by root.
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = home.filePath(QStringLiteral("blocker/shots"));
    writeSettings({{QStringLiteral("saveFolder"), folder}});

    QStringList expected = cleanReport(home.path());
    expected[9] = QStringLiteral("saveEveryCapture=true saveFolder=%1 writable=false").arg(folder);
    expectReport(reportOf(run()), expected);
}

#endif
