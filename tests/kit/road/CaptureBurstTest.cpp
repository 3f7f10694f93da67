// Captures taken in a row: what the user looks at (the flash, each panel's thumbnail) does not wait
// for the encodes of the captures around it; and the export service's work that outlives its owner.
#include "CaptureRoadFixture.h"

#include "AnnotationRenderer.h"
#include "LogCapture.h"
#include "NoiseImage.h"
#include "SlowDisk.h"
#include "TestEnv.h"
#include "capture/ScreenFlash.h"
#include "panel/CapturePanelView.h"
#include "panel/CapturePanelWindow.h"
#include "panel/PanelThumbnailView.h"

#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <algorithm>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Bounds against a hang only: every wait below ends as soon as what it waits for is there.
constexpr int hangMs = 30000;

CapturePanelView *viewOf(CapturePanelCenter &panels, const CapturePanelModel &model)
{
    CapturePanelWindow *window = panels.window(&model);
    return window ? qobject_cast<CapturePanelView *>(window->content()) : nullptr;
}

// The PNG on the clipboard when a window as large as `screen` is first shown (the flash without a
// compositor), how often that window is painted and whether it has gone.
struct FlashWatch : QObject {
    QRect screen;
    std::optional<QByteArray> clipboardAtFlash;
    const QObject *flash = nullptr;
    int paints = 0;
    bool gone = false;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const auto *window = qobject_cast<QWidget *>(object);
        if (event->type() == QEvent::Show && window && window->isWindow() && window->geometry() == screen &&
            !clipboardAtFlash) {
            clipboardAtFlash = clipboardPng();
            flash = object;
        }
        if (object == flash && event->type() == QEvent::Paint) ++paints;
        if (object == flash && event->type() == QEvent::Hide) gone = true;
        return false;
    }
};

} // namespace

// Four captures in a row: the first two are encoded, the last two hold both encoding threads. The
// panels of the first two are what the user looks at; their thumbnails are drawn meanwhile.
TEST_F(CaptureRoadTest, APanelsThumbnailIsDrawnWhileLaterCapturesStillEncode)
{
    writer.holdEncodesAfter(2);
    for (quint32 seed = 1; seed <= 4; ++seed)
        road->completeArea(shotOf(noise(1600, 1000, seed)), Rect(0, 0, 1600, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->count() == 2; }, hangMs));
    QList<QPointer<CapturePanelView>> views;
    for (const auto &model : panels->models())
        views << viewOf(*panels, *model);
    ASSERT_EQ(views.size(), 2);
    const bool drawn = QTest::qWaitFor(
        [&] {
            return std::all_of(views.cbegin(), views.cend(), [](const QPointer<CapturePanelView> &view) {
                return view && !view->thumbnail()->thumbnail().isNull();
            });
        },
        hangMs);
    EXPECT_TRUE(drawn) << "a panel's thumbnail waited for the encodes of the captures after it";
    EXPECT_EQ(panels->count(), 2) << "the later captures were still encoding";
    QDir().mkpath(outputDir());
    for (int i = 0; i < views.size(); ++i)
        if (views[i])
            views[i]->grab().save(outputDir() + QStringLiteral("/burst-panel-%1-while-later-encode.png").arg(i));

    writer.letHeldEncodesGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 4; }, hangMs));
    EXPECT_EQ(panels->count(), 4);
}

