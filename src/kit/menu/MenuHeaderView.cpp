/*
 * Builds the menu header in one pass: the constructor stacks title, state, last capture, divider
 * and account rows, then fixes the width. The row methods that may need extra room return the
 * width they want, or 0, and the constructor keeps the largest, so a row has to be filled before
 * it is measured. The view has no way to update its labels, so changed values need a new view. The
 * static text functions hold the wording, which the labels share with the one-line form used where
 * no widget can be shown.
 */
#include "menu/MenuHeaderView.h"

#include "BundleInfo.h"
#include "network/ServiceText.h"
#include "theme/HUDChip.h"
#include "theme/HUDLabel.h"
#include "theme/HUDSymbols.h"
#include "theme/HUDTextLine.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "windowbase/SmallViews.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace lumenframe {

namespace {

// The link symbol beside an uploaded capture.
class LinkMark : public QWidget {
public:
    explicit LinkMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        // The mark is painted, not written, so assistive tools get its meaning from this name.
        setAccessibleName(QStringLiteral("uploaded"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The centre is taken from a QRectF, giving (6, 6) for the 12-pixel square; QRect's
        // whole-number centre would be (5, 5) and put the symbol off the middle.
        HUDSymbols::paint(painter, QStringLiteral("link"), QRectF(rect()).center(), 9, HUD::cyan(), QFont::Bold);
    }
};

// A hairline with room above and below it.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(5); }

protected:
    // Of the 5 pixels of height the line takes the one at y = 2, leaving two free above and two
    // below.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(0, 2, width(), 1), HUD::borderSubtle()); }
};

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // QLabel by default guesses whether its text is rich text; fixed to plain, any markup is shown
    // as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QHBoxLayout *row(QBoxLayout *stack, int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stack takes ownership of the row here; callers use the returned pointer just to fill it.
    stack->addLayout(layout);
    return layout;
}

// The width the header needs for `row` in `stack`, margins included.
int widthFor(const QBoxLayout *stack, const QLayout *row)
{
    // The row's minimum counts its widgets' minimum widths and the spacing between them. With side
    // margins of 14 each, a row that needs 270 gives 298, which is more than the usual 290.
    const QMargins margins = stack->contentsMargins();
    return margins.left() + row->minimumSize().width() + margins.right();
}

} // namespace

MenuHeaderView::MenuHeaderView(bool permissionGranted, const std::optional<CaptureRecord> &last,
                               const AccountController::State &account, AccountController::Wait wait, bool kept,
                               bool savingBeforeQuit, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(7);
    stack->setContentsMargins(14, 9, 14, 8);

    addTitle(stack);
    // Starting from the usual width means that a row returning 0, or a smaller need, leaves the
    // header at 290.
    int width = std::max(fixedWidth, addState(stack, permissionGranted, savingBeforeQuit));
    if (last) width = std::max(width, addLastCapture(stack, *last));
    stack->addWidget(new Divider(this));
    // The account is dereferenced without a check, so a state of kind signedIn must carry one.
    if (account.kind == AccountController::State::Kind::signedIn)
        width = std::max(width, addSignedIn(stack, *account.account, kept));
    else
        width = std::max(width, addAccountWait(stack, account, wait));
    // The width is fixed after the last row has reported, and adjustSize then fits the height to
    // the finished stack.
    setFixedWidth(width);
    adjustSize();
}

void MenuHeaderView::addTitle(QBoxLayout *stack)
{
    QHBoxLayout *title = row(stack, 9);
    title->addWidget(new ReticleMark(15, HUD::cyan(), this));
    QLabel *name =
        plainLabel(QStringLiteral("LUMENFRAME"), HUD::tracked(HUD::mono(12, QFont::DemiBold), 2.4), HUD::text(), this);
    name->setObjectName(QStringLiteral("title"));
    title->addWidget(name);
    // The stretch takes the spare width and so pushes the version chip to the right edge, however
    // wide the other rows make the header.
    title->addStretch(1);
    title->addWidget(new HUDChip(QStringLiteral("v") + BundleInfo::version(), HUD::textTertiary(), this));
}

