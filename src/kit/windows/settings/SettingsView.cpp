/*
 * Builds the settings page as a header and four stacked sections in a scroll area, and binds its
 * controls to the stored settings. A control's change calls a setter, and the settings' signal
 * brings the stored value back, so changes made elsewhere show up too. Shortcut edits go through
 * the recorder instead, whose pending proposal appears as a notice under the shortcut rows. While
 * m_followingAccount is set, account changes and showing the page scroll to the account section;
 * scrolling by the user clears it.
 */
#include "windows/settings/SettingsView.h"

#include "BundleInfo.h"
#include "CaptureHistory.h"
#include "account/AccountController.h"
#include "network/Cairnpost.h"
#include "network/ServiceText.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDChip.h"
#include "theme/HUDLabel.h"
#include "theme/HUDPanel.h"
#include "theme/HUDSegmented.h"
#include "theme/HUDToggleStyle.h"
#include "theme/Hairline.h"
#include "theme/KeyNotation.h"
#include "theme/SectionHeader.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "windows/FileDialogLayout.h"
#include "windows/KeyboardSettings.h"
#include "windows/ShortcutRecorder.h"
#include "windows/WindowPage.h"
#include "windows/settings/AccountRow.h"
#include "windows/settings/HotkeyRecorder.h"
#include "windows/settings/RowLabel.h"
#include "windows/settings/ShortcutAcknowledgement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

QLabel *wrappingText(const QString &content, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    // Plain text, so that a message containing characters such as < is shown as written and not
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(HUD::mono(11, QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

HUDButtonBody *compactButton(const QString &title, HUDButtonStyle::Kind kind, QWidget *parent)
{
    return new HUDButtonBody(title, HUDButtonStyle(kind, true), parent);
}

// A row of widgets side by side, vertically centred.
QWidget *hstack(QWidget *parent, int spacing, const QList<QWidget *> &items, int stretchAt = -1)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (int i = 0; i < items.size(); ++i) {
        // The stretch goes in front of the item at stretchAt. With two items, 1 pushes the second
        // to the right edge, 2 keeps both at the left (the case after the loop), and the default
        // −1 adds no stretch.
        if (i == stretchAt) row->addStretch(1);
        items[i]->setParent(box);
        row->addWidget(items[i], 0, Qt::AlignVCenter);
    }
    if (stretchAt >= items.size()) row->addStretch(1);
    return box;
}

} // namespace

SettingsView::SettingsView(AppSettings &settings, AccountController &account, ShortcutRecorder &recorder,
                           bool permissionGranted, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_account(account), m_recorder(recorder),
      m_permissionGranted(permissionGranted)
{
    const WindowPage page = WindowPage::frame(this, 0.5, 44, 10);
    page.header->addWidget(
        new HUDLabel(QStringLiteral("Lumenframe · Settings"), HUD::textSecondary(), 11, QFont::DemiBold, this));
    page.header->addStretch(1);
    page.header->addWidget(new HUDChip(QStringLiteral("v") + BundleInfo::version(), HUD::textTertiary(), this));

    m_scroll = WindowPage::scrollArea(this);
    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(24, 22, 24, 22);
    sections->setSpacing(26);
    // This is the order on the page, and scrollToAccount depends on it: it takes index 2 as the
    // account section, which is the one headed 03.
    m_sections = {shortcutsSection(), afterCaptureSection(), cairnpostSection(), systemSection()};
    for (QWidget *s : std::as_const(m_sections)) {
        s->setParent(content);
        sections->addWidget(s);
    }
    sections->addStretch(1);
    WindowPage::setScrollContent(m_scroll, content);
    page.column->addWidget(m_scroll, 1);

    // What a sign-in is doing shows in the account row and under it: while one runs, that part of the page
    // stays in view, also when the page was opened at another section for it.
    for (auto signal :
         {&AccountController::stateChanged, &AccountController::messageChanged, &AccountController::waitChanged})
        connect(&m_account, signal, this, &SettingsView::accountChanged);
    // actionTriggered reports the user's own scrolling. ensureWidgetVisible moves the bar by
    // setting its value, which does not emit it, so the page's own scrolling does not end the
    // following.
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_followingAccount = false; });
    // A sign-in may already be running when the page is built; showEvent then does the scrolling.
    if (m_account.state().kind == AccountController::State::Kind::signingIn) m_followingAccount = true;
}

