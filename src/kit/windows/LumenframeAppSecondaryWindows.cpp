// What the settings and recent-captures windows show, and how the application keeps them current.

#include "CaptureHistory.h"
#include "UrlOpener.h"
#include "app/LumenframeApp.h"
#include "capture/CaptureRoad.h"
#include "windows/AppWindows.h"
#include "windows/ShortcutRecorder.h"
#include "windows/recent/RecentModel.h"
#include "windows/recent/RecentView.h"
#include "windows/settings/SettingsView.h"

#include <QPointer>

namespace lumenframe {
namespace {

// The capture is read and decoded on the thread pool, then shown in a panel that uploads it.
QCoro::Task<> uploadRecord(QPointer<LumenframeApp> app, CaptureRecord record)
{
    auto reading = app->windows().readRecordInBackground(record);
    const auto read = co_await std::move(reading);
    if (app && read) app->captureRoad().uploadInPanel(read->first, read->second, record);
}

} // namespace

void LumenframeApp::fillSecondaryWindows()
{
    QPointer<LumenframeApp> self(this);
    // A fresh page at every opening, after macOS's screenshot shortcuts were read again.
    m_windows->makeSettingsContent = [self]() -> QWidget * {
        self->shortcutRecorder().refreshSystemShortcuts();
        return new SettingsView(self->settings(), self->account(), self->shortcutRecorder(),
                                self->screenCaptureAccess());
    };
    connect(m_windows.get(), &AppWindows::settingsDeactivated, this, [this] { shortcutRecorder().stopRecording(); });
    connect(m_windows.get(), &AppWindows::settingsClosed, this, [this] { shortcutRecorder().settingsClosed(); });

    m_windows->makeRecentContent = [self]() -> QWidget * {
        auto *model = new RecentModel(self->history(), self);
        model->onOpen = [self](const CaptureRecord &record) {
            if (self) self->windows().openRecord(record);
        };
        model->onUpload = [self](const CaptureRecord &record) {
            if (self) uploadRecord(self, record);
        };
        model->openURL = [self](const QUrl &url) {
            if (self) self->urlOpener().open(url);
        };
        self->m_recentModel = model;
        return new RecentView(model);
    };
    m_windows->recentOpened = [self] { self->refreshRecentCaptures(); };
}

void LumenframeApp::refreshRecentCaptures()
{
    if (m_recentModel) m_recentModel->reload();
}

} // namespace lumenframe
