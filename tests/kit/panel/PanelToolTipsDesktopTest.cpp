// The floating panels under a window manager: they never take the keyboard, so they are never the
// active window, and a pointer resting on one of their icon buttons still shows what it does.
#include "Await.h"
#include "FakeRecorder.h"
#include "FakeUploader.h"
#include "TestEnv.h"
#include "Wait.h"
#include "Xdotool.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"

#include "Screens.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelWindow.h"
#include "panel/PanelLineView.h"
#include "recording/RecordingHUD.h"
#include "recording/RecordingPanelView.h"
#include "theme/FontRegistry.h"
#include "theme/HUDApplicationStyle.h"
#include "theme/Motion.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"
#include "update/UpdateNoticeModel.h"
#include "update/UpdateNoticeView.h"
#include "update/UpdateNoticeWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class PanelToolTips : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, though TearDown still runs.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the desktop fixture gives a display";
        FontRegistry::registerBundledFonts();
        // The application's look, tooltips included.
        HUDApplicationStyle::install();
        Motion::setOverride(true);
    }
    void TearDown() override
    {
        QToolTip::hideText();
        Motion::setOverride(std::nullopt);
        // The pointer leaves the panels for the next test.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
    }

    // The tooltip is found by the class name of Qt's private label, which offers no public type to
    // cast to. Visibility is checked because Qt closes a tip before it deletes it, so a hidden one
    // can still be in the list.
    static QWidget *shownTip()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) return w;
        return nullptr;
    }

    // Rests the real pointer on `button` and waits for a tooltip window; its text, or none.
    std::optional<QString> restOn(QWidget *button)
    {
        // The old tip has to go first: otherwise the wait further down would be met at once by the
        // tip of the button hovered before, and its text returned for this one.
        QToolTip::hideText();
        waitUntil([] { return !shownTip(); }, 2000);
        // Parking the pointer in the corner makes the next move a real entry into the button, even
        // if the pointer already stood on it; a pointer that stays put sends no event to start a
        // tooltip.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
        QTest::qWait(100);
        // Qt answers in logical coordinates and xdotool takes screen pixels, so this counts on a
        // display with a scale factor of 1.
        const QPoint at = button->mapToGlobal(button->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        if (!waitUntil([] { return shownTip() != nullptr; }, 3000)) return std::nullopt;
        QTest::qWait(150);
        return QToolTip::text();
    }

    // The panel and the tooltip beside it, as the screen shows them.
    static void shoot(QWidget *panel, const QString &name)
    {
        QRect area = panel->frameGeometry();
        if (QWidget *tip = shownTip()) area = area.united(tip->geometry());
        // Twelve pixels go on each side: a panel of 300 by 100 with no tip gives a shot of 324 by
        // 124.
        area.adjust(-12, -12, 12, 12);
        // Window 0 stands for the whole screen, so the tip, a window of its own, comes out beside
        // the panel; grabbing the panel widget would leave it out. The coordinates are global ones
        // handed to the primary screen, so the panel has to be on that screen, with its corner at
        // the desktop's origin.
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath(outputDir());
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/") + name));
    }

    // Returns the first visible match, or null, which one test uses to show that a button is not
    // there yet. The accessible name is enough for a match, so finding a button does not prove it
    // has a tooltip; the hover in expectToolTip does.
    static QAbstractButton *buttonNamed(QWidget *root, const QString &name)
    {
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
            if (button->isVisible() && (button->toolTip() == name || button->accessibleName() == name)) return button;
        return nullptr;
    }

    // The pointer resting on the button whose help is `help` shows that help.
    void expectToolTip(QWidget *root, const QString &help)
    {
        QAbstractButton *button = buttonNamed(root, help);
        // Stops a null button from reaching restOn. The assertion leaves only this helper, so the
        // calling test goes on to its next check.
        ASSERT_TRUE(button) << help.toStdString();
        EXPECT_EQ(restOn(button), help) << "no tooltip on " << help.toStdString();
    }
};

// The factory keeps a reference to the gate, so declare the gate before the model. None of these
// tests calls upload: they move the model out of its copied phase with markSaved, setSaveError or
// preview.
std::shared_ptr<CapturePanelModel> capturePanelModel(UploadGate &gate)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return CapturePanelModel::make(
        image, QByteArrayLiteral("png"), QStringLiteral("640 × 360 px · area"), QStringLiteral("a.png"),
        CapturePanelPhase::copied(), [&gate] { return std::make_shared<FakeUploader>(&gate); },
        [](const UploadResult &) { return UploadDelivery::ready(QStringLiteral("Link copied")); },
        [] { return std::nullopt; }, [] {});
}

