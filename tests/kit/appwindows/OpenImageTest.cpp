// Opening image files in editors: the point scale from the file's DPI, the alert for a file that is
// not an image, and pictures too large to show whole.

#include "OpenImageFixture.h"

#include "theme/ToolTips.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>

using namespace lumenframe;
using namespace lumenframe::test;

// A scale is the DPI over 72, rounded to a whole number and at least 1: 100 gives 1.39 and so 1,
// 108 gives 1.5 and so 2, 300 gives 4.17 and so 4, 30 gives 0.42 and is raised to 1. A missing,
// zero, negative, infinite or undefined value also counts as 1.
TEST(OpenedImage, PointScaleFromDpi)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 1}, {72, 1},  {144, 2}, {216, 3},  {100, 1},          {108, 2},
        {30, 1},           {300, 4}, {0, 1},   {-144, 1}, {std::nan(""), 1}, {INFINITY, 1},
    };
    for (const auto &[dpi, scale] : cases)
        EXPECT_EQ(OpenedImage::pointScaleFor(dpi), scale) << (dpi ? *dpi : -1);
}

// Follows the DPI through a real file: pngWithDpi() writes it into the picture, pngDpi() finds it
// or reports none, and the editor opened on the file carries the scale worked out from it.
TEST_F(OpenImage, PngResolutionGivesThePointScale)
{
    const std::pair<std::optional<double>, double> cases[] = {{std::nullopt, 1}, {72, 1}, {144, 2}, {300, 4}};
    for (const auto &[dpi, scale] : cases) {
        const QString path = file(QStringLiteral("dpi-%1.png").arg(dpi ? int(*dpi) : 0));
        write(path, pngWithDpi(dpi));
        // PNG stores whole pixels per metre, so 72 DPI becomes 2835 and reads back as about
        // 72.009; what is compared here is only whether a value is there.
        EXPECT_EQ(OpenedImage::pngDpi(pngWithDpi(dpi)).has_value(), dpi.has_value());
        EditorWindowController *editor = await(windows->openImage(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(editor) << path.toStdString();
        EXPECT_EQ(editor->model().pointScale(), scale) << path.toStdString();
        EXPECT_EQ(editor->model().image().size(), QSize(64, 40));
        EXPECT_FALSE(editor->model().record());
        editor->window()->close();
    }
}

// Sets up files that fail in different ways, then opens them one after another and compares the
// whole sentence in the alert. Each failure must yield no editor and leave the number of open ones
// as it was.
TEST_F(OpenImage, EachFileThatDoesNotOpenSaysWhy)
{
    QByteArray cut = pngWithDpi(144, {400, 300});
    // Half of the file keeps the header and loses picture data; the 20 bytes of the next file end
    // inside the header, after the width and before the height. Both are recognised as PNG, so
    // they are called damaged rather than no image.
    write(file(QStringLiteral("truncated.png")), cut.left(cut.size() / 2));
    write(file(QStringLiteral("header.png")), cut.left(20));
    write(file(QStringLiteral("notes.png")), "These are my notes, not a picture.\n");
    write(file(QStringLiteral("empty.png")), {});
    // The length is given because the literal holds zero bytes, at which it would otherwise end.
    write(file(QStringLiteral("scan.tiff")), QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64, '\0'));
    // These four only claim their sizes in the header and hold the data of an 8 × 8 picture, so
    // the refusal has to come before any pixel is decoded.
    write(file(QStringLiteral("giant.png")), pngHeaderOnly({30000, 30000}));
    write(file(QStringLiteral("panorama.png")), pngHeaderOnly({40000, 20000}));
    write(file(QStringLiteral("tower.png")), pngHeaderOnly({9000, 36000}));
    write(file(QStringLiteral("square.png")), pngHeaderOnly({16000, 16000}));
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
        // Just past the limit: the figures are as precise as it takes to read in their order.
        {QStringLiteral("square.png"),
         QStringLiteral("its picture, 16000 × 16000 pixels, needs 1.02 GB of memory, more than the limit of 1 GB.")},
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
        // Both placeholders are filled in one call, so a percent sign in a file name could not be
        // taken for the second one.
        EXPECT_EQ(box->informativeText(), why.arg(name, reason));
        box->close();
        // alert() returns any visible message box, so the old one must be gone or the next round
        // could read its text.
        waitUntil([] { return !alert(); });
    }

    // A path that runs through a file: the system's own reason, not "no such file".
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("notes.png/inside.png"))))));
    ASSERT_TRUE(alert());
    // notes.png exists but is no folder, so the system answers ENOTDIR; strerror() gives that
    // reason in the local encoding.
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
    // Takes over both web schemes for the whole application, so an address that would reach the
    // browser lands in the list instead.
    OpenedAddresses()
    {
        for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are application-wide and point at this object, so they must be taken back
    // before it goes.
    ~OpenedAddresses() override
    {
        for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    // Found by its name as a string, so it must remain a slot called open that takes a URL.
    void open(const QUrl &url) { opened << url; }
};

// The file name is HTML with a link in it. The alert must show the characters themselves, and
// neither the label's settings nor a click on it may turn them into something to open.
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
    // The markup's long second word is cut in the middle to the line; both ends read as written.
    const QString text = informative->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The file “<a href=\"https:&#47;"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("click<b>bold.png” couldn’t be opened because it isn’t an image.")))
        << text.toStdString();
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(informative->openExternalLinks());
    EXPECT_FALSE(informative->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    ASSERT_TRUE(waitUntil([&] { return informative->isVisible() && informative->width() > 0; }));

    // Nothing on it is a link: a click anywhere opens nothing.
    int activated = 0;
    QObject::connect(informative, &QLabel::linkActivated, [&] { ++activated; });
    // Clicks a grid of points 6 pixels apart across and 4 down, fine enough to hit a link in any
    // line of text.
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
    // Looks the label up by the complete sentence, so a text cut short for this short name would
    // leave nothing found.
    for (const QLabel *label : box->findChildren<QLabel *>())
        if (label->text() == box->informativeText()) informative = label;
    ASSERT_TRUE(informative);
    // Two lines at most for a short file name, not a narrow column of five.
    EXPECT_LE(informative->height(), 2 * informative->fontMetrics().lineSpacing() + 4) << informative->width();
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert.png")));
}

