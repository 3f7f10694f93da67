/*
 * Checks the rules behind the capture panels: how a panel moves between phases, when it closes by
 * itself and where several panels sit on a display. A machine begins as copied, enters uploading
 * through startUpload and leaves it for uploaded or failed; failed can start again, uploaded
 * cannot. The dismiss policy turns those same phases into a closing time, while the stack works on
 * plain rectangles without any phase.
 */
#include "CapturePanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lumenframe;

namespace {

using Phase = CapturePanelPhase;

const QUrl kLink(QStringLiteral("https://i.cairnpost.test/abc"));
// Must stay below kLink, since globals in one source file are initialized in the order they are
// written. The texts match those in finish(), so a finished machine compares equal to it.
const Phase kUploaded = Phase::uploaded(QStringLiteral("Link copied"), QStringLiteral("i.cairnpost.test/abc"), kLink);

// In a row, accepted is false just for a refused startUpload. The other events report nothing, so
// their rows say true even where the phase stays put.
struct Move {
    const char *name;
    Phase from;
    std::function<bool(CapturePanelMachine &)> event; // returns what startUpload returns, else true
    Phase to;
    bool accepted;
};

bool start(CapturePanelMachine &m) { return m.startUpload(); }
std::function<bool(CapturePanelMachine &)> progress(double f)
{
    // Captures f by value because the returned function runs later, when the parameter is gone.
    return [f](CapturePanelMachine &m) {
        m.progress(f);
        return true;
    };
}
bool finish(CapturePanelMachine &m)
{
    m.finish(QStringLiteral("Link copied"), QStringLiteral("i.cairnpost.test/abc"), kLink);
    return true;
}
bool fail(CapturePanelMachine &m)
{
    m.fail(QStringLiteral("Upload failed"));
    return true;
}

} // namespace

TEST(CapturePanelMachine, MovesOnlyAlongItsTransitions)
{
    // Progress is held between 0 and 1 and cannot go back: 1.7 gives 1, 0.3 after 0.5 leaves 0.5,
    // and a NaN leaves 0.3. An event that does not fit the phase, such as finish on a copied
    // panel, changes nothing.
    const Move moves[] = {
        {"copied start", Phase::copied(), start, Phase::uploading(0), true},
        {"failed start", Phase::failed(QStringLiteral("x")), start, Phase::uploading(0), true},
        {"uploading start", Phase::uploading(0.4), start, Phase::uploading(0.4), false},
        {"uploaded start", kUploaded, start, kUploaded, false},
        {"progress forward", Phase::uploading(0.2), progress(0.5), Phase::uploading(0.5), true},
        {"progress backward", Phase::uploading(0.5), progress(0.3), Phase::uploading(0.5), true},
        {"progress above one", Phase::uploading(0.5), progress(1.7), Phase::uploading(1), true},
        {"progress negative", Phase::uploading(0), progress(-1), Phase::uploading(0), true},
        {"progress not a number", Phase::uploading(0.3), progress(std::nan("")), Phase::uploading(0.3), true},
        {"progress when copied", Phase::copied(), progress(0.5), Phase::copied(), true},
        {"progress when failed", Phase::failed(QStringLiteral("x")), progress(0.5), Phase::failed(QStringLiteral("x")),
         true},
        {"finish uploading", Phase::uploading(0.9), finish, kUploaded, true},
        {"finish copied", Phase::copied(), finish, Phase::copied(), true},
        {"finish failed", Phase::failed(QStringLiteral("x")), finish, Phase::failed(QStringLiteral("x")), true},
        {"fail uploading", Phase::uploading(0.9), fail, Phase::failed(QStringLiteral("Upload failed")), true},
        {"fail copied", Phase::copied(), fail, Phase::copied(), true},
        {"fail uploaded", kUploaded, fail, kUploaded, true},
    };
    for (const Move &move : moves) {
        CapturePanelMachine machine(move.from);
        EXPECT_EQ(move.event(machine), move.accepted) << move.name;
        EXPECT_EQ(machine.phase(), move.to) << move.name;
    }
}

TEST(CapturePanelMachine, RetriesAfterAFailureAndStopsAtSuccess)
{
    CapturePanelMachine machine;
    EXPECT_TRUE(machine.phase().isCopied());
    EXPECT_TRUE(machine.startUpload());
    machine.progress(0.8);
    machine.fail(QStringLiteral("Offline"));
    // The retry must drop the 0.8 reached before. If it were kept, early progress of the new
    // upload would be ignored as a step backward.
    EXPECT_TRUE(machine.startUpload());
    EXPECT_EQ(machine.phase(), Phase::uploading(0)); // a new upload starts from zero
    machine.finish(QStringLiteral("Link copied"), QStringLiteral("i.cairnpost.test/abc"), kLink);
    EXPECT_EQ(machine.phase(), kUploaded);
    EXPECT_FALSE(machine.startUpload());
    // Equality looks at the phase reached, not the way there: this machine failed once and still
    // equals one built directly as uploaded.
    EXPECT_TRUE(machine == CapturePanelMachine(kUploaded));
}

