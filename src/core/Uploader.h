#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace lumenframe {

// Called with a fraction in 0...1; may be called from any thread, so whoever shows it hops to the
// main thread first.
using UploadProgress = std::function<void(double)>;

struct UploadResult {
    QUrl url;
    QString markdown;
    std::optional<QString> note;

    friend bool operator==(const UploadResult &, const UploadResult &) = default;
};

// The failures of an image upload; description() is the text the user sees.
class UploadError : public std::exception {
public:
    enum class Kind { rejected, tooLarge, server, session, notAvailable, offline, invalidResponse };

    static UploadError rejected(const QString &text);
    static UploadError tooLarge(qint64 bytes, qint64 limit);
    static UploadError server(int status);
    static UploadError session(const QString &text);
    static UploadError notAvailable();
    static UploadError offline();
    static UploadError invalidResponse();

    Kind kind() const { return m_kind; }
    // The service's or the session's text (rejected, session).
    const QString &text() const { return m_text; }
    qint64 bytes() const { return m_bytes; }
    qint64 limit() const { return m_limit; }
    int status() const { return m_status; }

    QString description() const;
    const char *what() const noexcept override;

    friend bool operator==(const UploadError &a, const UploadError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_bytes == b.m_bytes && a.m_limit == b.m_limit &&
               a.m_status == b.m_status;
    }

private:
    explicit UploadError(Kind kind) : m_kind(kind) {}
    static UploadError finished(UploadError error);

    Kind m_kind;
    QString m_text;
    qint64 m_bytes = 0;
    qint64 m_limit = 0;
    int m_status = 0;
    QByteArray m_what;
};

// What the capture panels and the editor call to upload an image.
class Uploader {
public:
    virtual ~Uploader() = default;

    // Whether uploading can be offered at all.
    virtual bool isAvailable() const = 0;

    // Fails with an exception, normally an UploadError. The uploader must stay alive until the
    // task has finished.
    virtual QCoro::Task<UploadResult> upload(QByteArray png, QString filename, UploadProgress progress) const = 0;
};

// For places where uploading is impossible.
class UnavailableUploader final : public Uploader {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<UploadResult> upload(QByteArray png, QString filename, UploadProgress progress) const override;
};

// A byte count as a decimal file size ("15 MB", "10.5 MB", "820 KB", "1 byte").
QString formatByteCount(qint64 bytes);

} // namespace lumenframe
