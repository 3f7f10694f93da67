#pragma once

// The capture road on its own, over fake screens and a fake rest of the application: a fake account
// whose uploads go through a gate the test opens, editors that are only counted, a failure alert that
// only records, and an export service of the test's own whose writer a test may slow down or break.

#include "CaptureHistory.h"
#include "CaptureHistoryStore.h"
#include "DecodeBudget.h"
#include "FakeScreenCapturer.h"
#include "FakeScreens.h"
#include "FakeUploader.h"
#include "UserDefaults.h"
#include "app/LumenframeApp.h"
#include "capture/CaptureRoad.h"
#include "capture/CaptureService.h"
#include "capture/FailureAlert.h"
#include "capture/OverlayController.h"
#include "export/CaptureWriter.h"
#include "export/ExportService.h"
#include "panel/CapturePanelCenter.h"
#include "panel/CapturePanelModel.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingRoad.h"
#include "theme/FontRegistry.h"
#include "theme/Motion.h"
#include "theme/Theme.h"
#include "upload/CairnpostRecordingUploader.h"
#include "windows/recent/RecentModel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace lumenframe::test {

// What the road asks of the rest of the application.
class FakeHost : public CaptureRoad::Host {
public:
    UploadGate gate;
    int editorsOpened = 0;
    // The capture each editor was opened on, and how its uploads are delivered.
    QList<TakenCapture> editorCaptures;
    QList<EditorUploaded> editorDeliveries;
    int recentRefreshes = 0;
    int capturesRecorded = 0;
    // The recent-captures model an open window would have; none by default.
    RecentModel *recent = nullptr;
    bool screenCaptureAccess() const override { return true; }
    void showPermission() override {}
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<FakeUploader>(&gate); }
    std::function<void(const QString &)> openEditorForCapture(const TakenCapture &capture, EditorUploaded onUploaded,
                                                              bool) override
    {
        ++editorsOpened;
        editorCaptures.append(capture);
        editorDeliveries.append(std::move(onUploaded));
        return {};
    }
    // The record of the capture the editor was opened on, once written.
    std::optional<CaptureRecord> editorRecord(int editor) const
    {
        const QFuture<CaptureExport::Handover> &handing = editorCaptures.at(editor).exported->handedOver;
        return handing.isFinished() ? handing.result().record : std::nullopt;
    }
    void refreshRecentCaptures() override
    {
        ++recentRefreshes;
        if (recent) recent->reload();
    }
    void captureTaken(const QUuid &key, const QImage &image, CaptureRecord::Kind kind, const QDateTime &date) override
    {
        if (recent) recent->addTaken(key, image, kind, date);
    }
    void captureRecorded(const QUuid &key, const std::optional<CaptureRecord> &record) override
    {
        ++capturesRecorded;
        if (recent) recent->recorded(key, record);
    }
};

// The recording road's view of the rest: no account and no browser; these tests never record.
class NoRecordingHost : public RecordingRoad::Host {
public:
    std::unique_ptr<CairnpostRecordingUploader> makeRecordingUploader() override { return nullptr; }
    void signIn() override {}
    void openURL(const QUrl &) override {}
};

// The failure alert, recorded instead of shown; `whileShown` runs while it would be up.
class RecordedAlert : public FailureAlert {
public:
    QStringList messages;
    std::function<void(const QString &)> whileShown;
    QCoro::Task<> show(QString message) override
    {
        messages.append(message);
        if (whileShown) whileShown(message);
        co_return;
    }
};

// The application's writer, slowed down, held or made to throw on demand.
class TestWriter : public CaptureWriter {
public:
    std::atomic<int> encodeDelayMs{0};
    std::atomic<int> saveDelayMs{0};
    std::atomic<bool> encodeThrows{false};
    std::atomic<bool> saveThrows{false};
    std::optional<QByteArray> encode(const QImage &image) const override
    {
        if (encodeThrows) throw std::runtime_error("the encoder ran out of memory");
        if (m_encodesStarted++ >= m_encodesLetThrough) {
            std::unique_lock lock(m_holding);
            m_held.wait(lock, [this] { return m_letGo; });
        }
        QThread::msleep(encodeDelayMs);
        return CaptureWriter::encode(image);
    }
    // Encodes started after the next `more` wait on their encoding thread until letHeldEncodesGo().
    void holdEncodesAfter(int more)
    {
        const std::lock_guard lock(m_holding);
        m_letGo = false;
        m_encodesLetThrough = m_encodesStarted + more;
    }
    void letHeldEncodesGo()
    {
        const std::lock_guard lock(m_holding);
        m_letGo = true;
        m_held.notify_all();
    }
    CaptureSaver::Outcome save(const QByteArray &png, const QDateTime &date, const QUrl &folder) const override
    {
        if (saveThrows) throw std::runtime_error("the disk went away");
        QThread::msleep(saveDelayMs);
        return CaptureWriter::save(png, date, folder);
    }

private:
    mutable std::atomic<int> m_encodesStarted{0};
    std::atomic<int> m_encodesLetThrough{std::numeric_limits<int>::max()};
    mutable std::mutex m_holding;
    mutable std::condition_variable m_held;
    bool m_letGo = false;
};

