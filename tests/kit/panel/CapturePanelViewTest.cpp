/*
 * Checks the panel's view through real widgets: texts, buttons, colours, sizes, the clipboard and
 * the file written for a drag. Most tests build a Panel, push its model into a phase with
 * preview() or a real upload through the gate, and read back what the view shows. With motion on,
 * a phase change takes time, so tests either wait for its progress to reach 1 or switch to reduced
 * motion and lift that override at the end. Several tests also save a picture of the widget to the
 * output folder. The drag tests work on real files in the drag folder and wait for the writes,
 * which run asynchronously.
 */
#include "DragFiles.h"
#include "FakeUploader.h"
#include "PressAndMove.h"
#include "TestEnv.h"
#include "Wait.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelView.h"
#include "panel/PanelLineView.h"
#include "panel/PanelThumbnailView.h"
#include "panel/ProgressTrack.h"
#include "theme/FontRegistry.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDLabel.h"
#include "theme/HUDText.h"
#include "theme/Motion.h"
#include "theme/StatusDot.h"
#include "theme/Theme.h"
#include "theme/ToolTips.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumenframe;
using test::FakeUploader;
using test::UploadGate;

namespace {

QImage capture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(230, 150, 90));
    // The gradient covers the whole picture, which matters because a new QImage has undefined
    // pixels.
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(w / 8, h / 6, w / 2, h / 2), QColor(245, 245, 248));
    return image;
}

// A model and its view with an uploader driven by hand. Members are destroyed in reverse order, so
// the view goes before the model and the gate goes last. The factory captures this, so a Panel has
// to stay where it was built.
struct Panel {
    UploadGate gate;
    // May be changed after construction, since the factory reads it at each call.
    bool available = true;
    std::shared_ptr<CapturePanelModel> model;
    std::unique_ptr<CapturePanelView> view;

    // The bytes need not be a real PNG: the picture for the thumbnail is passed separately, and
    // tests compare the bytes as they are.
    explicit Panel(QByteArray png = QByteArrayLiteral("\x89PNG exact bytes"))
    {
        model = CapturePanelModel::make(
            capture(1280, 720), png, QStringLiteral("1280 × 720 px · area"),
            QStringLiteral("Lumenframe 2026-12-16 at 10.00.00.png"), CapturePanelPhase::copied(),
            [this] { return std::make_shared<FakeUploader>(&gate, available); },
            [](const UploadResult &) { return UploadDelivery::ready(QStringLiteral("Link copied")); }, [] { return std::nullopt; }, [] {});
        view = std::make_unique<CapturePanelView>(model, ExportService::shared());
    }
};

// Saves what the widget shows as a picture in the output folder. A thumbnail that does not arrive
// within 20 seconds, or a picture that cannot be written, fails the calling test.
void saveShot(QWidget &widget, const QString &name)
{
    const QString dir = test::outputDir();
    QDir().mkpath(dir);
    // A panel's thumbnail is drawn off the interface thread: the picture waits for it.
    for (const PanelThumbnailView *thumbnail : widget.findChildren<PanelThumbnailView *>())
        EXPECT_TRUE(test::waitUntil([&] { return !thumbnail->thumbnail().isNull(); }, 20000));
    EXPECT_TRUE(widget.grab().save(dir + QStringLiteral("/panel-") + name + QStringLiteral(".png")));
}

} // namespace

TEST(CapturePanelView, PercentRoundsHalvesAwayFromZero)
{
    // The halves decide these cases: 0.005 is 0.5 percent and becomes 1, 0.004 is 0.4 percent and
    // becomes 0. 0.126 is 12.6 percent and shows as 13.
    const std::pair<double, int> cases[] = {{0.126, 13}, {0.999, 100}, {0.004, 0}, {0.005, 1}, {1, 100}, {0, 0}};
    for (const auto &[fraction, percent] : cases)
        EXPECT_EQ(CapturePanelView::percent(fraction), percent) << fraction;
    EXPECT_EQ(CapturePanelView::title(CapturePanelPhase::uploading(0.126)), QStringLiteral("Uploading 13%"));
}

