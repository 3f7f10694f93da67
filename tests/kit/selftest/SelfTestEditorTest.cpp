// The editor part and the save-folder probe of the self-test, offscreen.

#include "export/ExportService.h"
#include "selftest/SelfTest.h"

#include "Await.h"
#include "UserDefaults.h"
#include "editor/EditorModel.h"
#include "preferences/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumenframe;

namespace {

// Member order matters: the settings file lies inside the temporary folder and AppSettings is
// built on the defaults, so construction runs folder, defaults, settings, and destruction runs the
// other way.
class SelfTestEditor : public ::testing::Test {
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    AppSettings settings{defaults};
};

} // namespace

TEST_F(SelfTestEditor, FocusThatAnswersNoActionLeavesTheMarkAndSavesNothing)
{
    const std::optional<QImage> image = SelfTest::testImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(800, 500));
    // (799, 499) is the last pixel of an 800x500 image, so the background must reach the far
    // corner.
    EXPECT_EQ(image->pixelColor(799, 499), Palette::raised.color());

    QWidget window;
    // The line edit holds the focus in place of a canvas, so undo, redo and save find nothing that
    // answers them.
    auto *field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    field->setFocus();
    auto model =
        EditorModel::create(*image, 2, std::nullopt, nullptr, QDateTime::currentDateTime(), ExportService::shared());

    SelfTest test(settings, {});
    const QStringList lines = test::await(test.runEditorKeys({&window, model}));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("editor.window={{"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" firstResponder=QLineEdit "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("editor.menu ⌘Z → undo: (nil target) wired=false"));
    // The one mark stays through both steps. Redo's count of 1 equals the wanted value although
    // nothing was handled, so handled= has to be read along with it.
    EXPECT_EQ(lines[2],
              QStringLiteral("editor.undo: handled=false marks=1 (want 0) · redo: handled=false marks=1 (want 1)"));
    EXPECT_EQ(lines[3], QStringLiteral("editor.saveDocument: handled=false saved=0 png none (want 800x500)"));
    // The run closes the window it was given, even when no action was answered.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(SelfTestEditor, WithoutAnEditorEveryEditorValueIsAbsent)
{
    SelfTest test(settings, {});
    // An empty editor argument still yields four lines, with nil, false and zero as values; here
    // the mark counts are 0, not 1.
    const QStringList lines = test::await(test.runEditorKeys({}));
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("editor.window=nil firstResponder=nil appActive=false windowKey=false"),
                  QStringLiteral("editor.menu ⌘Z → undo: (nil target) wired=false"),
                  QStringLiteral("editor.undo: handled=false marks=0 (want 0) · redo: handled=false marks=0 (want 1)"),
                  QStringLiteral("editor.saveDocument: handled=false saved=0 png none (want 800x500)")}));
}

TEST_F(SelfTestEditor, ProbeWritableMakesMissingFoldersAndLeavesNoProbe)
{
    const QString existing = folder.filePath(QStringLiteral("existing"));
    QDir().mkpath(existing);
    const QString missing = folder.filePath(QStringLiteral("a/b/c"));
    // A plain file stands where a folder would be needed, so neither the file itself nor a path
    // below it can become a writable folder.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const std::pair<QString, bool> cases[] = {
        {existing, true},
        {missing, true},
        {folder.filePath(QStringLiteral("file/below")), false},
        {folder.filePath(QStringLiteral("file")), false},
    };
    for (const auto &[path, writable] : cases) {
        EXPECT_EQ(SelfTest::probeWritable(path), writable) << path.toStdString();
        // Hidden entries are listed as well, so a leftover probe file with a leading dot would
        // also be noticed.
        if (writable)
            EXPECT_TRUE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    // Probing has a lasting effect: the folders it made, a/b/c here, stay behind.
    EXPECT_TRUE(QDir(missing).exists());
}