int MenuHeaderView::addState(QBoxLayout *stack, bool permissionGranted, bool savingBeforeQuit)
{
    // The notice takes the place of the permission row, so during such a quit the header doesn't
    // tell whether the screen can be read.
    if (savingBeforeQuit)
        return addNotice(stack, StatusDot::Tone::live, savingBeforeQuitText(), HUD::cyanText(),
                         QStringLiteral("quitting"));
    QHBoxLayout *permission = row(stack, 7);
    permission->addWidget(new StatusDot(permissionGranted ? StatusDot::Tone::ok : StatusDot::Tone::warn, this));
    auto *permissionLabel = new HUDLabel(permissionText(permissionGranted),
                                         permissionGranted ? HUD::green() : HUD::warm(), 10.5, QFont::DemiBold, this);
    permissionLabel->setObjectName(QStringLiteral("permission"));
    permission->addWidget(permissionLabel, 1);
    // This row asks for no extra room; its label stretches over whatever width the other rows
    // settle on.
    return 0;
}

int MenuHeaderView::addLastCapture(QBoxLayout *stack, const CaptureRecord &last)
{
    QHBoxLayout *lastRow = row(stack, 6);
    auto *label = new HUDLabel(lastCaptureText(last), HUD::menuSecondary(), 10.5, QFont::Normal, this);
    label->setObjectName(QStringLiteral("last"));
    // The row is cut nowhere: a screen capture's size with its link mark needs a little more than the
    // usual width, and the header widens for it.
    label->setMinimumWidth(label->sizeHint().width());
    lastRow->addWidget(label, 1);
    if (last.uploadedURL) lastRow->addWidget(new LinkMark(this));
    // Measured after the link mark has been added, so its 12 pixels and the 6 of spacing before it
    // count. Measured earlier, the result would be 18 too small for an uploaded capture.
    return widthFor(stack, lastRow);
}

