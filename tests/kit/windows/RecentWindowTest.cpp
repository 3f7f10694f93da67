// Recent Captures on a display with a window manager, driven with xdotool: three captures of the
// screen, one uploaded to the Cairnpost stand-in; the cards, Copy Link and Delete from the context
// menu, and the empty state.
#include "CaptureHistory.h"
#include "export/ExportService.h"
#include "capture/CaptureService.h"
#include "network/Cairnpost.h"
#include "upload/CairnpostUploader.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"

#include "Await.h"
#include "ContextMenu.h"
#include "StandIn.h"
#include "TestEnv.h"
#include "TokenProviders.h"
#include "Wait.h"
#include "X11TestWindow.h"
#include "Xdotool.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <vector>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

QByteArray encode(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(RecentWindow, CardsCopyLinkAndDelete)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    CaptureHistoryStore store(QUrl::fromLocalFile(dir.filePath(QStringLiteral("History"))), 60);

    // Three captures of the screen, a second apart, with two windows of another program on it.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    X11TestWindow galleryA(other, QRect(40, 60, 420, 280), "Gallery", 1);
    X11TestWindow galleryB(other, QRect(300, 200, 520, 320), "Gallery", 2);
    ASSERT_TRUE(galleryA.waitUntilShown(true));
    ASSERT_TRUE(galleryB.waitUntilShown(true));
    CaptureService capture;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-10);
    for (int i = 0; i < 3; ++i) {
        const DisplayShot shot = await(capture.captureScreenUnderMouse());
        const QImage image = shot.image.copy(50 * i, 20 * i, 400 + 100 * i, 300);
        store.add(encode(image), image.width(), image.height(), CaptureRecord::Kind::screen, 1.0, start.addSecs(i));
    }
    galleryA.destroy();
    galleryB.destroy();
    xcb_disconnect(other);
    // The newest one goes to the stand-in.
    StandIn standIn;
    QFile newestFile(store.url(store.records().first()).toLocalFile());
    ASSERT_TRUE(newestFile.open(QIODevice::ReadOnly));
    const QByteArray newest = newestFile.readAll();
    CairnpostUploader uploader(standIn.session(), tokenProvider(std::nullopt), Cairnpost::maxUploadBytes,
                               ExportService::shared());
    const UploadResult uploaded = await(uploader.upload(newest, QStringLiteral("capture.png"), [](double) {}));
    store.setUploadedURL(uploaded.url, store.records().first().id);

    RecentModel model(&store, ExportService::shared());
    RecentView view(&model);
    view.setWindowTitle(QStringLiteral("Recent Captures"));
    view.resize(900, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QList<RecentCell *> cells = view.grid()->cells();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(view.countText(), QStringLiteral("3 stored"));
    for (int i = 0; i < 3; ++i) {
        const CaptureRecord &record = cells[i]->record();
        EXPECT_EQ(RecentCell::time(record.date), start.addSecs(2 - i).toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(record.pixelWidth, 400 + 100 * (2 - i));
        EXPECT_EQ(RecentCell::detail(record),
                  QStringLiteral("%1 × 300 px · %2")
                      .arg(400 + 100 * (2 - i))
                      .arg(QLocale().formattedDataSize(record.byteCount, 1, QLocale::DataSizeSIFormat)));
    }
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(cells.begin(), cells.end(),
                           [&](RecentCell *c) { return model.thumbnail(c->record()).has_value(); });
    }));

    // The pointer on the second card lights it up.
    const QPoint second = cells[1]->mapToGlobal(cells[1]->rect().center());
    xdotool({"mousemove", QString::number(second.x()), QString::number(second.y())});
    ASSERT_TRUE(waitUntil([&] { return cells[1]->isHovered(); }));
    QTest::qWait(400);
    view.grab().save(outputDir() + QStringLiteral("/recent-cards.png"));

    // Copy Link on the uploaded card puts the stand-in's link on the clipboard.
    QGuiApplication::clipboard()->clear();
    clickAt(cells[0]->mapToGlobal(cells[0]->rect().center()), 3);
    pickFromMenu(QStringLiteral("Copy Link"));
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == uploaded.url.toString(); }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(uploaded.url.toString().startsWith(Cairnpost::origin().toString()));

    // Delete removes the record and its file.
    const CaptureRecord doomed = cells[2]->record();
    const QString doomedFile = store.url(doomed).toLocalFile();
    clickAt(cells[2]->mapToGlobal(cells[2]->rect().center()), 3);
    pickFromMenu(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return model.records().size() == 2; }));
    // The card goes at once; the record and its file go on the history's thread.
    EXPECT_TRUE(waitUntil([&] {
        const QList<CaptureRecord> kept = store.records();
        return !QFile::exists(doomedFile) &&
               std::none_of(kept.begin(), kept.end(), [&](const CaptureRecord &r) { return r.id == doomed.id; });
    }));
    EXPECT_EQ(view.countText(), QStringLiteral("2 stored"));

    // The last ones go too: the empty state shows the built-in shortcut.
    std::vector<QCoro::Task<>> removals;
    for (const CaptureRecord &record : QList<CaptureRecord>(model.records()))
        removals.push_back(model.remove(record));
    EXPECT_TRUE(waitUntil([&] { return view.showsEmptyState(); }));
    // The store, which goes with this test, is left only once it has written them.
    for (QCoro::Task<> &removal : removals)
        QCoro::waitFor(std::move(removal));
    QTest::qWait(200);
    view.grab().save(outputDir() + QStringLiteral("/recent-empty.png"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
