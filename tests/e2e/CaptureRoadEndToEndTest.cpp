// Screen captures with the running application: the hot key gives a dated PNG in the save folder, the
// same bytes on the clipboard, a record in the history and a panel in the corner; the panel's Upload
// puts a link on the clipboard that serves the PNG back; a save folder that cannot be written shows
// the "Not saved" line and loses nothing else.

#include "DropTarget.h"
#include "LaunchedProgram.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"
#include "theme/FontRegistry.h"
#include "theme/HUDButtonStyle.h"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace lumenframe;

namespace {

const QString program = QStringLiteral(LUMENFRAME_BUILD_DIR "/bin/lumenframe");

struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
};

ProcessRun run(const QString &command, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(command, args);
    ProcessRun result;
    if (!p.waitForStarted(5000)) return result;
    // The event loop turns while xclip asks the application, which answers from this same machine.
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        return result;
    }
    result.exitCode = p.exitCode();
    result.out = p.readAllStandardOutput();
    return result;
}

QByteArray clipboard(const QString &type)
{
    return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                         QStringLiteral("-t"), type, QStringLiteral("-o")})
        .out;
}

// The capture's file is written first, on a thread of its own, and the clipboard is filled on the main
// thread meanwhile: the file can be complete before the clipboard is.
bool clipboardHolds(const QByteArray &png)
{
    QByteArray copied;
    const bool held = test::waitUntil([&] { return (copied = clipboard(QStringLiteral("image/png"))) == png; }, 10000);
    if (!held) ADD_FAILURE() << "the clipboard's PNG has " << copied.size() << " bytes, the file's " << png.size();
    return held;
}

struct Geometry {
    QString id;
    QRect rect;
};

// The capture panels on screen, by their window title.
QList<Geometry> panels()
{
    QList<Geometry> found;
    const ProcessRun ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Lumenframe capture$")});
    for (const QByteArray &id : ids.out.split('\n')) {
        if (id.trimmed().isEmpty()) continue;
        const ProcessRun info =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(id.trimmed())});
        auto field = [&](const char *name) {
            const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
            return re.match(QString::fromLatin1(info.out)).captured(1).toInt();
        };
        found.append(
            {QString::fromLatin1(id.trimmed()),
             QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))});
    }
    return found;
}

void screenshot(const QString &windowId, const QString &name)
{
    // A phase change the picture follows settles along the panel's spring first.
    QTest::qWait(500);
    const QString dir = test::outputDir();
    const ProcessRun shot = run(QStringLiteral("import"),
                                {QStringLiteral("-window"), windowId, dir + QStringLiteral("/panel-") + name + ".png"});
    EXPECT_EQ(shot.exitCode, 0) << qPrintable(name);
}

class CaptureRoadEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess app;
    QString saveFolder;

    void SetUp() override
    {
        ASSERT_FALSE(env.value(QStringLiteral("DISPLAY")).isEmpty());
        FontRegistry::registerBundledFonts();
        env = test::launchEnvironment(home.path());
        saveFolder = test::writeSavingSettings(home.path());
        ASSERT_FALSE(saveFolder.isEmpty());
        ASSERT_TRUE(test::startOffTheBus(app, program, env, home.path()));
        // Parked away from the corner where the panels appear.
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});
    }

    void TearDown() override { test::endAndShowOutput(app); }

    QStringList saved() const { return QDir(saveFolder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name); }

    QJsonArray historyIndex() const
    {
        QFile index(home.filePath(QStringLiteral("data/Lumenframe/History/index.json")));
        if (!index.open(QIODevice::ReadOnly)) return {};
        const QJsonDocument doc = QJsonDocument::fromJson(index.readAll());
        return doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("records")).toArray();
    }

    // Presses a capture hot key until the overlay is up (the first presses may come before the
    // application has taken its keys).
    void openOverlay(const char *combo)
    {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                test::xdotool({QStringLiteral("key"), QString::fromLatin1(combo)});
                return test::waitUntil([&] { return overlayShown(); }, 1500, 50);
            },
            20000, 10))
            << "no overlay after the hot key";
    }

    // The overlay covers the display: a window of the display's size with the overlay's title, on screen
    // (the window is made, and named, a moment before it maps; a drag before the map goes elsewhere).
    bool overlayShown()
    {
        const ProcessRun tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        for (const QByteArray &line : tree.out.split('\n')) {
            if (!line.contains("1920x1080+0+0") || !line.contains("Lumenframe")) continue;
            const QByteArray id = line.trimmed().split(' ').value(0);
            const ProcessRun info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(id)});
            if (info.out.contains("Map State: IsViewable")) return true;
        }
        return false;
    }

    // Presses the screen-capture hot key until a capture lands (the first presses may come before
    // the application has taken its keys).
    void captureScreenOnce(int expectedRecords)
    {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (historyIndex().size() >= expectedRecords) return true;
                test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
                return test::waitUntil([&] { return historyIndex().size() >= expectedRecords; }, 1500, 50);
            },
            20000, 10))
            << "no capture after the hot key";
    }
};

} // namespace

