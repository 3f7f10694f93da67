// The editor's outputs: clipboard, save folder, drag file and upload, with their status messages.

#include "AnnotationRenderer.h"
#include "Await.h"
#include "DragFiles.h"
#include "Executor.h"
#include "FakeUploader.h"
#include "Wait.h"
#include "WorkInFlight.h"
#include "delivery/UploadDelivery.h"
#include "editor/EditorModel.h"
#include "export/ExportService.h"

#include <QClipboard>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// Runs the editor's outputs against the real clipboard, temporary folders and a fake uploader that
// records its calls and is answered by the test. An output starts on the interface thread, renders
// elsewhere and reports through a flash message, so tests await the returned task or wait for a
// condition before they look at a result. The fixture points the model's hooks at its own folder
// and list. This picture differs from pixel to pixel, so that a shifted or wrongly cropped copy
// does not compare equal.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

// A fixed date gives a fixed file name, which must agree with the one below: 9:30:05 is written
// 09.30.05.
const QDateTime created(QDate(2026, 12, 16), QTime(9, 30, 5));
const QString outputName = QStringLiteral("Lumenframe 2026-12-16 at 09.30.05.png");

// Members are initialised in the order they are declared, so the uploader has to stand before the
// model that is created with it.
class EditorOutput : public ::testing::Test {
protected:
    std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
    std::shared_ptr<EditorModel> model =
        EditorModel::create(gradient(640, 400), 1, std::nullopt, uploader, created, ExportService::shared());
    QTemporaryDir folder;
    // One entry for each delivery, with the flag telling whether the picture came along with the
    // result.
    std::vector<std::pair<UploadResult, bool>> delivered;

    void SetUp() override
    {
        // The folder a/b does not exist yet, so the first save has to create both levels.
        model->saveFolder = [this] { return QUrl::fromLocalFile(folder.filePath(QStringLiteral("a/b"))); };
        // The text returned here is what the model shows in its flash after an upload.
        model->onUploaded = [this](const UploadResult &result, const std::optional<QImage> &image) {
            delivered.emplace_back(result, image.has_value());
            return UploadDelivery::ready(QStringLiteral("Link copied"));
        };
    }

    void mark(double x) { model->add(Annotation(AnnotationKind::rectangle({x, 20, 50, 40}), Palette::cyan, 4)); }

    bool settle()
    {
        // The condition is never met, so this passes the full 30 ms. It gives a wrong extra effect
        // time to appear before a test checks that there was none.
        return waitUntil([] { return false; }, 30);
    }
};

} // namespace

TEST_F(EditorOutput, ClipboardHoldsExactlyTheFlattenedCroppedDocument)
{
    mark(30);
    model->add(Annotation(AnnotationKind::pixelate({100, 100, 80, 60}), Palette::danger, 4));
    // The crop has fractions on purpose: 300.7 × 200.2 is reported as 300 × 200 in the message,
    // and the copied picture must have the size the renderer gives.
    model->commit(EditorState(model->state().annotations, Rect(20, 30, 300.7, 200.2)));
    await(model->copyToClipboard());

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    const auto decoded = AnnotationRenderer::image(mime->data(QStringLiteral("image/png")));
    ASSERT_TRUE(decoded);
    const auto expected = AnnotationRenderer::flatten(model->image(), model->state());
    ASSERT_TRUE(expected);
    EXPECT_EQ(decoded->size(), expected->size());
    // Both are brought to one format first, since a picture read from a PNG need not have the
    // format of the rendered one.
    EXPECT_EQ(decoded->convertToFormat(QImage::Format_ARGB32), expected->convertToFormat(QImage::Format_ARGB32));
    ASSERT_TRUE(model->flash());
    EXPECT_EQ(model->flash()->text, QStringLiteral("Copied · 300 × 200 px"));
    EXPECT_TRUE(model->flash()->ok);
}

