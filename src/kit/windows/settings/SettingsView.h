#pragma once

// The settings page: the five shortcuts with their presets, what happens after a capture, the
// Cairnpost account and uploads, and the system settings. Every control reads and writes the settings
// store, the account controller or the shortcut recorder, and a change takes effect at once. The page
// is built anew at every opening of the settings window; when it goes away it ends a shortcut
// recording and drops a held-back proposal.

#include "preferences/AppSettings.h"
#include "windows/PendingShortcuts.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QFileDialog;
class QScrollArea;
class QVBoxLayout;

namespace lumenframe {

class AccountController;
class AccountRow;
class HotkeyRecorder;
class HUDSegmented;
class HUDToggleBody;
class RowLabel;
class ShortcutAcknowledgement;
class ShortcutRecorder;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `permissionGranted`: whether screen capture was allowed when the page was built; never re-read.
    SettingsView(AppSettings &settings, AccountController &account, ShortcutRecorder &recorder, bool permissionGranted,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    // What "After uploading, copy" shows for a choice.
    static QString copyExample(UploadCopyFormat format);

    // Opens the folder chooser on the current save folder; choosing a folder stores it. The dialog is
    // returned for whoever wants to follow it; it deletes itself when closed.
    QFileDialog *chooseFolder();

    // Scrolls the Cairnpost section into view, and keeps it there as the account's state and messages
    // change, until the user scrolls the page. A sign-in started while the page shows does this itself.
    void followAccount();
    bool isFollowingAccount() const { return m_followingAccount; }

    // The page's parts, for the window and for tests.
    QScrollArea *scrollArea() const { return m_scroll; }
    QList<QWidget *> sections() const { return m_sections; }
    QList<HotkeyRecorder *> shortcutRows() const { return m_rows; }
    ShortcutAcknowledgement *notice() const;
    // The switch whose label has this title, the button with this title, or null.
    HUDToggleBody *toggle(const QString &title) const;
    QAbstractButton *button(const QString &title) const;
    RowLabel *saveFolderLabel() const { return m_saveFolder; }
    RowLabel *copyLabel() const { return m_copyLabel; }
    HUDSegmented *copyChoice() const { return m_copyChoice; }

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *section(const QString &index, const QString &title, const QList<QWidget *> &rows);
    QWidget *shortcutsSection();
    QWidget *afterCaptureSection();
    QWidget *cairnpostSection();
    QWidget *systemSection();
    HUDToggleBody *boolSwitch(const QString &title, const QString &detail, bool on, void (AppSettings::*signal)(bool),
                              void (AppSettings::*setter)(bool));
    void followPending();
    void accountChanged();
    void scrollToAccount();

    AppSettings &m_settings;
    AccountController &m_account;
    ShortcutRecorder &m_recorder;
    const bool m_permissionGranted;

    QScrollArea *m_scroll = nullptr;
    QList<QWidget *> m_sections;
    QList<HotkeyRecorder *> m_rows;
    QVBoxLayout *m_shortcutRows = nullptr;
    QPointer<ShortcutAcknowledgement> m_notice;
    // The proposal the notice on the page explains.
    std::optional<PendingShortcuts> m_noticeShows;
    QList<HUDToggleBody *> m_toggles;
    RowLabel *m_saveFolder = nullptr;
    RowLabel *m_copyLabel = nullptr;
    HUDSegmented *m_copyChoice = nullptr;
    bool m_followingAccount = false;
};

} // namespace lumenframe