void SettingsView::followAccount()
{
    // Set first, because scrollToAccount returns at once without it.
    m_followingAccount = true;
    scrollToAccount();
}

void SettingsView::accountChanged()
{
    // A running sign-in turns following on, but its end does not turn it off, so the outcome is
    // brought into view as well. A user who scrolls away during a sign-in is brought back at the
    // next account change, since the flag is set again here.
    if (m_account.state().kind == AccountController::State::Kind::signingIn) m_followingAccount = true;
    if (!m_followingAccount) return;
    // After the account row has been rebuilt and laid out.
    QTimer::singleShot(0, this, &SettingsView::scrollToAccount);
}

void SettingsView::scrollToAccount()
{
    // The flag is checked again because this often runs from a timer, and the user may have
    // scrolled since it was started.
    if (!m_followingAccount || m_sections.size() < 3) return;
    // Delivers the waiting layout requests now. Otherwise the positions read below could date from
    // before the account row's change, and the page would stop at the wrong place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The whole section when it fits: the account row, its message and the upload switches under them.
    m_scroll->ensureWidgetVisible(m_sections.at(2), 0, 22);
    // On a page too short for it, the account row at least.
    if (auto *row = m_sections.at(2)->findChild<AccountRow *>()) m_scroll->ensureWidgetVisible(row, 0, 22);
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Following may have been turned on before the page had its final geometry, so the scroll
    // waits for the event loop.
    if (m_followingAccount) QTimer::singleShot(0, this, &SettingsView::scrollToAccount);
}

SettingsView::~SettingsView() = default;

ShortcutAcknowledgement *SettingsView::notice() const { return m_notice; }

// A spontaneous hide comes from the window system, for example on minimising, and leaves a
// recording alone. A hide by the application itself ends it.
void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing the window ends a recording (the hot keys come back) and drops a held-back proposal.
    if (!event->spontaneous()) m_recorder.settingsClosed();
}

// Puts a heading above a panel that holds the rows in the given order. The rows are reparented
// into the panel's content, so callers may create them with another parent or none.
QWidget *SettingsView::section(const QString &index, const QString &title, const QList<QWidget *> &rows)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(index, title, box));
    auto *inner = new QWidget;
    auto *rowsLayout = new QVBoxLayout(inner);
    rowsLayout->setContentsMargins(16, 16, 16, 16);
    rowsLayout->setSpacing(14);
    for (QWidget *row : rows) {
        row->setParent(inner);
        rowsLayout->addWidget(row);
    }
    column->addWidget(new HUDPanel(inner, QColor(), box));
    return box;
}

// Binds a switch to one setting in both directions; the initial value, signal and setter passed in
// must belong to the same setting. A click runs the setter, and the signal that follows finds the
// switch already at that value and stops. The accessible name is also the key by which toggle
// finds the switch.
HUDToggleBody *SettingsView::boolSwitch(const QString &title, const QString &detail, bool on,
                                        void (AppSettings::*signal)(bool), void (AppSettings::*setter)(bool))
{
    auto *toggle = new HUDToggleBody(new RowLabel(title, detail), on, this);
    toggle->setAccessibleName(title);
    connect(toggle, &QAbstractButton::toggled, this, [this, setter](bool value) { (m_settings.*setter)(value); });
    connect(&m_settings, signal, toggle, [toggle](bool value) {
        if (toggle->isChecked() == value) return;
        // For a change from elsewhere, the switch moves without emitting toggled, which would call
        // the setter a second time.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(value);
    });
    m_toggles << toggle;
    return toggle;
}

