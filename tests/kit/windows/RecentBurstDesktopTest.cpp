// Recent Captures of the running application while captures are taken: a capture is listed the moment
// it is taken, before its record is written, and keeps one card; what the user asks of that card
// meanwhile is carried out once the record is written. Driven with the pointer on a desktop with a
// window manager; the history's disk is slowed where the record must still be on its way.
#include "ContextMenu.h"
#include "DesktopApp.h"
#include "NoiseImage.h"
#include "SlowDisk.h"

#include "CaptureHistoryStore.h"
#include "capture/CaptureRoad.h"
#include "preferences/AppSettings.h"
#include "windows/AppWindows.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <optional>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Bounds against a hang only.
constexpr int hangMs = 30000;

class RecentBurstDesktop : public DesktopApp {
protected:
    void SetUp() override
    {
        DesktopApp::SetUp();
        if (HasFatalFailure()) return;
        application->settings().setPlaySound(false);
        application->settings().setSaveEveryCapture(false);
        chooseRow(QStringLiteral("Recent Captures…"));
        ASSERT_TRUE(waitUntil([&] {
            window = application->windows().recentWindow();
            return window && window->isVisible() && QTest::qWaitForWindowExposed(window, 50);
        }));
        view = window->findChild<RecentView *>();
        ASSERT_TRUE(view);
        QObject::connect(&application->captureRoad(), &CaptureRoad::delivered, [this] { ++deliveries; });
    }

    void capture(quint32 seed)
    {
        application->captureRoad().deliver(noise(900, 600, seed), 1.0, CaptureRecord::Kind::area, std::nullopt);
    }
    QList<RecentCell *> cards() const { return view->grid()->cells(); }
    QList<CaptureRecord> stored() const { return application->history()->records(); }
    static bool contains(const QList<CaptureRecord> &records, const QUuid &id)
    {
        return std::any_of(records.cbegin(), records.cend(), [&](const CaptureRecord &r) { return r.id == id; });
    }
    RecentModel *model() const { return application->findChild<RecentModel *>(); }
    // The window as the user sees it, written to the test output folder.
    void screenshot(const QString &name) const
    {
        const QRect frame = window->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(outputDir() + QLatin1Char('/') + name);
    }

    QWidget *window = nullptr;
    RecentView *view = nullptr;
    // Captures handed to a panel so far.
    int deliveries = 0;
};

// The first capture's record is written just as the second is taken, before the interface has heard
// of it: the list shown then has one card for each.
TEST_F(RecentBurstDesktop, ACaptureKeepsOneCardAsItsRecordLands)
{
    capture(1);
    ASSERT_EQ(cards().size(), 1) << "a capture is listed the moment it is taken";
    // No turn of the interface meanwhile: the notice that the record is written stays queued.
    QElapsedTimer waited;
    waited.start();
    while (stored().isEmpty() && waited.elapsed() < hangMs)
        QThread::msleep(2);
    ASSERT_EQ(stored().size(), 1);
    capture(2);
    QSet<QUuid> ids;
    for (const RecentCell *card : cards())
        ids.insert(card->record().id);
    EXPECT_EQ(cards().size(), 2) << "a capture listed twice";
    EXPECT_EQ(ids.size(), cards().size());

    ASSERT_TRUE(waitUntil([&] { return stored().size() == 2; }, hangMs));
    ASSERT_TRUE(waitUntil([&] {
        const QList<RecentCell *> shown = cards();
        return shown.size() == 2 && !shown[0]->record().fileName.isEmpty() && !shown[1]->record().fileName.isEmpty();
    })) << "the records did not take the cards";
    EXPECT_EQ(cards()[0]->record().id, stored()[0].id);
    EXPECT_EQ(cards()[1]->record().id, stored()[1].id);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("1070")});
    QTest::qWait(300);
    screenshot(QStringLiteral("recent-burst-one-card-each.png"));
}

// Delete and Copy Image chosen on the card of a capture whose record is still being written (every
// sync of the disk is slow): carried out once it is, and the deleted capture never comes back.
TEST_F(RecentBurstDesktop, WhatIsChosenOnACardBeforeItsRecordIsWrittenIsCarriedOut)
{
    const QStringList choices = {QStringLiteral("Copy Image"), QStringLiteral("Delete")};
    quint32 seed = 10;
    for (const QString &choice : choices) {
        SCOPED_TRACE(choice.toStdString());
        const qsizetype storedBefore = stored().size();
        const qsizetype cardsBefore = cards().size();
        std::optional<SlowDisk> disk(std::in_place, std::chrono::milliseconds(3000));
        const int delivered = deliveries;
        capture(++seed);
        ASSERT_EQ(cards().size(), cardsBefore + 1);
        RecentCell *card = cards().first();
        const QUuid id = card->record().id;
        // The capture's own copy first, so that what is on the clipboard afterwards is the card's.
        ASSERT_TRUE(waitUntil([&] { return deliveries > delivered; }, hangMs));
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(waitUntil(
            [] { return !QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")); }));
        test::clickAt(card->mapToGlobal(card->rect().center()), 3);
        pickFromMenu(choice);
        ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }));
        ASSERT_EQ(stored().size(), storedBefore) << "the disk was not slow enough: the record was already written";
        if (choice == QStringLiteral("Delete")) {
            EXPECT_TRUE(waitUntil([&] { return !view->grid()->cell(id); })) << "the card stayed";
            screenshot(QStringLiteral("recent-burst-deleted-before-written.png"));
            bool cameBack = false;
            QObject::connect(model(), &RecentModel::recordsChanged, view,
                             [&] { cameBack = cameBack || view->grid()->cell(id); });
            // Its record is listed by the history before the slow sync of the index.
            ASSERT_TRUE(waitUntil([&] { return contains(stored(), id); }, hangMs));
            disk.reset();
            EXPECT_TRUE(waitUntil([&] { return !contains(stored(), id); }, hangMs)) << "the Delete was lost";
            QTest::qWait(100);
            EXPECT_FALSE(cameBack) << "the deleted capture came back";
            EXPECT_FALSE(view->grid()->cell(id));
            const QStringList files = QDir(application->history()->directory().toLocalFile())
                                          .entryList({QStringLiteral("*.png")}, QDir::Files);
            EXPECT_EQ(files.size(), storedBefore) << files.join(u' ').toStdString();
            continue;
        }
        disk.reset();
        ASSERT_TRUE(waitUntil([&] { return contains(stored(), id); }, hangMs));
        QFile file(application->history()->url(stored().first()).toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray png = file.readAll();
        EXPECT_TRUE(waitUntil(
            [&] { return QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")) == png; }, hangMs))
            << "the Copy was lost";
    }
}

} // namespace
