// The application's secondary windows answer the keys a Linux desktop gives every window: Ctrl+W,
// pressed on the real keyboard (xdotool) under the window manager, closes Recent Captures, Settings,
// Screen Access and About, as it closes an editor.
#include "DesktopApp.h"

#include "windows/AboutBox.h"
#include "windows/AppWindows.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class WindowKeys : public DesktopApp {};

} // namespace

TEST_F(WindowKeys, CtrlWClosesEachSecondaryWindow)
{
    const struct {
        const char *name;
        std::function<QWidget *(LumenframeApp &)> open;
    } windows[] = {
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
        {"About", [](LumenframeApp &) -> QWidget * { return AboutBox::open(nullptr); }},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(w.name);
        const QPointer<QWidget> window = w.open(*application);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!waitUntil([&] { return window->isActiveWindow(); }, 5000)) window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 5000)) << "the window has the keyboard";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
        EXPECT_TRUE(waitUntil([&] { return !window || !window->isVisible(); }, 5000)) << "Ctrl+W left it open";
        if (window) window->close();
    }
}
