// The application's secondary windows answer the keys a Linux desktop gives every window, pressed on the
// real keyboard (xdotool) under the window manager: Ctrl+W closes Recent Captures, Settings, Screen
// Access and About, as it closes an editor; Ctrl+, opens Settings and Ctrl+Q quits from each of them,
// as from an editor's menu.
#include "DesktopApp.h"

#include "windows/AboutBox.h"
#include "windows/AppWindows.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class WindowKeys : public DesktopApp {};

struct SecondaryWindow {
    const char *name;
    std::function<QWidget *(LumenframeApp &)> open;
};

const SecondaryWindow secondaryWindows[] = {
    {"Recent Captures",
     [](LumenframeApp &app) {
         app.windows().openRecent();
         return app.windows().recentWindow();
     }},
    {"Settings",
     [](LumenframeApp &app) {
         app.windows().openSettings();
         return app.windows().settingsWindow();
     }},
    {"Screen Access",
     [](LumenframeApp &app) {
         app.windows().showPermission();
         return app.windows().permissionWindow();
     }},
    {"About",
     [](LumenframeApp &app) -> QWidget * {
         return AboutBox::open(nullptr, [&app] { app.windows().openSettings(); });
     }},
};

// Takes the application's quit request (what the quit sequence takes in the program) and ends the
// event loop the test runs instead.
class QuitRequests : public QObject {
public:
    QuitRequests() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitRequests() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
        ++count;
        QCoreApplication::exit(0);
        return true;
    }
};

// Presses `keys` while the application's event loop runs (a quit is asked of that loop only); true
// when a quit was asked for before the loop gave up waiting.
bool keysAskToQuit(const QString &keys)
{
    QuitRequests requests;
    QTimer::singleShot(0, [keys] { xdotool({QStringLiteral("key"), keys}); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    QCoreApplication::exec();
    return requests.count == 1;
}

void activate(QWidget *window)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    if (!waitUntil([&] { return window->isActiveWindow(); }, 5000)) window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000)) << "the window has the keyboard";
}

} // namespace

TEST_F(WindowKeys, CtrlCommaOpensSettingsAndCtrlQQuitsFromEachSecondaryWindow)
{
    for (const SecondaryWindow &w : secondaryWindows) {
        SCOPED_TRACE(w.name);
        if (QWidget *settings = application->windows().settingsWindow()) settings->close();
        const QPointer<QWidget> window = w.open(*application);
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(activate(window));
        const bool inSettings = window == application->windows().settingsWindow();
        // What Settings shows (a shortcut half recorded among it) stays through Ctrl+, in Settings.
        const auto shown = [&]() -> QWidget * {
            return window && window->layout() && window->layout()->itemAt(0) ? window->layout()->itemAt(0)->widget()
                                                                              : nullptr;
        };
        QWidget *const shownBefore = inSettings ? shown() : nullptr;

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        EXPECT_TRUE(waitUntil(
            [&] {
                QWidget *settings = application->windows().settingsWindow();
                return settings && settings->isVisible() && settings->isActiveWindow();
            },
            5000))
            << "Ctrl+, did not bring Settings forward";
        if (inSettings)
            EXPECT_TRUE(shownBefore && shown() == shownBefore) << "Ctrl+, in Settings rebuilt what it showed";

        ASSERT_NO_FATAL_FAILURE(activate(window));
        EXPECT_TRUE(keysAskToQuit(QStringLiteral("ctrl+q"))) << "Ctrl+Q did not ask the application to quit";
        if (window) window->close();
    }
}

TEST_F(WindowKeys, CtrlWClosesEachSecondaryWindow)
{
    for (const SecondaryWindow &w : secondaryWindows) {
        SCOPED_TRACE(w.name);
        const QPointer<QWidget> window = w.open(*application);
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(activate(window));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
        EXPECT_TRUE(waitUntil([&] { return !window || !window->isVisible(); }, 5000)) << "Ctrl+W left it open";
        if (window) window->close();
    }
}
