/*
 * Converts a user's account between JSON and Account, and derives the texts that show it.
 * fromJson() gives either a complete Account or nothing, and toJson() writes the same member
 * names, so its output can be read back. The label, name and initials are computed from the fields
 * on every call, with fallbacks for missing ones.
 */
#include "auth/Account.h"

#include "upload/ServiceJson.h"

#include <QJsonValue>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace lumenframe {

bool Account::isPro() const { return plan == QStringLiteral("pro"); }

QString Account::planLabel() const
{
    // A missing or false lifetime falls through to the plan; a true one wins whatever the plan
    // says.
    if (lifetime == true) return QStringLiteral("PRO · LIFETIME");
    if (isPro()) return QStringLiteral("PRO");
    return QStringLiteral("FREE");
}

QString Account::displayName() const
{
    if (name) {
        // Only spaces and tabs count as blanks here: a name of line breaks is still shown.
        qsizetype first = 0, last = name->size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (first < last && blank(name->at(first)))
            ++first;
        while (last > first && blank(name->at(last - 1)))
            --last;
        // The trimmed range only decides whether the name counts; the name itself is returned with
        // its outer blanks.
        if (last > first) return *name;
    }
    if (email) return *email;
    return QStringLiteral("Cairnpost account");
}

namespace {

// The first user-perceived character, so an accented letter or an emoji is not cut in half.
QString firstCharacter(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

} // namespace

// Splits the name, or the e-mail's part before "@", at spaces, dots, underscores and hyphens, and
// joins the first characters of the first two pieces: "anna-lena.k@..." gives anna, lena, k and so
// "AL".
QString Account::initials() const
{
    QString source;
    if (name && !name->isEmpty()) {
        source = *name;
    } else if (email) {
        const qsizetype at = email->indexOf(QLatin1Char('@'));
        source = at >= 0 ? email->left(at) : *email;
    } else {
        return QStringLiteral("?");
    }
    QStringList pieces;
    QString current;
    for (const QChar c : source) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')) {
            // The exchange empties current for the next piece; the check keeps separators in a row
            // from adding empty pieces.
            if (!current.isEmpty()) pieces.append(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) pieces.append(current);
    QString result;
    for (qsizetype i = 0; i < pieces.size() && i < 2; ++i)
        result += firstCharacter(pieces[i]);
    // Reached with no pieces when the source is empty or only separators.
    if (result.isEmpty()) return QStringLiteral("?");
    return result.toUpper();
}

std::optional<Account> Account::fromJson(const QJsonObject &object)
{
    Account account;
    const QJsonValue sub = object.value(QLatin1String("sub"));
    if (!sub.isString()) return std::nullopt;
    account.sub = sub.toString();
    ServiceJson::Reader read(object);
    account.email = read.string("email");
    account.name = read.string("name");
    account.plan = read.string("plan");
    const std::optional<QString> picture = read.string("picture");
    account.lifetime = read.boolean("lifetime");
    if (!read.ok()) return std::nullopt;
    if (picture) {
        const QUrl url(*picture, QUrl::StrictMode);
        if (picture->isEmpty() || !url.isValid()) return std::nullopt;
        account.picture = url;
    }
    return account;
}

QJsonObject Account::toJson() const
{
    QJsonObject object{{QStringLiteral("sub"), sub}};
    if (email) object.insert(QStringLiteral("email"), *email);
    if (name) object.insert(QStringLiteral("name"), *name);
    // Fully encoded, so that the strict parsing in fromJson() accepts the text again.
    if (picture) object.insert(QStringLiteral("picture"), picture->toString(QUrl::FullyEncoded));
    if (plan) object.insert(QStringLiteral("plan"), *plan);
    if (lifetime) object.insert(QStringLiteral("lifetime"), *lifetime);
    return object;
}

} // namespace lumenframe