QWidget *SettingsView::shortcutsSection()
{
    auto *rowsBox = new QWidget(this);
    m_shortcutRows = new QVBoxLayout(rowsBox);
    m_shortcutRows->setContentsMargins(0, 0, 0, 0);
    m_shortcutRows->setSpacing(14);
    for (const HotkeyAction action : HotkeyAction::allCases) {
        auto *row = new HotkeyRecorder(action, m_settings, m_recorder, rowsBox);
        m_rows << row;
        m_shortcutRows->addWidget(row);
    }
    connect(&m_recorder, &ShortcutRecorder::changed, this, &SettingsView::followPending);
    // A proposal may be pending before the page exists. This needs m_shortcutRows, where the
    // notice is added below the last row.
    followPending();

    auto *hint = new QWidget(this);
    auto *hintColumn = new QVBoxLayout(hint);
    hintColumn->setContentsMargins(0, 0, 0, 0);
    hintColumn->setSpacing(10);
    // No desktop here keeps Ctrl+Shift+3/4/5 for screenshots of its own, so nothing has to be turned off
    // before the other set of keys is used.
    hintColumn->addWidget(
        wrappingText(QStringLiteral("Global shortcuts work in every app."), HUD::textTertiary(), hint));
    HUDButtonBody *shiftKeys =
        compactButton(QStringLiteral("Use ") + KeyNotation::modifierNames(KeyModifiers::shift | KeyModifiers::command) +
                          QStringLiteral(" keys"),
                      HUDButtonStyle::Kind::standard, hint);
    shiftKeys->setToolTip(KeyNotation::inText(QStringLiteral("⇧⌘4 area · ⇧⌘5 window · ⇧⌘3 screen")));
    connect(shiftKeys, &QAbstractButton::clicked, &m_recorder, [this] { m_recorder.apply(HotkeyPreset::macOS); });
    HUDButtonBody *defaults =
        compactButton(QStringLiteral("Restore Lumenframe defaults"), HUDButtonStyle::Kind::ghost, hint);
    defaults->setToolTip(KeyNotation::inText(QStringLiteral("⌥⌘4 area · ⌥⌘5 window · ⌥⌘3 screen")));
    connect(defaults, &QAbstractButton::clicked, &m_recorder, [this] { m_recorder.apply(HotkeyPreset::lumenframe); });
    hintColumn->addWidget(hstack(hint, 8, {shiftKeys, defaults}, 2));

    return section(QStringLiteral("01"), QStringLiteral("Shortcuts"), {rowsBox, hairline(Qt::Horizontal, this), hint});
}

// Brings the notice in line with the recorder. A pending proposal equal to the one shown leaves
// the notice in place; a different one removes it and builds a new one in the same call; none just
// removes it.
void SettingsView::followPending()
{
    const std::optional<PendingShortcuts> &pending = m_recorder.pending();
    if (m_notice && (!pending || m_noticeShows != *pending)) {
        // The call may come from one of the notice's own callbacks, so deletion is left to the
        // event loop. Hiding it takes it off the page until then.
        m_notice->hide();
        m_notice->deleteLater();
        m_notice = nullptr;
    }
    if (pending && !m_notice) {
        ShortcutRecorder *recorder = &m_recorder;
        m_notice = new ShortcutAcknowledgement(
            *pending, [] { KeyboardSettings::open(); }, [recorder] { recorder->acknowledge(); },
            [recorder] { recorder->dismissPending(); }, m_shortcutRows->parentWidget());
        // Kept for the comparison above at the next change.
        m_noticeShows = *pending;
        m_shortcutRows->addWidget(m_notice);
    }
}

QWidget *SettingsView::afterCaptureSection()
{
    HUDToggleBody *editor =
        boolSwitch(QStringLiteral("Open the editor"),
                   QStringLiteral("Off: copy the image and show a small panel with Edit and Upload"),
                   m_settings.showEditorAfterCapture(), &AppSettings::showEditorAfterCaptureChanged,
                   &AppSettings::setShowEditorAfterCapture);
    HUDToggleBody *sound = boolSwitch(QStringLiteral("Play capture sound"), QString(), m_settings.playSound(),
                                      &AppSettings::playSoundChanged, &AppSettings::setPlaySound);
    HUDToggleBody *save = boolSwitch(QStringLiteral("Save every capture to the folder"),
                                     QStringLiteral("A PNG named by date and time, as well as the clipboard"),
                                     m_settings.saveEveryCapture(), &AppSettings::saveEveryCaptureChanged,
                                     &AppSettings::setSaveEveryCapture);

    m_saveFolder = new RowLabel(QStringLiteral("Save folder"),
                                CaptureSaver::shownFolder(QUrl::fromLocalFile(m_settings.saveFolder())), nullptr,
                                RowLabel::Detail::path);
    // The label follows the stored folder, so a choice in the dialog reaches it through the
    // settings and not directly.
    connect(&m_settings, &AppSettings::saveFolderChanged, m_saveFolder, [this](const QString &folder) {
        m_saveFolder->setDetail(CaptureSaver::shownFolder(QUrl::fromLocalFile(folder)));
    });
    HUDButtonBody *choose = compactButton(QStringLiteral("Choose…"), HUDButtonStyle::Kind::standard, this);
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseFolder(); });
    QWidget *folderRow = hstack(this, 12, {m_saveFolder, choose}, 1);

    return section(QStringLiteral("02"), QStringLiteral("After capture"), {editor, sound, save, folderRow});
}

