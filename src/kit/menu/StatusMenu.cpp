#include "menu/StatusMenu.h"

#include "CaptureHistory.h"
#include "UrlOpener.h"
#include "account/AccountController.h"
#include "menu/DrawnIcon.h"
#include "menu/MenuCheckStyle.h"
#include "menu/MenuHeaderView.h"
#include "menu/MenuSymbols.h"
#include "menu/StatusIcon.h"
#include "preferences/AppSettings.h"
#include "theme/HUDSymbols.h"
#include "theme/KeyNotation.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidgetAction>

namespace lumenframe {

namespace {

// A chosen capture starts this long after the menu closes, so the menu is gone from the screen first.
constexpr int captureDelayMs = 180;

const char *const titleProperty = "title";
const char *const keyProperty = "keyEquivalent";
const char *const maskProperty = "keyEquivalentModifierMask";

QIcon symbolIcon(const QString &name)
{
    const bool own = MenuSymbols::has(name);
    if (!own && !HUDSymbols::has(name)) return {};
    return DrawnIcon::make([name, own](QPainter &painter, const QRectF &rect, QIcon::Mode mode) {
        const QColor color = mode == QIcon::Disabled ? HUD::textTertiary() : HUD::text();
        const qreal side = std::min(rect.width(), rect.height()) * 0.85;
        if (own)
            MenuSymbols::paint(painter, name, QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                               color);
        else
            HUDSymbols::paint(painter, name, rect.center(), side, color);
    });
}

// The menu is drawn dark, like the header's components expect.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, HUD::raised());
    palette.setColor(QPalette::Base, HUD::raised());
    palette.setColor(QPalette::WindowText, HUD::text());
    palette.setColor(QPalette::Text, HUD::text());
    palette.setColor(QPalette::ButtonText, HUD::text());
    palette.setColor(QPalette::Button, HUD::raised());
    palette.setColor(QPalette::Highlight, HUD::cyanSurface());
    palette.setColor(QPalette::HighlightedText, HUD::text());
    palette.setColor(QPalette::Mid, HUD::borderSubtle());
    palette.setColor(QPalette::Light, HUD::border());
    palette.setColor(QPalette::Dark, HUD::void_());
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, HUD::textTertiary());
    return palette;
}

} // namespace

