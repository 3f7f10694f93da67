/*
 * Checks lookup and equality of an editor state, and the bounds and stack order of an undo
 * history. State tests build marks with box(), which gives each mark its own identity even when
 * the geometry is equal, so matches are made on ids rather than shapes. History tests use plain
 * ints except the last, so a stack entry can be read off as a number.
 */
#include "EditorState.h"

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {
Annotation box(Rect r) { return Annotation(AnnotationKind::rectangle(r), Palette::cyan, 2); }
} // namespace

TEST(EditorState, HitReturnsTheTopmostMark)
{
    const Annotation lower = box({0, 0, 10, 10});
    const Annotation upper = box({2, 0, 10, 10});
    const EditorState state({lower, upper});
    ASSERT_TRUE(state.hit({3, 5}, 6).has_value());
    EXPECT_EQ(state.hit({3, 5}, 6)->id, upper.id);
    // The left edges are at 0 and 2, so this point is 5 away from the lower mark, within the
    // tolerance of 6, but 7 away from the upper one.
    EXPECT_EQ(state.hit({-5, 5}, 6)->id, lower.id) << "only the lower one reaches this far left";
    EXPECT_FALSE(state.hit({100, 100}, 6).has_value());
    EXPECT_FALSE(EditorState().hit({0, 0}, 100).has_value());
}

TEST(EditorState, IndexFindsTheFirstMatchingIdentity)
{
    const Annotation a = box({0, 0, 1, 1});
    const Annotation b = box({0, 0, 1, 1});
    // The same mark stands at 0 and 2, so the search has to stop at the first match.
    const EditorState state({a, b, a});
    EXPECT_EQ(state.index(a.id), 0u);
    EXPECT_EQ(state.index(b.id), 1u);
    EXPECT_FALSE(state.index(QUuid::createUuid()).has_value());
}

TEST(EditorState, EqualityComparesCropsAsRectangles)
{
    const Annotation a = box({0, 0, 1, 1});
    // Both crops cover x 5 to 10; the first is written from its right edge with a negative width.
    EXPECT_EQ(EditorState({a}, Rect(10, 10, -5, 5)), EditorState({a}, Rect(5, 10, 5, 5)));
    // No crop and a zero-size crop are different states.
    EXPECT_NE(EditorState({a}), EditorState({a}, Rect(0, 0, 0, 0)));
    EXPECT_NE(EditorState({a}), EditorState({box({0, 0, 1, 1})})) << "identities differ";
    EXPECT_EQ(EditorState(), EditorState());
}

TEST(UndoHistory, FreshHistoryHasNothingToUndoOrRedo)
{
    UndoHistory<int> h(0, 200);
    EXPECT_FALSE(h.undo());
    EXPECT_FALSE(h.redo());
    EXPECT_EQ(h.current(), 0);
    h.apply(1);
    EXPECT_FALSE(h.redo()) << "nothing undone yet";
    EXPECT_TRUE(h.canUndo());
}

TEST(UndoHistory, LimitBelowOneKeepsOneState)
{
    // Limits of 0 and -5 are raised to 1. After the third apply the single undo entry is 2; 0 and
    // 1 are gone.
    for (int limit : {0, -5, 1}) {
        UndoHistory<int> h(0, limit);
        EXPECT_EQ(h.limit(), 1);
        h.apply(1);
        h.apply(2);
        h.apply(3);
        EXPECT_EQ(h.undoCount(), 1);
        EXPECT_TRUE(h.undo());
        EXPECT_EQ(h.current(), 2);
        EXPECT_FALSE(h.undo());
    }
}

TEST(UndoHistory, ApplyingTheCurrentStateChangesNothing)
{
    UndoHistory<int> h(0, 10);
    h.apply(1);
    h.apply(2);
    ASSERT_TRUE(h.undo());
    // At this point undo holds 0 and redo holds 2. A state that differed from 1 would empty redo.
    h.apply(1); // equal to current
    EXPECT_EQ(h.undoCount(), 1);
    EXPECT_TRUE(h.canRedo()) << "the redo stack stays";
    EXPECT_TRUE(h.redo());
    EXPECT_EQ(h.current(), 2);
}

TEST(UndoHistory, KeepsTheNewestStatesUpToTheLimit)
{
    UndoHistory<int> h(0, 200);
    for (int i = 1; i <= 201; ++i)
        h.apply(i);
    // 201 changes push the former states 0 to 200; the limit drops 0, and 201 is current rather
    // than on the stack.
    EXPECT_EQ(h.undoCount(), 200);
    EXPECT_EQ(h.undoStack().front(), 1);
    EXPECT_EQ(h.undoStack().back(), 200);
    int undone = 0;
    while (h.undo())
        ++undone;
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(h.current(), 1) << "state 0, the oldest, was dropped";
    EXPECT_EQ(h.redoStack().back(), 2) << "the next to redo is the newest entry";
    EXPECT_EQ(h.redoStack().front(), 201);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(h.redo());
    EXPECT_EQ(h.current(), 201);
    EXPECT_EQ(h.undoCount(), 200) << "redo never grows past the size before the undos";
}

TEST(UndoHistory, NewStateAfterUndoEmptiesRedo)
{
    UndoHistory<EditorState> h(EditorState(), 200);
    const EditorState one({box({0, 0, 5, 5})});
    const EditorState two({box({0, 0, 9, 9})});
    h.apply(one);
    h.apply(two);
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.current(), one);
    // Reusing one.annotations keeps the identities, so the crop alone makes this state new. Undo
    // then holds the empty state and one.
    h.apply(EditorState(one.annotations, Rect(0, 0, 3, 3)));
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.redo());
    EXPECT_EQ(h.undoCount(), 2);
}