TEST(CapturePanelView, ThumbnailsFitIn160PixelsAndAreNeverEnlarged)
{
    // The longer side is brought down to 160 and the other follows: 4000 × 1000 shrinks by 0.04 to
    // 160 × 40. For 1000 × 3 the height would be 0.48, so it is held at 1 to leave something to
    // draw. An image already within 160 keeps its size.
    const std::pair<QSize, QSize> cases[] = {{{4000, 1000}, {160, 40}},
                                             {{100, 50}, {100, 50}},
                                             {{1000, 3}, {160, 1}},
                                             {{1000, 1000}, {160, 160}},
                                             {{3, 7000}, {1, 160}}};
    for (const auto &[image, thumb] : cases)
        EXPECT_EQ(PanelThumbnailView::thumbnailSize(image), thumb) << image.width() << "x" << image.height();
}

TEST(CapturePanelView, TrackClampsItsFraction)
{
    // A fraction outside 0 to 1 must neither overrun the track nor give a negative width: 1.7
    // fills all 200, and -0.3 fills nothing.
    EXPECT_EQ(ProgressTrack::filledWidth(200, 1.7), 200);
    EXPECT_EQ(ProgressTrack::filledWidth(200, -0.3), 0);
    EXPECT_EQ(ProgressTrack::filledWidth(200, 0.25), 50);
}

TEST(CapturePanelView, EachPhaseShowsItsTitleLineAndButtons)
{
    FontRegistry::registerBundledFonts();
    const QUrl link(QStringLiteral("https://127.0.0.1:8443/i/AbCdEf123.png"));
    // One look of the panel and what it must show. The name also labels failures and picture
    // files, and the loop uses it to decide which cases need two lines.
    struct Case {
        QString name;
        CapturePanelPhase phase;
        std::optional<QString> saveError;
        bool available;
        QString title;
        QString line;
        QStringList buttons;
    };
    // Edit is offered in each case; the second button depends on the phase. It is missing during
    // an upload and when no uploader is available. A save error replaces the size line but leaves
    // the title and the buttons alone.
    const Case cases[] = {
        {QStringLiteral("ready"),
         CapturePanelPhase::copied(),
         {},
         true,
         QStringLiteral("Copied"),
         QStringLiteral("1280 × 720 px · area"),
         {QStringLiteral("Edit"), QStringLiteral("Upload")}},
        {QStringLiteral("uploading"),
         CapturePanelPhase::uploading(0.42),
         {},
         true,
         QStringLiteral("Uploading 42%"),
         QStringLiteral("42 percent"),
         {QStringLiteral("Edit")}},
        {QStringLiteral("uploaded"),
         CapturePanelPhase::uploaded(QStringLiteral("Link copied"), QStringLiteral("127.0.0.1/i/AbCdEf123.png"), link),
         {},
         true,
         QStringLiteral("Link copied"),
         QStringLiteral("127.0.0.1/i/AbCdEf123.png"),
         {QStringLiteral("Edit"), QStringLiteral("Open")}},
        {QStringLiteral("failed"),
         CapturePanelPhase::failed(QStringLiteral("Cairnpost is unavailable (HTTP 503). Image copied instead")),
         {},
         true,
         QStringLiteral("Upload failed"),
         QStringLiteral("Cairnpost is unavailable (HTTP 503). Image copied instead"),
         {QStringLiteral("Edit"), QStringLiteral("Retry")}},
        {QStringLiteral("not-saved"),
         CapturePanelPhase::copied(),
         QStringLiteral("~/Pictures/Lumenframe is read-only"),
         true,
         QStringLiteral("Copied"),
         QStringLiteral("Not saved · ~/Pictures/Lumenframe is read-only"),
         {QStringLiteral("Edit"), QStringLiteral("Upload")}},
        {QStringLiteral("signed-out"),
         CapturePanelPhase::copied(),
         {},
         false,
         QStringLiteral("Copied"),
         QStringLiteral("1280 × 720 px · area"),
         {QStringLiteral("Edit")}},
    };
    for (const Case &c : cases) {
        Panel panel;
        panel.available = c.available;
        panel.model->preview(c.phase, std::nullopt);
        if (c.saveError) panel.model->setSaveError(c.saveError);
        // This test sets no motion override, so a phase change may still be on its way. Progress 1
        // means it has arrived.
        ASSERT_TRUE(test::waitUntil([&] { return panel.view->phaseChangeProgress() == 1; }));
        EXPECT_EQ(panel.view->titleText(), c.title) << qPrintable(c.name);
        EXPECT_EQ(panel.view->secondLineText(), c.line) << qPrintable(c.name);
        EXPECT_EQ(panel.view->buttonTitles(), c.buttons) << qPrintable(c.name);
        // The card is 320 × 88; a message that one line cannot hold makes it a line taller for each more.
        const qsizetype lines = panel.view->lineView()->shownLines().size();
        const bool message = c.name == QLatin1String("failed") || c.name == QLatin1String("not-saved");
        EXPECT_EQ(lines, message ? 2 : 1) << qPrintable(c.name);
        // One line gives 88; the two-line messages give 88 + 14 = 102.
        EXPECT_EQ(panel.view->size(), QSize(320, 88 + 14 * int(lines - 1)));
        if (c.name != QLatin1String("signed-out")) saveShot(*panel.view, c.name);
    }
}

