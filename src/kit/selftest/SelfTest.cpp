/*
 * Gathers facts about the running application, prints them as one text report and quits. run()
 * collects what can be read at once, then opens an editor on a blank image and goes on from a
 * timer, sending undo, redo and save to the focused widget. The editor's lines come back through a
 * callback, and writeReport() puts out both halves together. An absent source leaves its fact at
 * the default instead of stopping the run. The object must live until the end, since its timer and
 * callbacks do nothing without it.
 */
#include "selftest/SelfTest.h"

#include "AnnotationRenderer.h"
#include "BundleInfo.h"
#include "CaptureHistoryStore.h"
#include "ScreenGeometry.h"
#include "Screens.h"
#include "Uploader.h"
#include "capture/ScreenPermission.h"
#include "editor/EditorModel.h"
#include "keys/KeyTrap.h"
#include "preferences/AppSettings.h"
#include "theme/FontRegistry.h"
#include "windowbase/ActionResponder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <QCoro/QCoroSignal>

#include <cstdio>

namespace lumenframe {

namespace {

// The key codes of Escape and Space, the keys the selection overlay traps.
constexpr quint16 escapeKey = 53;
constexpr quint16 spaceKey = 49;

// A rectangle of global Qt coordinates (top-left origin, y down) in screen points (bottom-left of the
// primary display, y up).
Rect screenRect(const QRect &global)
{
    const QList<platform::Screen> screens = platform::screenSource().screens();
    // The flip needs the primary display's height, taken from the first screen. At a height of
    // 1080, a rectangle at y 0 and 24 high has its lower edge at 1056.
    const double primaryHeight = screens.isEmpty() ? 0 : screens.first().frame.size.height;
    return ScreenGeometry::cgRect(Rect::fromQt(QRectF(global)), primaryHeight);
}

// The plain class name, without namespaces.
QString className(const QObject *object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    // A name without a colon gives -1 + 1 = 0, which keeps it whole.
    return name.mid(name.lastIndexOf(u':') + 1);
}

// The main menu as a menu bar shows it.
std::unique_ptr<QMenuBar> mainMenuBar(const std::function<void(QMenuBar *)> &fill)
{
    auto bar = std::make_unique<QMenuBar>();
    if (fill) fill(bar.get());
    return bar;
}

// The first command of the menu bar's submenus on the key Z without Shift.
const QAction *undoItem(const QMenuBar &bar)
{
    for (const QAction *top : bar.actions()) {
        if (!top->menu()) continue;
        for (const QAction *item : top->menu()->actions()) {
            const QKeySequence keys = item->shortcut();
            if (keys.isEmpty()) continue;
            const QKeyCombination key = keys[0];
            // The Shift test passes over a redo command bound to Shift and Z. Only the first key
            // combination of a shortcut is compared, and submenus inside a menu are not searched.
            if (key.key() == Qt::Key_Z && !(key.keyboardModifiers() & Qt::ShiftModifier)) return item;
        }
    }
    return nullptr;
}

// Counts the marks of the history's current state, so an undo or redo shows up as a changed
// number.
int markCount(const EditorModel &model) { return int(model.history().current().annotations.size()); }

} // namespace

SelfTest::SelfTest(const AppSettings &settings, Sources sources, QProcessEnvironment environment, QObject *parent)
    : QObject(parent), m_settings(settings), m_sources(std::move(sources)), m_environment(std::move(environment))
{
}

void SelfTest::run()
{
    // Read before the editor opens, so these facts describe the application without the test's own
    // window.
    const QStringList lines = applicationLines();
    QPointer<SelfTest> self(this);
    selfTestEditor([self, lines](const QStringList &editorLines) {
        if (self) self->writeReport(lines + editorLines);
    });
}

QStringList SelfTest::applicationLines() const
{
    SelfTestReport::Application facts;

    QSystemTrayIcon *tray = m_sources.statusItem ? m_sources.statusItem() : nullptr;
    // The tray icon has a place (its "button") only where a tray host embeds it.
    const bool embedded = tray && QSystemTrayIcon::isSystemTrayAvailable();
    facts.statusItemVisible = embedded && tray->isVisible();
    facts.statusItemButton = embedded;
    // An empty geometry means the place of the icon is unknown, and the fact stays unset.
    if (embedded && !tray->geometry().isEmpty()) facts.statusItemWindow = screenRect(tray->geometry());

    if (m_sources.statusMenuRows) facts.menu = m_sources.statusMenuRows();
    facts.updatesMenu = m_sources.statusMenuChecksForUpdates && m_sources.statusMenuChecksForUpdates();

    const AppSettings &settings = m_settings;
    for (const HotkeyAction action : HotkeyAction::allCases) {
        const auto bound = settings.hotkeys().find(action);
        // An action without an entry in the settings is reported with its default combination.
        const KeyCombo combo = bound != settings.hotkeys().end() ? bound->second : action.defaultCombo();
        facts.hotkeys.append({action.rawValue(), combo.displayString()});
    }
    if (m_sources.failedHotkeys) {
        for (const HotkeyAction action : m_sources.failedHotkeys())
            facts.failedHotkeys.append(action.rawValue());
    }

    facts.fonts = FontRegistry::faceAvailable(QFont::Normal);
    facts.screenPermission = ScreenPermission::granted();
    if (const CaptureHistoryStore *history = m_sources.history ? m_sources.history() : nullptr)
        facts.history = std::pair{history->directory().toLocalFile(), int(history->records().size())};

    {
        // The trap exists just long enough to count its registrations. The count has to be read
        // before invalidate(), and the handlers are empty because no key press is expected here.
        KeyTrap trap({{escapeKey, [] {}}, {spaceKey, [] {}}});
        facts.keyTrapRegistered = trap.registrationCount();
        trap.invalidate();
    }

    const auto bar = mainMenuBar(m_sources.fillMainMenu);
    for (const QAction *top : bar->actions()) {
        if (!top->menu()) continue;
        QStringList titles;
        for (const QAction *item : top->menu()->actions()) {
            // Entries without text, such as plain separators, are left out of the titles.
            if (!item->text().isEmpty()) titles.append(item->text());
        }
        facts.mainMenu.append(titles);
    }

    facts.urlSchemes = BundleInfo::urlSchemes(BundleInfo::value(QStringLiteral("CFBundleURLTypes")));
    if (m_sources.makeUploader) {
        const std::unique_ptr<Uploader> uploader = m_sources.makeUploader();
        // A null uploader counts as unavailable.
        facts.uploaderAvailable = uploader && uploader->isAvailable();
    }
    if (m_sources.accountPlan) facts.accountPlan = m_sources.accountPlan();

    facts.callbackIgnored =
        m_sources.isAuthCallback &&
        m_sources.isAuthCallback(QUrl(QStringLiteral("lumenframe://oauth/callback?code=x&state=y")));
    facts.uploadAfterCapture = settings.uploadAfterCapture();
    facts.copyAfterUpload = settings.copyAfterUpload().rawValue();

    facts.version = BundleInfo::version();
    // A build value that is not a string leaves the fact unset.
    if (const QJsonValue build = BundleInfo::value(QStringLiteral("CFBundleVersion")); build.isString())
        facts.build = build.toString();

    facts.saveEveryCapture = settings.saveEveryCapture();
    facts.saveFolder = settings.saveFolder();
    // Tests the folder by really writing to it, which also creates it if it does not exist.
    facts.saveFolderWritable = probeWritable(facts.saveFolder);

    return SelfTestReport::applicationLines(facts);
}

std::optional<QImage> SelfTest::testImage()
{
    std::optional<QImage> image = AnnotationRenderer::makeContext(800, 500);
    if (!image || image->isNull()) return std::nullopt;
    image->fill(Palette::raised.color());
    return image;
}

void SelfTest::selfTestEditor(std::function<void(QStringList)> done)
{
    const std::optional<QImage> image = testImage();
    if (!image) {
        // The callback must run here too, or the report would not be written and the application
        // would not quit.
        done(SelfTestReport::editorSkipped());
        return;
    }
    // At a point scale of 2, the image of 800 by 500 pixels stands for 400 by 250 points.
    OpenedEditor editor = m_sources.openEditor ? m_sources.openEditor(*image, 2) : OpenedEditor{};
    // The delay lets the event loop show the window and settle its focus before keys are tested.
    // With this object as context, the timer is dropped if the test is destroyed first. The lambda
    // is mutable so that it can move its captures out.
    QTimer::singleShot(editorDelayMs, this, [this, done = std::move(done), editor]() mutable {
        runEditorPart(std::move(done), std::move(editor));
    });
}

QCoro::Task<> SelfTest::runEditorPart(std::function<void(QStringList)> done, OpenedEditor editor)
{
    QPointer<SelfTest> self(this);
    const QStringList lines = co_await runEditorKeys(std::move(editor));
    // The callback leads back into the test, so it is skipped if the test went away during the
    // wait.
    if (self) done(lines);
}

QCoro::Task<QStringList> SelfTest::runEditorKeys(OpenedEditor editor)
{
    SelfTestReport::Editor facts;
    // Shared ownership keeps the model alive across the wait for the save, even if the window lets
    // go of it.
    const std::shared_ptr<EditorModel> model = editor.model;

    // The unique name makes sure that the PNG files counted below come from this run.
    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("lumenframe-selftest-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (model) {
        // Sends the save to the temporary folder instead of the user's own. The one rectangle
        // added next is the mark that undo and redo act on: in an otherwise empty editor the
        // counts are 0 after undo and 1 after redo.
        model->saveFolder = [folder] { return QUrl::fromLocalFile(folder); };
        model->add(Annotation(AnnotationKind::rectangle(Rect(40, 40, 200, 120)), Palette::danger, 6));
    }

    // The window's own focus widget is known even while the window is not active, so the key tests
    // do not depend on activation. The QPointer turns null if an action deletes the widget.
    const QPointer<QWidget> focus = editor.window ? editor.window->focusWidget() : nullptr;
    if (focus) facts.firstResponder = className(focus);
    facts.appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    facts.windowKey = editor.window && editor.window->isActiveWindow();

    {
        const auto bar = mainMenuBar(m_sources.fillMainMenu);
        // A command without a target of its own carries the action it sends to the focus.
        const QAction *undo = undoItem(*bar);
        // The validity check matters because an empty QVariant converts to 0, which could equal an
        // action's number.
        facts.undoWired = undo && undo->data().isValid() && undo->data().toInt() == int(StandardAction::undo);
    }

    // Each action goes to the focus widget, or the nearest of its parents that answers it.
    auto send = [&focus](StandardAction action) {
        ActionResponder *responder = focus ? responderFor(action, focus) : nullptr;
        if (!responder) return false;
        responder->perform(action);
        return true;
    };
    facts.undoHandled = send(StandardAction::undo);
    facts.marksAfterUndo = model ? markCount(*model) : 0;
    facts.redoHandled = send(StandardAction::redo);
    facts.marksAfterRedo = model ? markCount(*model) : 0;

    // The editor saves on the thread pool and shows a flash once the file is written (or not).
    if (ActionResponder *saver = focus ? responderFor(StandardAction::saveDocument, focus) : nullptr) {
        facts.saveHandled = true;
        if (model) {
            // The wait is set up before the save is sent, so a flash that comes quickly is not
            // missed. The timeout lets the report go on when no flash comes.
            auto written = qCoro(model.get(), &EditorModel::flashChanged, std::chrono::milliseconds(saveTimeoutMs));
            saver->perform(StandardAction::saveDocument);
            co_await std::move(written);
        } else {
            saver->perform(StandardAction::saveDocument);
        }
    }

    const QDir dir(folder);
    const QStringList pngs = dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // The files on disk decide whether the save worked, not the flash, which is also shown for a
    // failure.
    facts.saved = int(pngs.size());
    if (!pngs.isEmpty()) {
        const QImage first(dir.filePath(pngs.first()));
        if (!first.isNull()) facts.savedSize = first.size();
    }
    // Removed only after the first image has been read for its size.
    QDir(folder).removeRecursively();

    if (editor.window) {
        editor.window->close();
        facts.window = screenRect(editor.window->frameGeometry());
    }
    co_return SelfTestReport::editorLines(facts);
}

bool SelfTest::probeWritable(const QString &folder)
{
    const QDir dir(folder);
    // Succeeds for a folder that already exists, and creates missing parents otherwise.
    if (!QDir().mkpath(folder)) return false;
    QFile probe(
        dir.filePath(QStringLiteral(".lumenframe-selftest-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // NewOnly refuses an existing file, so the probe cannot overwrite anything in the user's
    // folder.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    // write() may just fill a buffer; flush() hands the bytes to the system, so an error such as a
    // full disk shows here.
    const bool written = probe.write("ok", 2) == 2 && probe.flush();
    probe.close();
    // remove() stands first so that the probe is deleted even when the write failed; the other
    // order would skip it.
    return probe.remove() && written;
}

void SelfTest::writeReport(const QStringList &lines)
{
    const QString report = SelfTestReport::joined(lines);
    const QByteArray bytes = report.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    if (m_environment.contains(QStringLiteral("LUMENFRAME_SELFTEST_OUT"))) {
        // Best effort: the report on standard output is the one that counts.
        QSaveFile file(m_environment.value(QStringLiteral("LUMENFRAME_SELFTEST_OUT")));
        // QSaveFile replaces the target only at commit(), so a short write leaves an earlier
        // report as it was.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
    }
    emit finished(report);
    // Ends the event loop with exit code 0 whatever the report says, so a caller has to read the
    // text for the outcome.
    QCoreApplication::quit();
}

} // namespace lumenframe
