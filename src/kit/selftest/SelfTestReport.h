#pragma once

// The self-test's report: what the probes found, written as the report's lines. Pure formatting, so
// every notation (lists with their escapes, rectangles, menu rows) can be checked without a display.

#include "Geometry.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lumenframe::SelfTestReport {

// One row of the status menu.
struct MenuRow {
    bool separator = false;
    // Empty for the live header.
    QString title;
    // The key equivalent as typed ("4", ","), empty when there is none.
    QString key;
    // The platform's modifier flags of the key equivalent.
    quint64 modifiers = 0;
};

// Lines 1 to 10.
struct Application {
    bool statusItemVisible = false;
    bool statusItemButton = false;
    std::optional<Rect> statusItemWindow;
    QList<MenuRow> menu;
    // Each action's raw value and the display text of its shortcut.
    QList<std::pair<QString, QString>> hotkeys;
    QStringList failedHotkeys;
    bool fonts = false;
    bool screenPermission = false;
    // The history folder's path and its number of records; none without a history.
    std::optional<std::pair<QString, int>> history;
    int keyTrapRegistered = 0;
    // Per submenu of the main menu, its items' non-empty titles.
    QList<QStringList> mainMenu;
    QStringList urlSchemes;
    bool uploaderAvailable = false;
    // The plan label of the signed-in account; none when signed out.
    std::optional<QString> accountPlan;
    bool callbackIgnored = false;
    bool uploadAfterCapture = false;
    QString copyAfterUpload;
    bool updatesMenu = false;
    QString version;
    std::optional<QString> build;
    bool saveEveryCapture = false;
    QString saveFolder;
    bool saveFolderWritable = false;
};

// Lines 11 to 14.
struct Editor {
    std::optional<Rect> window;
    // The plain class name of the window's focus widget; none without window or focus.
    std::optional<QString> firstResponder;
    bool appActive = false;
    bool windowKey = false;
    bool undoWired = false;
    bool undoHandled = false;
    int marksAfterUndo = 0;
    bool redoHandled = false;
    int marksAfterRedo = 0;
    bool saveHandled = false;
    int saved = 0;
    // The pixel size of the first saved PNG; none when there is no readable one.
    std::optional<QSize> savedSize;
};

// The platform's modifier flags the menu rows show.
inline constexpr quint64 optionFlag = 0x80000;
inline constexpr quint64 commandFlag = 0x100000;
inline constexpr quint64 shiftFlag = 0x20000;

QString boolean(bool value);
// The shortest decimal text that reads back as the same number.
QString number(double value);
// {{x, y}, {width, height}}, or "nil".
QString rect(const std::optional<Rect> &value);
// One list element between double quotes, with backslash escapes for quotes, backslashes and control
// characters; every other character unchanged.
QString quoted(const QString &text);
// ["a", "b"]; [] when empty.
QString textList(const QStringList &elements);
// "—" for a separator, "[header]" for the header, else the title, a space, ⌥ and ⌘ as the modifiers
// hold them, and the key.
QString menuRow(const MenuRow &row);

QStringList applicationLines(const Application &facts);
QStringList editorLines(const Editor &facts);
// The line that stands for the editor lines when no test image could be made.
QStringList editorSkipped();

// The lines with a line feed between them, none after the last.
QString joined(const QStringList &lines);

} // namespace lumenframe::SelfTestReport