TEST_F(CaptureRoadEndToEnd, ScreenHotKeyUploadAndUnwritableFolder)
{
    captureScreenOnce(1);
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 5000));
    const QString name = saved().first();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Lumenframe \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.png$"))
            .match(name)
            .hasMatch())
        << qPrintable(name);
    QFile file(QDir(saveFolder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    EXPECT_EQ(QImage::fromData(png, "png").size(), QSize(1920, 1080));
    EXPECT_TRUE(clipboardHolds(png)) << "the clipboard holds the same bytes";
    ASSERT_EQ(historyIndex().size(), 1);

    QList<Geometry> shown;
    // The tray host takes the top of the screen; the bottom-right corner is free.
    const QRect corner(1920 - 16 - 320, 1080 - 16 - 88, 320, 88);
    ASSERT_TRUE(test::waitUntil([&] { return (shown = panels()).size() == 1 && shown.first().rect == corner; }, 5000))
        << "one panel in the corner once it has slid in";
    screenshot(shown.first().id, QStringLiteral("e2e-ready"));

    // Upload: the button right of Edit.
    const HUDButtonStyle standard(HUDButtonStyle::Kind::standard, true), primary(HUDButtonStyle::Kind::primary, true);
    const qreal uploadX = 12 + 76 + 11 + standard.size(QStringLiteral("Edit")).width() + 6 +
                          primary.size(QStringLiteral("Upload")).width() / 2;
    const qreal uploadY = 88 - 11 - primary.height() / 2;
    const QPoint click = shown.first().rect.topLeft() + QPointF(uploadX, uploadY).toPoint();
    test::xdotool({QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y())});
    test::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QByteArray link;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            link = clipboard(QStringLiteral("UTF8_STRING")).trimmed();
            return link.startsWith("https://");
        },
        15000, 200))
        << "no link on the clipboard after Upload";
    screenshot(shown.first().id, QStringLiteral("e2e-uploaded"));
    const ProcessRun fetched =
        run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"),
                                     QStringLiteral(LUMENFRAME_SERVICE_CA), QString::fromUtf8(link)});
    EXPECT_EQ(fetched.exitCode, 0);
    EXPECT_EQ(fetched.out, png) << "the link serves the uploaded PNG";
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QJsonArray index = historyIndex();
            return !index.isEmpty() && index.first().toObject().contains(QStringLiteral("uploadedURL"));
        },
        5000));

    // A save folder that cannot be written (a file stands in its place; permissions would not stop
    // a test run as root): the capture still reaches the clipboard and the history.
    const QString firstFolder = saveFolder + QStringLiteral(".first");
    ASSERT_TRUE(QDir().rename(saveFolder, firstFolder));
    {
        QFile blocker(saveFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    captureScreenOnce(2);
    ASSERT_TRUE(test::waitUntil([&] { return panels().size() == 2; }, 5000));
    const QByteArray second = clipboard(QStringLiteral("image/png"));
    EXPECT_TRUE(second.startsWith("\x89PNG"));
    EXPECT_EQ(QDir(firstFolder).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QFileInfo(saveFolder).isFile()) << "nothing was written in its place";
    QTest::qWait(500);
    const QList<Geometry> now = panels();
    for (const Geometry &g : now)
        if (g.rect.y() == 1080 - 16 - 88) screenshot(g.id, QStringLiteral("e2e-not-saved"));
}

TEST_F(CaptureRoadEndToEnd, ASessionEndingRightAfterACaptureLeavesItWholeOrAbsent)
{
    captureScreenOnce(1);
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 5000));
    // The session ends the moment the next capture is taken.
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
    ASSERT_EQ(::kill(pid_t(app.processId()), SIGTERM), 0);
    QElapsedTimer quitting;
    quitting.start();
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by the signal instead of quitting";
    // 0: every save finished within the quit's 10 s limit (saves the limit cut off say 3).
    EXPECT_EQ(app.exitCode(), 0);
    // A quit that did not hear its last save finish waits out the whole limit, and still says 0.
    EXPECT_LT(quitting.elapsed(), 10000) << "the quit did not hear that the last save was done";
    // Every capture is whole in the save folder and in the history, or in neither.
    const QStringList files = saved();
    EXPECT_EQ(files.size(), historyIndex().size());
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QImage(QDir(saveFolder).filePath(name)).size(), QSize(1920, 1080));
    }
    const QStringList leftovers = QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("tmp"));
    EXPECT_TRUE(leftovers.isEmpty()) << qPrintable(leftovers.join(u' '));
}