int MenuHeaderView::addSignedIn(QBoxLayout *stack, const Account &who, bool kept)
{
    QHBoxLayout *accountRow = row(stack, 9);
    accountRow->addWidget(new AccountBadge(who, 24, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // The name and address are the service's: shown without the characters that steer direction, and
    // cut with an ellipsis where the header is too narrow for them (the whole text in their tooltip).
    auto *displayName = new HUDTextLine(HUD::mono(11.5, QFont::Medium), HUD::text(), Qt::ElideRight, this);
    displayName->setText(ServiceText::shown(who.displayName()));
    displayName->setObjectName(QStringLiteral("account"));
    lines->addWidget(displayName);
    // An address equal to the display name would print the same line twice, so it is left out.
    if (who.email && *who.email != who.displayName()) {
        auto *email = new HUDTextLine(HUD::mono(10, QFont::Normal), HUD::menuSecondary(), Qt::ElideRight, this);
        email->setText(ServiceText::shown(*who.email));
        email->setObjectName(QStringLiteral("email"));
        lines->addWidget(email);
    }
    accountRow->addLayout(lines);
    accountRow->addStretch(1);
    accountRow->addSpacing(6);
    accountRow->addWidget(new PlanChip(who, this));
    // Name and address are elided rather than given room, so the account row never widens the
    // header; the notice below it can.
    if (kept) return 0;
    return addNotice(stack, StatusDot::Tone::warn, notKeptText(), HUD::warm(), QStringLiteral("kept"));
}

// Shared by the quit and the keyring notices. `name` becomes the label's object name, by which
// that label can be found among the view's children.
int MenuHeaderView::addNotice(QBoxLayout *stack, StatusDot::Tone tone, const QString &text, const QColor &color,
                              const QString &name)
{
    QHBoxLayout *notice = row(stack, 7);
    notice->addWidget(new StatusDot(tone, this));
    auto *label = new HUDLabel(text, color, 10.5, QFont::DemiBold, this);
    label->setObjectName(name);
    // Cut nowhere: the header widens for it.
    label->setMinimumWidth(label->sizeHint().width());
    notice->addWidget(label, 1);
    return widthFor(stack, notice);
}

int MenuHeaderView::addAccountWait(QBoxLayout *stack, const AccountController::State &account,
                                   AccountController::Wait wait)
{
    // Waiting is tested before the locked keyring in the dot, the colour and the weight alike, so
    // the three agree. Signed out while the keyring is read gives a live dot and cyan text, signed
    // out with a locked keyring a warning, and signed out with no wait an idle dot in normal
    // weight.
    const bool waiting =
        account.kind == AccountController::State::Kind::signingIn || wait == AccountController::Wait::readingKeyring;
    // A sign-in left in the locked keyring is told like one the keyring did not take.
    const bool locked = wait == AccountController::Wait::lockedKeyring;
    QHBoxLayout *accountRow = row(stack, 7);
    accountRow->addWidget(new StatusDot(waiting  ? StatusDot::Tone::live
                                        : locked ? StatusDot::Tone::warn
                                                 : StatusDot::Tone::idle,
                                        this));
    auto *label = new HUDLabel(accountText(account, wait),
                               waiting  ? HUD::cyanText()
                               : locked ? HUD::warm()
                                        : HUD::menuSecondary(),
                               10.5, waiting || locked ? QFont::DemiBold : QFont::Normal, this);
    // The signed-in name label has the same object name. One header builds either that row or this
    // one, so a lookup finds a single label.
    label->setObjectName(QStringLiteral("account"));
    // Like the last-capture row, the line is cut nowhere: the header widens for it.
    label->setMinimumWidth(label->sizeHint().width());
    accountRow->addWidget(label, 1);
    return widthFor(stack, accountRow);
}

QString MenuHeaderView::permissionText(bool permissionGranted)
{
    return permissionGranted ? QStringLiteral("Ready · screen access on") : QStringLiteral("Screen access needed");
}

QString MenuHeaderView::lastCaptureText(const CaptureRecord &record)
{
    // Each arg call fills the lowest-numbered placeholder left, so the calls must stay in the
    // order time, width, height, kind.
    return QStringLiteral("Last %1 · %2×%3 · %4")
        .arg(QLocale::c().toString(record.date.toLocalTime(), QStringLiteral("HH:mm:ss")))
        .arg(record.pixelWidth)
        .arg(record.pixelHeight)
        .arg(CaptureRecord::rawValue(record.kind));
}

QString MenuHeaderView::accountText(const AccountController::State &account, AccountController::Wait wait)
{
    // A signed-in account shows its name whatever the wait is. A signed-out state whose wait has
    // no text of its own leaves the switch and gets the anonymous-uploads line at the end.
    switch (account.kind) {
    case AccountController::State::Kind::signedIn:
        return ServiceText::shown(account.account->displayName());
    case AccountController::State::Kind::signingIn:
        if (wait == AccountController::Wait::savingToKeyring) return QStringLiteral("Signing in · answer the keyring");
        if (wait == AccountController::Wait::finishing) return QStringLiteral("Signing in · finishing");
        return QStringLiteral("Signing in · finish in the browser");
    case AccountController::State::Kind::signedOut:
        if (wait == AccountController::Wait::readingKeyring) return QStringLiteral("Sign-in · reading the keyring");
        if (wait == AccountController::Wait::lockedKeyring)
            return QStringLiteral("Signed out · sign-in in the locked keyring");
        break;
    }
    return QStringLiteral("Signed out · anonymous uploads");
}

QString MenuHeaderView::notKeptText() { return QStringLiteral("Not kept in the keyring · see Settings"); }

QString MenuHeaderView::savingBeforeQuitText() { return QStringLiteral("Saving before quitting · Quit again to stop"); }

QString MenuHeaderView::plainText(bool permissionGranted, const AccountController::State &account,
                                  AccountController::Wait wait, bool kept, bool savingBeforeQuit)
{
    // A waiting quit outranks the permission, as in the view. Granted access is shortened to
    // "Ready" to keep the single line short, while missing access keeps its full text.
    const QString state = savingBeforeQuit    ? savingBeforeQuitText()
                          : permissionGranted ? QStringLiteral("Ready")
                                              : permissionText(false);
    // The three texts are put in by one arg call, so a "%1" inside an account name stays as it is.
    // With version 2.0, access granted and nobody signed in, the line reads "Lumenframe 2.0 ·
    // Ready · Signed out · anonymous uploads".
    QString line =
        QStringLiteral("Lumenframe %1 · %2 · %3").arg(BundleInfo::version(), state, accountText(account, wait));
    // `kept` has a meaning just for a signed-in account; in the other states a false value adds
    // nothing.
    if (account.kind == AccountController::State::Kind::signedIn && !kept)
        line += QStringLiteral(" · ") + notKeptText();
    return line;
}

} // namespace lumenframe