TEST(EditorOutputLarge, ClipboardKeepsOnlyThePngOfAVeryLargeImage)
{
    // 1200 × 900 is about a million pixels and is offered as a plain image too; 5000 × 4000 is
    // twenty million and is offered as PNG alone.
    const std::pair<QSize, bool> cases[] = {{{1200, 900}, true}, {{5000, 4000}, false}};
    for (const auto &[size, copies] : cases) {
        SCOPED_TRACE(size.width());
        QImage image(size, QImage::Format_RGB32);
        image.fill(qRgb(30, 90, 160));
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
        auto model =
            EditorModel::create(image, 1, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());
        await(model->copyToClipboard());
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime);
        // The unmarked image is encoded as it is, into the very file the drawn-in bitmap gives.
        EXPECT_EQ(mime->data(QStringLiteral("image/png")),
                  AnnotationRenderer::pngData(*AnnotationRenderer::flatten(image, model->state())));
        const auto decoded = AnnotationRenderer::image(mime->data(QStringLiteral("image/png")));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), size);
        // Each further form would keep another full-size copy for as long as the clipboard holds it.
        EXPECT_EQ(mime->hasImage(), copies);
    }
}

TEST(EditorOutputLarge, TheNewestCopyWinsTheClipboardWhicheverRenderEndsLast)
{
    // A large picture renders for a good part of a second: the first press's render, uncropped or
    // cropped, ends after the second's, and must not replace it.
    QImage image(5000, 4000, QImage::Format_RGB32);
    image.fill(qRgb(30, 90, 160));
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Each case is a document set up before the first copy, a change made between the two copies,
    // and the size the second copy must leave on the clipboard.
    const struct {
        const char *name;
        std::function<void(EditorModel &)> before, between;
        QSize copied;
    } cases[] = {
        {"copy, crop, copy",
         [](EditorModel &) {},
         [](EditorModel &m) { m.commit(EditorState(m.state().annotations, Rect(100, 100, 1000, 800))); },
         {1000, 800}},
        {"copy cropped, undo, copy",
         [](EditorModel &m) { m.commit(EditorState(m.state().annotations, Rect(2, 2, 4998, 3998))); },
         [](EditorModel &m) { m.undo(); },
         {5000, 4000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the picture of the case before cannot pass for this one's.
        QGuiApplication::clipboard()->clear();
        auto model =
            EditorModel::create(image, 1, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());
        // The last message shown: on a slow machine the second copy's message may have timed out
        // before the first render ends.
        std::optional<EditorModel::Flash> shown;
        QObject::connect(model.get(), &EditorModel::flashChanged, [&] {
            if (model->flash()) shown = model->flash();
        });
        c.before(*model);
        // The first copy is not awaited here, so its render is still under way when the document
        // changes and the second copy starts.
        auto first = model->copyToClipboard();
        c.between(*model);
        auto second = model->copyToClipboard();
        // Both are awaited before the clipboard is read. Looking after the second alone would miss
        // a late first render that replaces it.
        await(std::move(second));
        await(std::move(first));
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime);
        const auto decoded = AnnotationRenderer::image(mime->data(QStringLiteral("image/png")));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), c.copied);
        ASSERT_TRUE(shown);
        // The message follows the same rule as the clipboard: the older copy must not announce its
        // size after the newer one.
        EXPECT_EQ(shown->text, QStringLiteral("Copied · %1 × %2 px").arg(c.copied.width()).arg(c.copied.height()));
    }

    // Anything put on the clipboard while a render runs is newer than it, too.
    auto model =
        EditorModel::create(image, 1, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());
    auto copying = model->copyToClipboard();
    // The text is set after the copy was started, so the finished render has to find that the
    // clipboard changed and leave it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied meanwhile"));
    await(std::move(copying));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied meanwhile"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
}

// A large picture keeps the save busy long enough to be seen. The file is checked as soon as the
// count falls to zero, before the task is awaited, because that is the moment a quit would go
// ahead: the count must not drop before the file is complete.
TEST(EditorOutputLarge, QuitFinishesASaveInProgress)
{
    QTemporaryDir folder;
    QImage image(5000, 4000, QImage::Format_RGB32);
    image.fill(qRgb(30, 90, 160));
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    auto model = EditorModel::create(image, 1, std::nullopt, nullptr, created, ExportService::shared());
    model->saveFolder = [&folder] { return QUrl::fromLocalFile(folder.path()); };
    auto saving = model->save();
    // The quit waits while anything is held, and for nothing else.
    EXPECT_GT(WorkInFlight::shared().count(), 0) << "the save does not hold the quit";
    ASSERT_TRUE(waitUntil([] { return WorkInFlight::shared().count() == 0; }, 20000));
    const QString path = QDir(folder.path()).filePath(outputName);
    ASSERT_TRUE(QFileInfo::exists(path)) << "the save was dropped at quit";
    EXPECT_EQ(QImage(path).size(), QSize(5000, 4000));
    // The task is awaited last. It still has to give the URL of the saved file.
    EXPECT_TRUE(await(std::move(saving)));
}

