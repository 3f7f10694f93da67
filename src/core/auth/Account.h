#pragma once

// The signed-in user as the service's user-info endpoint describes it. The same JSON members are
// read from user info and written into the stored session.

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumenframe {

struct Account {
    QString sub;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QUrl> picture;
    std::optional<QString> plan;
    std::optional<bool> lifetime;

    friend bool operator==(const Account &, const Account &) = default;

    // True when the plan is exactly "pro".
    bool isPro() const;
    // "PRO · LIFETIME", "PRO" or "FREE".
    QString planLabel() const;
    // The name when it has characters besides spaces and tabs, else the e-mail, else "Cairnpost account".
    QString displayName() const;
    // Up to two upper-case letters for the account badge, or "?".
    QString initials() const;

    // Reads "sub" (a string, required), "email", "name", "plan" (strings), "picture" (a valid URL
    // text) and "lifetime" (true or false). A member that is null counts as missing; a member of the
    // wrong type makes the whole object unreadable; other members are ignored.
    static std::optional<Account> fromJson(const QJsonObject &object);
    // Writes the members that are present.
    QJsonObject toJson() const;
};

} // namespace lumenframe
