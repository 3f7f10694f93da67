#include "update/UpdateController.h"

#include "ScreenGeometry.h"
#include "Screens.h"
#include "UserDefaults.h"
#include "theme/Motion.h"
#include "update/UpdateNoticeModel.h"
#include "update/UpdateNoticeView.h"
#include "update/UpdateNoticeWindow.h"

#include <QPropertyAnimation>

namespace lumenframe {
namespace {

// The notice's distance from the right edge and from the top of the usable part of the screen (below
// a top panel).
constexpr double rightMargin = 16;
constexpr double topMargin = 12;

} // namespace

const QString UpdateController::lastCheckKey = QStringLiteral("updates.lastCheck");
const QString UpdateController::dismissedVersionKey = QStringLiteral("updates.dismissedVersion");

UpdateController::UpdateController(Host &host, UpdateChecker checker, UpdatePolicy policy, UserDefaults &defaults,
                                   QString currentVersion, QObject *parent)
    : QObject(parent), m_host(host), m_checker(std::move(checker)), m_policy(policy), m_defaults(defaults),
      m_currentVersion(std::move(currentVersion))
{
    m_checkDeadline.setSingleShot(true);
}

UpdateController::~UpdateController()
{
    // A notice outlives nothing it was shown for.
    if (m_window) delete m_window.data();
}

UpdateNoticeWindow *UpdateController::window() const { return m_window; }

UpdateNoticeModel *UpdateController::model() const { return m_model; }

void UpdateController::start()
{
    QTimer::singleShot(m_timing.firstCheck, this, &UpdateController::checkQuietly);
    // A QTimer fires while a menu is open or a button is held, so nothing else is needed for that.
    m_timer = new QTimer(this);
    m_timer->setInterval(m_timing.checkInterval);
    connect(m_timer, &QTimer::timeout, this, &UpdateController::checkQuietly);
    m_timer->start();
}

void UpdateController::checkNow()
{
    if (m_checking) return;
    begin(true);
}

void UpdateController::checkQuietly()
{
    if (m_checking) return;
    const QVariant stored = m_defaults.object(lastCheckKey);
    std::optional<QDateTime> lastCheck;
    if (stored.typeId() == QMetaType::QDateTime) lastCheck = stored.toDateTime();
    if (!m_policy.shouldCheck(now(), lastCheck)) return;
    begin(false);
}

void UpdateController::begin(bool manual)
{
    m_checking = true;
    const quint64 generation = ++m_generation;
    m_checkDeadline.disconnect(this);
    connect(&m_checkDeadline, &QTimer::timeout, this,
            [this, generation, manual] { finish(generation, UpdateCheckResult::unavailable(), manual); });
    m_checkDeadline.start(m_timing.checkTimeout);
    run(manual, generation);
}

QCoro::Task<> UpdateController::run(bool manual, quint64 generation)
{
    QPointer<UpdateController> self(this);
    const UpdateChecker checker = m_checker;
    const QString current = m_currentVersion;
    // No system version: the feed's minimum system names releases of another operating system.
    const UpdateCheckResult result = co_await checker.check(current, std::nullopt);
    if (!self) co_return;
    finish(generation, result, manual);
}

void UpdateController::finish(quint64 generation, const UpdateCheckResult &result, bool manual)
{
    // A check given up on answers late: its verdict was already taken.
    if (!m_checking || generation != m_generation) return;
    m_checking = false;
    m_checkDeadline.stop();
    m_defaults.set(lastCheckKey, now());

    const std::optional<QString> dismissed = m_defaults.string(dismissedVersionKey);
    switch (result.kind()) {
    case UpdateCheckResult::Kind::available:
        if (m_policy.shouldNotify(*result.release(), dismissed, manual))
            show(UpdateNotice::available(*result.release()));
        break;
    case UpdateCheckResult::Kind::upToDate:
        if (manual) show(UpdateNotice::upToDate(m_currentVersion));
        break;
    case UpdateCheckResult::Kind::unavailable:
        if (manual) show(UpdateNotice::tryLater());
        break;
    }
    emit checkFinished();
}

void UpdateController::show(const UpdateNotice &notice)
{
    close(false);

    auto *model = new UpdateNoticeModel(notice, this);
    QPointer<UpdateController> self(this);
    model->onDownload = [self] {
        if (!self) return;
        self->m_host.openURL(UpdateChecker::downloadPageURL());
        self->close(false);
    };
    model->onClose = [self] {
        if (self) self->close(true);
    };

    auto *view = new UpdateNoticeView(model);
    QPointer<UpdateNoticeModel> weakModel(model);
    view->onHover = [weakModel](bool inside) {
        if (weakModel) weakModel->setHovered(inside);
    };
    auto *window = new UpdateNoticeWindow;
    window->setContentView(view);

    const QList<platform::Screen> screens = platform::screenSource().screens();
    if (const std::optional<platform::Screen> screen = platform::screenSource().withMouse(screens)) {
        // Screen points have their origin at the bottom left; the window is placed from the top left.
        const Rect visible = ScreenGeometry::cgRect(screen->visibleFrame, screens.first().frame.height());
        QPoint at(int(visible.maxX() - UpdateNoticeView::width - rightMargin), int(visible.minY() + topMargin));
        // Below the tray icon when it would be covered, as the notice sits below the top panel.
        const QRect icon = m_host.trayIconArea();
        if (icon.isValid() && icon.intersects(QRect(at, QSize(UpdateNoticeView::width, UpdateNoticeView::height))))
            at.setY(icon.bottom() + 1 + int(topMargin));
        window->move(at);
    }

    const bool reduced = Motion::reduced();
    window->setWindowOpacity(reduced ? 1.0 : 0.0);
    window->show();
    if (!reduced) {
        auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
        fade->setDuration(int(m_timing.fadeIn.count()));
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    m_window = window;
    m_model = model;

    if (notice.kind() != UpdateNotice::Kind::available) {
        m_dismissTimer = new QTimer(this);
        m_dismissTimer->setInterval(m_timing.autoClose);
        connect(m_dismissTimer, &QTimer::timeout, this, &UpdateController::autoCloseTick);
        m_dismissTimer->start();
    }
}

void UpdateController::autoCloseTick()
{
    // Under the pointer the notice stays; the next tick tries again.
    if (m_model && !m_model->hovered()) close(false);
}

void UpdateController::close(bool remember)
{
    if (m_dismissTimer) {
        m_dismissTimer->stop();
        m_dismissTimer->deleteLater();
        m_dismissTimer = nullptr;
    }
    if (remember && m_model && m_model->notice().kind() == UpdateNotice::Kind::available)
        m_defaults.setString(dismissedVersionKey, m_model->notice().release()->version);

    if (UpdateNoticeWindow *window = m_window) {
        // The click that closes the notice is still being delivered to it: it goes on a later turn.
        if (Motion::reduced()) {
            window->hide();
            window->deleteLater();
        } else {
            auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
            fade->setDuration(int(m_timing.fadeOut.count()));
            fade->setEndValue(0.0);
            connect(fade, &QPropertyAnimation::finished, window, [window] {
                window->hide();
                window->deleteLater();
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    if (m_model) m_model->deleteLater();
    m_window = nullptr;
    m_model = nullptr;
}

} // namespace lumenframe
