// Interface text at the exact sizes the views are laid out for, and where a line is cut.
#include "theme/HUDText.h"
#include "theme/FontRegistry.h"
#include "theme/HUDLabel.h"
#include "theme/HUDTextLine.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include "TestEnv.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Cutting as it is plainly described: every length tried in turn, longest first or shortest first.
// Slow on long text, but obviously right: the cut the application makes must match it.
namespace tryEachLength {

// Checks how interface text is measured, drawn, cut with an ellipsis and wrapped, both through
// HUDText and through the label widgets built on it. A slow reference for cutting and wrapping
// comes first, and one test compares HUDText with it over many texts, rooms and modes. Other tests
// use fixed expected strings, look at painted pixels, or limit the work by reading HUDText's
// running counters before and after a call. Widths are worked out from a face whose characters
// advance 0.6 em, so the fixture registers the bundled fonts before each test.
const QString ellipsis = QStringLiteral("…");

// Drops blanks and punctuation from the end, so that a cut never reads "arrow ·…": "Drag to draw
// an arrow ·" loses the dot, then the blank before it. Text made only of separators comes back
// empty, which the caller has to handle.
QString withoutTrailingSeparators(QString text)
{
    static const QString separators = QStringLiteral(" \t·,;:—–-/|");
    while (!text.isEmpty() && separators.contains(text.back()))
        text.chop(1);
    return text;
}

// Returns the text itself if it fits, nothing if not even the ellipsis fits, and otherwise the
// longest cut for the mode. Cutting at the right prefers whole words and falls back to single
// characters only when no whole word fits.
QString elided(const QString &text, const QFont &font, qreal room, Qt::TextElideMode mode)
{
    // Half a pixel of tolerance, so that rounding in the measured width does not cut a text whose
    // room was worked out to fit exactly.
    auto fits = [&](const QString &candidate) { return HUDText::width(candidate, font) <= room + 0.5; };
    if (fits(text)) return text;
    if (!fits(ellipsis)) return {};
    QString best = ellipsis;
    if (mode != Qt::ElideRight) {
        for (qsizetype kept = 1; kept < text.size(); ++kept) {
            // In the middle mode an odd count gives its extra character to the start: 5 kept means
            // 3 and 2. With 21 columns, 20 are kept, 10 from each end, and the ellipsis takes the
            // last column.
            const QString candidate = mode == Qt::ElideMiddle
                                          ? text.left(kept - kept / 2) + ellipsis + text.right(kept / 2)
                                          : ellipsis + text.right(kept);
            // Every further step is one character longer, so the first that does not fit ends the
            // search.
            if (!fits(candidate)) break;
            best = candidate;
        }
        return best;
    }
    // From here on, empty means that no whole word has fitted yet; the check after the loop relies
    // on it.
    best.clear();
    for (qsizetype i = 1; i < text.size(); ++i) {
        // Stops only at the first blank of a run, which is where a word ends. The end of the text
        // needs no try, as the whole text is already known not to fit.
        if (!text.at(i).isSpace() || text.at(i - 1).isSpace()) continue;
        const QString words = withoutTrailingSeparators(text.left(i));
        // A start made only of separators, such as "- / |", is passed over rather than ending the
        // search, since real words may follow.
        if (words.isEmpty()) continue;
        // For "Drag to draw an arrow · Shift snaps to 45°" in 28 columns, the cut after "arrow"
        // takes 22 columns and fits; the one after "Shift" takes 30 and ends the loop.
        if (!fits(words + ellipsis)) break;
        best = words + ellipsis;
    }
    if (!best.isEmpty()) return best;
    // The first word alone is too wide, so it is cut inside, longest try first: ten columns show
    // nine characters and the ellipsis.
    for (qsizetype kept = text.size() - 1; kept > 0; --kept)
        if (fits(text.left(kept) + ellipsis)) return text.left(kept) + ellipsis;
    return ellipsis;
}

// Fills lines greedily, breaking at blanks, and leaves any shortening to the last permitted line.
// Empty text gives no lines at all, not one empty line.
QStringList wrapped(const QString &text, const QFont &font, qreal room, int maxLines)
{
    auto fits = [&](const QString &candidate) { return HUDText::width(candidate, font) <= room + 0.5; };
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        // One call serves both cases: elided returns a rest that fits unchanged, and cuts it when
        // this is the last line and it does not.
        if (lines.size() == maxLines - 1 || fits(rest)) {
            lines << elided(rest, font, room, Qt::ElideRight);
            break;
        }
        // Ends up as the furthest word end that fits; 0 means there was none.
        qsizetype cut = 0;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (!rest.at(i).isSpace() || rest.at(i - 1).isSpace()) continue;
            if (!fits(rest.left(i))) break;
            cut = i;
        }
        if (cut == 0) {
            // Takes at least one character even if that is wider than the room, so each pass
            // shortens the rest and the loop comes to an end.
            cut = 1;
            while (cut + 1 < rest.size() && fits(rest.left(cut + 1)))
                ++cut;
        }
        lines << rest.left(cut);
        rest = rest.mid(cut);
        // The blanks at a break belong to neither line. Separators such as "·" are kept here,
        // unlike before an ellipsis.
        while (!rest.isEmpty() && rest.front().isSpace())
            rest.remove(0, 1);
    }
    return lines;
}

} // namespace tryEachLength

