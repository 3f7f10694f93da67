#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumenframe {

// The editor's tools, in the order the tool rail shows them. Raw values are the case names.
enum class EditorTool { select, arrow, rectangle, text, pen, marker, pixelate, crop };

namespace EditorTools {

inline constexpr std::array<EditorTool, 8> allCases{EditorTool::select,   EditorTool::arrow, EditorTool::rectangle,
                                                    EditorTool::text,     EditorTool::pen,   EditorTool::marker,
                                                    EditorTool::pixelate, EditorTool::crop};

QString rawValue(EditorTool tool);
// Exact comparison with the raw values; anything else names no tool.
std::optional<EditorTool> fromRawValue(const QString &raw);

QString title(EditorTool tool);
// The symbol of the tool's rail button (a HUDSymbols name).
QString symbol(EditorTool tool);
// The status bar's help text while the tool is active.
QString hint(EditorTool tool);
// The one lower-case letter that chooses the tool.
QChar key(EditorTool tool);

} // namespace EditorTools

} // namespace lumenframe
