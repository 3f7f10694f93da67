// Opening image files in editors: the point scale from the file's DPI, the alert for a file that is
// not an image, records read back from the history, and the screen-access guide.

#include "AnnotationRenderer.h"
#include "Await.h"
#include "CaptureHistoryStore.h"
#include "TestEnv.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "app/AppSettings.h"
#include "capture/ScreenPermission.h"
#include "editor/EditorModel.h"
#include "windows/AppWindows.h"
#include "windows/OpenedImage.h"
#include "windows/PermissionView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenframe;
using namespace lumenframe::test;

namespace {

// A PNG whose pHYs chunk states `dpi`, or none at all.
QByteArray pngWithDpi(std::optional<double> dpi, QSize size = {64, 40})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (dpi) {
        image.setDotsPerMeterX(int(std::lround(*dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(*dpi / 0.0254)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (dpi) return bytes;
    // Qt always states a resolution: take its pHYs chunk out.
    const qsizetype at = bytes.indexOf("pHYs");
    if (at < 4) return bytes;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at - 4);
    bytes.remove(at - 4, 12 + qsizetype(length));
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QMessageBox *alert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) return box;
    return nullptr;
}

class OpenImage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{QDir(dir.path()).filePath(QStringLiteral("settings.json"))};
    AppSettings settings{defaults};
    std::unique_ptr<CaptureHistoryStore> history;
    std::unique_ptr<AppWindows> windows;

    void SetUp() override
    {
        history = std::make_unique<CaptureHistoryStore>(
            QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("History"))), 60);
        windows = std::make_unique<AppWindows>(settings, [this] { return history.get(); });
        windows->makeUploader = [] { return std::make_shared<UnavailableUploader>(); };
    }

    void TearDown() override
    {
        if (QMessageBox *box = alert()) box->close();
    }

    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }

    QFileDialog *openImagePanel()
    {
        windows->openImagePanel();
        QFileDialog *dialog = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        });
        return dialog;
    }
};

} // namespace

TEST(OpenedImage, PointScaleFromDpi)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 1}, {72, 1},  {144, 2}, {216, 3},  {100, 1},          {108, 2},
        {30, 1},           {300, 4}, {0, 1},   {-144, 1}, {std::nan(""), 1}, {INFINITY, 1},
    };
    for (const auto &[dpi, scale] : cases)
        EXPECT_EQ(OpenedImage::pointScaleFor(dpi), scale) << (dpi ? *dpi : -1);
}

TEST_F(OpenImage, PngResolutionGivesThePointScale)
{
    const std::pair<std::optional<double>, double> cases[] = {{std::nullopt, 1}, {72, 1}, {144, 2}, {300, 4}};
    for (const auto &[dpi, scale] : cases) {
        const QString path = file(QStringLiteral("dpi-%1.png").arg(dpi ? int(*dpi) : 0));
        write(path, pngWithDpi(dpi));
        EXPECT_EQ(OpenedImage::pngDpi(pngWithDpi(dpi)).has_value(), dpi.has_value());
        EditorWindowController *editor = await(windows->openImage(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(editor) << path.toStdString();
        EXPECT_EQ(editor->model().pointScale(), scale) << path.toStdString();
        EXPECT_EQ(editor->model().image().size(), QSize(64, 40));
        EXPECT_FALSE(editor->model().record());
        editor->window()->close();
    }
}

TEST_F(OpenImage, FilesThatAreNotImagesEndInTheAlert)
{
    QByteArray damaged = pngWithDpi(144);
    damaged.truncate(damaged.size() / 2);
    damaged[20] = 'x';
    write(file(QStringLiteral("damaged.png")), damaged.left(40));
    write(file(QStringLiteral("notes.png")), "These are my notes, not a picture.\n");
    for (const QString &name :
         {QStringLiteral("damaged.png"), QStringLiteral("notes.png"), QStringLiteral("gone.png")}) {
        const size_t before = windows->editors().size();
        EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(name)))));
        EXPECT_EQ(windows->editors().size(), before);
        QMessageBox *box = alert();
        ASSERT_TRUE(box) << name.toStdString();
        EXPECT_EQ(box->text(), QStringLiteral("Capture failed"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("The file “%1” couldn’t be opened because it isn’t in the correct format.").arg(name));
        if (name == QLatin1String("notes.png")) {
            QDir().mkpath(outputDir());
            box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert.png")));
        }
        box->close();
        waitUntil([] { return !alert(); });
    }
}