// The application with a fake account: uploads go through a gate the test opens.
class TestApp : public LumenframeApp {
public:
    using LumenframeApp::LumenframeApp;
    UploadGate gate;
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<FakeUploader>(&gate); }
};

// What the application's launch does before anything can be captured: it sets up the font system, and
// the interface's faces are loaded. A process's first text pays for reading the font configuration and
// every installed face (well over a second under the sanitizer on a busy machine); in the application
// that is at launch, so here it is before a test measures a capture.
inline void setUpFontsAsAtLaunch()
{
    FontRegistry::registerBundledFonts();
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
        QFontMetricsF(HUD::nsMono(12, weight)).horizontalAdvance(QStringLiteral("Copied · 1600 × 1200 px"));
}

inline bool clipboardHasPng()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QStringLiteral("image/png"));
}

inline QByteArray clipboardPng()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("image/png")) : QByteArray();
}

inline QImage still(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

class CaptureRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Motion::setOverride(true);
        setUpFontsAsAtLaunch();
        platform::Screen screen;
        screen.name = QStringLiteral("Test");
        screen.frame = Rect(0, 0, 800, 600);
        screen.visibleFrame = Rect(0, 0, 800, 600);
        screen.displayID = 7;
        screen.nativeGeometry = QRect(0, 0, 800, 600);
        screens.list = {screen};
        capturer.displayList = {platform::CaptureDisplay{7, QRect(0, 0, 800, 600)}};
        capturer.stills[7] = still(800, 600);
        platform::setScreenSource(&screens);
        platform::setScreenCapturer(&capturer);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Lumenframe.json")));
        settings = std::make_unique<AppSettings>(*defaults);
        settings->setSaveFolder(dir.filePath(QStringLiteral("Saved")));
        settings->setPlaySound(false);
        capture = std::make_unique<CaptureService>(screens, capturer);
        overlay = std::make_unique<OverlayController>();
        panels = std::make_unique<CapturePanelCenter>(*exports);
        recording = std::make_unique<RecordingRoad>(recordingHost, *settings, *exports);
        history = std::make_unique<CaptureHistoryStore>(CaptureHistoryStore::defaultDirectory(), 60);
        makeRoad(alert);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        road.reset();
        panels.reset();
        overlay.reset();
        capture.reset();
        recording.reset();
        // Work still running ends before the history it writes into goes; held encodes first go on.
        writer.letHeldEncodesGo();
        exports.reset();
        platform::setScreenSource(nullptr);
        platform::setScreenCapturer(nullptr);
        Motion::setOverride(std::nullopt);
    }

    void makeRoad(FailureAlert &failures)
    {
        road = std::make_unique<CaptureRoad>(
            host, *settings, *capture, *overlay, *panels, *recording, [this] { return history.get(); }, *exports,
            failures);
        QObject::connect(road.get(), &CaptureRoad::delivered, [this] { ++delivered; });
    }
    QStringList savedFiles() const
    {
        return QDir(dir.filePath(QStringLiteral("Saved"))).entryList({QStringLiteral("*.png")}, QDir::Files);
    }
    std::shared_ptr<CapturePanelModel> newestPanel() const
    {
        const auto models = panels->models();
        return models.isEmpty() ? nullptr : models.first();
    }
    DisplayShot shotOf(const QImage &image) const
    {
        DisplayShot shot;
        shot.screen = screens.list[0];
        shot.displayID = 7;
        shot.image = image;
        return shot;
    }

    QTemporaryDir dir;
    platform::FakeScreenSource screens;
    platform::FakeScreenCapturer capturer;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<CaptureHistoryStore> history;
    TestWriter writer;
    std::unique_ptr<ExportService> exports = std::make_unique<ExportService>(DecodeBudget::shared(), writer);
    std::unique_ptr<CaptureService> capture;
    std::unique_ptr<OverlayController> overlay;
    std::unique_ptr<CapturePanelCenter> panels;
    NoRecordingHost recordingHost;
    std::unique_ptr<RecordingRoad> recording;
    FakeHost host;
    RecordedAlert alert;
    std::unique_ptr<CaptureRoad> road;
    // Fresh captures handed to a panel or an editor: counted, not read off the panel centre, where a
    // panel closes by itself after a while.
    int delivered = 0;
};

} // namespace lumenframe::test
