/*
 * Connects the self-test to the live application: each source is a callback that reads the menu,
 * windows or account when the test asks for it. The test object then runs by itself and outlasts
 * this call.
 */
#include "app/LumenframeApp.h"

#include "Uploader.h"
#include "account/AccountController.h"
#include "editor/EditorWindowController.h"
#include "menu/StatusMenu.h"
#include "selftest/SelfTest.h"
#include "windows/AppWindows.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace lumenframe {

void LumenframeApp::selfTest()
{
    SelfTest::Sources sources;
    sources.statusItem = [this] { return statusMenu() ? statusMenu()->statusItem() : nullptr; };
    sources.statusMenuRows = [this] {
        QList<SelfTestReport::MenuRow> rows;
        if (!statusMenu()) return rows;
        for (const QAction *item : statusMenu()->menu()->actions()) {
            // Separators keep their place as rows without text, so the report shows the menu's
            // real order.
            if (item->isSeparator())
                rows.append({true, {}, {}, 0});
            else
                rows.append({false, StatusMenu::title(item), StatusMenu::keyEquivalent(item),
                             StatusMenu::keyEquivalentModifierMask(item)});
        }
        return rows;
    };
    sources.statusMenuChecksForUpdates = [this] {
        // The item must exist and also sit in the menu; an item that was created but not added
        // does not count.
        return statusMenu() && statusMenu()->checkForUpdatesItem() &&
               statusMenu()->menu()->actions().contains(statusMenu()->checkForUpdatesItem());
    };
    sources.fillMainMenu = windows().mainMenu();
    sources.makeUploader = [this] { return account().makeUploader(); };
    sources.accountPlan = [this]() -> std::optional<QString> {
        const std::optional<Account> signedIn = account().account();
        if (!signedIn) return std::nullopt;
        return signedIn->planLabel();
    };
    sources.openEditor = [this](const QImage &image, double pointScale) {
        EditorWindowController *editor = windows().openEditor(image, pointScale, std::nullopt);
        return editor ? SelfTest::OpenedEditor{editor->window(), editor->sharedModel()} : SelfTest::OpenedEditor{};
    };
    // A child of the application, because run() returns while the editor part still waits on a
    // timer; a local object would cancel it.
    auto *test = new SelfTest(*this, std::move(sources), QProcessEnvironment::systemEnvironment(), this);
    test->run();
}

} // namespace lumenframe