class HUDTextTest : public ::testing::Test {
protected:
    // Runs before each test. A fatal failure here keeps the test body from running, so a missing
    // face is reported once rather than as a string of wrong widths.
    void SetUp() override
    {
        FontRegistry::registerBundledFonts();
        ASSERT_TRUE(FontRegistry::faceAvailable(QFont::Normal)) << "the interface face is missing";
    }
};

} // namespace

TEST_F(HUDTextTest, FractionalSizesKeepTheirWidth)
{
    // The face's digits advance 0.6 em at every weight (to the 1/64 pixel the font engine counts in);
    // drawn at the whole pixel nearest each size they were 2.5 to 3.5 pixels off.
    for (const qreal size : {9.5, 10.5, 11.5, 12.0, 13.5}) {
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
            const QFont font = HUD::mono(size, weight);
            // Ten digits of 0.6 em make 6 times the size, 63 pixels at 10.5; at a rounded size of
            // 11 they would take 66, far beyond the tolerance. The tracked check counts the
            // spacing after each of the five digits: 5 × (6.3 + 1.5) = 39.
            EXPECT_NEAR(HUDText::width(QStringLiteral("0000000000"), font), 6 * size, 0.25) << size;
            EXPECT_NEAR(HUDText::width(QStringLiteral("00000"), HUD::tracked(font, 1.5)), 5 * (0.6 * size + 1.5), 0.25)
                << size << ", tracked";
        }
    }
}

TEST_F(HUDTextTest, DrawnInkMatchesTheMeasuredWidth)
{
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const QString text = QStringLiteral("Links for recordings need Pro");
    // The text is 29 characters, about 183 pixels, so 260 leaves room to see ink that runs too far
    // instead of having it clipped by the image.
    QImage image(260, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        HUDText::draw(p, QPointF(2, 16), text, font, Qt::white);
    }
    int right = -1;
    // Finds the rightmost column with clearly lit ink; the threshold of 60 passes over the faint
    // edge of antialiasing. If nothing was drawn, right stays -1 and the check below fails.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) > 60) right = std::max(right, x);
    const qreal measured = HUDText::width(text, font);
    // The text starts at x = 2, so the ink should end near 184.7. The tolerance allows for the gap
    // between the last letter's ink and its full advance.
    EXPECT_NEAR(right, 2 + measured, 3.5);
    EXPECT_LT(right, 2 + 29 * 0.6 * 11 - 4) << "drawn at the rounded size";
    QDir().mkpath(test::outputDir());
    image.save(test::outputDir() + QStringLiteral("/hud-text-fractional.png"));
}

