/*
 * Lets a test decide when and how an upload ends. Calling upload() records a Call in calls and
 * returns a coroutine suspended on that call's promise. The test then picks the entry and settles
 * it, which stores a value in outcome and finishes the promise, so wait() resumes and returns the
 * result or throws the error. The recorded Call and the coroutine share promise and outcome
 * through shared pointers.
 */
#pragma once

// An uploader whose uploads the test finishes by hand: each call waits until the test settles it
// with a result or an error, and keeps its progress function so the test can report fractions.

#include "Uploader.h"

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>
#include <variant>
#include <vector>

namespace lumenframe::test {

class FakeUploader final : public Uploader {
public:
    struct Call {
        QByteArray png;
        QString filename;
        UploadProgress progress;
        std::shared_ptr<QPromise<void>> promise;
        // Stays std::monostate until the call is settled.
        std::shared_ptr<std::variant<std::monostate, UploadResult, UploadError>> outcome;

        void succeed(UploadResult result) const { settle(std::move(result)); }
        void fail(UploadError error) const { settle(std::move(error)); }

    private:
        template <typename T> void settle(T value) const
        {
            *outcome = std::move(value);
            // Must come after the write to outcome, because finishing lets wait() resume and read
            // it.
            promise->finish();
        }
    };

    bool available = true;
    // Mutable because upload() is const yet has to record.
    mutable std::vector<Call> calls;

    bool isAvailable() const override { return available; }

    QCoro::Task<UploadResult> upload(QByteArray png, QString filename, UploadProgress progress) const override
    {
        Call call{std::move(png), std::move(filename), std::move(progress), std::make_shared<QPromise<void>>(),
                  std::make_shared<std::variant<std::monostate, UploadResult, UploadError>>()};
        call.promise->start();
        calls.push_back(call);
        return wait(call.promise->future(), call.outcome);
    }

private:
    static QCoro::Task<UploadResult>
    wait(QFuture<void> done, std::shared_ptr<std::variant<std::monostate, UploadResult, UploadError>> outcome)
    {
        co_await done;
        if (auto *error = std::get_if<UploadError>(outcome.get())) throw *error;
        co_return std::get<UploadResult>(*outcome);
    }
};

inline UploadResult resultFor(const QString &link, std::optional<QString> note = std::nullopt)
{
    // The link "a" gives the Markdown "![Screenshot](a)".
    return UploadResult{QUrl(link), QStringLiteral("![Screenshot](") + link + u')', std::move(note)};
}

} // namespace lumenframe::test
