#pragma once

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

namespace lumenframe {

class AccountController;

// The Cairnpost account on the settings page, following the account controller: signed in (badge,
// name, plan, where uploads go, "Sign out"), signing in (waiting for the browser, "Cancel") or signed
// out ("Sign in").
class AccountRow : public QWidget {
    Q_OBJECT
public:
    explicit AccountRow(AccountController &account, QWidget *parent = nullptr);

    // The row's texts top to bottom, and its button.
    QStringList texts() const;
    QAbstractButton *button() const { return m_button; }

    // The second line of a signed-in account.
    static QString uploadsLine(const std::optional<QString> &email);

private:
    void rebuild();

    AccountController &m_account;
    QHBoxLayout *m_row;
    QAbstractButton *m_button = nullptr;
    QStringList m_texts;
};

} // namespace lumenframe