TEST_F(HUDTextTest, LinesAreCutAfterAWholeWordOrInTheMiddle)
{
    const QFont font = HUD::mono(10.5, QFont::Normal);
    // 6.3 pixels for each character, so the rooms below can be given in columns.
    const qreal advance = 0.6 * 10.5;
    struct Case {
        const char *text;
        qreal columns; // room in character widths
        Qt::TextElideMode mode;
        // The expected text includes the ellipsis, which takes a column too: "Drag over anything
        // private to…" is 30 columns, and adding "pixelate" would need 39 of the 33 there are.
        const char *shown;
    } const cases[] = {
        {"Drag to draw an arrow", 21, Qt::ElideRight, "Drag to draw an arrow"},
        {"Drag to draw an arrow · Shift snaps to 45°", 28, Qt::ElideRight, "Drag to draw an arrow…"},
        {"Drag to draw an arrow · Shift snaps to 45°", 30, Qt::ElideRight, "Drag to draw an arrow · Shift…"},
        {"Drag over anything private to pixelate it", 33, Qt::ElideRight, "Drag over anything private to…"},
        {"You're offline. The capture is still in Recent", 33, Qt::ElideRight, "You're offline. The capture is…"},
        {"Click · drag", 9, Qt::ElideRight, "Click…"},
        {"Unbreakablewordwithoutspaces", 10, Qt::ElideRight, "Unbreakab…"},
        {"127.0.0.1:8443/i/AOlpZ3xKq9.png", 21, Qt::ElideMiddle, "127.0.0.1:…Z3xKq9.png"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(HUDText::elided(text, font, c.columns * advance, c.mode), QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST_F(HUDTextTest, TextGoesOnOverLinesBrokenAtWordsAndOnlyTheLastIsCut)
{
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const qreal advance = 0.6 * 10.5;
    struct Case {
        const char *text;
        qreal columns; // room in character widths
        int maxLines;
        // The full sentence about being offline is exactly 46 characters, so 46 columns keep it on
        // one line; in 33, "still" would make 36 and moves to the next line. Empty text expects an
        // empty list.
        QStringList lines;
    } const cases[] = {
        {"You're offline. The capture is still in Recent", 46, 2, {"You're offline. The capture is still in Recent"}},
        {"You're offline. The capture is still in Recent",
         33,
         2,
         {"You're offline. The capture is", "still in Recent"}},
        {"You're offline. The capture is still in Recent", 33, 1, {"You're offline. The capture is…"}},
        {"Couldn't refresh your Cairnpost sign-in. Try again, or sign out to upload anonymously",
         33,
         2,
         {"Couldn't refresh your Cairnpost", "sign-in. Try again, or sign out…"}},
        // A word longer than a line is broken where the line ends.
        {"Unbreakablewordwithoutspaces at all", 10, 3, {"Unbreakabl", "ewordwitho", "utspaces…"}},
        {"", 10, 2, {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(HUDText::wrapped(text, font, c.columns * advance, c.maxLines), c.lines) << c.text;
    }
}

TEST_F(HUDTextTest, LabelsTightenBeforeTheyLoseAWordAndTellTheWholeTextWhenCut)
{
    // The capture panel's narrowest title room, and rooms around it down to the untracked width: the
    // tightened text must fit the room as measured and as drawn, not just come out less tracked.
    const QString title = QStringLiteral("Uploaded · image copied");
    // The width with no letter spacing is the least the whole title can take, about 145 pixels for
    // its 23 characters. It is measured in capitals because that is how the label shows it.
    const qreal untracked = HUDText::width(title.toUpper(), HUD::tracked(HUDLabel::font(10.5, QFont::DemiBold), 0));
    const qreal full = HUDText::width(title.toUpper(), HUDLabel::font(10.5, QFont::DemiBold));
    // Each room lies between the untracked and the fully tracked width, so the title fits only if
    // its spacing is reduced, and no word needs to go.
    for (const qreal room : {149.0, 148.3, std::ceil(untracked), untracked + 0.7, (untracked + full) / 2}) {
        SCOPED_TRACE(room);
        const HUDLabel::Fitted tight = HUDLabel::fitted(title, 10.5, QFont::DemiBold, room);
        EXPECT_EQ(tight.text, QStringLiteral("UPLOADED · IMAGE COPIED"));
        EXPECT_FALSE(tight.cut);
        // No half pixel of tolerance here: the tightened text has to stay strictly within its
        // room.
        EXPECT_LE(HUDText::width(tight.text, tight.font), room);

        // 40 pixels wider than the room, so ink drawn past the room lands in the image and is
        // found.
        QImage image(int(std::ceil(room)) + 40, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            HUDLabel::paint(p, QRectF(0, 0, room, 24), title, Qt::white, 10.5, QFont::DemiBold);
        }
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) > 60) right = std::max(right, x);
        EXPECT_LT(right, room) << "drawn past the room";
        QDir().mkpath(test::outputDir());
        if (room == 149.0) image.save(test::outputDir() + QStringLiteral("/hud-label-tightened.png"));
    }
    const HUDLabel::Fitted roomy = HUDLabel::fitted(QStringLiteral("Copied"), 10.5, QFont::DemiBold, 149);
    // With space to spare, the spacing stays at its full 0.14 em, 1.47 pixels at this size.
    EXPECT_NEAR(roomy.font.letterSpacing(), 10.5 * 0.14, 0.02);

    HUDLabel label(QStringLiteral("Uploaded · image copied · link in the clipboard"), QColor(), 10.5, QFont::DemiBold);
    // Shown before it is resized, because Qt holds back resize events while a widget is hidden.
    label.show();
    label.resize(149, label.sizeHint().height());
    EXPECT_TRUE(label.isCut());
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("…")));
    // The tooltip carries the full text only while the label is cut; once it is resized to its
    // size hint, the tooltip has to be empty again.
    EXPECT_EQ(label.toolTip(), ToolTips::plain(label.text()));
    label.resize(label.sizeHint());
    EXPECT_FALSE(label.isCut());
    EXPECT_EQ(label.toolTip(), QString());

    HUDTextLine line(HUD::mono(10.5, QFont::Normal), HUD::textTertiary());
    line.setText(QStringLiteral("Drag over anything private to pixelate it"));
    line.show();
    // 207 pixels, just under 33 columns: enough for the 30 that are shown, but not for the next
    // word.
    line.resize(int(33 * 0.6 * 10.5), line.sizeHint().height());
    EXPECT_EQ(line.shownText(), QStringLiteral("Drag over anything private to…"));
    EXPECT_EQ(line.toolTip(), ToolTips::plain(line.text()));
}

TEST_F(HUDTextTest, CutsMatchTryingEachLengthInTurn)
{
    // The reference may cut at any UTF-16 unit, so texts added here should keep to characters of a
    // single unit; surrogate pairs and combining accents have a test of their own.
    const char *const texts[] = {
        "Drag to draw an arrow · Shift snaps to 45°",
        "Couldn't refresh your Cairnpost sign-in. Try again, or sign out to upload anonymously",
        "  leading blanks,  doubled  blanks and trailing ones  ",
        "- / | separators - / | between - words -",
        "Unbreakablewordwithoutspaces at all",
        "127.0.0.1:8443/i/AOlpZ3xKq9.png",
        "Écran capturé · Bildschirm — 画面のキャプチャ · لقطة الشاشة",
        "a b c d e f g h i j k l m n o p q r s t u v w x y z",
        "x",
    };
    for (const QFont &font : {HUD::mono(10.5, QFont::Normal), HUD::tracked(HUD::mono(11.5, QFont::DemiBold), 1.2)}) {
        for (const char *raw : texts) {
            const QString text = QString::fromUtf8(raw);
            // Goes from no room at all, where not even the ellipsis fits, to beyond the full
            // width. The extra 8 exceeds the step of 7.3, so at least one room takes the whole
            // text.
            for (qreal room = 0; room <= HUDText::width(text, font) + 8; room += 7.3) {
                SCOPED_TRACE(testing::Message() << raw << " in " << room);
                for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft})
                    EXPECT_EQ(HUDText::elided(text, font, room, mode), tryEachLength::elided(text, font, room, mode))
                        << mode;
                for (const int maxLines : {1, 2, 3})
                    EXPECT_EQ(HUDText::wrapped(text, font, room, maxLines),
                              tryEachLength::wrapped(text, font, room, maxLines))
                        << maxLines;
            }
        }
    }
}