TEST_F(OpenImage, ANameWithDirectionControlsReadsAsItIsWrittenAlsoInTheDetails)
{
    // U+202E turned "gnp.exe" into "exe.png" and the rest of the sentence around with it.
    const QString name = QStringLiteral("\u202Egnp.exe");
    write(file(name), "not a picture");
    const QString shown = QStringLiteral("The file “gnp.exe” couldn’t be opened because it isn’t an image.");
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(name)))));
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), shown);
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert-bidi-name.png")));
    box->close();
    ASSERT_TRUE(waitUntil([] { return !alert(); }));

    // Together with another file: the combined alert's details.
    std::vector<QCoro::Task<EditorWindowController *>> opening;
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(name))));
    opening.push_back(windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("gone.png")))));
    // Waits for the count of two, not just for a box, so that both files are in when the details
    // are read.
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr && alert()->informativeText().startsWith(u'2'); }));
    EXPECT_EQ(alert()->detailedText().split(u'\n').value(0), shown);
}

TEST_F(OpenImage, AVeryLongNameIsCutWithinTheAlert)
{
    // 230 letters and no blank to wrap at: the line ran off the alert's edge.
    const QString name = QString(230, u'W') + QStringLiteral(".png");
    write(file(name), "not a picture");
    EXPECT_FALSE(await(windows->openImage(QUrl::fromLocalFile(file(name)))));
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    ASSERT_TRUE(waitUntil([&] { return informative->isVisible() && informative->width() > 0; }));
    QTest::qWait(50);
    const QString text = informative->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The file “WWW"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("W…W"))) << "cut in the middle";
    EXPECT_TRUE(text.endsWith(QStringLiteral("W.png” couldn’t be opened because it isn’t an image.")));
    // Every word fits the label's lines, and the label the alert.
    const QFontMetrics metrics(informative->font());
    // Text can wrap at blanks, so measuring each piece between them finds one that would run over
    // the edge.
    for (const QString &word : text.split(u' '))
        EXPECT_LE(metrics.horizontalAdvance(word), informative->contentsRect().width()) << word.toStdString();
    EXPECT_LE(informative->geometry().right(), box->rect().right());
    QDir().mkpath(outputDir());
    box->grab().save(QDir(outputDir()).filePath(QStringLiteral("open-image-alert-long-name.png")));
}

TEST(OpeningNoticeText, AFileNameReadsAsItIsWrittenAlsoInItsTooltip)
{
    OpeningNotice notice;
    // The 0 is the number of further files, so the text ends after the name instead of adding "and
    // 1 more".
    notice.setFile(QStringLiteral("\u202Egnp.exe <b>x</b>"), 0);
    const QString shown = QStringLiteral("“gnp.exe <b>x</b>”");
    EXPECT_EQ(notice.fileText(), shown);
    auto *file = notice.findChild<QLabel *>();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->text(), shown);
    // Qt shows a tooltip that looks like markup as rich text, so the name's tags have to go
    // through ToolTips::plain() to be read as written.
    EXPECT_EQ(file->toolTip(), ToolTips::plain(shown));
}

TEST_F(OpenImage, AFileClaimingAHugeImageDecodesOffTheInterfaceThread)
{
    // A small file that claims 10000 × 10000 pixels.
    QImage small(10000, 10000, QImage::Format_Mono);
    // One bit a pixel keeps the source at 12.5 MB, and a single colour packs into less than the
    // 200,000 bytes checked below; at four bytes a pixel the opened picture takes 400 MB.
    small.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    small = QImage();
    ASSERT_LT(bytes.size(), 200000);
    write(file(QStringLiteral("huge.png")), bytes);

    bool turned = false;
    // The timer can fire only when the event loop turns. It must not have fired when openImage()
    // returns and must have fired by the time the task is done: the call itself neither decodes
    // nor blocks.
    QTimer::singleShot(5, [&turned] { turned = true; });
    auto task = windows->openImage(QUrl::fromLocalFile(file(QStringLiteral("huge.png"))));
    EXPECT_FALSE(turned) << "nothing decoded before the event loop turns";
    EditorWindowController *editor = await(std::move(task));
    EXPECT_TRUE(turned) << "the interface kept turning while the file decoded";
    if (editor) editor->window()->close();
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
        // An indexed picture has no colours of its own until a table is set; the fill with 1 then
        // picks the second entry.
        if (c.format == QImage::Format_Indexed8) image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
        image.fill(1);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("p.png"));
        ASSERT_TRUE(image.save(path));
        auto read = OpenedImage::read(path, DecodeBudget::defaultCapacity);
        // read() gives either a picture or something else, and std::get would throw on the wrong
        // one, so the assertion has to stand first.
        ASSERT_TRUE(std::holds_alternative<OpenedImage>(read));
        const OpenedImage &opened = std::get<OpenedImage>(read);
        EXPECT_EQ(opened.image.size(), c.size);
        EXPECT_TRUE(opened.image.format() == QImage::Format_RGB32 ||
                    opened.image.format() == QImage::Format_ARGB32_Premultiplied)
            << opened.image.format();
        EXPECT_EQ(opened.preview.size(), c.preview);
    }
}

#include "OpenImageTest.moc"
