// The launch steps and event handlers whose real work lives with the parts of the application they
// drive. Each definition here stands in until that part exists; when it arrives, its definition moves
// next to its code and leaves this file.

#include "app/LumenframeApp.h"

#include "network/Cairnpost.h"
#include "upload/CairnpostUploader.h"

#include <QNetworkAccessManager>

namespace lumenframe {

void LumenframeApp::installMainMenu() {}

void LumenframeApp::installStatusItem() {}

void LumenframeApp::observeRecording() {}

void LumenframeApp::observeShortcutRecording() {}

bool LumenframeApp::isRecordingShortcut() const { return false; }

void LumenframeApp::refreshSystemShortcuts() {}

void LumenframeApp::refreshAccount(bool) {}

void LumenframeApp::startUpdateChecks() {}

std::shared_ptr<const Uploader> LumenframeApp::makeUploader()
{
    // Until the account controller exists: anonymous uploads.
    auto *network = findChild<QNetworkAccessManager *>(QStringLiteral("anonymousUploads"));
    if (!network) {
        network = new QNetworkAccessManager(this);
        network->setObjectName(QStringLiteral("anonymousUploads"));
    }
    return std::make_shared<CairnpostUploader>(
        network, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, Cairnpost::maxUploadBytes);
}

void LumenframeApp::refreshRecentCaptures() {}

bool LumenframeApp::recordingIsCapturing() const { return false; }

bool LumenframeApp::recordingIsUploading() const { return false; }

void LumenframeApp::stopRecording() {}

QCoro::Task<> LumenframeApp::beginRecordingRequest(HotkeyAction) { co_return; }

} // namespace lumenframe