TEST_F(EditorOutput, TwoSavesGiveTheNameAndTheNameTwoInANewFolder)
{
    const std::optional<QUrl> first = await(model->save());
    ASSERT_TRUE(first) << (model->flash() ? model->flash()->text.toStdString() : "");
    EXPECT_EQ(model->flash()->text, QStringLiteral("Saved · ") + outputName);
    // The document and the date are the same, so the name is taken. The second save puts a 2
    // before the extension instead of replacing the first file.
    const std::optional<QUrl> second = await(model->save());
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(second->toLocalFile()).fileName(), QStringLiteral("Lumenframe 2026-12-16 at 09.30.05 2.png"));
    EXPECT_EQ(model->flash()->text, QStringLiteral("Saved · Lumenframe 2026-12-16 at 09.30.05 2.png"));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("a/b"))).entryList(QDir::Files).size(), 2);
}

TEST_F(EditorOutput, SaveRacingTheBackgroundSaveOfTheSameCaptureReplacesNothing)
{
    const QUrl target = model->saveFolder();
    // The folder is made beforehand, so the two savers compete for the file name and not for
    // making the folder.
    QDir().mkpath(target.toLocalFile());
    // A 10 × 10 picture, so that each file can be told from the editor's 640 × 400 one by its
    // content.
    const QByteArray other = *AnnotationRenderer::pngData(gradient(10, 10));
    // The capture's own background save and the editor's Save, for the same date, at the same time.
    // On a thread of its own, so the two really race rather than queue on the saving thread.
    Executor racing(QStringLiteral("racing save"), 1);
    auto background = CaptureSaver::saveInBackground(racing, other, created, target);
    const std::optional<QUrl> saved = await(model->save());
    const CaptureSaver::Outcome outcome = await(std::move(background));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(outcome.isSaved());
    // Different URLs alone would not show that nothing was overwritten, so both files are read
    // back below: one by its size, the other byte for byte.
    EXPECT_NE(*saved, outcome.url());
    QFile mine(saved->toLocalFile());
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(AnnotationRenderer::image(mine.readAll())->size(), QSize(640, 400));
    QFile theirs(outcome.url().toLocalFile());
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), other);
}

TEST_F(EditorOutput, SaveIntoAFolderThatCannotBeMadeReportsTheFailure)
{
    // An ordinary file stands where the path needs a folder, so file/sub cannot be created,
    // whatever the user's rights.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    model->saveFolder = [this] { return QUrl::fromLocalFile(folder.filePath(QStringLiteral("file/sub"))); };
    EXPECT_FALSE(await(model->save()));
    ASSERT_TRUE(model->flash());
    EXPECT_FALSE(model->flash()->ok);
    // Just the start is compared, because the reason after it depends on the failure.
    EXPECT_TRUE(model->flash()->text.startsWith(QStringLiteral("Save failed · ")))
        << model->flash()->text.toStdString();
}

TEST_F(EditorOutput, DragFileIsRewrittenInAPrivateFolder)
{
    const std::optional<QUrl> first = QCoro::waitFor(model->temporaryFileForDrag());
    ASSERT_TRUE(first);
    // The document changes between the two calls. The URL must stay the same while the file's
    // content follows the change, which the last check of the test compares with the current PNG.
    mark(200);
    const std::optional<QUrl> second = QCoro::waitFor(model->temporaryFileForDrag());
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    const QFileInfo file(second->toLocalFile());
    EXPECT_EQ(file.fileName(), outputName);
    // The editor's own folder inside the editors' drag folder.
    const QString own = file.absolutePath();
    EXPECT_EQ(QFileInfo(own).dir().dirName(), QStringLiteral("Lumenframe-drag"));
    // Both the editor's own folder and the shared one above it are checked: a directory, mode
    // 0700, owned by this user. lstat does not follow links, so a link to a directory would fail
    // the check.
    for (const QString &folder : {own, QFileInfo(own).absolutePath()}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
    QFile bytes(file.filePath());
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes.readAll(), *model->pngData());
}

