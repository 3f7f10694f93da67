// Recent Captures of the running application, opened from the tray on a desktop with a window manager
// and driven with the pointer: a capture of the history uploaded from its card's menu to the service
// stand-in, which the card then shows as a link.
#include "ContextMenu.h"
#include "DesktopApp.h"

#include "AnnotationRenderer.h"
#include "CaptureHistory.h"
#include "network/Cairnpost.h"
#include "windows/AppWindows.h"
#include "windows/recent/RecentCell.h"
#include "windows/recent/RecentGrid.h"
#include "windows/recent/RecentView.h"

#include <QImage>
#include <QPainter>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class RecentDesktop : public DesktopApp {};

TEST_F(RecentDesktop, UploadFromACardsMenuShowsTheLinkOnTheCard)
{
    ASSERT_TRUE(application->history());
    QImage picture(1440, 900, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 90, 160));
    QPainter(&picture).fillRect(200, 150, 600, 400, QColor(240, 240, 235));
    const QByteArray png = *AnnotationRenderer::pngData(picture);
    application->history()->add(png, 1440, 900, CaptureRecord::Kind::window, 2.0, QDateTime::currentDateTime());

    chooseRow(QStringLiteral("Recent Captures…"));
    QWidget *window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = application->windows().recentWindow();
        return window && window->isVisible() && QTest::qWaitForWindowExposed(window, 50);
    }));
    auto *view = window->findChild<RecentView *>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->grid()->cells().size(), 1);
    RecentCell *card = view->grid()->cells().first();
    EXPECT_FALSE(card->record().uploadedURL);

    test::clickAt(card->mapToGlobal(card->rect().center()), 3);
    pickFromMenu(QStringLiteral("Upload to Cairnpost"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<CaptureRecord> records = application->history()->records();
            return !records.isEmpty() && records.first().uploadedURL;
        },
        15000))
        << "the capture was not uploaded";
    const QUrl link = *application->history()->records().first().uploadedURL;
    EXPECT_TRUE(link.toString().startsWith(Cairnpost::origin().toString())) << link.toString().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const QList<RecentCell *> cells = view->grid()->cells();
        return cells.size() == 1 && cells.first()->record().uploadedURL == link;
    })) << "the card did not follow the history";

    // The pointer away from the card, so it shows as it rests.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("1070")});
    QTest::qWait(500);
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(outputDir() + QStringLiteral("/recent-e2e-uploaded.png")));
}

} // namespace
