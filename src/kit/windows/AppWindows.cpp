/*
 * Creates the editors and the three reusable windows and keeps hold of them until they close or
 * this object goes. An editor for an opened file, a stored record or a fresh capture gets its
 * model from makeEditorModel() and goes through present(), which lists it and arranges its
 * removal. Callbacks given to windows and models hold a QPointer or weak_ptr and test it first,
 * since what they point to can be gone when they run. Closing a reusable window only hides it, so
 * its QPointer stays set and the next opening finds the same window.
 */
#include "windows/AppWindows.h"

#include "AnnotationRenderer.h"
#include "CaptureHistoryStore.h"
#include "DecodeBudget.h"
#include "FreedMemory.h"
#include "LocalFiles.h"
#include "capture/ScreenPermission.h"
#include "delivery/UploadDelivery.h"
#include "editor/EditorModel.h"
#include "export/ExportService.h"
#include "imagefiles/OpenedImage.h"
#include "preferences/AppSettings.h"
#include "theme/Theme.h"
#include "windows/AppKeys.h"
#include "windows/EditorMenuBar.h"
#include "windows/FileDialogLayout.h"
#include "windows/ImageOpener.h"
#include "windows/PermissionView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace lumenframe {

namespace {

// A record's point scale when it has none: captures come from high-density displays more often.
constexpr double recordDefaultScale = 2;

// Ctrl+W closes the window, as it closes an editor.
void closesWithTheKey(QWidget *window)
{
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
}

// Ctrl+, in a window opens Settings; `openSettings` brings that window forward.
QWidget *makeHostWindow(const QString &title, QSize size, bool resizable, std::function<void()> openSettings)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, HUD::void_());
    window->setPalette(palette);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    closesWithTheKey(window);
    AppKeys::attach(window, std::move(openSettings));
    if (resizable)
        window->resize(size);
    else
        window->setFixedSize(size);
    // Centred once, at creation; the user's place survives later openings.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Available geometry leaves out panels and docks. For a 640 by 820 window on an area of
        // 1920 by 1040 at the origin, the centre is (959, 519) and the window goes to (639, 109).
        const QRect available = screen->availableGeometry();
        window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    return window;
}

// Swaps the page shown in a window. The old page is deleted on a later turn, so a page can cause
// its own replacement. takeAt() hands over the layout item, which is deleted apart from its
// widget.
void setContent(QWidget *window, QWidget *content)
{
    // The cast holds only for windows from makeHostWindow(), which gives each a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(window->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) old->deleteLater();
        delete item;
    }
    content->setParent(window);
    layout->addWidget(content);
}

void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

std::function<void()> AppWindows::settingsOpener()
{
    const QPointer<AppWindows> self(this);
    return [self] {
        if (self) self->openSettings();
    };
}

AppWindows::AppWindows(Host &host, AppSettings &settings, std::function<CaptureHistoryStore *()> history,
                       ExportService &exports, QObject *parent)
    : QObject(parent), m_host(host), m_settings(settings), m_history(std::move(history)), m_exports(exports),
      m_opener(new ImageOpener(
          [this](const OpenedImage &opened) {
              // An opened file has no history record, so its editor is dated with the current
              // time. The controller returned here becomes the result of the opener's future.
              return openEditor(opened.image, opened.pointScale, std::nullopt, opened.preview);
          },
          DecodeBudget::shared(), this))
{
}

AppWindows::~AppWindows()
{
    // Editors and windows are created without this object as parent, so QObject's own cleanup
    // would not reach them. Deleting the null pointer of a window that was never opened does
    // nothing.
    qDeleteAll(m_editors);
    for (QWidget *window : {m_settingsWindow.data(), m_recentWindow.data(), m_permissionWindow.data()})
        delete window;
}

EditorWindowController *AppWindows::openEditor(const QImage &image, double pointScale,
                                               const std::optional<CaptureRecord> &record, const QImage &preview)
{
    const QDateTime createdAt = record ? record->date : QDateTime::currentDateTime();
    std::shared_ptr<EditorModel> model = makeEditorModel(image, pointScale, record, createdAt);
    model->setPreview(preview);
    const QPointer<AppWindows> self(this);
    // The record is copied into the callback, because `record` is a reference that need not last
    // until an upload ends.
    model->onUploaded = [self, record](const UploadResult &result, const std::optional<QImage> &flat) {
        // The host is reached only through this object: once it is gone, the editor gets a fixed
        // confirmation and nothing is delivered.
        if (!self) return UploadDelivery::ready(QStringLiteral("Uploaded"));
        return self->m_host.deliverUpload(result, flat, record);
    };
    return present(std::move(model));
}

