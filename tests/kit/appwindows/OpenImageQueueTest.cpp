// Several images opened at once: their order, their alerts and the decode budget they share.

#include "OpenImageFixture.h"

#include "windowbase/AlertQueue.h"

using namespace lumenframe;
using namespace lumenframe::test;

// Picks four files at once, a slow good one, text, a quick good one and an empty file, to show
// that neither decoding time nor a failure changes the order in which editors open, and that the
// failures are reported together at the end.
TEST_F(OpenImage, OpenImagePanelOpensTheChosenFilesInTheirOrderWithOneAlertAfterTheLast)
{
    QFileDialog *dialog = openImagePanel();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Annotate"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);

    // a takes far longer to decode than c.
    write(file(QStringLiteral("a.png")), noisePng({4000, 3000}));
    write(file(QStringLiteral("b.png")), "not an image");
    write(file(QStringLiteral("c.png")), pngWithDpi(144));
    write(file(QStringLiteral("d.png")), {});
    // The signal stands in for the user's choice: no file has to be selected in the dialog itself,
    // and the list's order is the order asked for.
    emit dialog->filesSelected({file(QStringLiteral("a.png")), file(QStringLiteral("b.png")),
                                file(QStringLiteral("c.png")), file(QStringLiteral("d.png"))});
    dialog->close();

    // The files that open do so in their order, before the one alert the others share, as the same
    // files handed over together by a later launch do.
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, 30000));
    ASSERT_EQ(windows->editors().size(), 2) << "a good file waited for the alert";
    EXPECT_EQ(windows->editors().first()->model().image().size(), QSize(4000, 3000));
    EXPECT_EQ(windows->editors().last()->model().pointScale(), 2);
    EXPECT_EQ(windows->editors().last()->model().image().size(), QSize(64, 40));
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("2 files couldn’t be opened."));
    EXPECT_EQ(alert()->detailedText(),
              QStringLiteral("The file “b.png” couldn’t be opened because it isn’t an image.\n"
                             "The file “d.png” couldn’t be opened because it isn’t an image."));
    alert()->close();
    // Closing the box alone is not enough: a second alert could show on a later turn, so the
    // opener must have finished before the alert queue is counted.
    ASSERT_TRUE(waitUntil([&] { return !alert() && windows->opener().pending() == 0; }));
    EXPECT_EQ(AlertQueue::shared().waiting(), 0) << "a second alert followed";
}

// 43 requests run at once: notes.png, forty missing files and a web address fail, which makes the
// 42 in the alert, and good.png opens.
TEST_F(OpenImage, FilesHandedOverTogetherShareOneAlert)
{
    write(file(QStringLiteral("good.png")), pngWithDpi(72));
    write(file(QStringLiteral("notes.png")), "not a picture");
    // Tasks can only be moved, hence the vector; they are kept to the end so that none is dropped
    // while its file is still being opened.
    std::vector<QCoro::Task<EditorWindowController *>> opening;
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("notes.png")))));
    for (int i = 0; i < 40; ++i)
        opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("gone-%1.png").arg(i)))));
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("good.png")))));
    opening.push_back(windows->openImage(QUrl(QStringLiteral("https://files.example.test/shared/pic.png"))));

    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    // Leaves time for a second alert or a late editor to show before they are counted.
    QTest::qWait(200);
    int alerts = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible()) ++alerts;
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(windows->editors().size(), 1) << "the good file still opens";
    QMessageBox *box = alert();
    EXPECT_EQ(box->text(), QStringLiteral("Capture failed"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("42 files couldn’t be opened."));
    const QStringList details = box->detailedText().split(u'\n');
    ASSERT_EQ(details.size(), 42);
    // The lines follow the order of the requests, in whichever order the files failed: notes.png
    // first, the web address last.
    EXPECT_EQ(details.first(), QStringLiteral("The file “notes.png” couldn’t be opened because it isn’t an image."));
    EXPECT_EQ(details[1], QStringLiteral("The file “gone-0.png” couldn’t be opened because there is no such file."));
    EXPECT_EQ(details.last(),
              QStringLiteral("The file “pic.png” couldn’t be opened because it isn’t a file on this computer."));
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert-several.png")));
    for (auto &task : opening)
        await(std::move(task));
}