// Opens the dialog without blocking and returns it while it is still open. It deletes itself when
// closed, so a caller must not keep the pointer beyond that.
QFileDialog *SettingsView::chooseFolder()
{
    // The save folder is made at the first save: until then the chooser starts in its nearest folder
    // that exists, not wherever the application was started from.
    QString start = QDir::cleanPath(m_settings.saveFolder());
    // Climbs one parent at a time. If /home/u/Pictures exists but /home/u/Pictures/Shots does not,
    // the dialog starts in Pictures. The second condition ends the loop at the root, whose parent
    // is itself.
    while (!QFileInfo(start).isDir() && QFileInfo(start).absolutePath() != start)
        start = QFileInfo(start).absolutePath();
    // Untitled, the dialog would take the toolkit's own title for a folder search.
    auto *dialog = new QFileDialog(window(), QStringLiteral("Choose Save Folder"), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    // The desktop's own dialog may not be able to create folders or take the confirm title.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use Folder"));
    FileDialogLayout::makeReadable(dialog);
    QPointer<SettingsView> self(this);
    // Cancelling emits no fileSelected, so the stored folder stays as it is.
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &folder) {
        if (self && !folder.isEmpty()) self->m_settings.setSaveFolder(folder);
    });
    dialog->open();
    return dialog;
}

// Shows what the clipboard would receive, using a sample file name: the bare link, or for markdown
// the same link inside ![Screenshot](…). The image has no text form, so it leaves the switch for
// the sentence at the end.
QString SettingsView::copyExample(UploadCopyFormat format)
{
    const QString link = Cairnpost::under("/abc123.png").toString();
    switch (format) {
    case UploadCopyFormat::link:
        return link;
    case UploadCopyFormat::markdown:
        return QStringLiteral("![Screenshot](") + link + QStringLiteral(")");
    case UploadCopyFormat::image:
        break;
    }
    return QStringLiteral("The image itself; the link stays in Recent");
}

QWidget *SettingsView::cairnpostSection()
{
    // scrollToAccount finds this row by its type among the section's children, so it has to stay
    // inside this section.
    auto *accountRow = new AccountRow(m_account, this);

    auto *message = new QWidget(this);
    auto *messageRow = new QHBoxLayout(message);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(8);
    messageRow->addWidget(new StatusDot(StatusDot::Tone::warn, message), 0, Qt::AlignTop);
    QLabel *messageText = wrappingText(QString(), HUD::warm(), message);
    messageRow->addWidget(messageText, 1);
    // Visibility depends on whether a message is present, not on its text. The direct call below
    // sets the first state, and without a message it hides the dot and the text together.
    const auto followMessage = [this, message, messageText] {
        // The service's words, and the system's, read as written: no direction controls.
        messageText->setText(ServiceText::shown(m_account.message().value_or(QString())));
        message->setVisible(m_account.message().has_value());
    };
    connect(&m_account, &AccountController::messageChanged, message, followMessage);
    followMessage();

    HUDToggleBody *upload = boolSwitch(QStringLiteral("Upload after capture"),
                                       QStringLiteral("Sends every capture to Cairnpost, then copies the result"),
                                       m_settings.uploadAfterCapture(), &AppSettings::uploadAfterCaptureChanged,
                                       &AppSettings::setUploadAfterCapture);
    HUDToggleBody *recordings = boolSwitch(
        QStringLiteral("Upload recordings automatically"),
        QStringLiteral("Off: a recording stays on this computer until you press Upload"), m_settings.uploadRecordings(),
        &AppSettings::uploadRecordingsChanged, &AppSettings::setUploadRecordings);

    m_copyLabel = new RowLabel(QStringLiteral("After uploading, copy"), copyExample(m_settings.copyAfterUpload()));
    QVariantList options;
    // The formats travel through the control as integers in a QVariant. The title lookup and the
    // selection handler turn them back with UploadCopyFormat::Value, so all of these places must
    // use the same conversion.
    for (const UploadCopyFormat format : UploadCopyFormat::allCases)
        options << QVariant::fromValue(int(format));
    m_copyChoice =
        new HUDSegmented(options, QVariant::fromValue(int(m_settings.copyAfterUpload())), [](const QVariant &option) {
            return UploadCopyFormat(UploadCopyFormat::Value(option.toInt())).title();
        });
    connect(m_copyChoice, &HUDSegmented::selectionChanged, this, [this](const QVariant &selection) {
        m_settings.setCopyAfterUpload(UploadCopyFormat(UploadCopyFormat::Value(selection.toInt())));
    });
    // The example text changes here and not in the selection handler, so it shows the format the
    // settings report.
    connect(&m_settings, &AppSettings::copyAfterUploadChanged, this, [this](UploadCopyFormat format) {
        m_copyChoice->setSelection(QVariant::fromValue(int(format)));
        m_copyLabel->setDetail(copyExample(format));
    });
    QWidget *copyRow = hstack(this, 12, {m_copyLabel, m_copyChoice}, 1);

    return section(QStringLiteral("03"), QStringLiteral("Cairnpost"),
                   {accountRow, message, hairline(Qt::Horizontal, this), upload, recordings, copyRow});
}