StatusMenu::StatusMenu(Host &host, AppSettings &appSettings, std::function<AccountController &()> account,
                       UrlOpener &urlOpener, std::optional<HeaderStyle> headerStyle, QObject *parent)
    : QObject(parent), m_host(host), m_settings(appSettings), m_account(std::move(account)), m_urlOpener(urlOpener)
{
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setIcon(StatusIcon::image());
    m_statusItem->setToolTip(QStringLiteral("Lumenframe"));
    // The icon is all a launch shows: it goes up before the menu is built. The menu is complete before
    // a click on the icon is handled, which happens only once the launch has returned to the event loop.
    m_statusItem->show();
    m_headerStyle = headerStyle.value_or(detectHeaderStyle());

    m_menu = new QMenu;
    m_menu->setAccessibleName(QStringLiteral("Lumenframe"));
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) m_style = new MenuCheckStyle(fusion);
    if (m_style) {
        m_style->setParent(this);
        m_menu->setStyle(m_style);
    }
    m_menu->setPalette(darkPalette());
    // Fusion draws separators in a shade that vanishes on a dark menu.
    m_menu->setStyleSheet(QStringLiteral("QMenu::separator { height: 1px; margin: 4px 10px; background: %1; }")
                              .arg(HUD::border().name(QColor::HexArgb)));
    connect(m_menu, &QMenu::aboutToShow, this, &StatusMenu::menuWillOpen);

    if (m_headerStyle == HeaderStyle::view) {
        m_headerItem = new QWidgetAction(m_menu);
        // One host for the life of the menu: a widget action keeps the widget it first handed to the
        // menu, so the header's view is replaced inside it.
        m_headerHost = new QWidget;
        auto *layout = new QVBoxLayout(m_headerHost);
        layout->setContentsMargins(0, 0, 0, 0);
        m_headerItem->setDefaultWidget(m_headerHost);
        m_menu->addAction(m_headerItem);
    } else {
        m_plainHeaderItem = m_menu->addAction(QString());
        m_plainHeaderItem->setEnabled(false);
    }
    m_menu->addSeparator();

    for (const HotkeyAction action : HotkeyAction::allCases) {
        if (action == HotkeyAction::recordArea) m_menu->addSeparator();
        static const QHash<int, QString> symbols{
            {HotkeyAction::captureArea, QStringLiteral("viewfinder")},
            {HotkeyAction::captureWindow, QStringLiteral("macwindow")},
            {HotkeyAction::captureScreen, QStringLiteral("display")},
            {HotkeyAction::recordArea, QStringLiteral("rectangle.dashed.badge.record")},
            {HotkeyAction::recordScreen, QStringLiteral("record.circle")},
        };
        QAction *item = addRow(action.title(), symbols.value(action.index()), std::function<void()>());
        item->setData(action.rawValue());
        connect(item, &QAction::triggered, this, [this, item] { menuCapture(item); });
        m_captureItems.insert(action, item);
    }
    auto send = [this](void (Host::*command)()) { return [this, command] { (m_host.*command)(); }; };
    m_microphoneItem =
        addRow(QStringLiteral("Record Microphone"), QStringLiteral("mic"), send(&Host::toggleMicrophone));
    m_microphoneItem->setCheckable(true);
    m_menu->addSeparator();
    addRow(QStringLiteral("Open Image…"), QStringLiteral("photo"), send(&Host::openImagePanel));
    addRow(QStringLiteral("Recent Captures…"), QStringLiteral("clock.arrow.circlepath"), send(&Host::openRecent));
    // The capture the row's title described when the menu was refreshed, whatever was taken since.
    m_uploadLastItem = addRow(QStringLiteral("Upload Last Capture"), QStringLiteral("arrow.up.circle"),
                              [this] { m_host.uploadLastCapture(m_last); });
    addRow(QStringLiteral("Open Save Folder"), QStringLiteral("folder"), &StatusMenu::openSaveFolder);
    m_menu->addSeparator();
    m_accountItem = addRow(QStringLiteral("Sign In to Cairnpost…"), QStringLiteral("person.crop.circle"),
                           &StatusMenu::accountMenuAction);
    m_checkForUpdatesItem =
        addRow(QStringLiteral("Check for Updates…"), QStringLiteral("arrow.down.circle"), send(&Host::checkForUpdates));
    QAction *settings = addRow(QStringLiteral("Settings…"), QStringLiteral("gearshape"), send(&Host::openSettings));
    setKeyEquivalent(settings, QStringLiteral(","), commandMask);
    // The one row that still acts once the quit has begun.
    m_quitItem = addRow(QStringLiteral("Quit Lumenframe"), QString(), std::function<void()>());
    connect(m_quitItem, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    setKeyEquivalent(m_quitItem, QStringLiteral("q"), commandMask);

    // A desktop that draws the menu itself places it too. Otherwise this side opens it, by the icon:
    // Qt would open a context menu at the pointer, over the icon and the panel.
    if (m_headerStyle == HeaderStyle::plainText) m_statusItem->setContextMenu(m_menu);
    // A plain click opens the menu too, as a click on a menu-bar item does. A click soon after another
    // one (also after one on the menu itself) comes as a double click.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
            reason == QSystemTrayIcon::Context)
            popUp();
    });
    refreshHeader();
    refreshMenuShortcuts();
}

StatusMenu::~StatusMenu()
{
    m_statusItem->setContextMenu(nullptr);
    delete m_menu;
}

StatusMenu::HeaderStyle StatusMenu::detectHeaderStyle()
{
    // The same question Qt asks before it hands the tray to a StatusNotifierItem host.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return HeaderStyle::view;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher)) return HeaderStyle::view;
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return properties.property("IsStatusNotifierHostRegistered").toBool() ? HeaderStyle::plainText : HeaderStyle::view;
}

QAction *StatusMenu::headerItem() const
{
    return m_headerItem ? static_cast<QAction *>(m_headerItem) : m_plainHeaderItem;
}

QAction *StatusMenu::addRow(const QString &title, const QString &symbol, void (StatusMenu::*slot)())
{
    return addRow(title, symbol, [this, slot] { (this->*slot)(); });
}

