/*
 * Pins down the text of the self-test report without starting the application. Plain structs of
 * facts, one for the application and one for the editor, go through the formatting functions, and
 * the resulting lines are compared with the shared clean-home report or with literals written out
 * here. The small formatters for quoting, lists, rectangles and menu rows are tested on their own
 * first, since the longer lines are made up of their output. Facts left at their defaults stand
 * for parts that are absent.
 */
#include "selftest/SelfTestReport.h"

#include "CleanHomeReport.h"

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace lumenframe::SelfTestReport;

namespace {

struct Case {
    QString input;
    QString expected;
};

// The report as a clean home gives it, with the place of the tray icon filled in.
Application cleanHome()
{
    Application facts;
    facts.statusItemVisible = true;
    facts.statusItemButton = true;
    facts.statusItemWindow = Rect(1888, 1048, 32, 32);
    // Title, key and modifiers are enough for an ordinary row. With the defaults a row has no key
    // and no modifier signs, and row({}) has an empty title, which is printed as "[header]".
    const auto row = [](QString title, QString key = {}, quint64 modifiers = 0) {
        return MenuRow{false, std::move(title), std::move(key), modifiers};
    };
    const MenuRow separator{true, {}, {}, 0};
    const quint64 optionCommand = optionFlag | commandFlag;
    facts.menu = {row({}),
                  separator,
                  row(QStringLiteral("Capture Area"), QStringLiteral("4"), optionCommand),
                  row(QStringLiteral("Capture Window"), QStringLiteral("5"), optionCommand),
                  row(QStringLiteral("Capture Screen"), QStringLiteral("3"), optionCommand),
                  separator,
                  row(QStringLiteral("Record Area"), QStringLiteral("6"), optionCommand),
                  row(QStringLiteral("Record Screen"), QStringLiteral("7"), optionCommand),
                  row(QStringLiteral("Record Microphone")),
                  separator,
                  row(QStringLiteral("Open Image…")),
                  row(QStringLiteral("Recent Captures…")),
                  row(QStringLiteral("Upload Last Capture")),
                  row(QStringLiteral("Open Save Folder")),
                  separator,
                  row(QStringLiteral("Sign In to Cairnpost…")),
                  row(QStringLiteral("Check for Updates…")),
                  row(QStringLiteral("Settings…"), QStringLiteral(","), commandFlag),
                  row(QStringLiteral("Quit Lumenframe"), QStringLiteral("q"), commandFlag)};
    facts.hotkeys = {{QStringLiteral("captureArea"), QStringLiteral("⌥⌘4")},
                     {QStringLiteral("captureWindow"), QStringLiteral("⌥⌘5")},
                     {QStringLiteral("captureScreen"), QStringLiteral("⌥⌘3")},
                     {QStringLiteral("recordArea"), QStringLiteral("⌥⌘6")},
                     {QStringLiteral("recordScreen"), QStringLiteral("⌥⌘7")}};
    facts.fonts = true;
    facts.screenPermission = true;
    // The history is a path together with its record count; 0 means it was opened and is empty,
    // whereas an absent history prints nil and -1.
    facts.history = std::pair{QStringLiteral("/home/u/.local/share/Lumenframe/History"), 0};
    facts.keyTrapRegistered = 2;
    facts.mainMenu = {QStringList{QStringLiteral("About Lumenframe"), QStringLiteral("Check for Updates…"),
                                  QStringLiteral("Settings…"), QStringLiteral("Quit Lumenframe")},
                      QStringList{QStringLiteral("Save"), QStringLiteral("Close")},
                      QStringList{QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("Cut"),
                                  QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Select All")}};
    facts.urlSchemes = {QStringLiteral("lumenframe")};
    facts.uploaderAvailable = true;
    facts.callbackIgnored = true;
    facts.copyAfterUpload = QStringLiteral("link");
    facts.updatesMenu = true;
    facts.version = QStringLiteral("0.1.0");
    facts.saveEveryCapture = true;
    facts.saveFolder = QStringLiteral("/home/u/Pictures/Lumenframe");
    facts.saveFolderWritable = true;
    // Facts not set above keep their defaults, and the expected lines rely on it: no failed
    // hotkeys gives failed=[], no account plan gives account=signedOut, and no build gives "(?)"
    // after the version.
    return facts;
}

// An editor in which every action was answered: one mark is undone to 0 and redone to 1, and one
// file of 800x500 is saved. The window rectangle must agree with the editorRect text that the
// tests pass to cleanHomeReport.
Editor workingEditor()
{
    Editor facts;
    facts.window = Rect(480, 230, 960, 620);
    facts.firstResponder = QStringLiteral("CanvasView");
    facts.appActive = true;
    facts.windowKey = true;
    facts.undoWired = true;
    facts.undoHandled = true;
    facts.marksAfterUndo = 0;
    facts.redoHandled = true;
    facts.marksAfterRedo = 1;
    facts.saveHandled = true;
    facts.saved = 1;
    facts.savedSize = QSize(800, 500);
    return facts;
}

} // namespace

TEST(SelfTestReport, QuotedEscapesQuotesBackslashesAndControlCharacters)
{
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral("\"\"")},
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("it's"), QStringLiteral("\"it\\'s\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("1\n2\r3\t4"), QStringLiteral("\"1\\n2\\r3\\t4\"")},
        {QString(QChar(0)) + u'x', QStringLiteral("\"\\0x\"")},
        {QString(QChar(0x1B)), QStringLiteral("\"\\u{1b}\"")},
        {QString(QChar(0x01)), QStringLiteral("\"\\u{1}\"")},
        {QString(QChar(0x7F)), QStringLiteral("\"\\u{7f}\"")},
        // Everything beyond ASCII is kept as it is.
        {QStringLiteral("⌥⌘4 — é 📷"), QStringLiteral("\"⌥⌘4 — é 📷\"")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quoted(c.input), c.expected) << c.input.toStdString();
}

