// Two alerts of the application at once, as a failed recording and a damaged file give them: under the
// window manager the alert up is the one that answers a click on its OK, and the other shows only once
// it is dismissed. Both are the application's real alerts, clicked with the real pointer.
#include "DesktopApp.h"

#include "Screenshot.h"

#include "capture/CaptureRoad.h"
#include "capture/FailureAlert.h"
#include "windowbase/AlertQueue.h"
#include "windows/AppWindows.h"
#include "windows/OpenAlert.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class AlertTurns : public DesktopApp {};

QList<QMessageBox *> shownAlerts()
{
    QList<QMessageBox *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) shown.append(box);
    return shown;
}

// The one alert shown, once it is the only one and has the keyboard; null otherwise.
QMessageBox *aloneAndActive(const char *objectName)
{
    QMessageBox *alone = nullptr;
    waitUntil(
        [&] {
            const QList<QMessageBox *> shown = shownAlerts();
            alone = shown.size() == 1 && shown.first()->objectName() == QLatin1String(objectName) &&
                            shown.first()->isActiveWindow()
                        ? shown.first()
                        : nullptr;
            return alone != nullptr;
        },
        10000);
    return alone;
}

// Clicks the alert's OK where the screen shows it, as a user does.
void clickOk(QMessageBox *alert)
{
    QAbstractButton *ok = alert->button(QMessageBox::Ok);
    ASSERT_TRUE(ok);
    const QPoint at = ok->mapToGlobal(ok->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

TEST_F(AlertTurns, TheAlertUpAnswersAndTheNextShowsOnceItIsDismissed)
{
    const QString damaged = dataHome.filePath(QStringLiteral("damaged.png"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\x7f'));
    }
    // A recording that could not start, then a damaged file handed over while its alert is up.
    auto recordingFailed = application->captureRoad().showFailureAlert(
        QStringLiteral("The folder “Pictures” could not be created: a file has its name."));
    QPointer<QMessageBox> first = aloneAndActive(FailureAlert::objectName);
    ASSERT_TRUE(first) << "the first alert did not show";
    auto opening = application->windows().openImage(QUrl::fromLocalFile(damaged));
    ASSERT_TRUE(waitUntil([] { return AlertQueue::shared().waiting() == 1; }, 10000))
        << "the damaged file's alert never came";
    EXPECT_EQ(shownAlerts().size(), 1) << "the second alert shows beside the first, and only one of them answers";
    screenshotWhen(QStringLiteral("alerts-first-of-two"), [&](const QImage &) { return first->isActiveWindow(); });

    clickOk(first);
    EXPECT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }, 10000)) << "the alert up did not answer";
    QPointer<QMessageBox> second = aloneAndActive(OpenAlert::objectName);
    ASSERT_TRUE(second) << "the second alert did not follow the first";
    EXPECT_TRUE(second->informativeText().contains(QStringLiteral("damaged.png")));
    screenshotWhen(QStringLiteral("alerts-second-of-two"), [&](const QImage &) { return second->isActiveWindow(); });

    clickOk(second);
    EXPECT_TRUE(waitUntil([&] { return !second || !second->isVisible(); }, 10000)) << "the second alert did not answer";
    EXPECT_EQ(await(std::move(opening)), nullptr);
    EXPECT_TRUE(shownAlerts().isEmpty());
    EXPECT_EQ(AlertQueue::shared().waiting(), 0);
}
