#pragma once

// The self-test of an unattended run: once launching has settled it reads the application's own
// wiring (tray, menus, shortcuts, fonts, history, the overlay's key trap, URL schemes, account,
// settings, version, save folder), opens an editor on a generated image and drives it through Undo,
// Redo and Save as the menu would, prints the report, also writes it to $LUMENFRAME_SELFTEST_OUT when
// that is set, and quits. It changes no setting and uploads nothing.
//
// Parts of the application that are plugged in later reach it through Sources; a source left empty
// reads as absent ("nil", "false", an empty list), which never stops the report.

#include "Hotkeys.h"
#include "selftest/SelfTestReport.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMenuBar;
class QSystemTrayIcon;
class QWidget;

namespace lumenframe {

class AppSettings;
class CaptureHistoryStore;
class EditorModel;
class Uploader;

class SelfTest : public QObject {
    Q_OBJECT

public:
    // An editor as the self-test drives it: its window and its document.
    struct OpenedEditor {
        QPointer<QWidget> window;
        std::shared_ptr<EditorModel> model;
    };

    struct Sources {
        std::function<QSystemTrayIcon *()> statusItem;
        std::function<QList<SelfTestReport::MenuRow>()> statusMenuRows;
        // Whether a row of the status menu runs the manual update check.
        std::function<bool()> statusMenuChecksForUpdates;
        // Puts the main menu's commands into a menu bar.
        std::function<void(QMenuBar *)> fillMainMenu;
        std::function<std::unique_ptr<Uploader>()> makeUploader;
        // The signed-in account's plan label; none when signed out.
        std::function<std::optional<QString>()> accountPlan;
        // Opens an editor on an image with its point scale and no history record, in front.
        std::function<OpenedEditor(const QImage &, double)> openEditor;
        // Actions whose hot key could not be registered.
        std::function<QList<HotkeyAction>()> failedHotkeys;
        // The capture history; null when there is none this run.
        std::function<const CaptureHistoryStore *()> history;
        // Whether the application takes a URL for a sign-in callback.
        std::function<bool(const QUrl &)> isAuthCallback;
    };

    // How long the editor settles before it is driven.
    static constexpr int editorDelayMs = 600;
    // The longest the report waits for the editor's save to finish.
    static constexpr int saveTimeoutMs = 10000;

    // `settings` must outlive the self-test.
    SelfTest(const AppSettings &settings, Sources sources,
             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(), QObject *parent = nullptr);

    // Builds the application lines, then runs the editor part; the report is written and the
    // application quits at the end.
    void run();

    // Lines 1 to 10.
    QStringList applicationLines() const;
    // The 800 × 500 test image in the raised colour; none when it cannot be made.
    static std::optional<QImage> testImage();
    // Opens an editor on the test image and, once it has settled, calls `done` with the editor lines
    // ("editor=skip" at once without an image).
    void selfTestEditor(std::function<void(QStringList)> done);
    // Drives the editor and gives the four editor lines; closes the editor's window.
    QCoro::Task<QStringList> runEditorKeys(OpenedEditor editor);
    // Can a file be made and removed in `folder`? The folder is created when missing, and kept.
    static bool probeWritable(const QString &folder);
    // Prints the report on standard output, writes it to $LUMENFRAME_SELFTEST_OUT when set, and
    // quits the application.
    void writeReport(const QStringList &lines);

signals:
    // After the report has been written, just before the application is asked to quit.
    void finished(const QString &report);

private:
    QCoro::Task<> runEditorPart(std::function<void(QStringList)> done, OpenedEditor editor);

    const AppSettings &m_settings;
    Sources m_sources;
    QProcessEnvironment m_environment;
};

} // namespace lumenframe