TEST(SelfTestReport, TextListsAreBracketedAndCommaSeparated)
{
    EXPECT_EQ(textList({}), QStringLiteral("[]"));
    EXPECT_EQ(textList({QStringLiteral("captureArea")}), QStringLiteral("[\"captureArea\"]"));
    // A null QString is kept as an empty quoted entry and not dropped, so positions in the list
    // survive. Entries go through the same escaping as quoted().
    EXPECT_EQ(textList({QStringLiteral("a"), QString(), QStringLiteral("c\"")}),
              QStringLiteral("[\"a\", \"\", \"c\\\"\"]"));
}

TEST(SelfTestReport, RectanglesUseShortestDecimals)
{
    // Whole numbers have no decimal point, and fractions get as many digits as are needed to read
    // the same double back: 1/3 gives 0.3333333333333333. Negative zero loses its sign, and 1e21
    // is written with an exponent.
    const std::pair<std::optional<Rect>, QString> cases[] = {
        {std::nullopt, QStringLiteral("nil")},
        {Rect(0, 0, 0, 0), QStringLiteral("{{0, 0}, {0, 0}}")},
        {Rect(1888, 1048, 32, 32), QStringLiteral("{{1888, 1048}, {32, 32}}")},
        {Rect(-10.5, 0.1, 960, 620.25), QStringLiteral("{{-10.5, 0.1}, {960, 620.25}}")},
        {Rect(-0.0, 1.0 / 3, 1e21, 2), QStringLiteral("{{0, 0.3333333333333333}, {1e+21, 2}}")},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(rect(value), expected) << expected.toStdString();
}

TEST(SelfTestReport, MenuRowsShowSeparatorsHeaderAndKeys)
{
    // The checks have a precedence: a separator hides its title, and an empty title gives
    // "[header]" even when a key is set. Otherwise the row is title, blank, signs, key, with
    // option before command; the blank stays when nothing follows it, as in "Open Image… ".
    const std::pair<MenuRow, QString> cases[] = {
        {{true, QStringLiteral("ignored"), {}, 0}, QStringLiteral("—")},
        {{false, {}, QStringLiteral("x"), commandFlag}, QStringLiteral("[header]")},
        {{false, QStringLiteral("Open Image…"), {}, 0}, QStringLiteral("Open Image… ")},
        {{false, QStringLiteral("Capture Area"), QStringLiteral("4"), optionFlag | commandFlag},
         QStringLiteral("Capture Area ⌥⌘4")},
        {{false, QStringLiteral("Settings…"), QStringLiteral(","), commandFlag}, QStringLiteral("Settings… ⌘,")},
        {{false, QStringLiteral("Only Option"), QStringLiteral("o"), optionFlag}, QStringLiteral("Only Option ⌥o")},
        // Shift and control are not shown; a stale mask without a key still shows its signs.
        {{false, QStringLiteral("Shifted"), QStringLiteral("z"), commandFlag | shiftFlag},
         QStringLiteral("Shifted ⌘z")},
        {{false, QStringLiteral("Stale"), {}, commandFlag}, QStringLiteral("Stale ⌘")},
    };
    for (const auto &[row, expected] : cases)
        EXPECT_EQ(menuRow(row), expected) << expected.toStdString();
}

TEST(SelfTestReport, ApplicationLinesOfACleanHome)
{
    // The tray rectangle is the text form of the Rect(1888, 1048, 32, 32) in cleanHome(). The
    // editor rectangle has no bearing here, as it appears after the ten lines compared.
    const QStringList expected =
        test::cleanHomeReport(QStringLiteral("/home/u"), QStringLiteral("{{1888, 1048}, {32, 32}}"),
                              QStringLiteral("{{480, 230}, {960, 620}}"));
    const QStringList lines = applicationLines(cleanHome());
    // The size is asserted first so that the loop cannot index past the expected list, which also
    // holds the four editor lines.
    ASSERT_EQ(lines.size(), 10);
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

TEST(SelfTestReport, AbsentPartsReadAsNilFalseEmptyAndMinusOne)
{
    // Apart from the five facts set below, this is a default-built Application. Those five take
    // the branches that cleanHome() leaves out: a failed hotkey, a signed-in account whose plan
    // follows the word signedIn, a build number in place of "?", and another copy format.
    Application facts;
    facts.failedHotkeys = {QStringLiteral("captureArea")};
    facts.accountPlan = QStringLiteral("PRO");
    facts.build = QStringLiteral("412");
    facts.version = QStringLiteral("2.0.1");
    facts.copyAfterUpload = QStringLiteral("markdown");
    const QStringList lines = applicationLines(facts);
    EXPECT_EQ(lines[0], QStringLiteral("statusItem.visible=false button=false window=nil"));
    EXPECT_EQ(lines[1], QStringLiteral("menu=[]"));
    EXPECT_EQ(lines[2], QStringLiteral("hotkeys=[] failed=[\"captureArea\"]"));
    // -1 tells a history that could not be read from an empty one, which reports records=0.
    EXPECT_EQ(lines[3], QStringLiteral("fonts=false screenPermission=false history=nil records=-1"));
    EXPECT_EQ(lines[4], QStringLiteral("overlay.keyTrap registered=0 (want 2: esc, space)"));
    EXPECT_EQ(lines[5], QStringLiteral("mainMenu=[]"));
    EXPECT_EQ(lines[6],
              QStringLiteral("urlSchemes=[] (want [\"lumenframe\"]) uploader.available=false account=signedIn PRO"));
    EXPECT_EQ(lines[7], QStringLiteral("callbackIgnored=false settings.uploadAfterCapture=false copy=markdown"));
    EXPECT_EQ(lines[8], QStringLiteral("updates.menu=false version=2.0.1 (412)"));
    EXPECT_EQ(lines[9], QStringLiteral("saveEveryCapture=false saveFolder= writable=false"));
}

TEST(SelfTestReport, EditorLinesOfAWorkingEditor)
{
    const QStringList expected =
        test::cleanHomeReport(QStringLiteral("/home/u"), QStringLiteral("{{1888, 1048}, {32, 32}}"),
                              QStringLiteral("{{480, 230}, {960, 620}}"));
    // mid(10) skips the application lines and leaves the four that editorLines returns.
    EXPECT_EQ(editorLines(workingEditor()), expected.mid(10));
}

TEST(SelfTestReport, EditorLinesWhenNothingAnswers)
{
    Editor facts;
    // Both counts are set to 1 to stand for a mark that undo did not remove; the default would
    // print marks=0, as when there is no editor at all.
    facts.marksAfterUndo = 1;
    facts.marksAfterRedo = 1;
    EXPECT_EQ(editorLines(facts),
              (QStringList{
                  QStringLiteral("editor.window=nil firstResponder=nil appActive=false windowKey=false"),
                  QStringLiteral("editor.menu ⌘Z → undo: (nil target) wired=false"),
                  QStringLiteral("editor.undo: handled=false marks=1 (want 0) · redo: handled=false marks=1 (want 1)"),
                  QStringLiteral("editor.saveDocument: handled=false saved=0 png none (want 800x500)")}));
    // A skipped editor part is a single line, not four lines of absent values.
    EXPECT_EQ(editorSkipped(), QStringList{QStringLiteral("editor=skip")});
}

TEST(SelfTestReport, JoinedHasNoFinalLineFeed)
{
    // Line feeds go between lines only. The one that ends the printed report is added outside
    // joined(), and reportOf in the run tests takes it off again before splitting.
    EXPECT_EQ(joined({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a\nb"));
    EXPECT_EQ(joined({QStringLiteral("editor=skip")}), QStringLiteral("editor=skip"));
}
