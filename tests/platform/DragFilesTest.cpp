// Drag files: each source's folder goes a while after the source closes, never before; everything
// left goes at quit or at the next launch; a link in the runtime folder is never followed.
#include "DragFiles.h"

#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenframe;
using namespace std::chrono_literals;

namespace {

// Each test gets its own empty runtime folder through XDG_RUNTIME_DIR, so nothing touches the drag
// folders of a real session. `elsewhere` lies outside it and holds what deletion must never reach.
class DragFilesTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");

    void SetUp() override
    {
        // Mode 0700, the one at which userRuntimeDirectory() accepts a session folder; a folder
        // open to others makes it fall back to the home folder.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // The QFile closes on return, so the content is written out before the caller looks. The open
    // is checked with EXPECT because ASSERT can't be used in a function that returns a value.
    static QString write(const QString &folder, const char *name = "Lumenframe 2026-12-16 at 10.00.00.png")
    {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        return file.fileName();
    }
};

} // namespace

TEST_F(DragFilesTest, ASourcesFolderGoesAfterTheGraceAndNoSooner)
{
    const auto own = DragFiles::sourceFolder(QString::fromLatin1(DragFiles::panelFolderName), QStringLiteral("one"));
    const auto other = DragFiles::sourceFolder(QString::fromLatin1(DragFiles::panelFolderName), QStringLiteral("two"));
    ASSERT_TRUE(own && other);
    EXPECT_EQ(QFileInfo(*own).absolutePath(), runtime.filePath(QStringLiteral("LumenframeDrag")));
    const QString file = write(*own);
    const QString kept = write(*other);

    DragFiles::removeLater(*own, 300ms);
    // 50 ms is well inside the 300 ms grace, and qWait() runs the event loop, so a timer set too
    // short would get its chance to fire here.
    QTest::qWait(50);
    EXPECT_TRUE(QFileInfo::exists(file)) << "a drop target may still be reading it";
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(*own); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(kept)) << "another source's file stays";
}

TEST_F(DragFilesTest, RemoveAllTakesBothDragFoldersAndFollowsNoLink)
{
    const QString outside = write(elsewhere.path(), "keep.png");
    for (const char *group : {DragFiles::panelFolderName, DragFiles::editorFolderName}) {
        const auto own = DragFiles::sourceFolder(QString::fromLatin1(group), QStringLiteral("source"));
        ASSERT_TRUE(own);
        write(*own);
        // A recursive delete that went through this link would take keep.png with it; only the
        // link itself may go.
        ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(*own).filePath(QStringLiteral("link"))));
    }
    DragFiles::removeAll();
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath(QStringLiteral("LumenframeDrag"))));
    EXPECT_FALSE(QFileInfo::exists(runtime.filePath(QStringLiteral("Lumenframe-drag"))));
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A drag folder that is a link is left alone, and so is what it leads to.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("LumenframeDrag"))));
    // The first removeAll() cleared the name LumenframeDrag, which is what lets the link take its
    // place for this second call.
    DragFiles::removeAll();
    EXPECT_TRUE(QFileInfo::exists(outside));
}