std::shared_ptr<EditorModel> AppWindows::makeEditorModel(const QImage &image, double pointScale,
                                                         const std::optional<CaptureRecord> &record,
                                                         const QDateTime &createdAt)
{
    auto model = EditorModel::create(image, pointScale, record, m_host.makeUploader(), createdAt, m_exports);
    const QPointer<AppWindows> self(this);
    // Asked for at each use rather than stored, so a folder changed in Settings also applies to
    // editors already open.
    model->saveFolder = [self] {
        if (!self) return EditorModel::defaultSaveFolder();
        // The final slash makes the URL a folder when names are resolved against it: "a.png"
        // against "/home/u/Shots/" gives "/home/u/Shots/a.png", but against "/home/u/Shots" it
        // gives "/home/u/a.png".
        return QUrl::fromLocalFile(self->m_settings.saveFolder() + u'/');
    };
    return model;
}

EditorWindowController *AppWindows::present(std::shared_ptr<EditorModel> model)
{
    const QPointer<AppWindows> self(this);
    auto *controller = new EditorWindowController(std::move(model), mainMenu());
    controller->onClose = [self](EditorWindowController *closing) {
        if (!self) return;
        // Taken off the list at once, so editors() no longer gives a closed editor while its
        // deletion is pending and the destructor does not delete it a second time.
        self->m_editors.removeAll(closing);
        // Never inside the window's own close: the controller goes on a later turn.
        closing->deleteLater();
    };
    // An editor's image is often the largest thing the process holds: once it is gone, the allocator
    // hands the freed pages back rather than keeping them for later.
    connect(controller, &QObject::destroyed, this, [] {
        // destroyed() is emitted while the deletion is still under way. The zero timer waits for
        // the event loop, when the controller's memory has been freed.
        QTimer::singleShot(0, [] { platform::FreedMemory::giveBack(); });
    });
    // From here until onClose the destructor is responsible for deleting this controller.
    m_editors.append(controller);
    controller->present();
    return controller;
}

EditorWindowController::FillMenuBar AppWindows::mainMenu() const
{
    // The commands call non-const members, hence the const_cast; this method itself changes
    // nothing. The bar can outlive this object, so `self` is tested when the bar is filled and
    // again when a command is chosen.
    const QPointer<AppWindows> self(const_cast<AppWindows *>(this));
    return [self](QMenuBar *bar) {
        EditorMenuBar::fill(bar, {[self] {
                                      if (self) self->m_host.checkForUpdates();
                                  },
                                  self ? self->settingsOpener() : std::function<void()>()});
    };
}

std::function<void(const QString &)> AppWindows::openEditorForCapture(const TakenCapture &capture,
                                                                      EditorUploaded onUploaded, bool upload)
{
    // Built without openEditor(), because uploads of this capture go to the caller's `onUploaded`
    // and not to the host. Kind and callback are set before present() shows the window.
    std::shared_ptr<EditorModel> made =
        makeEditorModel(capture.image, capture.pointScale, std::nullopt, capture.exported->date);
    made->setKind(capture.kind);
    made->onUploaded = std::move(onUploaded);
    EditorWindowController *controller = present(std::move(made));
    // Weak, so that neither the pending handover nor the returned function keeps a closed editor's
    // image in memory.
    const std::weak_ptr<EditorModel> model = controller->sharedModel();
    // The returned task is dropped on purpose: a QCoro task starts running when called and goes on
    // to its end without an owner.
    attachRecordOnceWritten(model, capture.exported->handedOver);
    if (upload) controller->model().upload();
    return [model](const QString &reason) {
        if (const auto alive = model.lock())
            alive->showFlash(QStringLiteral("Not saved to the folder · ") + reason, false);
    };
}

// Static, with its parameters taken by value into the coroutine's frame, so it can finish after
// this object is gone.
QCoro::Task<> AppWindows::attachRecordOnceWritten(std::weak_ptr<EditorModel> model,
                                                  QFuture<CaptureExport::Handover> handing)
{
    const CaptureExport::Handover handover = co_await handing;
    const std::shared_ptr<EditorModel> alive = model.lock();
    // Nothing happens when the editor was closed during the wait or the handover brought no
    // record.
    if (alive && handover.record) alive->attachRecord(*handover.record);
}

QCoro::Task<EditorWindowController *> AppWindows::openImage(QUrl url)
{
    // Nothing of this object is used after the wait, so the coroutine may outlast it.
    QFuture<EditorWindowController *> opened = m_opener->open(url);
    // Waited on as a plain future: one dropped with the opener has no result to give.
    co_await QFuture<void>(opened);
    co_return opened.resultCount() > 0 ? opened.result() : nullptr;
}

