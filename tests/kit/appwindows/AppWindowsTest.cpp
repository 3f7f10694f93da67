// The application's windows: records read back from the history, the reusable windows, the open
// dialog's folder and the screen-access guide.

#include "OpenImageFixture.h"

using namespace lumenframe;
using namespace lumenframe::test;

// Stores a real capture and opens it, then copies its record with file names that lead out of the
// history folder; both the background read and the opening must come back empty for each of them.
TEST_F(OpenImage, RecordsAreReadOnlyByPlainNamesInTheHistory)
{
    const QByteArray png = *AnnotationRenderer::pngData(QImage(40, 30, QImage::Format_ARGB32_Premultiplied));
    const CaptureRecord record = history->add(png, 40, 30, CaptureRecord::Kind::window, std::nullopt,
                                              QDateTime(QDate(2026, 12, 16), QTime(8, 1, 2)));
    // The task starts running at the call and is only held here, so the next line sees the state
    // before the event loop has turned.
    auto opening = windows->openRecord(record);
    EXPECT_TRUE(windows->editors().isEmpty()) << "the capture is decoded on the thread pool first";
    EditorWindowController *editor = await(std::move(opening));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->model().pointScale(), 2) << "a record without a scale opens at 2";
    EXPECT_EQ(editor->model().createdAt(), record.date);
    // The record's date was built in local time, so the title's clock reads 08:01:02 in any time
    // zone.
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("Lumenframe — 08:01:02"));
    editor->window()->close();

    // The history lies in a subfolder of the same directory, so "../outside.png" names a readable
    // picture that is really there: only the check of the name can refuse it.
    write(file(QStringLiteral("outside.png")), png);
    for (const QString &name :
         {QStringLiteral("../outside.png"), QStringLiteral("/etc/passwd"), QStringLiteral(".."), QString()}) {
        CaptureRecord forged = record;
        forged.fileName = name;
        EXPECT_FALSE(await(windows->readRecordInBackground(forged))) << name.toStdString();
        EXPECT_FALSE(await(windows->openRecord(forged)));
    }
}

TEST_F(OpenImage, ReusableWindowsAreMadeOnceWithTheirSizesAndTitles)
{
    windows->openSettings();
    QWidget *settingsWindow = windows->settingsWindow();
    ASSERT_TRUE(settingsWindow);
    windows->openSettings();
    EXPECT_EQ(windows->settingsWindow(), settingsWindow);
    EXPECT_EQ(settingsWindow->windowTitle(), QStringLiteral("Lumenframe Settings"));
    EXPECT_EQ(settingsWindow->size(), QSize(640, 820));

    windows->openRecent();
    windows->openRecent();
    // The page is made with the window and kept, while its captures are refreshed at each opening,
    // the first included: one page, two refreshes.
    EXPECT_EQ(host.recentContents, 1);
    EXPECT_EQ(host.recentRefreshes, 2);
    EXPECT_EQ(windows->recentWindow()->windowTitle(), QStringLiteral("Recent Captures"));
    EXPECT_EQ(windows->recentWindow()->size(), QSize(900, 620));

    windows->showPermission();
    EXPECT_EQ(windows->permissionWindow()->windowTitle(), QStringLiteral("Screen Access"));
    EXPECT_EQ(windows->permissionWindow()->size(), QSize(520, 400));
}

TEST(PermissionGuide, ShowsItsStateStepsAndButtons)
{
    for (bool granted : {false, true}) {
        int opened = 0;
        int checked = 0;
        // The first callback would open a settings pane and the second checks access again; the
        // two counters tell which of them a click has reached.
        PermissionView view(
            granted, [&opened] { ++opened; }, [&checked] { ++checked; });
        view.resize(520, 400);
        view.show();
        QTest::qWait(20);
        EXPECT_EQ(PermissionView::title(granted),
                  granted ? QStringLiteral("You're set.") : QStringLiteral("Let Lumenframe see your screen"));
        QTest::mouseClick(view.checkButton(), Qt::LeftButton, {}, view.checkButton()->rect().center());
        EXPECT_EQ(checked, 1);
        // X11 has no settings pane for screen access: no button claims to open one.
        QStringList buttons;
        // Collects every button in the view, so a second one added anywhere in it breaks the
        // comparison with the one-entry list.
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>())
            buttons << button->text();
        EXPECT_EQ(buttons, QStringList{QStringLiteral("Check again")});
        EXPECT_EQ(opened, 0);
        QStringList texts;
        for (QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        for (const QString &step : PermissionView::steps())
            EXPECT_TRUE(texts.contains(step)) << step.toStdString();
        QDir().mkpath(outputDir());
        view.grab().save(QDir(outputDir())
                             .filePath(granted ? QStringLiteral("permission-guide-granted.png")
                                               : QStringLiteral("permission-guide.png")));
    }
}

TEST_F(OpenImage, OpenImagePanelStartsInTheSaveFolder)
{
    const QString saveFolder = file(QStringLiteral("Captures"));
    ASSERT_TRUE(QDir().mkpath(saveFolder));
    // Works out the same fallback the panel is expected to use: the Pictures folder, or the home
    // folder where there is none.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(pictures).isDir()) pictures = QDir::homePath();
    const std::pair<QString, QString> cases[] = {
        {saveFolder, saveFolder},
        // A save folder not made yet (nothing captured so far).
        {file(QStringLiteral("Not yet")), pictures},
    };
    for (const auto &[folder, start] : cases) {
        SCOPED_TRACE(folder.toStdString());
        settings.setSaveFolder(folder);
        QFileDialog *dialog = openImagePanel();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(start).absolutePath());
        // Tells a chosen folder from the dialog's own default, the working directory; the test
        // must therefore not be run from one of the expected folders.
        EXPECT_NE(dialog->directory().absolutePath(), QDir::currentPath());
        dialog->close();
        // openImagePanel() picks up any visible file dialog, so the closed one must be gone before
        // the next round looks.
        QTest::qWait(10);
    }
}

TEST_F(OpenImage, CheckAgainWithoutAccessKeepsTheGuideOpenWithFreshContent)
{
    // The offscreen platform cannot read any screen, so access stays refused.
    ASSERT_FALSE(ScreenPermission::granted());
    windows->showPermission();
    auto *first = windows->permissionWindow()->findChild<PermissionView *>();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->granted());
    first->checkButton()->click();
    // A refused check swaps in a new view. The old pointer is only compared, never used again, as
    // its view may already be deleted.
    ASSERT_TRUE(waitUntil([&] {
        auto *view = windows->permissionWindow()->findChild<PermissionView *>();
        return view && view != first;
    }));
    EXPECT_TRUE(windows->permissionWindow()->isVisible());
    EXPECT_FALSE(host.granted);
}
