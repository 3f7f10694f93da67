/*
 * Finds marks by identity or position and compares whole states, which is how UndoHistory::apply()
 * recognises an unchanged one.
 */
#include "EditorState.h"

namespace lumenframe {

std::optional<std::size_t> EditorState::index(const QUuid &id) const
{
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        if (annotations[i].id == id) return i;
    }
    return std::nullopt;
}

std::optional<Annotation> EditorState::hit(Point p, double tolerance) const
{
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (it->hitTest(p, tolerance)) return *it;
    }
    return std::nullopt;
}

bool operator==(const EditorState &a, const EditorState &b)
{
    if (a.annotations != b.annotations) return false;
    if (a.crop.has_value() != b.crop.has_value()) return false;
    // Both crops are set or both empty by now, so b.crop can be dereferenced.
    return !a.crop || a.crop->equalTo(*b.crop);
}

} // namespace lumenframe
