// The file dialogs of the running application on a desktop: Open Image… and the save-folder chooser
// open at a size where the file list reads whole: no name, size, type or date is cut.
#include "DesktopApp.h"

#include "preferences/AppSettings.h"
#include "windows/AppWindows.h"
#include "windows/settings/SettingsView.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QTreeView>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

class FileDialogs : public DesktopApp {
protected:
    void SetUp() override
    {
        DesktopApp::SetUp();
        if (HasFatalFailure()) return;
        // A folder as a user's captures fill it: the application's own long names, and a folder.
        const QDir folder(captures.path());
        for (const char *name : {"Lumenframe 2026-12-16 at 10.00.00.png", "Lumenframe 2026-12-16 at 10.04.31.png",
                                 "Lumenframe Recording 2026-12-16 at 10.12.07.mp4"}) {
            QFile file(folder.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(180'000, 'x'));
        }
        ASSERT_TRUE(folder.mkpath(QStringLiteral("Annotated for the release notes")));
        application->settings().setSaveFolder(folder.path());
        // The launch installs the look on its first turn of the event loop.
        QTest::qWait(100);
    }

    static QFileDialog *shownDialog()
    {
        QFileDialog *found = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) found = dialog;
            return found && QTest::qWaitForWindowExposed(found, 50);
        });
        return found;
    }

    // Every column of the dialog's list is as wide as its widest entry and its title.
    static void expectReadable(QFileDialog *dialog, int rows)
    {
        auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == rows; }, 5000))
            << "the dialog lists " << list->model()->rowCount(list->rootIndex()) << " entries";
        QTest::qWait(300);
        const QHeaderView *header = list->header();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString());
            EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView *>(list)->sizeHintForColumn(column))
                << "an entry is cut";
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "the title is cut";
        }
        // The last column ends inside the list: nothing hides past its right edge.
        EXPECT_LE(header->length(), list->viewport()->width() + 1);
        // The names take what the other columns leave: the columns fill the list's width.
        EXPECT_GE(header->length(), list->viewport()->width() - 1) << "room is left beside the columns";
        EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Stretch);
    }

    // The title the window manager was given for the window.
    static QString windowManagerTitle(QWidget *window)
    {
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window->winId())});
        if (!name.waitForFinished(5000)) return {};
        return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
    }

    static void shoot(QFileDialog *dialog, const QString &name)
    {
        const QRect frame = dialog->frameGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(outputDir() + QStringLiteral("/") + name));
    }

    QTemporaryDir captures;
};

} // namespace

TEST_F(FileDialogs, OpenImageOpensWhereEveryEntryReadsWhole)
{
    application->windows().openImagePanel();
    QFileDialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    // The folder and the two pictures; the recording is not an image.
    expectReadable(dialog, 3);
    shoot(dialog, QStringLiteral("open-image-dialog.png"));
    dialog->reject();
}

TEST_F(FileDialogs, TheSaveFolderChooserOpensWhereEveryEntryReadsWhole)
{
    application->windows().openSettings();
    QWidget *window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = application->settingsWindow();
        return window && window->isVisible();
    }));
    auto *page = window->findChild<SettingsView *>();
    ASSERT_TRUE(page);
    QFileDialog *chooser = page->chooseFolder();
    ASSERT_EQ(shownDialog(), chooser);
    // Titled for what it is for, in the window manager's title bar too, not with the toolkit's default.
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose Save Folder"));
    EXPECT_EQ(windowManagerTitle(chooser), QStringLiteral("Choose Save Folder"));
    // The chooser opens in the save folder's parent, where the save folder itself is listed.
    chooser->setDirectory(captures.path());
    expectReadable(chooser, 1);
    shoot(chooser, QStringLiteral("save-folder-chooser.png"));
    chooser->reject();
    window->close();
}
