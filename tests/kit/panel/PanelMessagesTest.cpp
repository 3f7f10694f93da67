// Every message the capture panel and the recording panel can show reads whole on the panel: where one
// line cannot hold it, it goes on over further lines broken at words (the capture card growing by a line
// for each), never cut with an ellipsis in the words that say what was kept.
#include "FakeUploader.h"
#include "TestEnv.h"
#include "Wait.h"
#include "delivery/UploadDelivery.h"
#include "export/ExportService.h"

#include "CaptureSaver.h"
#include "FileError.h"
#include "Uploader.h"
#include "panel/CapturePanelModel.h"
#include "panel/CapturePanelView.h"
#include "panel/PanelThumbnailView.h"
#include "panel/PanelLineView.h"
#include "recording/RecordingError.h"
#include "recording/RecordingPanelView.h"
#include "theme/FontRegistry.h"
#include "theme/HUDButtonStyle.h"
#include "theme/HUDLabel.h"
#include "theme/HUDText.h"
#include "theme/Motion.h"
#include "theme/Theme.h"
#include "upload/CairnpostRecordingUploader.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

using namespace lumenframe;
using test::FakeUploader;
using test::UploadGate;
using Phase = RecordingController::Phase;

namespace {

const QString imageCopied = QStringLiteral("Image copied instead");

void saveShot(QWidget &widget, const QString &name)
{
    QDir().mkpath(test::outputDir());
    // A panel's thumbnail is drawn off the interface thread: the picture waits for it.
    for (const PanelThumbnailView *thumbnail : widget.findChildren<PanelThumbnailView *>())
        EXPECT_TRUE(QTest::qWaitFor([&] { return !thumbnail->thumbnail().isNull(); }, 20000));
    EXPECT_TRUE(widget.grab().save(test::outputDir() + QStringLiteral("/") + name + QStringLiteral(".png")));
}

// What was drawn equals the whole message: every word there, none cut, each line within its room.
void expectWhole(const QStringList &lines, const QString &message, const QFont &font, int room)
{
    EXPECT_EQ(lines.join(u' '), message);
    for (const QString &line : lines) {
        EXPECT_FALSE(line.endsWith(QStringLiteral("…"))) << line.toStdString();
        EXPECT_LE(HUDText::width(line, font), room + 0.5) << line.toStdString();
    }
}

// A capture panel whose upload fails the way a real one does: the uploader's error, then the hook's
// sentence when the image was put on the clipboard instead.
struct FailingPanel {
    UploadGate gate;
    std::shared_ptr<CapturePanelModel> model;
    std::unique_ptr<CapturePanelView> view;

    explicit FailingPanel(bool copiedInstead)
    {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        model = CapturePanelModel::make(
            image, QByteArrayLiteral("png"), QStringLiteral("1280 × 720 px · area"),
            QStringLiteral("Lumenframe 2026-12-17 at 10.55.49.png"), CapturePanelPhase::copied(),
            [this] { return std::make_shared<FakeUploader>(&gate); },
            [](const UploadResult &) { return UploadDelivery::ready(QStringLiteral("Link copied")); },
            [copiedInstead]() -> std::optional<QString> {
                if (!copiedInstead) return std::nullopt;
                return imageCopied;
            },
            [] {});
        view = std::make_unique<CapturePanelView>(model, ExportService::shared());
    }
};

void expectWholeOnTheCapturePanel(CapturePanelView &view, const QString &message)
{
    PanelLineView *line = view.lineView();
    const QStringList lines = line->shownLines();
    expectWhole(lines, message, HUD::nsMono(PanelLineView::textSize, QFont::Normal), line->width());
    // One line at the card's own size; each line more makes it a line taller, and the lines stay clear of
    // the status row above and of the buttons' hover brackets below.
    EXPECT_EQ(view.size(), QSize(CapturePanelView::width, CapturePanelView::heightFor(int(lines.size()))));
    EXPECT_EQ(line->height(), int(lines.size()) * PanelLineView::lineHeight);
    EXPECT_GE(line->geometry().top(), view.titleLabel()->geometry().bottom());
    for (const QRect &button : view.buttonFrames())
        EXPECT_LE(line->geometry().bottom(), button.top() - HUDButtonStyle::bracketOutset);
}

// Fails the panel's upload with the service's `refusal`, and paints the panel on screen.
void refuseAndPaint(FailingPanel &panel, const QString &refusal)
{
    panel.model->upload();
    ASSERT_EQ(panel.gate.started, 1);
    panel.gate.fail(UploadError::rejected(refusal));
    ASSERT_TRUE(panel.model->phase().isFailed());
    panel.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view.get()));
    panel.view->repaint();
}

