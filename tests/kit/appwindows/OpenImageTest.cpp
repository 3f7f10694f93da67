// Opening image files in editors: the point scale from the file's DPI, the alert for a file that is
// not an image, records read back from the history, and the screen-access guide.

#include "AnnotationRenderer.h"
#include "export/ExportService.h"
#include "app/UploadDelivery.h"
#include "Await.h"
#include "CaptureHistoryStore.h"
#include "TestEnv.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "app/AppSettings.h"
#include "capture/ScreenPermission.h"
#include "editor/EditorModel.h"
#include "DecodeBudget.h"
#include "windows/AppWindows.h"
#include "windows/ImageOpener.h"
#include "windows/OpeningNotice.h"
#include "windows/OpenedImage.h"
#include "windows/PermissionView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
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

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <zlib.h>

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

// The rest of the application as the windows see it: no account, plain pages, and its answers to the
// windows' events counted.
class FakeHost : public AppWindows::Host {
public:
    int recentContents = 0;
    int recentRefreshes = 0;
    bool granted = false;
    std::shared_ptr<const Uploader> makeUploader() override { return std::make_shared<UnavailableUploader>(); }
    QCoro::Task<QString> deliverUpload(const UploadResult &, const std::optional<QImage> &,
                                       const std::optional<CaptureRecord> &) override
    {
        return UploadDelivery::ready(QStringLiteral("Link copied"));
    }
    void checkForUpdates() override {}
    QWidget *makeSettingsContent() override { return new QLabel(QStringLiteral("settings")); }
    QWidget *makeRecentContent() override
    {
        ++recentContents;
        return new QLabel(QStringLiteral("recent"));
    }
    void refreshRecentCaptures() override { ++recentRefreshes; }
    void permissionGranted() override { granted = true; }
};

class OpenImage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{QDir(dir.path()).filePath(QStringLiteral("settings.json"))};
    AppSettings settings{defaults};
    std::unique_ptr<CaptureHistoryStore> history;
    FakeHost host;
    std::unique_ptr<AppWindows> windows;

    void SetUp() override
    {
        history = std::make_unique<CaptureHistoryStore>(
            QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("History"))), 60);
        windows = std::make_unique<AppWindows>(host, settings, [this] { return history.get(); }, ExportService::shared());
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

// A PNG that claims `size` in its header and then ends: enough for every reader to know the size.
QByteArray pngHeaderOnly(QSize size)
{
    QByteArray header = pngWithDpi(std::nullopt, {8, 8});
    qToBigEndian<quint32>(quint32(size.width()), header.data() + 16);
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 20);
    // The header chunk's checksum covers the size.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(header.constData() + 12), 17));
    qToBigEndian<quint32>(crc, header.data() + 29);
    // The rest stays: a reader looks for the image data's first chunk before it reports the size.
    return header;
}

TEST_F(OpenImage, EachFileThatDoesNotOpenSaysWhy)
{
    QByteArray cut = pngWithDpi(144, {400, 300});
    write(file(QStringLiteral("truncated.png")), cut.left(cut.size() / 2));
    write(file(QStringLiteral("header.png")), cut.left(20));
    write(file(QStringLiteral("notes.png")), "These are my notes, not a picture.\n");
    write(file(QStringLiteral("empty.png")), {});
    write(file(QStringLiteral("scan.tiff")), QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64, '\0'));
    write(file(QStringLiteral("giant.png")), pngHeaderOnly({30000, 30000}));
    write(file(QStringLiteral("panorama.png")), pngHeaderOnly({40000, 20000}));
    write(file(QStringLiteral("tower.png")), pngHeaderOnly({9000, 36000}));
    QDir().mkpath(file(QStringLiteral("folder.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(QStringLiteral("pipe.png"))).constData(), 0600), 0);

    const QString why = QStringLiteral("The file “%1” couldn’t be opened because %2");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("gone.png"), QStringLiteral("there is no such file.")},
        {QStringLiteral("notes.png"), QStringLiteral("it isn’t an image.")},
        {QStringLiteral("empty.png"), QStringLiteral("it isn’t an image.")},
        {QStringLiteral("truncated.png"), QStringLiteral("it is damaged or incomplete.")},
        {QStringLiteral("header.png"), QStringLiteral("it is damaged or incomplete.")},
        // A picture of a kind that cannot be read here keeps the platform's wording.
        {QStringLiteral("scan.tiff"), QStringLiteral("it isn’t in the correct format.")},
        {QStringLiteral("giant.png"),
         QStringLiteral("its picture, 30000 × 30000 pixels, needs 3.4 GB of memory, more than the limit of 1 GB.")},
        // Width first: a panorama is not named as a portrait.
        {QStringLiteral("panorama.png"),
         QStringLiteral("its picture, 40000 × 20000 pixels, needs 3 GB of memory, more than the limit of 1 GB.")},
        {QStringLiteral("tower.png"),
         QStringLiteral("its picture, 9000 × 36000 pixels, needs 1.2 GB of memory, more than the limit of 1 GB.")},
        {QStringLiteral("folder.png"), QStringLiteral("it is a folder.")},
        // Read without waiting for a writer that never comes.
        {QStringLiteral("pipe.png"), QStringLiteral("it isn’t a regular file.")},
    };
    for (const auto &[name, reason] : cases) {
        SCOPED_TRACE(name.toStdString());
        const qsizetype before = windows->editors().size();
        EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(name)))));
        EXPECT_EQ(windows->editors().size(), before);
        QMessageBox *box = alert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Capture failed"));
        EXPECT_EQ(box->informativeText(), why.arg(name, reason));
        box->close();
        waitUntil([] { return !alert(); });
    }

    // A path that runs through a file: the system's own reason, not "no such file".
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("notes.png/inside.png"))))));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("The file “inside.png” couldn’t be opened: %1.")
                                              .arg(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    alert()->close();
    waitUntil([] { return !alert(); });

    EXPECT_FALSE(await(windows->openImage(QUrl(QStringLiteral("https://files.example.test/pic.png")))));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->informativeText(), why.arg(QStringLiteral("pic.png"), QStringLiteral("it isn’t a file on this computer.")));
}