TEST_F(EditorOutput, TheDragFileStaysForTheDropAndGoesAWhileAfterTheEditor)
{
    const std::optional<QUrl> file = QCoro::waitFor(model->temporaryFileForDrag());
    ASSERT_TRUE(file);
    // Worked out before the model goes, since the folder is watched after the editor has ended.
    const QString folder = QFileInfo(file->toLocalFile()).absolutePath();
    model.reset();
    EXPECT_TRUE(QFileInfo::exists(file->toLocalFile())) << "a drop target may still be reading it";
    // The wait covers the grace period and 30 s more, so a slow machine does not fail the test.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder); }, int(DragFiles::dropGrace.count()) + 30000))
        << "the editor's drag folder stayed";
}

TEST_F(EditorOutput, DragFolderThatIsALinkIsRefused)
{
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    // The runtime folder gets access for its owner alone, so that the link inside it is the reason
    // for the refusal and not the folder's own rights.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("Lumenframe-drag"))));
    // The variable belongs to the whole process and later tests use it too, so it is put back
    // below. The check in between is an EXPECT, which goes on after a failure and so cannot skip
    // that.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_FALSE(QCoro::waitFor(model->temporaryFileForDrag()));
    qputenv("XDG_RUNTIME_DIR", saved);
    // The link's target must stay empty: refusing after the file had been written through it would
    // be too late.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(EditorOutput, UploadTwiceQuicklyStartsOneUpload)
{
    // The second call comes before the first has reached the uploader, so the model must count as
    // uploading from the moment of the call and not from the request.
    model->upload();
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return !uploader->calls.empty(); }));
    // A second request would arrive a little later than the first, so it gets time to show up
    // before the count.
    settle();
    EXPECT_EQ(uploader->calls.size(), 1u);
    EXPECT_EQ(uploader->calls[0].filename, outputName);
    EXPECT_EQ(AnnotationRenderer::image(uploader->calls[0].png)->size(), QSize(640, 400));
    EXPECT_EQ(model->uploadState(), UploadState::uploading(0));
}

TEST_F(EditorOutput, ProgressOnlyRisesIsClampedAndLateReportsAreIgnored)
{
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return !uploader->calls.empty(); }));
    // The callback is copied, because it is called again after the upload has ended.
    const UploadProgress progress = uploader->calls[0].progress;
    // The 0.4 arrives after the 0.5 and is ignored, so the bar never runs backwards.
    for (double f : {0.2, 0.5, 0.4})
        progress(f);
    settle();
    EXPECT_EQ(model->uploadState(), UploadState::uploading(0.5));
    // Uploaders may report from another thread. The value 1.5 is held to 1, and it reaches the
    // state later, on the interface thread, which is why the test waits for it after the join.
    std::thread([progress] { progress(1.5); }).join();
    ASSERT_TRUE(waitUntil([&] { return model->uploadState() == UploadState::uploading(1); }));

    uploader->calls[0].succeed(resultFor(QStringLiteral("https://i.example.test/abc.png")));
    ASSERT_TRUE(waitUntil([&] { return !model->isUploading(); }));
    // The upload is done by now. A report let through would turn the finished state back into an
    // uploading one.
    progress(0.9);
    settle();
    EXPECT_EQ(model->uploadState(), UploadState::done(QUrl(QStringLiteral("https://i.example.test/abc.png"))));
}

TEST_F(EditorOutput, TheServicesRefusalIsFlashedWithoutItsDirectionControls)
{
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 1; }));
    // The override would turn "evil" around so that it read "live".
    uploader->calls[0].fail(UploadError::rejected(QStringLiteral("Refused: \u202Eevil\u202C file")));
    ASSERT_TRUE(waitUntil([&] { return model->uploadState().phase == UploadState::Phase::failed; }));
    // The two invisible direction characters are gone and the words around them are unchanged.
    EXPECT_EQ(model->flash()->text, QStringLiteral("Upload failed · Refused: evil file"));
}

TEST_F(EditorOutput, LateReportOfAFailedUploadDoesNotReachItsRetry)
{
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 1; }));
    // The callback of the first attempt, kept to be called once the second is running.
    const UploadProgress stale = uploader->calls[0].progress;
    uploader->calls[0].fail(UploadError::offline());
    ASSERT_TRUE(waitUntil([&] { return model->uploadState().phase == UploadState::Phase::failed; }));
    EXPECT_EQ(model->flash()->text, QStringLiteral("Upload failed · ") + UploadError::offline().description());
    EXPECT_FALSE(model->flash()->ok);

    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 2; }));
    // If progress were accepted from any attempt, the retry would jump from 0 to 0.7.
    stale(0.7);
    settle();
    EXPECT_EQ(model->uploadState(), UploadState::uploading(0));
    uploader->calls[1].succeed(resultFor(QStringLiteral("https://i.example.test/x.png")));
    ASSERT_TRUE(waitUntil([&] { return model->uploadState().phase == UploadState::Phase::done; }));
}