TEST_F(OpenImage, AFileClaimingAHugeImageDecodesOffTheInterfaceThread)
{
    // A small file that claims 10000 × 10000 pixels.
    QImage small(10000, 10000, QImage::Format_Mono);
    small.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    small = QImage();
    ASSERT_LT(bytes.size(), 200000);
    write(file(QStringLiteral("huge.png")), bytes);

    bool turned = false;
    QTimer::singleShot(5, [&turned] { turned = true; });
    auto task = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("huge.png"))));
    EXPECT_FALSE(turned) << "nothing decoded before the event loop turns";
    EditorWindowController *editor = await(std::move(task));
    EXPECT_TRUE(turned) << "the interface kept turning while the file decoded";
    if (editor) editor->window()->close();
}

TEST_F(OpenImage, RecordsAreReadOnlyByPlainNamesInTheHistory)
{
    const QByteArray png = *AnnotationRenderer::pngData(QImage(40, 30, QImage::Format_ARGB32_Premultiplied));
    const CaptureRecord record = history->add(png, 40, 30, CaptureRecord::Kind::window, std::nullopt,
                                              QDateTime(QDate(2026, 12, 16), QTime(8, 1, 2)));
    auto opening = windows->openRecord(record);
    EXPECT_TRUE(windows->editors().isEmpty()) << "the capture is decoded on the thread pool first";
    EditorWindowController *editor = await(std::move(opening));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->model().pointScale(), 2) << "a record without a scale opens at 2";
    EXPECT_EQ(editor->model().createdAt(), record.date);
    EXPECT_EQ(editor->window()->windowTitle(), QStringLiteral("Lumenframe — 08:01:02"));
    editor->window()->close();

    write(file(QStringLiteral("outside.png")), png);
    for (const QString &name :
         {QStringLiteral("../outside.png"), QStringLiteral("/etc/passwd"), QStringLiteral(".."), QString()}) {
        CaptureRecord forged = record;
        forged.fileName = name;
        EXPECT_FALSE(windows->readRecord(forged)) << name.toStdString();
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

    int contents = 0;
    windows->makeRecentContent = [&contents] {
        ++contents;
        return new QLabel(QStringLiteral("recent"));
    };
    int reloads = 0;
    windows->recentOpened = [&reloads] { ++reloads; };
    windows->openRecent();
    windows->openRecent();
    EXPECT_EQ(contents, 1);
    EXPECT_EQ(reloads, 2);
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
        PermissionView view(
            granted, [&opened] { ++opened; }, [&checked] { ++checked; });
        view.resize(520, 400);
        view.show();
        QTest::qWait(20);
        EXPECT_EQ(PermissionView::title(granted),
                  granted ? QStringLiteral("You're set.") : QStringLiteral("Let Lumenframe see your screen"));
        QTest::mouseClick(view.openSettingsButton(), Qt::LeftButton, {}, view.openSettingsButton()->rect().center());
        QTest::mouseClick(view.checkButton(), Qt::LeftButton, {}, view.checkButton()->rect().center());
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(checked, 1);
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

TEST_F(OpenImage, OpenImagePanelOpensEveryChosenFileAndAlertsForTheBadOne)
{
    QFileDialog *dialog = openImagePanel();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Annotate"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);

    write(file(QStringLiteral("a.png")), pngWithDpi(72));
    write(file(QStringLiteral("b.png")), "not an image");
    write(file(QStringLiteral("c.png")), pngWithDpi(144));
    emit dialog->filesSelected(
        {file(QStringLiteral("a.png")), file(QStringLiteral("b.png")), file(QStringLiteral("c.png"))});
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return windows->editors().size() == 2 && alert(); }));
    EXPECT_EQ(alert()->informativeText(),
              QStringLiteral("The file “b.png” couldn’t be opened because it isn’t in the correct format."));
    QSet<double> scales;
    for (EditorWindowController *editor : windows->editors())
        scales.insert(editor->model().pointScale());
    EXPECT_EQ(scales, (QSet<double>{1, 2}));
}

TEST_F(OpenImage, OpenImagePanelStartsInTheSaveFolder)
{
    const QString saveFolder = file(QStringLiteral("Captures"));
    ASSERT_TRUE(QDir().mkpath(saveFolder));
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
        EXPECT_NE(dialog->directory().absolutePath(), QDir::currentPath());
        dialog->close();
        QTest::qWait(10);
    }
}

TEST_F(OpenImage, CheckAgainWithoutAccessKeepsTheGuideOpenWithFreshContent)
{
    // The offscreen platform cannot read any screen, so access stays refused.
    ASSERT_FALSE(ScreenPermission::granted());
    bool grantedHook = false;
    windows->permissionGranted = [&grantedHook] { grantedHook = true; };
    windows->showPermission();
    auto *first = windows->permissionWindow()->findChild<PermissionView *>();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->granted());
    first->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        auto *view = windows->permissionWindow()->findChild<PermissionView *>();
        return view && view != first;
    }));
    EXPECT_TRUE(windows->permissionWindow()->isVisible());
    EXPECT_FALSE(grantedHook);
}
