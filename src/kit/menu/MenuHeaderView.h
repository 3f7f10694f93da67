#pragma once

// The first row of the tray menu: the application's name and version, whether the screen can be read
// (or, while a quit waits for them, that the saves are finishing), the newest capture, and the account with what it
// waits for. Built afresh from its values at every refresh; it keeps no state of its own.

#include "CaptureHistory.h"
#include "account/AccountController.h"
#include "theme/StatusDot.h"

#include <QWidget>

#include <optional>

class QBoxLayout;

namespace lumenframe {

class MenuHeaderView : public QWidget {
    Q_OBJECT

public:
    // The header's width, unless the last-capture row needs more.
    static constexpr int fixedWidth = 290;

    MenuHeaderView(bool permissionGranted, const std::optional<CaptureRecord> &last,
                   const AccountController::State &account,
                   AccountController::Wait wait = AccountController::Wait::none, bool kept = true,
                   bool savingBeforeQuit = false, QWidget *parent = nullptr);

    // The texts as written before the labels show them in capitals.
    static QString permissionText(bool permissionGranted);
    // "Last 14:03:27 · 2880×1800 · area": 24-hour time with seconds in every locale.
    static QString lastCaptureText(const CaptureRecord &record);
    // The signed-in account's name, or what a sign-in waits for, or the signed-out text.
    static QString accountText(const AccountController::State &account,
                               AccountController::Wait wait = AccountController::Wait::none);
    // Under a signed-in account whose renewed sign-in the keyring did not take (AccountController::isKept).
    static QString notKeptText();
    // While a quit waits for the saves under way, in place of the screen-access line.
    static QString savingBeforeQuitText();
    // One line for menus that cannot show this view (exported to a desktop's own menu renderer).
    static QString plainText(bool permissionGranted, const AccountController::State &account,
                             AccountController::Wait wait = AccountController::Wait::none, bool kept = true,
                             bool savingBeforeQuit = false);

private:
    // The rows top to bottom, added to `stack`; each gives the width it needs when that may be more
    // than the usual one, else 0.
    void addTitle(QBoxLayout *stack);
    int addState(QBoxLayout *stack, bool permissionGranted, bool savingBeforeQuit);
    int addLastCapture(QBoxLayout *stack, const CaptureRecord &last);
    int addSignedIn(QBoxLayout *stack, const Account &who, bool kept);
    int addAccountWait(QBoxLayout *stack, const AccountController::State &account, AccountController::Wait wait);
    // A line in `color` after a dot of `tone`, named `name`.
    int addNotice(QBoxLayout *stack, StatusDot::Tone tone, const QString &text, const QColor &color,
                  const QString &name);
};

} // namespace lumenframe