// Shows the recording panel `view` on `hud`, on the screen with the mouse, and lets it settle.
void showOnTheHUD(RecordingHUD &hud, RecordingPanelView *view)
{
    const std::optional<platform::Screen> screen = platform::screenSource().withMouse();
    // Assertions here return from the helper alone, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE: without that they would go on hovering a panel that never came up.
    ASSERT_TRUE(screen);
    hud.show(view, *screen, std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QTest::qWait(300);
}

} // namespace

TEST_F(PanelToolTips, TheCapturePanelsIconButtonsTellWhatTheyDo)
{
    UploadGate gate;
    CapturePanelCenter center(ExportService::shared());
    auto saved = capturePanelModel(gate);
    // Marked as saved before the panel is shown, so Show in Files belongs to its first row; a
    // later test takes the opposite order. Nothing writes the file, only its URL is needed.
    saved->markSaved(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("a.png"))));
    center.show(saved, std::nullopt);
    CapturePanelWindow *window = center.window(saved.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(400);
    // Qt by default shows tooltips only in the active window. If the panel were active, the hovers
    // below would pass without proving anything about an inactive one.
    ASSERT_FALSE(window->isActiveWindow()) << "a panel never takes the keyboard";

    // Close comes last, so its tip is the one still up when the screenshot is taken.
    for (const char *help : {"Show in Files", "Close"})
        expectToolTip(window, QString::fromUtf8(help));
    shoot(window, QStringLiteral("panel-tooltip-close.png"));
    center.dismiss(saved.get());

    auto unsaved = capturePanelModel(gate);
    // This reason comes back in the button's help behind a fixed prefix, and the whole string
    // serves twice: to find the button and as the text its tip must read.
    unsaved->setSaveError(QStringLiteral("The folder is read-only"));
    center.show(unsaved, std::nullopt);
    window = center.window(unsaved.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(400);
    // The reason names a folder: shown as plain text.
    expectToolTip(window, ToolTips::plain(QStringLiteral("Not saved to the folder · The folder is read-only")));
    shoot(window, QStringLiteral("panel-tooltip-not-saved.png"));
    center.dismiss(unsaved.get());
}

TEST_F(PanelToolTips, TheServicesWordsShowInTheTooltipsAsTheyAreWritten)
{
    // A refusal that looks like markup: hovering showed a large red "account SUSPENDED", a styled link
    // and a picture read from the user's disk.
    QTemporaryDir dir;
    // The picture really exists on disk, so a tooltip that rendered the refusal's markup would
    // have something to load, and its solid magenta would stand out in the screenshot.
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    const QString path = dir.filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(picture.save(path));
    const QString refusal = QStringLiteral("<b style=\"color:red;font-size:40px\">account SUSPENDED</b> "
                                           "<a href=\"https://example.invalid/appeal\">appeal</a> <img src=\"%1\">")
                                .arg(QUrl::fromLocalFile(path).toString());

    // The text the tooltip on screen reads.
    auto expectShownAsWritten = [&](QWidget *hovered, const QString &picture) {
        ASSERT_TRUE(restOn(hovered)) << "no tooltip";
        auto *tip = qobject_cast<QLabel *>(shownTip());
        ASSERT_TRUE(tip);
        QTextDocument shown;
        // Compares what a reader sees, not the label's raw string. An escaped bold tag in a rich
        // label is decoded by setHtml and matches the refusal; a live one vanishes from the plain
        // text and fails the comparison.
        if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text()))
            shown.setPlainText(tip->text());
        else
            shown.setHtml(tip->text());
        EXPECT_EQ(shown.toPlainText(), refusal);
        // The hovered widget is a child, whose geometry is relative to its parent; shoot needs the
        // window's, which is in screen coordinates.
        shoot(hovered->window(), picture);
    };

    UploadGate gate;
    CapturePanelCenter center(ExportService::shared());
    auto model = capturePanelModel(gate);
    center.show(model, std::nullopt);
    // Puts the refusal on the panel directly, with no upload run and the gate left untouched.
    model->preview(CapturePanelPhase::failed(refusal), std::nullopt);
    CapturePanelWindow *window = center.window(model.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(400);
    auto *line = window->findChild<PanelLineView *>();
    ASSERT_TRUE(line);
    expectShownAsWritten(line, QStringLiteral("panel-tooltip-refusal-markup.png"));
    center.dismiss(model.get());

    auto *view = new RecordingPanelView(nullptr, {}, {});
    view->present({StatusDot::Tone::err, QStringLiteral("NOT UPLOADED"), HUD::danger(), refusal},
                  {QStringLiteral("Retry"), QStringLiteral("Close")});
    RecordingHUD hud;
    ASSERT_NO_FATAL_FAILURE(showOnTheHUD(hud, view));
    // Looks up the widget the pointer will meet at the middle of the detail text. Hidden children
    // are skipped, so this has to follow the showing of the view, and null means nothing there
    // could carry a tooltip.
    QWidget *detail = view->childAt(view->detailRect().center());
    ASSERT_TRUE(detail);
    expectShownAsWritten(detail, QStringLiteral("recording-panel-tooltip-refusal-markup.png"));
    hud.hide();
}

