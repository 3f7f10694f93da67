/*
 * Stands in for the application while a real menu calls into it: commands append their name to
 * `calls`, and the `recording` and `permission` flags answer the menu's questions, so a test sets
 * a flag and then has the menu refresh. Each start() also adds its time since construction to
 * `startedAtMs`.
 */
#pragma once

// The application object with the commands that other parts define recorded instead of done, and the
// session kept in memory.

#include "app/LumenframeApp.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStringList>

namespace lumenframe::test {

class TrayApp : public LumenframeApp {
public:
    explicit TrayApp(UserDefaults &defaults, bool inMemorySession = true)
        : LumenframeApp(defaults, environment(inMemorySession))
    {
        clock.start();
    }

    QStringList calls;
    QList<qint64> startedAtMs;
    QElapsedTimer clock;
    bool recording = false;
    bool permission = true;

    void start(HotkeyAction action) override
    {
        calls << QStringLiteral("start ") + action.rawValue();
        startedAtMs << clock.elapsed();
    }
    void openSettings() override { calls << QStringLiteral("openSettings"); }
    void openImagePanel() override { calls << QStringLiteral("openImagePanel"); }
    void openRecent() override { calls << QStringLiteral("openRecent"); }
    void checkForUpdates() override { calls << QStringLiteral("checkForUpdates"); }
    bool isRecording() const override { return recording; }
    bool screenCaptureAccess() const override { return permission; }

private:
    // Has to be static: it runs for the base class's constructor, before this class's members
    // exist. With false, the system environment is passed on unchanged.
    static QProcessEnvironment environment(bool inMemorySession)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (inMemorySession) env.insert(QStringLiteral("LUMENFRAME_SELFTEST_KEYCHAIN"), QStringLiteral("0"));
        return env;
    }
};

} // namespace lumenframe::test
