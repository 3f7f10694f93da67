#pragma once

// Runs the application's update checks and shows their outcome in a small floating notice.
//
// Quiet checks run 20 s after start() and then every hour; each reaches the service only when the
// policy says a check is due (the last check is missing, unreadable, in the future or a day old) and
// shows a notice only for a release the user has not dismissed. A manual check ("Check for Updates…")
// always ends in a notice. One check at a time: a request made while one is in flight is dropped.
// A check that has not answered after `Timing::checkTimeout` counts as failed, so one request that
// never ends cannot stop every later check.

#include "update/UpdateNotice.h"
#include "update/Updates.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

namespace lumenframe {

class UpdateNoticeModel;
class UpdateNoticeWindow;
class UserDefaults;

class UpdateController : public QObject {
    Q_OBJECT
public:
    // The user-defaults keys: the date of the last finished check, and the version the user closed.
    static const QString lastCheckKey;
    static const QString dismissedVersionKey;

    struct Timing {
        std::chrono::milliseconds firstCheck{20'000};
        std::chrono::milliseconds checkInterval{3'600'000};
        // How often an "Up to date" or "Couldn't check" notice tries to close itself.
        std::chrono::milliseconds autoClose{6'000};
        // Longer than the feed request's own inactivity timeout, so that one normally answers first;
        // this bounds an answer that trickles in forever.
        std::chrono::milliseconds checkTimeout{60'000};
        // The notice fades in and out unless motion is reduced.
        std::chrono::milliseconds fadeIn{200};
        std::chrono::milliseconds fadeOut{180};
    };

    // What the checks ask of the rest of the application: the browser, and where the tray icon is.
    class Host {
    public:
        virtual ~Host() = default;
        // Opens the download page in the browser.
        virtual void openURL(const QUrl &url) = 0;
        // Where the tray icon is on the screen, or an empty rectangle. A tray host that reserves no
        // room at the screen's edge leaves the icon inside the usable area, where the notice would
        // cover it.
        virtual QRect trayIconArea() const = 0;
    };

    // The host and `defaults` must outlive the controller.
    UpdateController(Host &host, UpdateChecker checker, UpdatePolicy policy, UserDefaults &defaults,
                     QString currentVersion, QObject *parent = nullptr);
    ~UpdateController() override;

    // Tests shorten the schedule; set before start().
    void setTiming(const Timing &timing) { m_timing = timing; }
    // The clock the policy reads; tests set their own.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    // Schedules the quiet checks. Called once, at the end of launching.
    void start();
    // A manual check: always ends in a notice, unless a check is already in flight.
    void checkNow();
    // A check that goes to the service only when one is due, and keeps quiet unless it finds a
    // release worth telling.
    void checkQuietly();
    // Shows a notice, replacing the one on screen.
    void show(const UpdateNotice &notice);

    bool isChecking() const { return m_checking; }
    // The notice on screen, or null.
    UpdateNoticeWindow *window() const;
    UpdateNoticeModel *model() const;

signals:
    // A check has finished (answered or timed out), after the last-check date was stored and any
    // notice was shown.
    void checkFinished();

private:
    void begin(bool manual);
    QCoro::Task<> run(bool manual, quint64 generation);
    void finish(quint64 generation, const UpdateCheckResult &result, bool manual);
    void close(bool remember);
    void autoCloseTick();

    Host &m_host;
    UpdateChecker m_checker;
    const UpdatePolicy m_policy;
    UserDefaults &m_defaults;
    const QString m_currentVersion;
    Timing m_timing;

    QTimer *m_timer = nullptr;
    bool m_checking = false;
    // Tells the answer of the check in flight from a late answer of one given up on.
    quint64 m_generation = 0;
    QTimer m_checkDeadline;
    QPointer<UpdateNoticeWindow> m_window;
    QPointer<UpdateNoticeModel> m_model;
    QTimer *m_dismissTimer = nullptr;
};

} // namespace lumenframe
