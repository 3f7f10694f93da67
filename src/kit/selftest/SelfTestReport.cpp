/*
 * Turns the facts gathered by the self-test into the fixed text lines of its report. The two line
 * builders put each fact behind a literal label and rely on the small formatters for truth values,
 * rectangles, quoted lists and menu rows. Absent optionals come out as a placeholder word or
 * number, so a line keeps its shape whatever was found. Nothing is stored and nothing is compared:
 * the "want" notes are plain text for the reader. Every function depends on its arguments alone.
 */
#include "selftest/SelfTestReport.h"

#include <charconv>
#include <cmath>

namespace lumenframe::SelfTestReport {

QString boolean(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString number(double value)
{
    // Negative zero compares equal to 0 and stops here; the conversion below would write it as
    // "-0".
    if (value == 0) return QStringLiteral("0"); // also -0
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    // Without a format argument, to_chars picks the shorter of plain and scientific notation: 0.5
    // gives "0.5", 800 gives "800", but 100000 gives "1e+05". The longest such text of a double
    // has 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString rect(const std::optional<Rect> &value)
{
    if (!value) return QStringLiteral("nil");
    // An 800 by 500 rectangle at the origin reads {{0, 0}, {800, 500}}.
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(value->origin.x), number(value->origin.y), number(value->size.width), number(value->size.height));
}

// Works on UTF-16 units. Both halves of a surrogate pair fall through to the default case and are
// copied in order, so characters outside the basic plane survive. Line breaks are escaped, which
// keeps a list on one report line.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        // The backslash is escaped too, so a typed backslash followed by n stays distinct from a
        // real line feed.
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\'':
            out += QStringLiteral("\\'");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString textList(const QStringList &elements)
{
    QStringList parts;
    parts.reserve(elements.size());
    for (const QString &element : elements)
        parts.append(quoted(element));
    // Elements are quoted before joining, so a comma inside one cannot be taken for the separator.
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString menuRow(const MenuRow &row)
{
    // Must come before the title test: a separator normally has an empty title as well and would
    // otherwise read as the header.
    if (row.separator) return QStringLiteral("—");
    if (row.title.isEmpty()) return QStringLiteral("[header]");
    // Title "Quit" with the command flag and key "q" gives "Quit ⌘q". The space is added even when
    // no key follows.
    QString text = row.title + u' ';
    if (row.modifiers & optionFlag) text += QStringLiteral("⌥");
    if (row.modifiers & commandFlag) text += QStringLiteral("⌘");
    return text + row.key;
}

QStringList applicationLines(const Application &facts)
{
    QStringList menu;
    for (const MenuRow &row : facts.menu)
        menu.append(menuRow(row));
    QStringList hotkeys;
    for (const auto &[action, combo] : facts.hotkeys)
        hotkeys.append(action + u':' + combo);
    QStringList mainMenu;
    // Each submenu becomes a single list element, its titles joined by bare commas: File with New
    // and Open reads "New,Open".
    for (const QStringList &titles : facts.mainMenu)
        mainMenu.append(titles.join(u','));

    // The position in this list is the line's number in the report, so a new fact belongs inside
    // an existing line unless the numbering may change. Paths, the version and the plan label go
    // in unquoted. A missing history shows -1 records, which sets it apart from an existing but
    // empty one with 0.
    return {
        QStringLiteral("statusItem.visible=") + boolean(facts.statusItemVisible) + QStringLiteral(" button=") +
            boolean(facts.statusItemButton) + QStringLiteral(" window=") + rect(facts.statusItemWindow),
        QStringLiteral("menu=") + textList(menu),
        QStringLiteral("hotkeys=") + textList(hotkeys) + QStringLiteral(" failed=") + textList(facts.failedHotkeys),
        QStringLiteral("fonts=") + boolean(facts.fonts) + QStringLiteral(" screenPermission=") +
            boolean(facts.screenPermission) + QStringLiteral(" history=") +
            (facts.history ? facts.history->first : QStringLiteral("nil")) + QStringLiteral(" records=") +
            QString::number(facts.history ? facts.history->second : -1),
        QStringLiteral("overlay.keyTrap registered=") + QString::number(facts.keyTrapRegistered) +
            QStringLiteral(" (want 2: esc, space)"),
        QStringLiteral("mainMenu=") + textList(mainMenu),
        QStringLiteral("urlSchemes=") + textList(facts.urlSchemes) + QStringLiteral(" (want [\"lumenframe\"])") +
            QStringLiteral(" uploader.available=") + boolean(facts.uploaderAvailable) + QStringLiteral(" account=") +
            (facts.accountPlan ? QStringLiteral("signedIn ") + *facts.accountPlan : QStringLiteral("signedOut")),
        QStringLiteral("callbackIgnored=") + boolean(facts.callbackIgnored) +
            QStringLiteral(" settings.uploadAfterCapture=") + boolean(facts.uploadAfterCapture) +
            QStringLiteral(" copy=") + facts.copyAfterUpload,
        QStringLiteral("updates.menu=") + boolean(facts.updatesMenu) + QStringLiteral(" version=") + facts.version +
            QStringLiteral(" (") + facts.build.value_or(QStringLiteral("?")) + u')',
        QStringLiteral("saveEveryCapture=") + boolean(facts.saveEveryCapture) + QStringLiteral(" saveFolder=") +
            facts.saveFolder + QStringLiteral(" writable=") + boolean(facts.saveFolderWritable),
    };
}

QStringList editorLines(const Editor &facts)
{
    // Worked out first because the size is optional: "800x500" for a saved image of that size,
    // "none" otherwise.
    const QString size = facts.savedSize
                             ? QStringLiteral("%1x%2").arg(facts.savedSize->width()).arg(facts.savedSize->height())
                             : QStringLiteral("none");
    return {
        QStringLiteral("editor.window=") + rect(facts.window) + QStringLiteral(" firstResponder=") +
            facts.firstResponder.value_or(QStringLiteral("nil")) + QStringLiteral(" appActive=") +
            boolean(facts.appActive) + QStringLiteral(" windowKey=") + boolean(facts.windowKey),
        QStringLiteral("editor.menu ⌘Z → undo: (nil target) wired=") + boolean(facts.undoWired),
        QStringLiteral("editor.undo: handled=") + boolean(facts.undoHandled) + QStringLiteral(" marks=") +
            QString::number(facts.marksAfterUndo) + QStringLiteral(" (want 0) · redo: handled=") +
            boolean(facts.redoHandled) + QStringLiteral(" marks=") + QString::number(facts.marksAfterRedo) +
            QStringLiteral(" (want 1)"),
        QStringLiteral("editor.saveDocument: handled=") + boolean(facts.saveHandled) + QStringLiteral(" saved=") +
            QString::number(facts.saved) + QStringLiteral(" png ") + size + QStringLiteral(" (want 800x500)"),
    };
}

QStringList editorSkipped() { return {QStringLiteral("editor=skip")}; }

// An empty list gives an empty string.
QString joined(const QStringList &lines) { return lines.join(u'\n'); }

} // namespace lumenframe::SelfTestReport