TEST_F(HUDTextTest, OneLongWordIsCutInAFewMeasures)
{
    // A refusal of one long word: trying each length in turn measured it about as many times as it has
    // characters, each measure as long as the word (seconds on the interface thread for 10,000).
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const qreal room = 33 * 0.6 * 10.5;
    for (const qsizetype length : {qsizetype(2000), qsizetype(10000)}) {
        SCOPED_TRACE(length);
        // Built by repetition and then truncated to the exact length, with no blank in it, so that
        // only cuts inside the word are possible.
        QString word;
        while (word.size() < length)
            word += QStringLiteral("Refused0123456789");
        word.truncate(length);
        // The number of steps a search by halving needs: 11 for 2,000 characters and 14 for
        // 10,000.
        const qreal halvings = std::ceil(std::log2(double(length)));

        // The counter keeps running across calls, so only the difference around a call says what
        // that call cost.
        quint64 before = HUDText::measuredWidths();
        // The first line takes all 33 columns; the second takes 32 characters and gives its last
        // column to the ellipsis.
        EXPECT_EQ(HUDText::wrapped(word, font, room, 2),
                  QStringList({word.left(33), word.mid(33, 32) + QStringLiteral("…")}));
        // Allows 52 measures for the shorter word and 64 for the longer, so a cost that grows with
        // the length itself fails the test.
        EXPECT_LE(HUDText::measuredWidths() - before, quint64(4 * (halvings + 2)));

        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
            before = HUDText::measuredWidths();
            EXPECT_EQ(HUDText::elided(word, font, room, mode).size(), 33) << mode;
            EXPECT_LE(HUDText::measuredWidths() - before, quint64(2 * (halvings + 2))) << mode;
        }
        // Many short words, each cut in as few.
        const QString words = QStringLiteral("no ").repeated(length / 3);
        before = HUDText::measuredWidths();
        EXPECT_EQ(HUDText::wrapped(words, font, room, 2).size(), 2);
        EXPECT_LE(HUDText::measuredWidths() - before, quint64(4 * (halvings + 2)));
    }
}