TEST(CapturePanelView, APhaseChangeMovesTintTitleAndLineAlongTheSpring)
{
    FontRegistry::registerBundledFonts();
    // Turns motion on whatever the system prefers, since the steps in between are what is tested
    // here.
    Motion::setOverride(false);
    Panel panel;
    panel.model->preview(CapturePanelPhase::uploading(0.8), std::nullopt);
    // The first change must have arrived, or the next one would not start from the plain uploading
    // tint.
    ASSERT_TRUE(test::waitUntil([&] { return panel.view->phaseChangeProgress() == 1; }));
    EXPECT_EQ(panel.view->shownTint(), HUD::cyan());

    panel.model->preview(CapturePanelPhase::uploaded(QStringLiteral("Link copied"),
                                                     QStringLiteral("127.0.0.1/i/AbCdEf123.png"),
                                                     QUrl(QStringLiteral("https://127.0.0.1/i/AbCdEf123.png"))),
                         std::nullopt);
    // The new phase's texts are in place, but what shows starts from the old phase.
    EXPECT_EQ(panel.view->titleText(), QStringLiteral("Link copied"));
    // Read before the event loop runs again, so the animation has not moved yet: the title is
    // already new while the tint is still the old one.
    EXPECT_EQ(panel.view->phaseChangeProgress(), 0);
    EXPECT_EQ(panel.view->shownTint(), HUD::cyan());
    // Somewhere past 0.3 the tint should be a mix. The two checks below rely on being made before
    // the spring arrives.
    ASSERT_TRUE(test::waitUntil([&] { return panel.view->phaseChangeProgress() > 0.3; }));
    EXPECT_NE(panel.view->shownTint(), HUD::cyan());
    EXPECT_NE(panel.view->shownTint(), HUD::green());
    saveShot(*panel.view, QStringLiteral("uploaded-on-its-way"));
    ASSERT_TRUE(test::waitUntil([&] { return panel.view->phaseChangeProgress() == 1; }));
    EXPECT_EQ(panel.view->shownTint(), HUD::green());
    saveShot(*panel.view, QStringLiteral("uploaded-arrived"));

    // Progress within a phase changes the numbers only.
    Panel progressing;
    progressing.model->preview(CapturePanelPhase::uploading(0.2), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return progressing.view->phaseChangeProgress() == 1; }));
    progressing.model->preview(CapturePanelPhase::uploading(0.4), std::nullopt);
    // Read at once without waiting: a change that restarted the animation would show less than 1
    // here.
    EXPECT_EQ(progressing.view->phaseChangeProgress(), 1);

    // Reduced motion: the new phase shows at once.
    Motion::setOverride(true);
    Panel reduced;
    reduced.model->preview(CapturePanelPhase::failed(QStringLiteral("Upload failed (offline)")), std::nullopt);
    EXPECT_EQ(reduced.view->phaseChangeProgress(), 1);
    EXPECT_EQ(reduced.view->shownTint(), HUD::danger());
    Motion::setOverride(std::nullopt);
}

