#include "auth/Account.h"

#include <QJsonValue>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace lumenframe {

bool Account::isPro() const { return plan == QStringLiteral("pro"); }

QString Account::planLabel() const
{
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
            if (!current.isEmpty()) pieces.append(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) pieces.append(current);
    QString result;
    for (qsizetype i = 0; i < pieces.size() && i < 2; ++i)
        result += firstCharacter(pieces[i]);
    if (result.isEmpty()) return QStringLiteral("?");
    return result.toUpper();
}

namespace {

// Null and missing read as absent; another type is an error.
template <typename T, typename Read>
bool readOptional(const QJsonObject &object, const char *key, std::optional<T> &out, Read read)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    return read(value, out);
}

bool readString(const QJsonValue &value, std::optional<QString> &out)
{
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

} // namespace

std::optional<Account> Account::fromJson(const QJsonObject &object)
{
    Account account;
    const QJsonValue sub = object.value(QLatin1String("sub"));
    if (!sub.isString()) return std::nullopt;
    account.sub = sub.toString();
    bool ok = readOptional(object, "email", account.email, readString) &&
              readOptional(object, "name", account.name, readString) &&
              readOptional(object, "plan", account.plan, readString) &&
              readOptional(object, "picture", account.picture,
                           [](const QJsonValue &value, std::optional<QUrl> &out) {
                               if (!value.isString() || value.toString().isEmpty()) return false;
                               const QUrl url(value.toString(), QUrl::StrictMode);
                               if (!url.isValid()) return false;
                               out = url;
                               return true;
                           }) &&
              readOptional(object, "lifetime", account.lifetime, [](const QJsonValue &value, std::optional<bool> &out) {
                  if (!value.isBool()) return false;
                  out = value.toBool();
                  return true;
              });
    if (!ok) return std::nullopt;
    return account;
}

QJsonObject Account::toJson() const
{
    QJsonObject object{{QStringLiteral("sub"), sub}};
    if (email) object.insert(QStringLiteral("email"), *email);
    if (name) object.insert(QStringLiteral("name"), *name);
    if (picture) object.insert(QStringLiteral("picture"), picture->toString(QUrl::FullyEncoded));
    if (plan) object.insert(QStringLiteral("plan"), *plan);
    if (lifetime) object.insert(QStringLiteral("lifetime"), *lifetime);
    return object;
}

} // namespace lumenframe