TEST(CapturePanelPhase, ComparesCaseAndPayload)
{
    EXPECT_TRUE(Phase::uploading(0.5).isUploading());
    EXPECT_FALSE(kUploaded.isUploading());
    EXPECT_NE(Phase::uploading(0.5), Phase::uploading(0.6));
    EXPECT_NE(Phase::failed(QStringLiteral("a")), Phase::failed(QStringLiteral("b")));
    // Only the link differs here, so a comparison of the two texts alone would not pass.
    EXPECT_NE(kUploaded, Phase::uploaded(QStringLiteral("Link copied"), QStringLiteral("i.cairnpost.test/abc"),
                                         QUrl(QStringLiteral("https://i.cairnpost.test/other"))));
    EXPECT_EQ(kUploaded.asUploaded()->url, kLink);
}

TEST(CapturePanelDismissPolicy, ClosesIdlePanelsAfterTheirDelay)
{
    const CapturePanelDismissPolicy policy(6, 10);
    const QDateTime since(QDate(2024, 1, 31), QTime(9, 0, 0), Qt::UTC);
    struct Case {
        Phase phase;
        bool hovered;
        std::optional<QDateTime> deadline;
    };
    // The delays are seconds, 6 for copied and uploaded, 10 for failed. An upload in progress or a
    // hovering pointer gives no deadline at all, whatever the delay.
    const Case cases[] = {
        {Phase::copied(), false, since.addSecs(6)},
        {kUploaded, false, since.addSecs(6)},
        {Phase::failed(QStringLiteral("x")), false, since.addSecs(10)},
        {Phase::uploading(0.5), false, std::nullopt},
        {Phase::copied(), true, std::nullopt},
        {kUploaded, true, std::nullopt},
        {Phase::failed(QStringLiteral("x")), true, std::nullopt},
        {Phase::uploading(0.5), true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(policy.deadline(c.phase, c.hovered, since), c.deadline);
    // Delays can hold fractions: 1.5 has to give 1500 ms, which cutting to whole seconds would
    // lose.
    EXPECT_EQ(CapturePanelDismissPolicy(0.25, 1.5).deadline(Phase::failed(QString()), false, since),
              since.addMSecs(1500));
}

TEST(CapturePanelStack, StacksUpwardFromTheBottomRightCorner)
{
    const Size panel{320, 88};
    // x is 1440 - 16 - 320 = 1104, the first y is 25 + 16 = 41, and each next frame sits 88 + 10 =
    // 98 higher. Ten are asked for, but (875 - 32 + 10) / 98 = 8.7 leaves room for eight.
    const QList<Rect> frames = CapturePanelStack::frames(10, panel, Rect(0, 25, 1440, 875), 16, 10);
    // Stops the test on a wrong size, because frames[7] below needs eight entries.
    ASSERT_EQ(frames.size(), 8);
    EXPECT_EQ(frames[0], Rect(1104, 41, 320, 88));
    EXPECT_EQ(frames[1], Rect(1104, 139, 320, 88));
    EXPECT_EQ(frames[7], Rect(1104, 41 + 7 * 98, 320, 88));
    EXPECT_EQ(CapturePanelStack::capacity(panel, Rect(0, 25, 1440, 875), 16, 10), 8);
}

TEST(CapturePanelStack, FollowsAnOffsetVisibleFrame)
{
    const Size panel{320, 88};
    struct Case {
        const char *name;
        Rect visible;
        int count;
        QList<Rect> frames;
    };
    // Positions follow the edges of the visible frame: on the left display the right edge is -1280
    // + 1280 = 0, so x is -336, and y starts at -695 + 16 = -679. The low display still gets one
    // panel, although 16 + 88 = 104 passes its height of 100.
    const Case cases[] = {
        // A display left of and below the primary one, its visible frame shortened by a bottom panel.
        {"left below",
         Rect(-1280, -695, 1280, 695),
         3,
         {Rect(-336, -679, 320, 88), Rect(-336, -581, 320, 88), Rect(-336, -483, 320, 88)}},
        // A display right of the primary one and raised.
        {"right raised", Rect(1440, 200, 1920, 1055), 2, {Rect(3024, 216, 320, 88), Rect(3024, 314, 320, 88)}},
        // The same rectangle given with negative sizes is read in its standardized form.
        {"negative size", Rect(3360, 1255, -1920, -1055), 1, {Rect(3024, 216, 320, 88)}},
        {"low display", Rect(0, 0, 800, 100), 4, {Rect(464, 16, 320, 88)}},
        {"no room", Rect(0, 0, 800, 22), 4, {}},
        {"zero count", Rect(0, 25, 1440, 875), 0, {}},
        {"negative count", Rect(0, 25, 1440, 875), -3, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CapturePanelStack::frames(c.count, panel, c.visible, 16, 10), c.frames) << c.name;
}

TEST(CapturePanelStack, CapacityIsAtLeastOneWheneverThereIsRoom)
{
    struct Case {
        Size panel;
        Rect visible;
        int capacity;
    };
    // Both margins count: (695 - 32 + 10) / 98 = 6.9 gives 6, where a single margin would give 7.
    // A display too low for a whole panel still holds one at height 23, but none at 22.
    const Case cases[] = {
        {{320, 88}, Rect(-1280, -695, 1280, 695), 6}, {{320, 88}, Rect(0, 0, 800, 100), 1},
        {{320, 88}, Rect(0, 0, 800, 23), 1},          {{320, 88}, Rect(0, 0, 800, 22), 0},
        {{320, 0}, Rect(0, 0, 800, 800), 0},          {{320, 88}, Rect::null(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CapturePanelStack::capacity(c.panel, c.visible, 16, 10), c.capacity);
    EXPECT_TRUE(CapturePanelStack::frames(3, {320, 0}, Rect(0, 0, 800, 800), 16, 10).isEmpty());
}