TEST_F(OpenImage, DecodesWaitForRoomInTheApplicationsBudget)
{
    write(file(QStringLiteral("photo.png")), noisePng({800, 600}));
    DecodeBudget &budget = DecodeBudget::shared();
    // Other decodes hold all but a megabyte; the photo needs about two.
    std::shared_ptr<DecodeBudget::Share> others = budget.tryTake(budget.available() - (1 << 20));
    ASSERT_TRUE(others);
    auto opening = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("photo.png"))));
    QTest::qWait(400);
    EXPECT_TRUE(windows->editors().isEmpty()) << "decoded past the budget";
    // 800 × 600 pixels at four bytes are 1,920,000 bytes, more than the 1,048,576 left free, so
    // the request stays counted as pending.
    EXPECT_EQ(windows->opener().pending(), 1);

    // A file the budget could never hold is refused at once, also while others wait.
    write(file(QStringLiteral("giant.png")), pngHeaderOnly({20000, 20000}));
    // Its header claims 20000 × 20000 pixels, 1.6 billion bytes at four each, which exceeds the
    // whole capacity; waiting could never help.
    auto refused = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("giant.png"))));

    // Waiting for memory is a moment a user sees.
    OpeningNotice *notice = windows->opener().notice();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    // The giant is the one more: though refused, it stays in the queue behind the photo.
    EXPECT_TRUE(waitUntil([&] { return notice->fileText() == QStringLiteral("“photo.png” and 1 more"); }))
        << notice->fileText().toStdString();
    QDir().mkpath(outputDir());
    notice->grab().save(QDir(outputDir()).filePath(QStringLiteral("opening-notice.png")));

    // This is the last reference to the share: dropping it gives the memory back and lets the
    // photo decode.
    others.reset();
    EditorWindowController *editor = await(std::move(opening));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->model().image().size(), QSize(800, 600));
    EXPECT_FALSE(await(std::move(refused)));
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->informativeText().endsWith(QStringLiteral("more than the limit of 1 GB.")))
        << alert()->informativeText().toStdString();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(budget.available(), budget.capacity()) << "every decode gave its memory back";
}

// Checks that files and recent captures wait in one line: the small capture, 40 × 30 × 4 = 4,800
// bytes, would fit in the free megabyte, yet it must not pass the photo, which needs 1,920,000.
TEST_F(OpenImage, ARecentCaptureWaitsBehindAFileTheOpenerWaitsFor)
{
    write(file(QStringLiteral("photo.png")), noisePng({800, 600}));
    const QByteArray small = *AnnotationRenderer::pngData(QImage(40, 30, QImage::Format_ARGB32_Premultiplied));
    const CaptureRecord record = history->add(small, 40, 30, CaptureRecord::Kind::area, std::nullopt,
                                              QDateTime(QDate(2026, 12, 16), QTime(8, 1, 2)));
    DecodeBudget &budget = DecodeBudget::shared();
    // Room for the small capture, not for the photo asked for before it.
    std::shared_ptr<DecodeBudget::Share> others = budget.tryTake(budget.available() - (1 << 20));
    ASSERT_TRUE(others);
    auto photo = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("photo.png"))));
    // The photo has to be in the budget's line before the record is asked for, or the test would
    // not fix which of them came first.
    ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 1; })) << "the photo waits for room";
    auto recent = windows->openRecord(record);
    QTest::qWait(400);
    EXPECT_TRUE(windows->editors().isEmpty()) << "the later request overtook the one waiting before it";

    others.reset();
    EditorWindowController *photoEditor = await(std::move(photo));
    EditorWindowController *recentEditor = await(std::move(recent));
    ASSERT_TRUE(photoEditor && recentEditor);
    EXPECT_EQ(windows->editors().size(), 2);
    EXPECT_EQ(budget.available(), budget.capacity());
}

// Lines up a good file, a broken one and another good one. The broken file's alert holds back the
// third, and the test checks that this third file, while it waits for the user, keeps no decode
// memory from the rest of the application.
TEST_F(OpenImage, FilesBehindAnAlertHoldNothingOfTheDecodeBudget)
{
    write(file(QStringLiteral("first.png")), noisePng({800, 600}));
    write(file(QStringLiteral("broken.png")), "not an image");
    write(file(QStringLiteral("photo.png")), noisePng({800, 600}));
    DecodeBudget &budget = DecodeBudget::shared();
    // Neither picture fits until these come back, so both are in the queue before the alert shows.
    std::shared_ptr<DecodeBudget::Share> others = budget.tryTake(budget.available() - (1 << 20));
    ASSERT_TRUE(others);
    ImageOpener &opener = windows->opener();
    // The photo is asked for on a later turn than the two files whose alert it will wait behind.
    QList<QFuture<EditorWindowController *>> opened = {
        opener.open(QUrl::fromLocalFile(file(QStringLiteral("first.png")))),
        opener.open(QUrl::fromLocalFile(file(QStringLiteral("broken.png"))))};
    // Only first.png waits for memory; broken.png is no picture and asks for none. The count
    // reaching 2 below means photo.png has joined it.
    ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 1; }));
    opened.append(opener.open(QUrl::fromLocalFile(file(QStringLiteral("photo.png")))));
    ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 2; }));

    others.reset();
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, 30000));
    EXPECT_EQ(windows->editors().size(), 1);
    // However long the alert stays up, every other decode in the application goes on.
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }, 10000))
        << "the photo behind the alert still holds " << budget.capacity() - budget.available() << " bytes";
    EXPECT_EQ(budget.waiting(), 0);
    // The photo is still owed an editor: it has given its memory back but not its place in the
    // queue.
    EXPECT_EQ(opener.pending(), 1);

    alert()->close();
    ASSERT_TRUE(waitUntil([&] { return opened[2].isFinished(); }, 30000));
    ASSERT_EQ(windows->editors().size(), 2) << "the photo opens once the alert is dismissed";
    // Both pictures are 800 × 600, so the size alone would not tell them apart; the future's own
    // result does.
    EXPECT_EQ(opened[2].result(), windows->editors().last());
    EXPECT_EQ(windows->editors().last()->model().image().size(), QSize(800, 600));
    // result() would block on an unfinished future; the broken file is done by now, as the photo
    // behind it has opened.
    EXPECT_FALSE(opened[1].result());
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }));
}
