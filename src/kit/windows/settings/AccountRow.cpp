/*
 * Shows the account's state as one row: a badge, a column of text lines and, in most states, a
 * button. The row keeps no state of its own; each signal of the controller throws the contents
 * away and builds them anew from the controller's current state and wait. The show functions put
 * the badge into the row and fill the column, then hand their button back to rebuild, which adds
 * column and button after the badge. Clicks go only to the controller, whose signals bring the
 * next rebuild.
 */
#include "windows/settings/AccountRow.h"

#include "account/AccountController.h"
#include "network/ServiceText.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDTextLine.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumenframe {
namespace {

constexpr qreal badgeSize = 38;

QLabel *text(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    // Without this QLabel guesses the format, and content that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(HUD::mono(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

AccountRow::AccountRow(AccountController &account, QWidget *parent) : QWidget(parent), m_account(account)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(12);
    // Three separate signals, since each can change the texts alone: the wait picks the wording
    // while signing in or signed out, and whether the sign-in is kept picks the second line while
    // signed in.
    connect(&account, &AccountController::stateChanged, this, &AccountRow::rebuild);
    connect(&account, &AccountController::waitChanged, this, &AccountRow::rebuild);
    connect(&account, &AccountController::keptChanged, this, &AccountRow::rebuild);
    rebuild();
}

QString AccountRow::uploadsLine(const std::optional<QString> &email)
{
    if (email) return ServiceText::shown(*email) + QStringLiteral(" · uploads go to your account");
    return QStringLiteral("Uploads go to your account");
}

// The lines as last built, from top to bottom and in full, even where the row shows them cut. The
// button's caption and the plan chip are not among them.
QStringList AccountRow::texts() const { return m_texts; }

QString AccountRow::notKeptLine() { return QStringLiteral("Not kept in your keyring · signed out at the next start"); }

// Gives the headline first and the detail second. The switch has no default, so a compiler that
// warns about unhandled enumerators points here when a new wait is added.
std::pair<QString, QString> AccountRow::waitTexts(AccountController::Wait wait)
{
    switch (wait) {
    case AccountController::Wait::readingKeyring:
        return {QStringLiteral("Reading your sign-in…"),
                QStringLiteral("From your keyring · answer its prompt if it asks to be unlocked")};
    case AccountController::Wait::finishing:
        return {QStringLiteral("Finishing sign-in…"), QStringLiteral("Getting your account from Cairnpost")};
    case AccountController::Wait::savingToKeyring:
        return {QStringLiteral("Finishing sign-in…"), QStringLiteral("Saving it to your keyring · answer its prompt")};
    case AccountController::Wait::lockedKeyring:
        return {QStringLiteral("Not signed in"),
                QStringLiteral("Your sign-in is in your locked keyring · unlock it and restart Lumenframe, or sign in "
                               "again")};
    // A sign-in with no particular wait reads the same as one waiting for the browser.
    case AccountController::Wait::browser:
    case AccountController::Wait::none:
        break;
    }
    return {QStringLiteral("Waiting for the browser…"), QStringLiteral("Approve Lumenframe on Cairnpost to finish")};
}

// The column must exist before a show function runs, because the helpers add to m_lines and
// m_column. It enters the row only after the switch: the show functions have added the badge by
// then, which puts the badge on the left.
void AccountRow::rebuild()
{
    clear();
    m_lines = new QWidget(this);
    m_column = new QVBoxLayout(m_lines);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(3);

    const AccountController::State &state = m_account.state();
    HUDButtonBody *button = nullptr;
    switch (state.kind) {
    case AccountController::State::Kind::signedIn:
        button = showSignedIn(*state.account);
        break;
    case AccountController::State::Kind::signingIn:
        button = showSigningIn();
        break;
    case AccountController::State::Kind::signedOut:
        button = showSignedOut();
        break;
    }
    m_row->addWidget(m_lines, 1);
    // There is no button while the keyring is being read; m_button is then null until a later
    // rebuild.
    if (button) m_row->addWidget(button);
    m_button = button;
}

void AccountRow::clear()
{
    // The button being clicked may be the one replaced: it goes on a later turn.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        // Deletion waits for the event loop, so the widget is hidden now; otherwise the old
        // contents would stay visible beside the new ones. Labels inside m_lines go with it as its
        // children.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
    m_texts.clear();
}

void AccountRow::addWaiting(const QString &waiting)
{
    // A live dot and what the account waits for.
    auto *first = new QWidget(m_lines);
    auto *firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(7);
    firstRow->addWidget(new StatusDot(StatusDot::Tone::live, first));
    firstRow->addWidget(text(waiting, 13, QFont::Medium, HUD::cyanText(), first));
    firstRow->addStretch(1);
    m_column->addWidget(first);
    m_texts << waiting;
}

void AccountRow::addWrapping(const QString &content)
{
    QLabel *second = text(content, 11, QFont::Normal, HUD::textTertiary(), m_lines);
    second->setWordWrap(true);
    // Room for two lines and 2 points to spare: a line spacing of 15 gives 32. A longer text is
    // cut rather than making the row taller.
    second->setMaximumHeight(2 * second->fontMetrics().lineSpacing() + 2);
    m_column->addWidget(second);
    m_texts << content;
}

// Needs m_lines and m_column fresh from rebuild. The account is only read while building; the
// click handler goes through m_account, so it does not depend on this reference.
HUDButtonBody *AccountRow::showSignedIn(const Account &account)
{
    m_row->addWidget(new AccountBadge(account, badgeSize, this));
    auto *first = new QWidget(m_lines);
    auto *firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(8);
    // The name and address are the service's: shown without the characters that steer their direction,
    // and cut at their end where the row is too narrow for them, so that the page stays as wide as its
    // window.
    const QString name = ServiceText::shown(account.displayName());
    auto *nameLine = new HUDTextLine(HUD::mono(13, QFont::Medium), HUD::text(), Qt::ElideRight, first);
    nameLine->setObjectName(QStringLiteral("accountName"));
    nameLine->setText(name);
    firstRow->addWidget(nameLine);
    firstRow->addWidget(new PlanChip(account, first));
    firstRow->addStretch(1);
    m_column->addWidget(first);
    m_texts << name;
    // A sign-in that could not be kept replaces the uploads line with a warning in another colour,
    // so the column has two lines either way.
    if (m_account.isKept()) {
        const QString uploads = uploadsLine(account.email);
        auto *second = new HUDTextLine(HUD::mono(11, QFont::Normal), HUD::textTertiary(), Qt::ElideRight, m_lines);
        second->setText(uploads);
        m_column->addWidget(second);
        m_texts << uploads;
    } else {
        m_column->addWidget(text(notKeptLine(), 11, QFont::Normal, HUD::warm(), m_lines));
        m_texts << notKeptLine();
    }
    auto *button =
        new HUDButtonBody(QStringLiteral("Sign out"), HUDButtonStyle(HUDButtonStyle::Kind::standard, true), this);
    connect(button, &QAbstractButton::clicked, &m_account, [this] { m_account.signOut(); });
    return button;
}

HUDButtonBody *AccountRow::showSigningIn()
{
    m_row->addWidget(new AccountBadge(std::nullopt, badgeSize, this));
    // The detail differs by wait, but Cancel is offered for all of them.
    const auto [waiting, detail] = waitTexts(m_account.wait());
    addWaiting(waiting);
    addWrapping(detail);
    auto *button = new HUDButtonBody(QStringLiteral("Cancel"), HUDButtonStyle(HUDButtonStyle::Kind::ghost, true), this);
    connect(button, &QAbstractButton::clicked, &m_account, [this] { m_account.cancelSignIn(); });
    return button;
}

// The wait still matters when signed out: reading the keyring shows progress and no button, a
// locked keyring explains itself above "Sign in", and anything else gets the general hint.
HUDButtonBody *AccountRow::showSignedOut()
{
    m_row->addWidget(new AccountBadge(std::nullopt, badgeSize, this));
    if (m_account.wait() == AccountController::Wait::readingKeyring) {
        // Whether there is a sign-in is not known yet: neither "Not signed in" nor "Sign in".
        const auto [waiting, detail] = waitTexts(AccountController::Wait::readingKeyring);
        addWaiting(waiting);
        addWrapping(detail);
        return nullptr;
    }
    m_column->addWidget(text(QStringLiteral("Not signed in"), 13, QFont::Medium, HUD::text(), m_lines));
    m_texts << QStringLiteral("Not signed in");
    if (m_account.wait() == AccountController::Wait::lockedKeyring)
        addWrapping(waitTexts(AccountController::Wait::lockedKeyring).second);
    else
        addWrapping(QStringLiteral("Uploads work without an account. Sign in to keep them in yours"));
    auto *button =
        new HUDButtonBody(QStringLiteral("Sign in"), HUDButtonStyle(HUDButtonStyle::Kind::primary, true), this);
    button->setToolTip(QStringLiteral("Opens Cairnpost in your browser to sign in with Google"));
    // The active window is looked up at the click, not when the row is built, when another window
    // or none may be active.
    connect(button, &QAbstractButton::clicked, &m_account, [this] { m_account.signIn(QApplication::activeWindow()); });
    return button;
}

} // namespace lumenframe