// Takes the addresses the application asks the desktop to open.
class OpenedAddresses : public QObject {
    Q_OBJECT

public:
    OpenedAddresses()
    {
        for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedAddresses() override
    {
        for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

TEST_F(OpenImage, AFileNameThatLooksLikeMarkupIsShownAsItIsWithoutLinks)
{
    // A name cannot hold "/": markup spells it as an entity, and its tags need not be closed.
    const QString name = QStringLiteral("<a href=\"https:&#47;&#47;example.invalid&#47;x\">click<b>bold.png");
    write(file(name), "not a picture");
    OpenedAddresses addresses;
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(name)))));
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    const QString shown = QStringLiteral("The file “%1” couldn’t be opened because it isn’t an image.").arg(name);
    EXPECT_EQ(informative->text(), shown);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(informative->openExternalLinks());
    EXPECT_FALSE(informative->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    ASSERT_TRUE(waitUntil([&] { return informative->isVisible() && informative->width() > 0; }));

    // Nothing on it is a link: a click anywhere opens nothing.
    int activated = 0;
    QObject::connect(informative, &QLabel::linkActivated, [&] { ++activated; });
    for (int y = 2; y < informative->height(); y += 4)
        for (int x = 2; x < informative->width(); x += 6)
            QTest::mouseClick(informative, Qt::LeftButton, {}, QPoint(x, y));
    QCoreApplication::processEvents();
    EXPECT_EQ(activated, 0);
    EXPECT_TRUE(addresses.opened.isEmpty()) << addresses.opened.value(0).toString().toStdString();
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert-markup-name.png")));
}

TEST_F(OpenImage, TheAlertIsWideEnoughForItsTitleAndText)
{
    write(file(QStringLiteral("notes.png")), "not a picture");
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("notes.png"))))));
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    QTest::qWait(50);
    QFont bold = box->font();
    bold.setBold(true);
    // The title bar's buttons and icon take about 150 pixels besides the title.
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 150);
    const QLabel *informative = nullptr;
    for (const QLabel *label : box->findChildren<QLabel *>())
        if (label->text() == box->informativeText()) informative = label;
    ASSERT_TRUE(informative);
    // Two lines at most for a short file name, not a narrow column of five.
    EXPECT_LE(informative->height(), 2 * informative->fontMetrics().lineSpacing() + 4) << informative->width();
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert.png")));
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

    windows->openRecent();
    windows->openRecent();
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

// A picture of noise, which takes its time to decode.
QByteArray noisePng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (state >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 90);
    return bytes;
}