namespace {

// The colour the screen shows at `at` now, as another program reading it would see it.
QRgb screenPixel(QPoint at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

// A picture with a different colour at every pixel, shown over the whole display by this process (a
// window of another application, as far as the capture is concerned).
std::unique_ptr<QLabel> showPattern(QImage &pattern)
{
    pattern = QImage(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            pattern.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 32 + (y / 256) * 8));
    auto label = std::make_unique<QLabel>();
    label->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    label->setPixmap(QPixmap::fromImage(pattern));
    label->setGeometry(0, 0, 1920, 1080);
    label->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(label.get()));
    // Exposed is not yet painted: the screen shows the pattern where the drag will start and end.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const QPoint at : {QPoint(300, 200), QPoint(700, 460), QPoint(960, 540)})
                if ((screenPixel(at) & RGB_MASK) != (pattern.pixel(at) & RGB_MASK)) return false;
            return true;
        },
        10000, 20))
        << "the pattern never reached the screen";
    return label;
}

void drag(QPoint from, QPoint to)
{
    test::xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    test::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

} // namespace

TEST_F(CaptureRoadEndToEnd, AreaHotKeyAndDragGiveExactlyTheDraggedPixels)
{
    QImage pattern;
    const auto backdrop = showPattern(pattern);
    openOverlay("ctrl+alt+4");
    const QPoint from(300, 200), to(701, 461);
    drag(from, to);
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 10000)) << "no PNG after the drag";
    QFile file(QDir(saveFolder).filePath(saved().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    const QImage image = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32);
    const QRect dragged = QRect(from, to).normalized().adjusted(0, 0, -1, -1);
    EXPECT_EQ(image.size(), dragged.size());
    EXPECT_EQ(image, pattern.copy(QRect(dragged.topLeft(), image.size()))) << "exactly the dragged pixels";
    EXPECT_TRUE(clipboardHolds(png)) << "the clipboard holds the same bytes";
    ASSERT_TRUE(test::waitUntil([&] { return historyIndex().size() == 1; }, 5000));
    EXPECT_EQ(historyIndex().first().toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("area"));
    QList<Geometry> shown;
    const QRect corner(1920 - 16 - 320, 1080 - 16 - 88, 320, 88);
    ASSERT_TRUE(test::waitUntil([&] { return (shown = panels()).size() == 1 && shown.first().rect == corner; }, 5000))
        << "one panel in the corner once it has slid in";
    screenshot(shown.first().id, QStringLiteral("e2e-area"));
}

TEST_F(CaptureRoadEndToEnd, WindowHotKeyAndClickCaptureThatWindow)
{
    QProcess clock;
    clock.start(QStringLiteral("xclock"), {QStringLiteral("-geometry"), QStringLiteral("300x200+500+300"),
                                           QStringLiteral("-bg"), QStringLiteral("white")});
    ASSERT_TRUE(clock.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil(
        [] {
            return !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--class"), QStringLiteral("xclock")})
                        .out.isEmpty();
        },
        5000));
    // A corner of the clock beside its face, white once the window manager has placed it and it has drawn.
    const QPoint corner(508, 330);
    ASSERT_TRUE(test::waitUntil([&] { return qGray(screenPixel(corner)) > 240; }, 10000, 20))
        << "the clock never showed where it was placed";
    // The pointer starts away from the clock, wherever an earlier test left it.
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100")});
    openOverlay("ctrl+alt+5");
    // Under the overlay's veil the clock is dim; the window under the pointer is shown clear, which is
    // how the user (and this test) knows which window a click takes.
    ASSERT_TRUE(test::waitUntil([&] { return qGray(screenPixel(corner)) < 160; }, 10000, 20))
        << "the overlay's veil never covered the clock";
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("650"), QStringLiteral("400")});
    ASSERT_TRUE(test::waitUntil([&] { return qGray(screenPixel(corner)) > 200; }, 10000, 20))
        << "the clock was never shown as the window the click takes";
    test::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 10000)) << "no PNG after the pick";
    ASSERT_TRUE(test::waitUntil([&] { return historyIndex().size() == 1; }, 5000));
    const QJsonObject record = historyIndex().first().toObject();
    EXPECT_EQ(record.value(QStringLiteral("kind")).toString(), QStringLiteral("window"));
    // The clock's window, its frame included where the window manager gives one.
    EXPECT_GE(record.value(QStringLiteral("pixelWidth")).toInt(), 300);
    EXPECT_LE(record.value(QStringLiteral("pixelWidth")).toInt(), 340);
    EXPECT_GE(record.value(QStringLiteral("pixelHeight")).toInt(), 200);
    EXPECT_LE(record.value(QStringLiteral("pixelHeight")).toInt(), 240);
    QList<Geometry> shown;
    ASSERT_TRUE(test::waitUntil([&] { return (shown = panels()).size() == 1; }, 5000));
    screenshot(shown.first().id, QStringLiteral("e2e-window"));
    ::kill(pid_t(clock.processId()), SIGTERM);
    clock.waitForFinished(3000);
}