TEST_F(PanelToolTips, TheRecordingPanelsIconButtonsTellWhatTheyDo)
{
    auto *view = new RecordingPanelView(nullptr, {}, {});
    view->present({StatusDot::Tone::err, QStringLiteral("REC 00:01"), HUD::danger(), QStringLiteral("Screen")},
                  {QStringLiteral("Stop"), QStringLiteral("Discard this recording")});
    RecordingHUD hud;
    ASSERT_NO_FATAL_FAILURE(showOnTheHUD(hud, view));
    expectToolTip(view, QStringLiteral("Discard this recording"));
    shoot(view, QStringLiteral("recording-panel-tooltip.png"));

    // The row is made anew for each phase: the new buttons tell too.
    view->present({StatusDot::Tone::live, QStringLiteral("Saved"), HUD::cyan(), QStringLiteral("a.mp4")},
                  {QStringLiteral("Show in Files"), QStringLiteral("Close")});
    // restOn aims at the button's present geometry, so the new row gets time to be laid out first.
    QTest::qWait(200);
    expectToolTip(view, QStringLiteral("Show in Files"));
    hud.hide();
}

// Buttons that come once the panel is up (Show in Files when the save ends) tell what they do too.
TEST_F(PanelToolTips, AButtonThatComesAfterThePanelIsShownTellsWhatItDoes)
{
    UploadGate gate;
    CapturePanelCenter center(ExportService::shared());
    auto model = capturePanelModel(gate);
    center.show(model, std::nullopt);
    CapturePanelWindow *window = center.window(model.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);
    // Proves the button is absent at first, so the one found below was added to a panel already on
    // screen.
    ASSERT_FALSE(buttonNamed(window, QStringLiteral("Show in Files")));
    // buttonNamed looks once and does not wait, so the button has to be in place and visible as
    // soon as this call returns.
    model->markSaved(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("a.png"))));
    expectToolTip(window, QStringLiteral("Show in Files"));
    center.dismiss(model.get());

    // The recording panel: shown while recording, its finishing buttons come when the file is saved.
    QTemporaryDir folder;
    auto recorder = std::make_unique<FakeRecorder>();
    RecordingController controller(
        std::move(recorder), [](RecordingOutput, UploadProgress) -> QCoro::Task<QUrl> { co_return QUrl(); },
        [](const QUrl &) {}, [] { return false; }, [] { return QDateTime::currentDateTime(); },
        std::chrono::milliseconds(12000));
    // The start is awaited before the view is made, so the panel first appears with the recording
    // under way.
    await(controller.start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(folder.path()), false));
    // Unlike the other recording panels here, this one gets a real controller and the test never
    // calls present: the row has to follow the controller's phase by itself.
    auto *view = new RecordingPanelView(&controller, {}, {});
    RecordingHUD hud;
    ASSERT_NO_FATAL_FAILURE(showOnTheHUD(hud, view));
    controller.stop();
    // Saving may end after stop returns, so the phase is polled; the pause after it leaves the
    // view time to change its row.
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == RecordingController::Phase::saved(); }));
    QTest::qWait(100);
    expectToolTip(view, QStringLiteral("Show in Files"));
    shoot(view, QStringLiteral("recording-panel-tooltip-saved.png"));
    hud.hide();
}

TEST_F(PanelToolTips, TheUpdateNoticesCloseButtonTellsWhatItDoes)
{
    // The view holds a pointer to the model, so the model is declared before the window and
    // destroyed after it.
    UpdateNoticeModel model(UpdateNotice::upToDate(QStringLiteral("0.1.0")));
    UpdateNoticeWindow window;
    window.setContentView(new UpdateNoticeView(&model));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right edge is the last pixel inside: on a work area 1920 wide starting at 0 it is
    // 1919, so a window 300 wide lands at x 1579.
    window.move(available.right() - window.width() - 40, available.top() + 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    expectToolTip(&window, QStringLiteral("Close"));
    shoot(&window, QStringLiteral("update-notice-tooltip.png"));
}