TEST_F(OpenImage, OpenImagePanelOpensTheChosenFilesInTheirOrderWithTheAlertInItsPlace)
{
    QFileDialog *dialog = openImagePanel();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Annotate"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);

    // a takes far longer to decode than c.
    write(file(QStringLiteral("a.png")), noisePng({4000, 3000}));
    write(file(QStringLiteral("b.png")), "not an image");
    write(file(QStringLiteral("c.png")), pngWithDpi(144));
    emit dialog->filesSelected(
        {file(QStringLiteral("a.png")), file(QStringLiteral("b.png")), file(QStringLiteral("c.png"))});
    dialog->close();

    ASSERT_TRUE(waitUntil([&] { return !windows->editors().isEmpty() || alert(); }, 30000));
    ASSERT_EQ(windows->editors().size(), 1) << "a opens first";
    EXPECT_EQ(windows->editors().first()->model().image().size(), QSize(4000, 3000));
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->informativeText(),
              QStringLiteral("The file “b.png” couldn’t be opened because it isn’t an image."));
    // c waits behind b's alert, as behind a modal one.
    QTest::qWait(300);
    EXPECT_EQ(windows->editors().size(), 1);
    alert()->close();
    ASSERT_TRUE(waitUntil([&] { return windows->editors().size() == 2; }));
    EXPECT_EQ(windows->editors().last()->model().pointScale(), 2);
    EXPECT_EQ(windows->editors().last()->model().image().size(), QSize(64, 40));
}

TEST_F(OpenImage, FilesHandedOverTogetherShareOneAlert)
{
    write(file(QStringLiteral("good.png")), pngWithDpi(72));
    write(file(QStringLiteral("notes.png")), "not a picture");
    std::vector<QCoro::Task<EditorWindowController *>> opening;
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("notes.png")))));
    for (int i = 0; i < 40; ++i)
        opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("gone-%1.png").arg(i)))));
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("good.png")))));
    opening.push_back(windows->openImage(QUrl(QStringLiteral("https://files.example.test/shared/pic.png"))));

    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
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
    EXPECT_EQ(windows->opener().pending(), 1);

    // A file the budget could never hold is refused at once, also while others wait.
    write(file(QStringLiteral("giant.png")), pngHeaderOnly({20000, 20000}));
    auto refused = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("giant.png"))));

    // Waiting for memory is a moment a user sees.
    OpeningNotice *notice = windows->opener().notice();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return notice->fileText() == QStringLiteral("“photo.png” and 1 more"); }))
        << notice->fileText().toStdString();
    QDir().mkpath(outputDir());
    notice->grab().save(QDir(outputDir()).filePath(QStringLiteral("opening-notice.png")));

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
    QFuture<EditorWindowController *> opened[] = {
        opener.open(QUrl::fromLocalFile(file(QStringLiteral("first.png"))), ImageOpener::Alerts::each),
        opener.open(QUrl::fromLocalFile(file(QStringLiteral("broken.png"))), ImageOpener::Alerts::each),
        opener.open(QUrl::fromLocalFile(file(QStringLiteral("photo.png"))), ImageOpener::Alerts::each)};
    ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 2; }));

    others.reset();
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, 30000));
    EXPECT_EQ(windows->editors().size(), 1);
    // However long the alert stays up, every other decode in the application goes on.
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }, 10000))
        << "the photo behind the alert still holds " << budget.capacity() - budget.available() << " bytes";
    EXPECT_EQ(budget.waiting(), 0);
    EXPECT_EQ(opener.pending(), 1);

    alert()->close();
    ASSERT_TRUE(waitUntil([&] { return opened[2].isFinished(); }, 30000));
    ASSERT_EQ(windows->editors().size(), 2) << "the photo opens once the alert is dismissed";
    EXPECT_EQ(opened[2].result(), windows->editors().last());
    EXPECT_EQ(windows->editors().last()->model().image().size(), QSize(800, 600));
    EXPECT_FALSE(opened[1].result());
    EXPECT_TRUE(waitUntil([&] { return budget.available() == budget.capacity(); }));
}

TEST(OpenedImage, LargePicturesGetAReducedCopyInTheEditorsFormat)
{
    QTemporaryDir dir;
    const struct {
        QSize size;
        QImage::Format format;
        QSize preview;
    } cases[] = {
        {{5000, 1000}, QImage::Format_RGB32, {4096, 819}},
        {{1000, 6000}, QImage::Format_ARGB32, {682, 4096}},
        {{400, 300}, QImage::Format_Grayscale8, {0, 0}},
        {{400, 300}, QImage::Format_Indexed8, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage image(c.size, c.format);
        if (c.format == QImage::Format_Indexed8) image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
        image.fill(1);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("p.png"));
        ASSERT_TRUE(image.save(path));
        auto read = OpenedImage::read(path, DecodeBudget::defaultCapacity);
        ASSERT_TRUE(std::holds_alternative<OpenedImage>(read));
        const OpenedImage &opened = std::get<OpenedImage>(read);
        EXPECT_EQ(opened.image.size(), c.size);
        EXPECT_TRUE(opened.image.format() == QImage::Format_RGB32 ||
                    opened.image.format() == QImage::Format_ARGB32_Premultiplied)
            << opened.image.format();
        EXPECT_EQ(opened.preview.size(), c.preview);
    }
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
    EXPECT_FALSE(host.granted);
}

#include "OpenImageTest.moc"