TEST_F(CaptureRoadEndToEnd, HundredPressesInTenSecondsKeepEveryCapture)
{
    captureScreenOnce(1);
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 5000));
    // 100 presses, one every 100 ms.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i) {
        while (clock.elapsed() < i * 100)
            QTest::qWait(2);
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
    }
    // A press while a capture is still being taken is dropped (the road is busy), so how many of the
    // 100 land is the machine's (18 under three busy loops a core); a road that stops after a press
    // lands none, and every one that lands must keep its own file.
    int settled = -1;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const int now = int(saved().size());
            const bool same = now == settled;
            settled = now;
            return same;
        },
        30000, 2000));
    const QStringList files = saved();
    const int captured = int(files.size()) - 1;
    std::printf("%d of 100 presses captured\n", captured);
    RecordProperty("captured", captured);
    EXPECT_GE(captured, 1);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), files.size()) << "none overwritten";

    const QJsonArray index = historyIndex();
    EXPECT_EQ(index.size(), std::min(60, captured + 1)) << "the history keeps the newest 60";
    const QDir historyFolder(home.filePath(QStringLiteral("data/Lumenframe/History")));
    for (const QJsonValue &record : index)
        EXPECT_TRUE(historyFolder.exists(record.toObject().value(QStringLiteral("fileName")).toString()));
    EXPECT_EQ(historyFolder.entryList({QStringLiteral("*.png")}, QDir::Files).size(), index.size());

    // However many landed, the visible frame below the tray host holds (1048 - 16 - 16 + 10) / 98 = 10 panels.
    EXPECT_LE(panels().size(), 10);
}

namespace {

// The drag files below the application's runtime folder.
QStringList dragFiles(const QString &runtime)
{
    QStringList found;
    for (const char *folder : {"LumenframeDrag", "Lumenframe-drag"}) {
        QDirIterator it(QDir(runtime).filePath(QString::fromLatin1(folder)), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    return found;
}

} // namespace

TEST_F(CaptureRoadEndToEnd, DragFilesStayForTheDropAndGoAtQuitOrAtTheNextLaunch)
{
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    test::DropTarget target(true);
    target.setGeometry(300, 250, 500, 400);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    captureScreenOnce(1);
    QList<Geometry> shown;
    ASSERT_TRUE(test::waitUntil([&] { return !(shown = panels()).isEmpty(); }, 10000)) << "no panel";
    screenshot(shown.first().id, QStringLiteral("before-drag"));
    // The thumbnail's middle: its 76 x 64 frame sits 12 points in from the panel's top-left corner.
    const QPoint from = shown.first().rect.topLeft() + QPoint(12 + 38, 12 + 32);
    const QPoint to = target.geometry().center();
    // The drag runs its own loop inside the application: the pointer is moved by a process of its own.
    QProcess pointer;
    ASSERT_TRUE(test::startPointerDrag(pointer, from, to, QPoint(-10, -10), 0.3));
    ASSERT_TRUE(test::waitUntil([&] { return !target.bytesAtDrop.isEmpty(); }, 15000)) << "nothing was dropped";
    test::waitUntil([&] { return pointer.state() == QProcess::NotRunning; }, 5000);
    QFile saved(QDir(saveFolder).filePath(this->saved().value(0)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.bytesAtDrop, saved.readAll()) << "the dropped file is the capture";
    EXPECT_EQ(dragFiles(runtime).size(), 1) << "the file stays while the panel is open";

    // Quit Lumenframe (Ctrl+Q) from an editor, opened as a later launch hands it an image.
    const QString image = home.filePath(QStringLiteral("opened.png"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(image));
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(program, {image});
    ASSERT_TRUE(later.waitForFinished(15000));
    QString editor;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            editor = QString::fromLatin1(
                run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^Lumenframe — ")})
                    .out.split('\n')
                    .value(0)
                    .trimmed());
            return !editor.isEmpty();
        },
        10000))
        << "no editor";
    test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editor});
    test::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 15000)) << "did not quit";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(dragFiles(runtime), QStringList()) << "drag files left after quit";

    // What a crash leaves behind goes at the next launch, before any new drag.
    for (const char *left : {"LumenframeDrag/0f0e/Lumenframe old.png", "Lumenframe-drag/a1b2/Lumenframe old.png"}) {
        const QString path = QDir(runtime).filePath(QString::fromLatin1(left));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    ASSERT_EQ(dragFiles(runtime).size(), 2);
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(5000));
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(QDir(runtime).filePath("lumenframe.socket")); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return dragFiles(runtime).isEmpty(); }, 5000))
        << dragFiles(runtime).join(u' ').toStdString();
}
