#pragma once

// The editor's document and its bounded undo/redo history.

#include "Annotation.h"

#include <QUuid>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace lumenframe {

struct EditorState {
    // Drawing order: the last mark is drawn on top and is hit first.
    std::vector<Annotation> annotations;
    // In image pixels with a top-left origin.
    std::optional<Rect> crop;

    EditorState() = default;
    explicit EditorState(std::vector<Annotation> annotations, std::optional<Rect> crop = std::nullopt)
        : annotations(std::move(annotations)), crop(crop)
    {
    }

    // The position of the first mark with this identity.
    std::optional<std::size_t> index(const QUuid &id) const;

    // The topmost mark that p touches.
    std::optional<Annotation> hit(Point p, double tolerance) const;

    friend bool operator==(const EditorState &a, const EditorState &b);
};

// A bounded history of an equatable state. The editor keeps one of EditorState with a limit of 200.
template <class State> class UndoHistory {
public:
    explicit UndoHistory(State initial, int limit) : m_current(std::move(initial)), m_limit(limit < 1 ? 1 : limit) {}

    const State &current() const { return m_current; }
    int limit() const { return m_limit; }
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    // Read-only views of the stacks, oldest first (the newest entry is the back).
    const std::deque<State> &undoStack() const { return m_undo; }
    const std::deque<State> &redoStack() const { return m_redo; }

    // Makes `state` current as one undoable step. An unchanged state is no step at all, so it leaves
    // the redo stack as it was.
    void apply(State state)
    {
        if (state == m_current) return;
        m_undo.push_back(std::move(m_current));
        while (m_undo.size() > std::size_t(m_limit))
            m_undo.pop_front();
        m_redo.clear();
        m_current = std::move(state);
    }

    bool undo() { return step(m_undo, m_redo); }
    // Does not trim: the undo stack can only grow back to the size it had before the undos.
    bool redo() { return step(m_redo, m_undo); }

private:
    bool step(std::deque<State> &from, std::deque<State> &to)
    {
        if (from.empty()) return false;
        State taken = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(m_current));
        m_current = std::move(taken);
        return true;
    }

    State m_current;
    int m_limit;
    std::deque<State> m_undo; // oldest first
    std::deque<State> m_redo; // next to redo last
};

} // namespace lumenframe