TEST_F(EditorOutput, UnchangedDocumentRepeatsTheDeliveryWithoutARequest)
{
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 1; }));
    uploader->calls[0].succeed(
        resultFor(QStringLiteral("https://i.example.test/p/abc.png"), QStringLiteral("sent as JPEG")));
    ASSERT_TRUE(waitUntil([&] { return model->uploadIsCurrent(); }));
    // The first delivery joins the hook's text and the uploader's note. The link is shown without
    // its scheme.
    EXPECT_EQ(model->flash()->text, QStringLiteral("Link copied · sent as JPEG"));
    EXPECT_EQ(model->flashLink(), QStringLiteral("i.example.test/p/abc.png"));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].second);

    // Nothing has changed since the upload, so the model calls the hook again with the picture and
    // the earlier result, and the uploader stays at one call.
    model->upload();
    // The picture is rendered off the interface thread before it is delivered again.
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2u; }));
    EXPECT_EQ(uploader->calls.size(), 1u);
    EXPECT_TRUE(delivered[1].second);
    ASSERT_TRUE(waitUntil([&] { return model->flash()->text == QStringLiteral("Link copied"); }))
        << "a repeat shows the hook's text alone";
    EXPECT_EQ(model->uploadState().phase, UploadState::Phase::done);

    // A new mark makes the upload outdated, so the next one is a real request. It fails, but the
    // result of the first upload is kept.
    mark(10);
    EXPECT_FALSE(model->uploadIsCurrent());
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 2; }));
    uploader->calls[1].fail(UploadError::server(502));
    ASSERT_TRUE(waitUntil([&] { return model->uploadState().phase == UploadState::Phase::failed; }));

    // The undo makes the document equal to the uploaded one again. The third delivery therefore
    // needs no request, even though the last attempt failed.
    model->undo();
    EXPECT_TRUE(model->uploadIsCurrent());
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 3u; }));
    EXPECT_EQ(uploader->calls.size(), 2u);
    EXPECT_EQ(model->uploadState().phase, UploadState::Phase::failed) << "a repeat leaves the state alone";
}

TEST_F(EditorOutput, UnavailableUploaderDoesNothing)
{
    // Checked when the upload starts: no call, no change of state and no message follow.
    uploader->available = false;
    model->upload();
    settle();
    EXPECT_TRUE(uploader->calls.empty());
    EXPECT_EQ(model->uploadState(), UploadState::idle());
    EXPECT_FALSE(model->flash());
}

TEST_F(EditorOutput, UploadOutlivesItsWindowAndDeliversOnce)
{
    model->upload();
    ASSERT_TRUE(waitUntil([&] { return uploader->calls.size() == 1; }));
    const std::weak_ptr<EditorModel> weak = model;
    // The fixture held the window's pointer. What keeps the model alive now is the running upload,
    // seen through the weak pointer, which does not keep it itself.
    model.reset(); // the window closed
    EXPECT_FALSE(weak.expired()) << "the upload keeps the model";
    uploader->calls[0].succeed(resultFor(QStringLiteral("https://i.example.test/late.png")));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }));
    // Once the result is delivered the upload must let go of the model, or it would stay in memory
    // for good.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    settle();
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(EditorOutput, FlashIsReplacedAtOnceAndFailuresStayLonger)
{
    model->showFlash(QStringLiteral("first"), true);
    model->showFlash(QStringLiteral("Upload failed · x"), false, QStringLiteral("link"));
    // The second message takes the place of the first at once instead of waiting for it to end.
    EXPECT_EQ(model->flash(), (EditorModel::Flash{QStringLiteral("Upload failed · x"), false}));
    // 3.6 s is past the 3.2 s of a success. The first message's timer has therefore run out too,
    // and it must not take away the message that replaced it.
    waitUntil([] { return false; }, 3600);
    EXPECT_TRUE(model->flash()) << "a failure outlasts a success's 3.2 s";
    EXPECT_TRUE(waitUntil([&] { return !model->flash(); }, 3000));
    // The link belongs to the message and goes with it.
    EXPECT_FALSE(model->flashLink());
}
