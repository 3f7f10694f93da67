// The application's side of recording new shortcuts: the global hot keys are off while a shortcut is
// being recorded, and macOS's screenshot shortcuts are read again whenever the application becomes
// active.

#include "app/AppSettings.h"
#include "app/LumenframeApp.h"
#include "windows/ShortcutRecorder.h"

#include <QPointer>

namespace lumenframe {

ShortcutRecorder &LumenframeApp::shortcutRecorder()
{
    if (!m_shortcutRecorder) m_shortcutRecorder = std::make_unique<ShortcutRecorder>(*m_settings);
    return *m_shortcutRecorder;
}

void LumenframeApp::observeShortcutRecording()
{
    QPointer<LumenframeApp> self(this);
    shortcutRecorder().onRecordingChanged = [self](bool recording) {
        if (self) self->shortcutRecordingChanged(recording);
    };
}

bool LumenframeApp::isRecordingShortcut() const
{
    return m_shortcutRecorder && m_shortcutRecorder->recording().has_value();
}

void LumenframeApp::refreshSystemShortcuts() { shortcutRecorder().refreshSystemShortcuts(); }

} // namespace lumenframe