TEST_F(HUDTextTest, CutsFallBetweenCharactersNeverInsideOne)
{
    // Where a word is cut for want of room the cut fell on any UTF-16 unit: between the halves of a
    // surrogate pair ("�" at the end of one line and the start of the next) or between a letter
    // and its accent.
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"emoji", QStringLiteral("ab") + QStringLiteral("\U0001F600").repeated(40)},
        {"flags", QStringLiteral("ab") + QStringLiteral("\U0001F1E9\U0001F1EA").repeated(40)},
        {"accents", QStringLiteral("ab") + QStringLiteral("e\u0301").repeated(60)},
        {"letters beyond the first plane", QStringLiteral("a") + QStringLiteral("\U0001D400\U0001D401").repeated(40)},
    };
    const QFont font = HUD::mono(10.5, QFont::Normal);
    const QString ellipsis = QStringLiteral("…");
    for (const auto &c : cases) {
        // Tells whether a UTF-16 position lies between two whole characters as a reader sees them.
        // A flag takes four units, so after "ab" the permitted cuts are at 2, 6, 10 and so on; for
        // the accented letters they are at 2, 4, 6.
        auto between = [&](qsizetype at) {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text);
            graphemes.setPosition(at);
            return graphemes.isAtBoundary();
        };
        // The uneven step moves the end of the line through different places within a character,
        // so a cut at the wrong unit has many chances to show.
        for (qreal room = 20; room <= 160; room += 9.7) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << room);
            const QStringList lines = HUDText::wrapped(c.text, font, room, 2);
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(between(lines.first().size())) << "the first line ends inside a character";
            // Without its ellipsis, the second line is plain text that can be compared with the
            // source.
            const QString second = lines.last().chopped(1);
            ASSERT_TRUE(lines.last().endsWith(ellipsis));
            // The texts hold no blanks, so nothing may be dropped at the break: the two lines
            // together must be an unbroken start of the text.
            EXPECT_EQ(lines.first() + second, c.text.left(lines.first().size() + second.size()));
            EXPECT_TRUE(between(lines.first().size() + second.size())) << "the second line ends inside a character";

            const QString right = HUDText::elided(c.text, font, room, Qt::ElideRight);
            ASSERT_TRUE(right.endsWith(ellipsis));
            EXPECT_TRUE(between(right.size() - 1));
            const QString left = HUDText::elided(c.text, font, room, Qt::ElideLeft);
            ASSERT_TRUE(left.startsWith(ellipsis));
            // What is kept here comes from the end, so the cut lies at the text's length less the
            // kept units, the ellipsis not counted.
            EXPECT_TRUE(between(c.text.size() - (left.size() - 1)));
            // None of the texts contains an ellipsis, so splitting at it gives exactly the kept
            // start and the kept end, each with a cut to check.
            const QStringList middle = HUDText::elided(c.text, font, room, Qt::ElideMiddle).split(ellipsis);
            ASSERT_EQ(middle.size(), 2);
            EXPECT_TRUE(between(middle.first().size()));
            EXPECT_TRUE(between(c.text.size() - middle.last().size()));
        }
    }
}