// Without a compositor the flash paints the whole screen, which holds a copy to the clipboard back: it
// follows the copy when the PNG comes quickly, and when the encode takes long it comes without it,
// painted once rather than at every step of its fade.
TEST_F(CaptureRoadTest, TheScreenFlashFollowsTheCopyButDoesNotWaitForALongEncode)
{
    QScreen *live = QGuiApplication::primaryScreen();
    ASSERT_NE(live, nullptr);
    screens.list[0].name = live->name();
    Motion::setOverride(false);
    // Long enough for a fade of many steps, however busy the machine.
    ScreenFlash::setDurationOverride(600);
    struct Case {
        const char *name;
        bool encodeHeld;
        // How long the flash may wait for the copy; none: as the application has it.
        std::optional<int> latestMs;
        bool copiedBeforeFlash;
    };
    const Case cases[] = {
        {"a PNG that comes first is copied before the flash", false, 600000, true},
        {"a long encode is not waited for", true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFlash::setLatestAfterCaptureOverride(c.latestMs);
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(clipboardPng().isEmpty());
        if (c.encodeHeld) writer.holdEncodesAfter(0);
        const int before = delivered;
        FlashWatch watch;
        watch.screen = live->geometry();
        qApp->installEventFilter(&watch);
        road->start(HotkeyAction::captureScreen);
        const bool flashed = QTest::qWaitFor([&] { return watch.clipboardAtFlash.has_value(); }, hangMs);
        writer.letHeldEncodesGo();
        const bool shown = QTest::qWaitFor([&] { return delivered == before + 1 && watch.gone; }, hangMs);
        qApp->removeEventFilter(&watch);
        ASSERT_TRUE(flashed) << "no flash";
        ASSERT_TRUE(shown) << "no panel, or the flash stayed";
        EXPECT_EQ(!watch.clipboardAtFlash->isEmpty(), c.copiedBeforeFlash);
        EXPECT_EQ(clipboardPng(), newestPanel()->png());
        if (c.copiedBeforeFlash)
            EXPECT_GT(watch.paints, 2) << "the flash after the copy fades";
        else
            EXPECT_LE(watch.paints, 2) << "the flash repainted the screen while the capture was encoded";
    }
    ScreenFlash::setLatestAfterCaptureOverride(std::nullopt);
    ScreenFlash::setDurationOverride(std::nullopt);
}

// A fixture's own service may go while its reads and copies still wait for their threads: they end
// without touching it, and nothing reaches the clipboard after it.
TEST_F(CaptureRoadTest, WorkOfAServiceThatIsGoneEndsWithoutIt)
{
    const QString file = dir.filePath(QStringLiteral("stored.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(*AnnotationRenderer::pngData(noise(1200, 800)));
    }
    {
        auto reading = exports->readCapture(file);
        exports.reset();
        EXPECT_FALSE(QCoro::waitFor(std::move(reading))) << "the read went on with the service gone";
    }
    exports = std::make_unique<ExportService>(DecodeBudget::shared(), writer);
    {
        QGuiApplication::clipboard()->clear();
        auto copying = exports->copyImage(noise(1200, 800));
        exports.reset();
        EXPECT_EQ(QCoro::waitFor(std::move(copying)), ExportService::Copy::failed);
        EXPECT_TRUE(clipboardPng().isEmpty()) << "a copy of a service that is gone reached the clipboard";
    }
    exports = std::make_unique<ExportService>(DecodeBudget::shared(), writer);
}

// The application goes while the history thread still has its writes to make (a slow disk): they
// are made into its history before that goes.
TEST_F(CaptureRoadTest, HistoryWritesQueuedByAnApplicationThatGoesAreStillMade)
{
    road.reset();
    history.reset();
    auto app = std::make_unique<TestApp>(*defaults);
    app->settings().setPlaySound(false);
    app->settings().setSaveEveryCapture(false);
    app->openHistory();
    ASSERT_TRUE(app->history());
    const CaptureRecord stored = app->history()->add(*AnnotationRenderer::pngData(still(40, 30)), 40, 30,
                                                     CaptureRecord::Kind::area, 1.0, QDateTime::currentDateTime());
    const QUrl link(QStringLiteral("https://h/link.png"));
    CaptureHistoryStore marker(QUrl::fromLocalFile(dir.filePath(QStringLiteral("marker"))), 60);
    LogCapture log;
    {
        const SlowDisk disk(std::chrono::milliseconds(400));
        // The capture's record waits for the slow disk; the link is written after it.
        app->captureRoad().deliver(still(64, 48), 1.0, CaptureRecord::Kind::area, std::nullopt);
        app->captureRoad().recordUpload(UploadResult{link, QString(), std::nullopt}, stored);
        app.reset();
        // In order on the one history thread: once this is done, so is everything asked before it.
        QCoro::waitFor(ExportService::shared().removeFromHistory(&marker, QUuid::createUuid()));
    }
    EXPECT_FALSE(log.contains(QStringLiteral("not remembered"))) << log.text().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not in the history"))) << log.text().toStdString();
    const CaptureHistoryStore reopened(CaptureHistoryStore::defaultDirectory(), 60);
    const QList<CaptureRecord> records = reopened.records();
    ASSERT_EQ(records.size(), 2) << "the capture's record was not written";
    const auto found = std::find_if(records.cbegin(), records.cend(),
                                    [&](const CaptureRecord &record) { return record.id == stored.id; });
    ASSERT_NE(found, records.cend());
    EXPECT_EQ(found->uploadedURL, link);
}