TEST(CapturePanelView, OwnTextsFitTheirRoomAndOnlyAnOverlongMessageIsCutAtAWord)
{
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    // The narrowest title: the folder button shares the row.
    Panel uploaded;
    // The saved file is what brings up the folder button, and with it the narrower title.
    uploaded.model->markSaved(QUrl::fromLocalFile(QStringLiteral("/tmp/Lumenframe 2026-12-16 at 10.00.00.png")));
    uploaded.model->preview(CapturePanelPhase::uploaded(QStringLiteral("Uploaded · image copied"),
                                                        QStringLiteral("127.0.0.1/i/AbCdEf123.png"),
                                                        QUrl(QStringLiteral("https://127.0.0.1/i/AbCdEf123.png"))),
                            std::nullopt);
    ASSERT_TRUE(uploaded.view->showsFolderButton());
    HUDLabel *title = uploaded.view->titleLabel();
    // The label reports its text as drawn, in capitals, although the phase was given mixed case.
    EXPECT_EQ(title->shownText(), QStringLiteral("UPLOADED · IMAGE COPIED"));
    EXPECT_FALSE(title->isCut());
    EXPECT_EQ(uploaded.view->lineView()->shownText(), QStringLiteral("127.0.0.1/i/AbCdEf123.png"));
    // The link's baseline is clear of the buttons' hover brackets.
    const QRect line = uploaded.view->lineView()->geometry();
    const QFont linkFont = HUD::nsMono(PanelLineView::textSize, QFont::Medium);
    // The text is centred vertically in its view, so the baseline lies half the spare height below
    // the top, plus the font's ascent.
    const qreal baseline = line.top() + (line.height() - HUDText::height(linkFont)) / 2 + HUDText::ascent(linkFont);
    // A hover bracket stands outside its button by the outset, and half its stroke reaches further
    // out. The extra 1 keeps a pixel free below the baseline.
    for (const QRect &button : uploaded.view->buttonFrames())
        EXPECT_LT(baseline + 1, button.top() - HUDButtonStyle::bracketOutset - HUDButtonStyle::bracketWidth / 2);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // it. The line may touch the title but not overlap it.
    EXPECT_GE(line.top(), title->geometry().bottom() + 1);
    saveShot(*uploaded.view, QStringLiteral("uploaded-saved"));

    // A service may send a text longer than any card: its last line is cut after a whole word, and the
    // whole text shows on hover.
    const QString message = QStringLiteral(
        "The service refused this image because the account that sent it has reached the number of images "
        "it may keep for the month, and older images must be removed first. Image copied instead");
    Panel failed;
    failed.model->preview(CapturePanelPhase::failed(message), std::nullopt);
    const QStringList lines = failed.view->lineView()->shownLines();
    ASSERT_EQ(lines.size(), CapturePanelView::messageLines);
    // Wrapping takes away the space at each break, so joining with a space restores the message as
    // far as it is shown.
    const QString shown = lines.join(u' ');
    SCOPED_TRACE(shown.toStdString());
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
    const QString kept = shown.chopped(1);
    EXPECT_TRUE(message.startsWith(kept));
    // Looks at the first character that was left out. If it is a letter or a digit, the cut fell
    // inside a word.
    EXPECT_FALSE(message.at(kept.size()).isLetterOrNumber()) << "a word was cut";
    // Text widths are fractional while the view's width is whole, so half a pixel of excess is
    // allowed.
    for (const QString &line : lines)
        EXPECT_LE(HUDText::width(line, HUD::nsMono(PanelLineView::textSize, QFont::Normal)),
                  failed.view->lineView()->width() + 0.5);
    EXPECT_EQ(failed.view->secondLineToolTip(), ToolTips::plain(message));
    saveShot(*failed.view, QStringLiteral("failed-overlong"));
    Motion::setOverride(std::nullopt);
}