// Shows the recording panel of a recording that could not be saved for `refusal`, painted on screen.
void presentAndPaint(RecordingPanelView &view, const QString &refusal)
{
    const Phase phase = Phase::failed(refusal);
    view.present(RecordingPanelView::look(phase, 0, false, std::nullopt), RecordingPanelView::actions(phase, false));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();
}

} // namespace

TEST(PanelMessages, EveryMessageReadsWholeOnTheCapturePanel)
{
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    const QString folder = QDir::homePath() + QStringLiteral("/Pictures/Lumenframe");
    const UploadError failures[] = {
        UploadError::rejected(QStringLiteral("Only PNG and JPEG images can be uploaded")),
        UploadError::rejected(QStringLiteral("Your Cairnpost sign-in is no longer valid")),
        UploadError::tooLarge(12'345'678, 10'485'760),
        UploadError::server(503),
        UploadError::session(
            QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again, or sign out to upload anonymously")),
        UploadError::notAvailable(),
        UploadError::offline(),
        UploadError::invalidResponse(),
    };
    for (const bool copiedInstead : {false, true}) {
        for (const UploadError &failure : failures) {
            const QString message =
                copiedInstead ? failure.description() + QStringLiteral(". ") + imageCopied : failure.description();
            SCOPED_TRACE(message.toStdString());
            FailingPanel panel(copiedInstead);
            panel.model->upload();
            ASSERT_EQ(panel.gate.started, 1);
            panel.gate.fail(failure);
            ASSERT_TRUE(panel.model->phase().isFailed());
            EXPECT_EQ(panel.view->secondLineText(), message);
            expectWholeOnTheCapturePanel(*panel.view, message);
            if (failure == UploadError::offline() && !copiedInstead)
                saveShot(*panel.view, QStringLiteral("panel-failed-offline-whole"));
        }
    }

    // A save into the folder that failed, in each of the ways the saver words it, the file taken over on
    // its way and kept under another name among them.
    const QUrl saveFolder = QUrl::fromLocalFile(folder);
    const struct {
        FileError error;
        const char *shot;
    } saveFailures[] = {
        {FileError(EACCES, folder, QStringLiteral("write")), "panel-not-saved-whole"},
        {FileError(ENOSPC, folder, QStringLiteral("write")), nullptr},
        {FileError(EROFS, folder, QStringLiteral("write")), nullptr},
        {FileError(EIO, folder, QStringLiteral("write")), nullptr},
        {FileError::keptElsewhere(ESTALE, folder + QStringLiteral("/Lumenframe 2026-12-17 at 10.55.49 2.png")),
         "panel-not-saved-kept-elsewhere"},
    };
    for (const auto &failure : saveFailures) {
        const QString reason = CaptureSaver::describe(failure.error, saveFolder);
        const QString message = QStringLiteral("Not saved · ") + reason;
        SCOPED_TRACE(message.toStdString());
        FailingPanel panel(false);
        panel.model->setSaveError(reason);
        EXPECT_EQ(panel.view->secondLineText(), message);
        expectWholeOnTheCapturePanel(*panel.view, message);
        if (failure.shot) saveShot(*panel.view, QString::fromLatin1(failure.shot));
    }
    Motion::setOverride(std::nullopt);
}

TEST(PanelMessages, EveryMessageReadsWholeOnTheRecordingPanel)
{
    FontRegistry::registerBundledFonts();
    const RecordingOutput output(QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")), 1920, 1080, 65.4, 4'200'000);
    struct Case {
        QString message;
        // A saved recording whose upload failed (Retry, Show in Files, Close), or one that could not be
        // saved (Close alone).
        bool saved;
    };
    const Case cases[] = {
        // The upload's failures.
        {RecordingUploadError::rejected(QStringLiteral("Sign in to Cairnpost to upload recordings")).description(),
         true},
        {RecordingUploadError::rejected(QStringLiteral("Couldn't refresh your Cairnpost sign-in. Try again"))
             .description(),
         true},
        {RecordingUploadError::server(503).description(), true},
        {RecordingUploadError::offline().description(), true},
        {RecordingUploadError::invalidResponse().description(), true},
        // The recording's own failures once it runs (those of its start are the start's alert).
        {RecordingError::noFrames().description(), false},
        {RecordingError::displayGone().description(), false},
        {RecordingError::writer(QStringLiteral("the disk is full")).description(), false},
        {RecordingError::writer(QStringLiteral("its folder was deleted")).description(), false},
        {RecordingError::writer(QStringLiteral("video isn't supported")).description(), false},
        {RecordingError::writer(QStringLiteral("audio isn't supported")).description(), false},
        {RecordingError::writer(QStringLiteral("out of memory")).description(), false},
        {RecordingError::writer(QStringLiteral("Input/output error")).description(), false},
        {RecordingError::writer(QStringLiteral("the screen can no longer be read")).description(), false},
        {RecordingError::writer(QStringLiteral("kept as recorded, since reading it back failed (Input/output error)"))
             .description(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const Phase phase = Phase::failed(c.message);
        RecordingPanelView view(nullptr, {}, {});
        const std::optional<RecordingOutput> out = c.saved ? std::optional(output) : std::nullopt;
        view.present(RecordingPanelView::look(phase, 0, false, out), RecordingPanelView::actions(phase, c.saved));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.size(), QSize(RecordingPanelView::width, RecordingPanelView::height));
        EXPECT_EQ(view.detail(), c.message);
        expectWhole(view.shownDetailLines(), c.message, HUD::mono(10.5, QFont::Normal), view.detailRect().width());
        // The lines stay inside the card.
        EXPECT_GE(view.detailRect().top(), 0);
        EXPECT_LE(view.detailRect().bottom(), RecordingPanelView::height);
        if (c.message == RecordingUploadError::offline().description())
            saveShot(view, QStringLiteral("recording-panel-failed-offline-whole"));
    }
}

TEST(PanelMessages, ARefusalOfOneLongWordIsCutInAFewMeasuresOnBothPanels)
{
    // The service may refuse with one word of any length. Cutting it to the panel's lines measured every
    // length of it, each measure as long as the word: seconds on the interface thread, per layout and
    // per paint. The widths the panels measure to show it stay a few hundred, not tens of thousands.
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    QString word;
    while (word.size() < 10'000)
        word += QStringLiteral("Refused0123456789");
    word.truncate(10'000);
    constexpr quint64 bound = 1'500; // about 30 for each cut; the word alone was 10,000 for each

    {
        FailingPanel panel(false);
        const quint64 before = HUDText::measuredWidths();
        ASSERT_NO_FATAL_FAILURE(refuseAndPaint(panel, word));
        const QStringList lines = panel.view->lineView()->shownLines();
        EXPECT_EQ(lines.size(), CapturePanelView::messageLines);
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
        EXPECT_LT(HUDText::measuredWidths() - before, bound);
    }
    {
        RecordingPanelView view(nullptr, {}, {});
        const quint64 before = HUDText::measuredWidths();
        ASSERT_NO_FATAL_FAILURE(presentAndPaint(view, word));
        const QStringList lines = view.shownDetailLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(word.startsWith(lines.first()));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
        EXPECT_LT(HUDText::measuredWidths() - before, bound);
        saveShot(view, QStringLiteral("recording-panel-refusal-one-long-word"));
    }
    Motion::setOverride(std::nullopt);
}

TEST(PanelMessages, ARefusalOfMillionsOfCharactersIsCutToWhatThePanelShowsBeforeItIsMeasured)
{
    // The client takes answers up to 4 MiB. Every measure of such a refusal shaped up to the whole of it:
    // 2.8 s of the interface thread for 1,000,000 characters on the capture panel, about 20 s for
    // 4,000,000 on the recording panel. The panels measure a few lines' worth of it.
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    auto refusal = [](qsizetype length) {
        QString text;
        while (text.size() < length)
            text += QStringLiteral("Your account is suspended until further notice. ");
        text.truncate(length);
        return text;
    };
    constexpr quint64 bound = 400'000; // units measured in all; the text alone is millions for each measure

    {
        const QString text = refusal(1'000'000);
        FailingPanel panel(false);
        const quint64 before = HUDText::measuredLength();
        ASSERT_NO_FATAL_FAILURE(refuseAndPaint(panel, text));
        const QStringList lines = panel.view->lineView()->shownLines();
        EXPECT_LT(HUDText::measuredLength() - before, bound);
        ASSERT_EQ(lines.size(), CapturePanelView::messageLines);
        EXPECT_TRUE(text.startsWith(lines.first()));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
        // The tooltip holds the start of it, not a million characters for the tooltip to lay out.
        EXPECT_LT(panel.view->secondLineToolTip().size(), 10'000);
        saveShot(*panel.view, QStringLiteral("panel-refusal-million-characters"));
    }
    {
        const QString text = refusal(4'000'000);
        RecordingPanelView view(nullptr, {}, {});
        const quint64 before = HUDText::measuredLength();
        ASSERT_NO_FATAL_FAILURE(presentAndPaint(view, text));
        const QStringList lines = view.shownDetailLines();
        EXPECT_LT(HUDText::measuredLength() - before, bound);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(text.startsWith(lines.first()));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
        EXPECT_EQ(view.detail(), text);
    }
    Motion::setOverride(std::nullopt);
}

TEST(PanelMessages, ARefusalOfEmojiBreaksBetweenCharactersOnBothPanels)
{
    // "ab" and 40 emoji: the word was broken between the two halves of an emoji, "\uFFFD" at the end of
    // the first line and at the start of the second.
    FontRegistry::registerBundledFonts();
    Motion::setOverride(true);
    const QString text = QStringLiteral("ab") + QStringLiteral("\U0001F600").repeated(40);
    auto expectWholeCharacters = [&](const QStringList &lines) {
        ASSERT_GE(lines.size(), 2);
        for (const QString &line : lines)
            EXPECT_TRUE(QStringView(line).isValidUtf16()) << "a line begins or ends with half a character";
        QString shown = lines.join(QString());
        if (shown.endsWith(QStringLiteral("…"))) shown.chop(1);
        EXPECT_TRUE(text.startsWith(shown));
    };
    {
        FailingPanel panel(false);
        ASSERT_NO_FATAL_FAILURE(refuseAndPaint(panel, text));
        expectWholeCharacters(panel.view->lineView()->shownLines());
        saveShot(*panel.view, QStringLiteral("panel-refusal-emoji"));
    }
    {
        RecordingPanelView view(nullptr, {}, {});
        ASSERT_NO_FATAL_FAILURE(presentAndPaint(view, text));
        expectWholeCharacters(view.shownDetailLines());
        saveShot(view, QStringLiteral("recording-panel-refusal-emoji"));
    }
    Motion::setOverride(std::nullopt);
}
