// The "Capture failed" alert as the user meets it, the real box dismissed by a click or Return and
// the road used again; and the wait for a dismissed window whatever order Qt hides, closes and
// deletes it in.
#include "CaptureRoadFixture.h"

#include "TestEnv.h"
#include "windowbase/Dismissal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextDocument>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Scans the top-level windows on each call and gives null while no alert is visible, so the tests
// can poll it until the box appears.
QMessageBox *shownAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(FailureAlert::objectName) && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

} // namespace

TEST_F(CaptureRoadTest, AfterTheRealAlertIsDismissedTheRoadCapturesAgain)
{
    makeRoad(FailureAlert::box());
    enum class Dismiss { clickOk, pressReturn };
    // Both rounds use the same road, so the second also shows that the first alert left it usable.
    for (const Dismiss dismiss : {Dismiss::clickOk, Dismiss::pressReturn}) {
        SCOPED_TRACE(dismiss == Dismiss::clickOk ? "OK clicked" : "Return pressed");
        // With no display to capture the request fails, which brings up the alert whose text is
        // checked below.
        capturer.displayList.clear();
        road->start(HotkeyAction::captureScreen);
        QMessageBox *box = nullptr;
        // The condition also stores the box it finds, so `box` is set once the wait succeeds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, 5000));
        EXPECT_EQ(box->text(), QStringLiteral("Capture failed"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("No displays to capture."));
        EXPECT_TRUE(road->isBusy()) << "requests wait while the alert is up";
        // Becomes null when the box is destroyed, so the wait below tells a deleted box from one
        // merely hidden; the raw pointer would dangle.
        const QPointer<QMessageBox> alive = box;
        if (dismiss == Dismiss::clickOk)
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive; }, 5000)) << "the box is gone once dismissed";

        // The display is back: the next press captures.
        capturer.displayList = {platform::CaptureDisplay{7, QRect(0, 0, 800, 600)}};
        const int shown = delivered;
        // The box being gone does not by itself show that the road is free, so the next request is
        // made only once it is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !road->isBusy(); }, 5000)) << "the road stayed busy";
        road->start(HotkeyAction::captureScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == shown + 1; }, 5000));
        EXPECT_EQ(clipboardPng(), newestPanel()->png());
    }
}

TEST_F(CaptureRoadTest, TheAlertShowsAFileNameAsItIsNeverAsMarkup)
{
    makeRoad(FailureAlert::box());
    const QString message =
        QStringLiteral("Could not create the folder “/tmp/<b>x</b><a href=\"https://example.com\">click</a>”: File "
                       "exists");
    ASSERT_TRUE(Qt::mightBeRichText(message)) << "the name must look like markup for this to show anything";
    // The task runs up to its first suspension without being awaited, so the box can be found and
    // dismissed here; it is awaited at the end to let it finish within the test.
    auto showing = road->showFailureAlert(message);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownAlert()) != nullptr; }, 5000));
    // The name Qt gives this label inside the box; `informativeText()` would give the string but
    // not how it is rendered.
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->text(), message);
    // `text()` returns the source string even when a label renders it as markup, so only the
    // format shows that the tags stay visible.
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "a link in a file name would be shown as a link";
    EXPECT_FALSE(informative->openExternalLinks());
    box->grab().save(outputDir() + QStringLiteral("/capture-failed-alert-file-name.png"));
    QTest::keyClick(box, Qt::Key_Return);
    QCoro::waitFor(std::move(showing));
}

// Each way a window goes: the waiter is resumed once, after the event that dismissed it.
TEST(Dismissal, AWaiterIsResumedOnceHoweverTheWindowGoes)
{
    struct Case {
        const char *name;
        bool deleteOnClose;
        std::function<void(QMessageBox *)> dismiss;
    };
    const Case cases[] = {
        {"accepted, deleting itself on close", true, [](QMessageBox *box) { box->accept(); }},
        {"accepted, kept", false, [](QMessageBox *box) { box->accept(); }},
        {"closed by the window manager, deleting itself", true, [](QMessageBox *box) { box->close(); }},
        {"hidden by the program", false, [](QMessageBox *box) { box->hide(); }},
        {"deleted while shown", false, [](QMessageBox *box) { delete box; }},
        {"deleted later while shown", false, [](QMessageBox *box) { box->deleteLater(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Null once the box has deleted itself, which makes the final delete of the round do
        // nothing there and free the box where it was only hidden.
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("t"));
        box->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
        box->show();
        int resumed = 0;
        // Window and counter are parameters, not captures: parameters are kept in the coroutine's
        // frame, while captures would go with the temporary lambda at the end of this statement.
        auto waiting = [](QWidget *window, int &count) -> QCoro::Task<> {
            co_await Dismissal::dismissed(window);
            ++count;
        }(box.data(), resumed);
        int called = 0;
        QObject context;
        Dismissal::whenDismissed(box.data(), &context, [&called] { ++called; });
        QTest::qWait(20);
        EXPECT_EQ(resumed, 0) << "resumed while the window is up";
        c.dismiss(box.data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed == 1 && called == 1; }, 5000));
        // One dismissal can bring a hide, a close and a deletion; turning the event loop once more
        // lets a second resumption show as a count of 2.
        QTest::qWait(20);
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(called, 1);
        delete box.data();
    }
}

TEST(Dismissal, AWaiterWhoseContextIsGoneIsNotCalled)
{
    QWidget window;
    window.show();
    int called = 0;
    auto context = std::make_unique<QObject>();
    Dismissal::whenDismissed(&window, context.get(), [&called] { ++called; });
    // The context goes first while the window lives on, so the hide below happens with nobody left
    // to call.
    context.reset();
    window.hide();
    // A call could still arrive from the event loop after `hide()` returns, so a count read at
    // once would prove little.
    QTest::qWait(20);
    EXPECT_EQ(called, 0);
}
