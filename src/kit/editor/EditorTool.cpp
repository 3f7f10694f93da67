/*
 * Keeps the fixed texts and shortcut letter of each editor tool in one table, which the lookups
 * read through info(). The way back, from a raw value to a tool, compares the text with each
 * tool's raw value in turn.
 */
#include "editor/EditorTool.h"

namespace lumenframe {

namespace {

struct ToolInfo {
    const char *raw;
    const char *title;
    const char *symbol;
    const char *hint;
    char key;
};

const ToolInfo &info(EditorTool tool)
{
    // The rows must stand in the order of the enum, since the tool's number is the index: crop is
    // 7 and reads the eighth row. A new tool needs its row at the same place.
    static const ToolInfo table[] = {
        {"select", "Select", "cursorarrow", "Click a mark to select · drag to move · ⌫ deletes", 'v'},
        {"arrow", "Arrow", "arrow.up.right", "Drag to draw an arrow · ⇧ snaps to 45°", 'a'},
        {"rectangle", "Rectangle", "rectangle", "Drag to draw a box · ⇧ for a square", 'r'},
        {"text", "Text", "textformat", "Click to type · ↩ to place · esc to discard", 't'},
        {"pen", "Pen", "pencil.tip", "Drag to draw by hand", 'p'},
        {"marker", "Highlight", "highlighter", "Drag to highlight", 'h'},
        {"pixelate", "Pixelate", "square.grid.3x3.fill", "Drag over anything private to pixelate it", 'b'},
        {"crop", "Crop", "crop", "Drag to crop · undo restores the full capture", 'c'},
    };
    return table[int(tool)];
}

} // namespace

QString EditorTools::rawValue(EditorTool tool) { return QString::fromLatin1(info(tool).raw); }

std::optional<EditorTool> EditorTools::fromRawValue(const QString &raw)
{
    for (EditorTool tool : allCases)
        if (rawValue(tool) == raw) return tool;
    return std::nullopt;
}

QString EditorTools::title(EditorTool tool) { return QString::fromUtf8(info(tool).title); }
QString EditorTools::symbol(EditorTool tool) { return QString::fromLatin1(info(tool).symbol); }
// Read as UTF-8 because hints hold characters such as ⌫ and ⇧, which Latin-1 would garble.
QString EditorTools::hint(EditorTool tool) { return QString::fromUtf8(info(tool).hint); }
QChar EditorTools::key(EditorTool tool) { return QLatin1Char(info(tool).key); }

} // namespace lumenframe
