#include "app/LumenframeApp.h"

#include "editor/EditorWindowController.h"
#include "selftest/SelfTest.h"
#include "windows/AppWindows.h"

#include <QWidget>

namespace lumenframe {

void LumenframeApp::selfTest()
{
    SelfTest::Sources sources;
    sources.fillMainMenu = windows().mainMenu();
    sources.openEditor = [this](const QImage &image, double pointScale) {
        EditorWindowController *editor = windows().openEditor(image, pointScale, std::nullopt);
        return editor ? SelfTest::OpenedEditor{editor->window(), editor->sharedModel()} : SelfTest::OpenedEditor{};
    };
    auto *test = new SelfTest(*this, std::move(sources), QProcessEnvironment::systemEnvironment(), this);
    test->run();
}

} // namespace lumenframe