TEST_F(HUDTextTest, ALongTextIsCutToItsRoomBeforeItIsMeasured)
{
    // A refusal of 4,000,000 characters (the client takes answers up to 4 MiB): each measure shaped up
    // to the whole text, seconds of the interface thread for one panel. Only what the room could show
    // is measured now: at most a pixel's worth of text for each pixel of it.
    const QFont font = HUD::mono(10.5, QFont::Normal);
    // About 41 columns at this size, a tiny part of the text.
    const qreal room = 260;
    QString text;
    while (text.size() < 4'000'000)
        text += QStringLiteral("Your account is suspended until further notice. ");
    text.truncate(4'000'000);
    const quint64 bound = 200'000; // a few dozen measures of at most two lines' worth; the text is 4,000,000

    // This counter adds up the length of what is measured, not the number of measures, since a few
    // measures of the whole text would already be too slow.
    quint64 before = HUDText::measuredLength();
    const QStringList lines = HUDText::wrapped(text, font, room, 2);
    EXPECT_LT(HUDText::measuredLength() - before, bound);
    ASSERT_EQ(lines.size(), 2);
    // Together with the limit above, this makes sure that a faster cut still shows the true start
    // of the text.
    EXPECT_TRUE(text.startsWith(lines.first()));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
        before = HUDText::measuredLength();
        const QString shown = HUDText::elided(text, font, room, mode);
        EXPECT_LT(HUDText::measuredLength() - before, bound) << mode;
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << mode;
        // The same half pixel of tolerance as in the reference cut.
        EXPECT_LE(HUDText::width(shown, font), room + 0.5) << mode;
    }
    // The end of the text is what a cut at its start keeps.
    EXPECT_TRUE(HUDText::elided(text, font, room, Qt::ElideLeft).endsWith(text.right(10)));
    // A text just short enough to show whole still shows whole.
    EXPECT_EQ(HUDText::elided(QStringLiteral("Suspended"), font, room), QStringLiteral("Suspended"));
}
