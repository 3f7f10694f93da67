#pragma once

// The tray menu as a user reads it: one line per visible row, "title | key text | state".

#include "menu/StatusMenu.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidgetAction>

#include <ostream>

// Rows print as text when a comparison fails.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace lumenframe::test {

inline QStringList menuRows(const QMenu &menu)
{
    QStringList rows;
    for (const QAction *item : menu.actions()) {
        if (!item->isVisible()) continue;
        if (item->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        if (qobject_cast<const QWidgetAction *>(item)) {
            rows << QStringLiteral("[header]");
            continue;
        }
        QString row = StatusMenu::title(item) + QStringLiteral(" | ") + StatusMenu::keyText(item);
        if (!item->isEnabled()) row += QStringLiteral(" | disabled");
        if (item->isCheckable()) row += item->isChecked() ? QStringLiteral(" | on") : QStringLiteral(" | off");
        rows << row;
    }
    return rows;
}

// The rows of a fresh user with the default shortcuts, signed out and without captures.
inline QStringList freshMenuRows()
{
    return {
        QStringLiteral("[header]"),
        QStringLiteral("---"),
        QStringLiteral("Capture Area | Ctrl+Alt+4"),
        QStringLiteral("Capture Window | Ctrl+Alt+5"),
        QStringLiteral("Capture Screen | Ctrl+Alt+3"),
        QStringLiteral("---"),
        QStringLiteral("Record Area | Ctrl+Alt+6"),
        QStringLiteral("Record Screen | Ctrl+Alt+7"),
        QStringLiteral("Record Microphone |  | off"),
        QStringLiteral("---"),
        QStringLiteral("Open Image… | "),
        QStringLiteral("Recent Captures… | "),
        QStringLiteral("Upload Last Capture |  | disabled"),
        QStringLiteral("Open Save Folder | "),
        QStringLiteral("---"),
        QStringLiteral("Sign In to Cairnpost… | "),
        QStringLiteral("Check for Updates… | "),
        QStringLiteral("Settings… | Ctrl+,"),
        QStringLiteral("Quit Lumenframe | Ctrl+Q"),
    };
}

// `rows` with the row whose title starts with `title` replaced.
inline QStringList withRow(QStringList rows, const QString &title, const QString &row)
{
    for (QString &r : rows)
        if (r.startsWith(title)) r = row;
    return rows;
}

} // namespace lumenframe::test