QAction *StatusMenu::addRow(const QString &title, const QString &symbol, std::function<void()> action)
{
    QAction *item = m_menu->addAction(title);
    item->setProperty(titleProperty, title);
    item->setIconVisibleInMenu(true);
    if (!symbol.isEmpty()) item->setIcon(symbolIcon(symbol));
    if (action)
        connect(item, &QAction::triggered, this, [this, action = std::move(action)] {
            if (!m_quitting) action();
        });
    return item;
}

QString StatusMenu::title(const QAction *item)
{
    const QVariant title = item->property(titleProperty);
    return title.isValid() ? title.toString() : item->text();
}

QString StatusMenu::keyText(const QAction *item)
{
    const QString key = keyEquivalent(item);
    if (key.isEmpty()) return {};
    const quint64 mask = keyEquivalentModifierMask(item);
    KeyModifiers modifiers;
    if (mask & controlMask) modifiers = modifiers | KeyModifiers::control;
    if (mask & optionMask) modifiers = modifiers | KeyModifiers::option;
    if (mask & shiftMask) modifiers = modifiers | KeyModifiers::shift;
    if (mask & commandMask) modifiers = modifiers | KeyModifiers::command;
    // The key's own code when it has one, so the row reads like every other view of the combination.
    const QString name = key.toUpper();
    for (const auto &[code, keyName] : KeyCodes::names()) {
        if (keyName == name) return KeyNotation::text(KeyCombo(code, modifiers));
    }
    const QString prefix = KeyNotation::modifierNames(modifiers);
    return prefix.isEmpty() ? name : prefix + u'+' + name;
}

QString StatusMenu::keyEquivalent(const QAction *item) { return item->property(keyProperty).toString(); }

quint64 StatusMenu::keyEquivalentModifierMask(const QAction *item)
{
    return item->property(maskProperty).toULongLong();
}

void StatusMenu::setKeyEquivalent(QAction *item, const QString &key, quint64 mask)
{
    item->setProperty(keyProperty, key);
    item->setProperty(maskProperty, key.isEmpty() ? quint64(0) : mask);
    // The menu shows what follows a tab as the row's key text.
    const QString keys = keyText(item);
    item->setText(keys.isEmpty() ? title(item) : title(item) + u'\t' + keys);
}

quint64 StatusMenu::modifierMask(KeyModifiers modifiers)
{
    quint64 mask = 0;
    if (modifiers.contains(KeyModifiers::command)) mask |= commandMask;
    if (modifiers.contains(KeyModifiers::option)) mask |= optionMask;
    if (modifiers.contains(KeyModifiers::control)) mask |= controlMask;
    if (modifiers.contains(KeyModifiers::shift)) mask |= shiftMask;
    return mask;
}

void StatusMenu::refreshMenuShortcuts()
{
    for (auto it = m_captureItems.cbegin(); it != m_captureItems.cend(); ++it) {
        const KeyCombo combo = m_settings.combo(it.key());
        const std::optional<QString> name = KeyCodes::name(combo.keyCode);
        // Only a one-character key fits a menu's key text; "Space" or "F5" shows none.
        if (name && name->size() == 1)
            setKeyEquivalent(it.value(), name->toLower(), modifierMask(combo.modifiers));
        else
            setKeyEquivalent(it.value(), QString(), 0);
    }
}

void StatusMenu::refreshHeader()
{
    m_last = m_host.lastCapture();
    const AccountController::State &state = m_account().state();
    if (m_headerStyle == HeaderStyle::plainText)
        m_plainHeaderItem->setText(MenuHeaderView::plainText(m_host.screenCaptureAccess(), state, m_account().wait(),
                                                             m_account().isKept(), m_savingBeforeQuit));
    else if (m_opening || m_menu->isVisible())
        rebuildHeaderView();

    switch (state.kind) {
    case AccountController::State::Kind::signedIn:
        m_accountItem->setText(QStringLiteral("Sign Out of Cairnpost"));
        m_accountItem->setIcon(symbolIcon(QStringLiteral("rectangle.portrait.and.arrow.right")));
        m_accountItem->setEnabled(true);
        break;
    case AccountController::State::Kind::signedOut:
        m_accountItem->setText(QStringLiteral("Sign In to Cairnpost…"));
        m_accountItem->setIcon(symbolIcon(QStringLiteral("person.crop.circle")));
        m_accountItem->setEnabled(true);
        break;
    case AccountController::State::Kind::signingIn:
        m_accountItem->setText(QStringLiteral("Signing In…"));
        m_accountItem->setEnabled(false);
        break;
    }
    m_accountItem->setProperty(titleProperty, m_accountItem->text());

    m_microphoneItem->setChecked(m_settings.recordMicrophone());

    const bool recording = m_host.isRecording();
    QAction *recordArea = m_captureItems.value(HotkeyAction::recordArea);
    recordArea->setProperty(titleProperty, recording ? QStringLiteral("Stop Recording")
                                                     : HotkeyAction(HotkeyAction::recordArea).title());
    setKeyEquivalent(recordArea, recordArea->property(keyProperty).toString(),
                     recordArea->property(maskProperty).toULongLong());
    m_captureItems.value(HotkeyAction::recordScreen)->setVisible(!recording);

    const QString uploadTitle =
        m_last.link ? QStringLiteral("Copy Last Upload Link") : QStringLiteral("Upload Last Capture");
    m_uploadLastItem->setText(uploadTitle);
    m_uploadLastItem->setProperty(titleProperty, uploadTitle);
    m_uploadLastItem->setEnabled(m_last.exists());
    if (m_quitting) disableAllButQuit();
}

void StatusMenu::quitBegan()
{
    m_quitting = true;
    disableAllButQuit();
}

void StatusMenu::quitWaits()
{
    m_savingBeforeQuit = true;
    refreshHeader();
}

void StatusMenu::disableAllButQuit()
{
    for (QAction *item : m_menu->actions())
        if (item != m_quitItem && !item->isSeparator()) item->setEnabled(false);
}

void StatusMenu::rebuildHeaderView()
{
    delete m_headerView;
    m_headerView = new MenuHeaderView(m_host.screenCaptureAccess(), m_last.summary(), m_account().state(),
                                      m_account().wait(), m_account().isKept(), m_savingBeforeQuit, m_headerHost);
    m_headerHost->layout()->addWidget(m_headerView);
    m_headerHost->adjustSize();
    // Makes the menu measure its rows again.
    m_headerItem->setData(m_headerItem->data().toInt() + 1);
}

void StatusMenu::showRecording(bool recording)
{
    m_statusItem->setIcon(recording ? StatusIcon::recordingImage() : StatusIcon::image());
    m_statusItem->setToolTip(recording ? QStringLiteral("Lumenframe · Recording") : QStringLiteral("Lumenframe"));
}

void StatusMenu::menuWillOpen()
{
    m_opening = true;
    refreshHeader();
    m_opening = false;
    // The header shows the account as it was; a change shows at the next opening.
    m_account().refreshAccount(false);
}

void StatusMenu::menuCapture(QAction *item)
{
    const std::optional<HotkeyAction> action = HotkeyAction::fromRawValue(item->data().toString());
    if (!action || m_quitting) return;
    QTimer::singleShot(captureDelayMs, this, [this, action] {
        if (!m_quitting) m_host.start(*action);
    });
}

void StatusMenu::accountMenuAction()
{
    AccountController &account = m_account();
    if (account.account()) {
        account.signOut();
        return;
    }
    m_host.openSettings();
    account.signIn(m_host.settingsWindow());
}

void StatusMenu::openSaveFolder()
{
    const QString folder = m_settings.saveFolder();
    // An existing folder, or one that cannot be made, still gets its chance to open.
    QDir().mkpath(folder);
    m_urlOpener.open(QUrl::fromLocalFile(folder));
}

void StatusMenu::popUp()
{
    if (m_menu->isVisible()) return;
    const QRect icon = m_statusItem->geometry();
    QScreen *screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen) {
        m_menu->popup(QCursor::pos());
        return;
    }
    // The header is rebuilt as the menu opens, which may change the menu's size: measure it rebuilt.
    m_opening = true;
    refreshHeader();
    m_opening = false;
    m_menu->popup(menuPosition(icon, m_menu->sizeHint(), screen->geometry()));
}

QPoint StatusMenu::menuPosition(const QRect &icon, const QSize &menu, const QRect &screen)
{
    const bool bottomPanel = icon.center().y() > screen.center().y();
    const int y = bottomPanel ? icon.top() - menu.height() : icon.bottom() + 1;
    const int x = std::clamp(icon.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - menu.width()));
    return {x, std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - menu.height()))};
}

} // namespace lumenframe