TEST(CapturePanelView, SaveWarningWinsOverTheFolderButton)
{
    Panel panel;
    EXPECT_FALSE(panel.view->showsFolderButton());
    panel.model->markSaved(QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
    EXPECT_TRUE(panel.view->showsFolderButton());
    EXPECT_EQ(panel.view->thumbnail()->savedURL, QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
    // The error comes after a successful save and still takes over: the warning replaces the
    // folder button although the saved file is known. The line carries the prefix, while the
    // tooltip gives only the reason.
    panel.model->setSaveError(QStringLiteral("Disk full"));
    EXPECT_TRUE(panel.view->showsSaveWarning());
    EXPECT_FALSE(panel.view->showsFolderButton());
    EXPECT_EQ(panel.view->secondLineText(), QStringLiteral("Not saved · Disk full"));
    EXPECT_EQ(panel.view->secondLineToolTip(), ToolTips::plain(QStringLiteral("Disk full")));
}

TEST(CapturePanelView, ACaptureNotCopiedOrNotSavedIsToldInTheWarmColour)
{
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    // What happened to the capture, and the title, colours and dot it must lead to. A failed copy
    // warms the title and the dot; a failed save warms only the line and adds the warning.
    struct Case {
        const char *name;
        bool onClipboard;
        std::optional<QString> saveError;
        const char *title;
        QColor titleColor;
        StatusDot::Tone dot;
        QColor lineColor;
        bool warning;
    };
    using Tone = StatusDot::Tone;
    const QColor secondary = HUD::textSecondary();
    const Case cases[] = {
        {"copied", true, {}, "Copied", HUD::cyan(), Tone::live, secondary, false},
        {"not-copied", false, {}, "Not copied", HUD::warm(), Tone::warn, secondary, false},
        {"saved", true, {}, "Copied", HUD::cyan(), Tone::live, secondary, false},
        {"not-saved", true, QStringLiteral("Disk full"), "Copied", HUD::cyan(), Tone::live, HUD::warm(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        if (!c.onClipboard) panel.model->setNotCopied();
        // The string_view makes this a comparison of characters. Two plain C strings would be
        // compared by address.
        const bool saved = c.name == std::string_view("saved");
        if (saved) panel.model->markSaved(QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
        if (c.saveError) panel.model->setSaveError(c.saveError);
        EXPECT_EQ(panel.view->titleText(), QString::fromUtf8(c.title));
        EXPECT_EQ(panel.view->titleLabel()->color(), c.titleColor);
        EXPECT_EQ(panel.view->shownTint(), c.titleColor) << "the corner brackets";
        const auto *dot = panel.view->findChild<StatusDot *>();
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->tone(), c.dot);
        EXPECT_EQ(panel.view->lineView()->color(), c.lineColor);
        EXPECT_EQ(panel.view->showsSaveWarning(), c.warning);
        EXPECT_EQ(panel.view->showsFolderButton(), saved);
        // Drawn as told: the title's ink is in its colour.
        const QImage title = panel.view->titleLabel()->grab().toImage();
        // Adds up the differences of the three channels and accepts less than 40, so pixels
        // slightly blended at the edges of letters still count as ink.
        const auto near = [&](const QColor &ink) {
            const int off = std::abs(ink.red() - c.titleColor.red()) + std::abs(ink.green() - c.titleColor.green()) +
                            std::abs(ink.blue() - c.titleColor.blue());
            return off < 40;
        };
        int inked = 0;
        for (int y = 0; y < title.height(); ++y)
            for (int x = 0; x < title.width(); ++x)
                inked += near(title.pixelColor(x, y)) ? 1 : 0;
        // Only some pixels have to match, since much of a letter's outline is blended with what
        // lies behind it.
        EXPECT_GT(inked, 10);
        saveShot(*panel.view, QStringLiteral("look-") + QString::fromUtf8(c.name));
    }
    Motion::setOverride(std::nullopt);
}

TEST(CapturePanelView, UploadedLinkTooltipIsTheNoteElseTheLink)
{
    Panel panel;
    const auto uploaded = CapturePanelPhase::uploaded(QStringLiteral("Link copied"), QStringLiteral("h/p"),
                                                      QUrl(QStringLiteral("https://h/p")));
    // Without a note the tooltip falls back to the short link h/p, not to the full address.
    panel.model->preview(uploaded, std::nullopt);
    EXPECT_EQ(panel.view->secondLineToolTip(), ToolTips::plain(QStringLiteral("h/p")));
    // The phase is the same as before and only the note differs, so this also shows that a new
    // note alone refreshes the tooltip.
    panel.model->preview(uploaded, QStringLiteral("Expires in 30 days"));
    EXPECT_EQ(panel.view->secondLineToolTip(), ToolTips::plain(QStringLiteral("Expires in 30 days")));
}

TEST(CapturePanelView, UploadButtonStartsTheUpload)
{
    Panel panel;
    ASSERT_TRUE(panel.view->clickButton(QStringLiteral("Upload")));
    EXPECT_EQ(panel.gate.started, 1);
    // The buttons change as soon as the upload starts, so it cannot be pressed a second time.
    // After the failure the second button is back as Retry.
    EXPECT_EQ(panel.view->buttonTitles(), QStringList{QStringLiteral("Edit")});
    panel.gate.fail(UploadError::offline());
    EXPECT_EQ(panel.view->buttonTitles(), (QStringList{QStringLiteral("Edit"), QStringLiteral("Retry")}));
}

TEST(CapturePanelView, TheServicesRefusalShowsWithoutItsDirectionControls)
{
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    Panel panel;
    ASSERT_TRUE(panel.view->clickButton(QStringLiteral("Upload")));
    // The override would turn "evil" around so that it read "live".
    panel.gate.fail(UploadError::rejected(QStringLiteral("Refused: \u202Eevil\u202C file")));
    ASSERT_TRUE(test::waitUntil([&] { return panel.model->phase().isFailed(); }));
    // Only the invisible controls are removed. The letters stay in their stored order, in the line
    // and in the tooltip alike.
    EXPECT_EQ(panel.view->lineView()->shownText(), QStringLiteral("Refused: evil file"));
    EXPECT_EQ(panel.view->secondLineToolTip(), ToolTips::plain(QStringLiteral("Refused: evil file")));
    saveShot(*panel.view, QStringLiteral("failed-service-words"));
    Motion::setOverride(std::nullopt);
}

TEST(CapturePanelView, CopyImagePutsExactlyThePngBytes)
{
    // A \x escape takes in as many hex digits as follow it. P and the backslash are not hex
    // digits, so both escapes end where they should.
    const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n and nothing else");
    // Confirms the literal: 8 bytes up to the second line feed and 17 of text make 25.
    ASSERT_EQ(png.size(), 25);
    Panel panel(png);
    panel.view->thumbnail()->copyImage();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // A single format means that the clipboard offers the given bytes and no decoded image that a
    // receiver could encode anew.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("image/png")});
    EXPECT_EQ(data->data(QStringLiteral("image/png")), png);
}

TEST(CapturePanelView, DragFileLivesInAPrivateFolderPerPanel)
{
    Panel first, second;
    // waitFor() runs the event loop until the coroutine has finished, so the write is complete
    // when the address comes back.
    const std::optional<QUrl> a = QCoro::waitFor(first.view->thumbnail()->temporaryFile());
    const std::optional<QUrl> b = QCoro::waitFor(second.view->thumbnail()->temporaryFile());
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b) << "two panels of the same second keep their own files";
    EXPECT_EQ(QFileInfo(a->toLocalFile()).fileName(), QStringLiteral("Lumenframe 2026-12-16 at 10.00.00.png"));
    QFile file(a->toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first.model->png());

    // The file lies in a folder of its panel, and that folder lies in the shared drag folder. The
    // folder keeps equal file names apart, so a drop target still sees the capture's plain name.
    const QString panelFolder = QFileInfo(a->toLocalFile()).absolutePath();
    const QString dragFolder = QFileInfo(panelFolder).absolutePath();
    EXPECT_EQ(PanelThumbnailView::dragFolder(), dragFolder);
    EXPECT_FALSE(dragFolder.startsWith(QStringLiteral("/tmp/LumenframeDrag")));
    for (const QString &folder : {dragFolder, panelFolder}) {
        struct stat st {};
        // lstat() does not follow links, so a link to a folder fails the S_ISDIR check below
        // instead of passing as its target.
        ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << qPrintable(folder);
        // The mask leaves the permission bits, which must be exactly 0700: full access for the
        // owner and none for others.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << qPrintable(folder);
        EXPECT_EQ(st.st_uid, getuid());
    }
    // Dragged again: the same name, the file replaced.
    EXPECT_EQ(QCoro::waitFor(first.view->thumbnail()->temporaryFile()), a);
}

TEST(CapturePanelView, TheDragFileStaysForTheDropAndGoesAWhileAfterThePanel)
{
    // Held by pointer so that the panel can be destroyed in the middle of the test while the
    // file's path is kept.
    auto panel = std::make_unique<Panel>();
    const std::optional<QUrl> file = QCoro::waitFor(panel->view->thumbnail()->temporaryFile());
    ASSERT_TRUE(file);
    const QString folder = QFileInfo(file->toLocalFile()).absolutePath();
    panel.reset();
    EXPECT_TRUE(QFileInfo::exists(file->toLocalFile())) << "a drop target may still be reading it";
    // The folder has to outlast the panel by the grace time, so the wait covers that time and 30
    // seconds more for a slow machine.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder); }, int(DragFiles::dropGrace.count()) + 30000))
        << "the panel's drag folder stayed";
}

TEST(CapturePanelView, ADragFolderThatIsALinkIsRefused)
{
    const std::optional<QString> folder = PanelThumbnailView::dragFolder();
    ASSERT_TRUE(folder);
    Panel panel;
    // This must be the same path that temporaryFile() uses for this model, its id without braces;
    // otherwise the link would lie unused and the test would prove nothing.
    const QString own = *folder + u'/' + panel.model->id().toString(QUuid::WithoutBraces);
    // Clears the place for the link, since a link cannot be made where a folder already exists.
    QDir().rmpath(own);
    // The process number keeps test runs at the same time out of each other's folder.
    const QString elsewhere = QDir::tempPath() + QStringLiteral("/lumenframe-drag-target-") + QString::number(getpid());
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, own));
    EXPECT_FALSE(QCoro::waitFor(panel.view->thumbnail()->temporaryFile()));
    // The empty result alone is not enough: the file must not have been written through the link
    // either.
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Lumenframe 2026-12-16 at 10.00.00.png")));
    // Removes the link itself and not its target, so the folder it points to is taken away
    // separately.
    QFile::remove(own);
    QDir().rmdir(elsewhere);
}

TEST(CapturePanelView, APressWhoseDragFileCouldNotBeWrittenDragsOnceAtALaterMoveOfThatPress)
{
    Panel panel;
    PanelThumbnailView &thumbnail = *panel.view->thumbnail();
    int drags = 0;
    // The handler is called with true when a drag opens and false when it ends; counting only the
    // openings gives the number of drags.
    thumbnail.onInteraction = [&drags](bool open) { drags += open ? 1 : 0; };
    // A first write tells the test the exact path, which it needs to block that path afterwards.
    const std::optional<QUrl> written = QCoro::waitFor(thumbnail.temporaryFile());
    ASSERT_TRUE(written);
    const QString path = written->toLocalFile();
    // A folder where the file goes: the write at the press fails.
    ASSERT_TRUE(QFile::remove(path));
    // A file cannot be opened for writing where a folder of the same name stands, so each write
    // fails until the folder is removed.
    ASSERT_TRUE(QDir().mkdir(path));

    const QPoint at = thumbnail.rect().center();
    test::pressLeft(thumbnail, at);
    // The press itself starts the write. Waiting for it to end makes sure the next move meets a
    // failed write and not a running one.
    ASSERT_TRUE(test::waitUntil([&] { return !thumbnail.isWritingDragFile(); }, 20000));
    EXPECT_FALSE(thumbnail.isDragReady());
    test::moveHeld(thumbnail, at + QPoint(2, 0));
    EXPECT_EQ(drags, 0) << "a drag without its file";
    // That move tried again while the folder is still there: let that try end first.
    ASSERT_TRUE(test::waitUntil([&] { return !thumbnail.isWritingDragFile(); }, 20000));
    EXPECT_FALSE(thumbnail.isDragReady());

    ASSERT_TRUE(QDir().rmdir(path));
    // With the path free again, this move starts another try. The button has been down since the
    // press, so all of it belongs to one gesture.
    test::moveHeld(thumbnail, at + QPoint(4, 0));
    ASSERT_TRUE(test::waitUntil([&] { return thumbnail.isDragReady(); }, 20000))
        << "a later move of the press wrote no file";
    // The file is ready now, so one of these two moves opens the drag, and the other must not open
    // a second one.
    test::moveHeld(thumbnail, at + QPoint(6, 0));
    test::moveHeld(thumbnail, at + QPoint(8, 0));
    EXPECT_EQ(drags, 1) << "one press, one drag";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), panel.model->png());
}