QWidget *SettingsView::systemSection()
{
    // The second line is the last login error; without one it is empty and hidden.
    auto *loginLabel =
        new RowLabel(QStringLiteral("Launch at login"), m_settings.launchAtLoginError().value_or(QString()));
    auto *login = new HUDToggleBody(loginLabel, m_settings.launchAtLogin(), this);
    login->setAccessibleName(QStringLiteral("Launch at login"));
    m_toggles << login;
    // The switch asks the login item and then shows what the system reports, which may differ (the
    // answer comes as launchAtLoginChanged).
    connect(login, &QAbstractButton::toggled, this, [this](bool on) { m_settings.setLaunchAtLogin(on); });
    connect(&m_settings, &AppSettings::launchAtLoginChanged, login, [login](bool on) {
        // The reported state must not count as a new request. If the user switches on and the
        // system reports off, the switch goes back without calling setLaunchAtLogin(false).
        const QSignalBlocker quiet(login);
        login->setChecked(on);
    });
    connect(&m_settings, &AppSettings::launchAtLoginErrorChanged, loginLabel,
            [loginLabel](const std::optional<QString> &error) { loginLabel->setDetail(error.value_or(QString())); });

    auto *status = new QWidget(this);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    // The permission is the value given to the constructor; no signal updates this row afterwards.
    statusRow->addWidget(new StatusDot(m_permissionGranted ? StatusDot::Tone::ok : StatusDot::Tone::warn, status));
    statusRow->addWidget(
        new RowLabel(QStringLiteral("Screen recording"),
                     m_permissionGranted ? QStringLiteral("Allowed")
                                         : QStringLiteral("Needed to capture — start Lumenframe as a trusted X client"),
                     status));
    // X11 has no settings pane for screen access: the row has no button to open one.
    QWidget *permissionRow = hstack(this, 12, {status}, 1);

    return section(QStringLiteral("04"), QStringLiteral("System"), {login, permissionRow});
}

// Compares the accessible name given at creation, so the title must match exactly. An unknown
// title gives null.
HUDToggleBody *SettingsView::toggle(const QString &title) const
{
    for (HUDToggleBody *t : m_toggles)
        if (t->accessibleName() == title) return t;
    return nullptr;
}

QAbstractButton *SettingsView::button(const QString &title) const
{
    // Searches all descendants, including the account row and the notice. A visible match wins,
    // since a hidden button may carry the same title; the second pass still finds a button while
    // the page is not shown, when nothing counts as visible.
    const auto buttons = findChildren<HUDButtonBody *>();
    for (HUDButtonBody *b : buttons)
        if (b->text() == title && b->isVisible()) return b;
    for (HUDButtonBody *b : buttons)
        if (b->text() == title) return b;
    return nullptr;
}

} // namespace lumenframe
