#pragma once

// What the tests of opening images share: pictures made for them, the alert on screen, the rest of the
// application as the windows see it, and windows over a history in a folder of their own.

#include "AnnotationRenderer.h"
#include "Await.h"
#include "CaptureHistoryStore.h"
#include "DecodeBudget.h"
#include "TestEnv.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "capture/ScreenPermission.h"
#include "delivery/UploadDelivery.h"
#include "editor/EditorModel.h"
#include "export/ExportService.h"
#include "imagefiles/OpenedImage.h"
#include "preferences/AppSettings.h"
#include "windows/AppWindows.h"
#include "windows/ImageOpener.h"
#include "windows/OpeningNotice.h"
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

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <zlib.h>

namespace lumenframe::test {

// A PNG whose pHYs chunk states `dpi`, or none at all.
inline QByteArray pngWithDpi(std::optional<double> dpi, QSize size = {64, 40})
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

inline void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QMessageBox *alert()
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
        windows = std::make_unique<AppWindows>(
            host, settings, [this] { return history.get(); }, ExportService::shared());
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

// A PNG that claims `size` in its header and then ends: enough for every reader to know the size.
inline QByteArray pngHeaderOnly(QSize size)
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

// A picture of noise, which takes its time to decode.
inline QByteArray noisePng(QSize size)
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

} // namespace lumenframe::test
