// On a disk where every sync and every new folder takes 250 ms, the interface thread never waits for
// it: a settings change chosen from the tray is written by the settings' own thread, in order,
// starting a recording makes its folder and file elsewhere, and so does switching launch at login.
#include "Await.h"
#include "FakeRecorder.h"
#include "SlowDisk.h"
#include "StallMeter.h"
#include "TrayApp.h"
#include "Wait.h"

#include "LoginItem.h"
#include "UserDefaults.h"
#include "WorkInFlight.h"
#include "menu/StatusMenu.h"
#include "preferences/AppSettings.h"
#include "recording/RecordingController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace lumenframe;
using namespace lumenframe::test;
using namespace std::chrono_literals;

namespace {

// A quarter of the slow disk's delay: a single sync or folder on the interface thread is past it
// however busy the machine (the meter leaves out the time spent waiting for a processor).
constexpr qint64 stallBoundMs = 100;

} // namespace

TEST(SlowDisk, TogglingRecordMicrophoneFromTheTrayLeavesTheDiskToTheSettingsThread)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lumenframe.json"));
    UserDefaults defaults(file);
    TrayApp app(defaults);
    app.installStatusItem();
    QAction *microphone = app.statusMenu()->microphoneItem();
    ASSERT_FALSE(app.settings().recordMicrophone());

    StallMeter meter;
    {
        const SlowDisk disk(250ms);
        meter.phase("toggling Record Microphone");
        // Five changes, faster than the disk: the file ends up with the last one.
        for (int i = 0; i < 5; ++i) {
            microphone->trigger();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(app.settings().recordMicrophone());
        EXPECT_GT(WorkInFlight::shared().count(), 0) << "a quit now would not wait for the settings file";
        meter.phase("waiting for the settings thread");
        ASSERT_TRUE(waitUntil([] { return WorkInFlight::shared().count() == 0; }, 30000));
        EXPECT_GT(SlowDisk::syncs(), 0) << "the settings were not synced at all";
    }
    std::printf("The interface thread's longest stall: %lld ms\n", meter.longestMs());
    EXPECT_LT(meter.longestMs(), stallBoundMs)
        << "the interface thread waited for the disk while " << meter.longestDuring();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value(QStringLiteral("recordMicrophone")),
              QJsonValue(true));
}

TEST(SlowDisk, StartingARecordingMakesItsFolderAndFileOffTheInterfaceThread)
{
    QTemporaryDir dir;
    auto fake = std::make_unique<FakeRecorder>();
    FakeRecorder *recorder = fake.get();
    RecordingController controller(
        std::move(fake), [](RecordingOutput, UploadProgress) -> QCoro::Task<QUrl> { co_return QUrl(); },
        [](const QUrl &) {}, [] { return false; }, [] { return QDateTime::currentDateTime(); },
        std::chrono::milliseconds(120));
    // A save folder that does not exist yet: the start makes it, two levels deep.
    const QString folder = dir.filePath(QStringLiteral("Pictures/Lumenframe"));

    StallMeter meter;
    {
        const SlowDisk disk(250ms, SlowDisk::Folders::slow);
        meter.phase("starting a recording");
        controller.start(RecordingTarget{1, std::nullopt}, QUrl::fromLocalFile(folder), false);
        meter.phase("waiting for the recording to start");
        ASSERT_TRUE(
            waitUntil([&] { return controller.phase().kind == RecordingController::Phase::Kind::recording; }, 30000));
    }
    std::printf("The interface thread's longest stall: %lld ms\n", meter.longestMs());
    EXPECT_LT(meter.longestMs(), stallBoundMs)
        << "the interface thread waited for the disk while " << meter.longestDuring();
    ASSERT_EQ(recorder->started.size(), 1);
    EXPECT_TRUE(QFileInfo(recorder->started.first().toLocalFile()).isFile());
    EXPECT_EQ(QFileInfo(recorder->started.first().toLocalFile()).absolutePath(), folder);
    controller.discard();
}

TEST(SlowDisk, SwitchingLaunchAtLoginWritesItsEntryOffTheInterfaceThread)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Lumenframe.json")));
    // An autostart folder that does not exist yet: the switch makes it and writes the entry in it.
    const QString entry = dir.filePath(QStringLiteral("config/autostart/lumenframe.desktop"));
    XdgAutostartLoginItem login(entry, QStringLiteral("/usr/bin/lumenframe"));
    AppSettings settings(defaults, login);

    StallMeter meter;
    {
        const SlowDisk disk(250ms, SlowDisk::Folders::slow);
        meter.phase("switching launch at login on");
        auto switching = settings.setLaunchAtLogin(true);
        meter.phase("waiting for the login item");
        await(std::move(switching));
    }
    std::printf("The interface thread's longest stall: %lld ms\n", meter.longestMs());
    EXPECT_LT(meter.longestMs(), stallBoundMs)
        << "the interface thread waited for the disk while " << meter.longestDuring();
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(settings.launchAtLoginError(), std::nullopt);
    EXPECT_TRUE(QFileInfo(entry).isFile());
}