void AppWindows::openImagePanel()
{
    // The panel starts where the user's captures are, never in whatever folder the process started in.
    QString folder = m_settings.saveFolder();
    // A save folder that is missing, or is not a folder, gives way to Pictures, and that in turn
    // to the home folder, which is taken without a further check.
    if (!QFileInfo(folder).isDir()) folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    auto *dialog = new QFileDialog(nullptr, QString(), folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    // Built from the formats Qt can read in this run, so installed image plugins count. With png
    // and jpg the filter reads "Images (*.png *.jpg)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    dialog->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Annotate"));
    dialog->setObjectName(QStringLiteral("openImageDialog"));
    FileDialogLayout::makeReadable(dialog);
    const QPointer<AppWindows> self(this);
    // The files chosen together share one alert, as files handed over together by a later launch do.
    connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList &files) {
        for (const QString &file : files)
            if (self) self->m_opener->open(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

std::optional<QString> AppWindows::recordFile(const CaptureRecord &record) const
{
    // An empty function and a null store both mean that there is no history this run.
    CaptureHistoryStore *history = m_history ? m_history() : nullptr;
    // The index is a file on disk: a name that leaves the history folder is not followed.
    if (!history || !LocalFiles::isPlainName(record.fileName)) return std::nullopt;
    return QDir(history->directory().toLocalFile()).filePath(record.fileName);
}

QCoro::Task<std::optional<StoredCapture>> AppWindows::readRecordInBackground(CaptureRecord record) const
{
    // Members are used only before the wait, so a read already under way does not need this
    // object.
    const std::optional<QString> path = recordFile(record);
    if (!path) co_return std::nullopt;
    auto reading = m_exports.readCapture(*path);
    co_return co_await std::move(reading);
}

QCoro::Task<EditorWindowController *> AppWindows::openRecord(CaptureRecord record)
{
    const QPointer<AppWindows> self(this);
    auto reading = readRecordInBackground(record);
    const auto read = co_await std::move(reading);
    // The read takes time, and this object may have been destroyed meanwhile. `record` is the
    // coroutine's own copy and still valid.
    if (!self || !read) co_return nullptr;
    co_return self->openEditor(read->image, record.pointScale.value_or(recordDefaultScale), record);
}

void AppWindows::openSettings()
{
    // Made even when the window is already open: opening Settings again from elsewhere replaces
    // the page on show.
    QWidget *content = m_host.makeSettingsContent();
    if (!m_settingsWindow) {
        // Ctrl+, in Settings itself keeps what it shows (a shortcut half recorded among it).
        const QPointer<AppWindows> self(this);
        m_settingsWindow = makeHostWindow(QStringLiteral("Lumenframe Settings"), settingsSize, false, [self] {
            if (self && self->m_settingsWindow) bringToFront(self->m_settingsWindow);
        });
        // Installed once, when the window is created. Closing only hides the window, so the filter
        // also serves later openings.
        m_settingsWindow->installEventFilter(this);
    }
    setContent(m_settingsWindow, content);
    bringToFront(m_settingsWindow);
}

void AppWindows::openRecent()
{
    if (!m_recentWindow) {
        m_recentWindow = makeHostWindow(QStringLiteral("Recent Captures"), recentSize, true, settingsOpener());
        // Unlike the settings page, this view is kept between openings; only its records are
        // refreshed, before the window comes forward.
        setContent(m_recentWindow, m_host.makeRecentContent());
    }
    m_host.refreshRecentCaptures();
    bringToFront(m_recentWindow);
}

// The view is given the permission state when it is made, so each call builds a new one and puts
// it into the reused window.
void AppWindows::showPermission()
{
    const bool granted = ScreenPermission::granted();
    const QPointer<AppWindows> self(this);
    auto *content = new PermissionView(
        granted, [] { ScreenPermission::openSettings(); },
        [self] {
            // On a later turn: the check replaces the view whose button is being pressed.
            QTimer::singleShot(0, self, [self] {
                if (self) self->checkPermissionAgain();
            });
        });
    if (!m_permissionWindow)
        m_permissionWindow = makeHostWindow(QStringLiteral("Screen Access"), permissionSize, false, settingsOpener());
    setContent(m_permissionWindow, content);
    bringToFront(m_permissionWindow);
}

// Once access is granted, hides the window and tells the host. Otherwise asks the system again and
// shows a new view with the state found after the request.
void AppWindows::checkPermissionAgain()
{
    if (ScreenPermission::granted()) {
        if (m_permissionWindow) m_permissionWindow->close();
        m_host.permissionGranted();
        return;
    }
    ScreenPermission::request();
    showPermission();
}

bool AppWindows::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the base class returns false, so the window still handles both events itself.
    if (watched == m_settingsWindow) {
        if (event->type() == QEvent::WindowDeactivate) emit settingsDeactivated();
        if (event->type() == QEvent::Close) emit settingsClosed();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumenframe
