#pragma once

// The tray icon and its menu: a live header, the capture and recording commands, the file commands,
// the account, updates, settings and quit. The menu is refreshed every time it opens; the capture rows
// show the user's global shortcuts. Its commands go to its host.

#include "Hotkeys.h"
#include "capture/LastCapture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QStyle;
class QSystemTrayIcon;
class QWidget;
class QWidgetAction;

namespace lumenframe {

class AccountController;
class AppSettings;
class MenuHeaderView;
class UrlOpener;

class StatusMenu : public QObject {
    Q_OBJECT

public:
    // How the header is shown: as its view, or, where the menu is handed to the desktop to draw (which
    // drops custom rows), as a plain disabled text row.
    enum class HeaderStyle { view, plainText };

    // The platform's modifier-flag values of a key equivalent.
    static constexpr quint64 commandMask = 0x100000;
    static constexpr quint64 optionMask = 0x80000;
    static constexpr quint64 controlMask = 0x40000;
    static constexpr quint64 shiftMask = 0x20000;

    // What the menu shows of the rest of the application, and where its commands go.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool screenCaptureAccess() const = 0;
        // The recording phase is "recording": the menu offers Stop Recording.
        virtual bool isRecording() const = 0;
        // The settings window once it exists; a browser sign-in started from the menu belongs to it.
        virtual QWidget *settingsWindow() const = 0;

        // Every capture and recording request of the capture rows.
        virtual void start(HotkeyAction action) = 0;
        virtual void toggleMicrophone() = 0;
        virtual void openImagePanel() = 0;
        virtual void openRecent() = 0;
        // The last capture, read once at each refresh: the upload row's title and its action both
        // describe it.
        virtual LastCapture lastCapture() = 0;
        virtual void uploadLastCapture(const LastCapture &last) = 0;
        virtual void checkForUpdates() = 0;
        virtual void openSettings() = 0;
    };

    // Shows the tray icon, then builds its menu. Every collaborator must outlive the menu. `account` is
    // asked for only once the icon shows (making the account reads the stored session). Without a
    // header style, the desktop's tray decides (detectHeaderStyle).
    StatusMenu(Host &host, AppSettings &settings, std::function<AccountController &()> account, UrlOpener &urlOpener,
               std::optional<HeaderStyle> headerStyle = std::nullopt, QObject *parent = nullptr);
    ~StatusMenu() override;

    // plainText when a StatusNotifierItem host takes the tray's menu over D-Bus.
    static HeaderStyle detectHeaderStyle();

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *menu() const { return m_menu; }
    QAction *headerItem() const;
    const QHash<HotkeyAction, QAction *> &captureItems() const { return m_captureItems; }
    QAction *accountItem() const { return m_accountItem; }
    QAction *uploadLastItem() const { return m_uploadLastItem; }
    QAction *microphoneItem() const { return m_microphoneItem; }
    // The row that runs the manual update check.
    QAction *checkForUpdatesItem() const { return m_checkForUpdatesItem; }
    // The header's current view; none before the menu first opens, or with the plain-text header.
    MenuHeaderView *headerView() const { return m_headerView; }

    // A row's title without its key text.
    static QString title(const QAction *item);
    // The key text a row shows ("⌥⌘4", "⌘,"), or empty.
    static QString keyText(const QAction *item);
    // The key equivalent as set (a lower-case character, or empty) and its modifier mask.
    static QString keyEquivalent(const QAction *item);
    static quint64 keyEquivalentModifierMask(const QAction *item);
    // Sets the key equivalent (a lower-case character, or empty for none) and its modifier mask; a row
    // without a key has no modifiers either.
    static void setKeyEquivalent(QAction *item, const QString &key, quint64 mask);
    static quint64 modifierMask(KeyModifiers modifiers);

    // Re-titles and re-enables the rows and, while the menu shows or is about to, rebuilds the header.
    void refreshHeader();
    void refreshMenuShortcuts();
    // The icon for the recording phase: the red recording symbol while recording, the glyph otherwise.
    void showRecording(bool recording);
    // The application quits: every row but Quit is disabled and does nothing, since a command would
    // only start work the quit then waits for or cuts off. Quit stays: choosing it again ends the wait.
    void quitBegan();
    // The quit waits for the saves under way: the header says so until the process ends.
    void quitWaits();
    bool showsSavingBeforeQuit() const { return m_savingBeforeQuit; }
    QAction *quitItem() const { return m_quitItem; }

    // What the rows do.
    void menuWillOpen();
    void menuCapture(QAction *item);
    void accountMenuAction();
    void openSaveFolder();

    // Opens the menu by the icon, as a click on the icon does.
    void popUp();
    // Where a menu of `menu` size opens for the tray icon at `icon` on a screen of `screen` (global
    // pixels): under the icon, or over it when the icon is in the screen's lower half (a bottom panel),
    // its leading edge on the icon's, kept on the screen.
    static QPoint menuPosition(const QRect &icon, const QSize &menu, const QRect &screen);

private:
    QAction *addRow(const QString &title, const QString &symbol, void (StatusMenu::*slot)());
    QAction *addRow(const QString &title, const QString &symbol, std::function<void()> action);
    void rebuildHeaderView();
    void disableAllButQuit();

    Host &m_host;
    AppSettings &m_settings;
    std::function<AccountController &()> m_account;
    UrlOpener &m_urlOpener;
    HeaderStyle m_headerStyle = HeaderStyle::view;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_menu = nullptr;
    QStyle *m_style = nullptr;
    QWidgetAction *m_headerItem = nullptr;
    QAction *m_plainHeaderItem = nullptr;
    QWidget *m_headerHost = nullptr;
    MenuHeaderView *m_headerView = nullptr;
    bool m_opening = false;
    LastCapture m_last;
    QHash<HotkeyAction, QAction *> m_captureItems;
    QAction *m_accountItem = nullptr;
    QAction *m_uploadLastItem = nullptr;
    QAction *m_microphoneItem = nullptr;
    QAction *m_checkForUpdatesItem = nullptr;
    QAction *m_quitItem = nullptr;
    bool m_quitting = false;
    bool m_savingBeforeQuit = false;
};

} // namespace lumenframe
