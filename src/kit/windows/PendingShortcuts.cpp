/*
 * Turns the blocked combinations into a message that names them and asks the user to switch them
 * off.
 */
#include "windows/PendingShortcuts.h"
#include "theme/KeyNotation.h"

#include <QStringList>

namespace lumenframe {

QString PendingShortcuts::message() const
{
    QStringList names;
    for (const KeyCombo &combo : blocked)
        names << KeyNotation::text(combo);
    QString list;
    // value(0) gives an empty string for an empty list, whereas last() in the other branch needs
    // at least one name.
    if (names.size() <= 1)
        list = names.value(0);
    else
        list = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
    const QString pronoun = blocked.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
    return QStringLiteral("The desktop uses ") + list + QStringLiteral(" for its own screenshots. Turn ") + pronoun +
           QStringLiteral(" off in its keyboard settings, or Lumenframe won't receive ") + pronoun +
           QStringLiteral(".");
}

} // namespace lumenframe
