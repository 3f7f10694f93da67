#pragma once

#include "account/AccountController.h"

#include <QWidget>

#include <utility>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace lumenframe {

class HUDButtonBody;

// The Cairnpost account on the settings page, following the account controller: signed in (badge,
// name, plan, where uploads go, "Sign out"), signing in (what it waits for: the browser, Cairnpost or
// the keyring; "Cancel"), signed out ("Sign in"), or, at start, the keyring's sign-in being read (no
// button).
class AccountRow : public QWidget {
    Q_OBJECT
public:
    explicit AccountRow(AccountController &account, QWidget *parent = nullptr);

    // The row's texts top to bottom, and its button.
    QStringList texts() const;
    // Null while the keyring's sign-in is being read.
    QAbstractButton *button() const { return m_button; }

    // The second line of a signed-in account.
    static QString uploadsLine(const std::optional<QString> &email);
    // The second line of a signed-in account whose renewed sign-in the keyring did not take.
    static QString notKeptLine();
    // The two lines for what the account waits for.
    static std::pair<QString, QString> waitTexts(AccountController::Wait wait);

private:
    void rebuild();
    void clear();
    // The row for each state, into the badge's place and the column of lines; the button it ends with.
    HUDButtonBody *showSignedIn(const Account &account);
    HUDButtonBody *showSigningIn();
    HUDButtonBody *showSignedOut();
    // A first line with a live dot, and a second line that wraps over two lines at most.
    void addWaiting(const QString &waiting);
    void addWrapping(const QString &content);

    AccountController &m_account;
    QHBoxLayout *m_row;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_column = nullptr;
    QAbstractButton *m_button = nullptr;
    QStringList m_texts;
};

} // namespace lumenframe
