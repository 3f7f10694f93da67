#pragma once

// Upload payloads made on threads of the test's own, for uploaders tested without the application's
// export service.

#include "Executor.h"
#include "upload/UploadPayloads.h"

namespace lumenframe::test {

class PayloadThreads final : public UploadPayloads {
public:
    PayloadThreads(const QString &name, int threads) : m_threads(name, threads) {}

    QCoro::Task<UploadPayload> prepareUpload(QByteArray png, qint64 limit) override
    {
        auto preparing = m_threads.run([png = std::move(png), limit] { return UploadPreparer::payload(png, limit); });
        co_return co_await std::move(preparing);
    }

private:
    Executor m_threads;
};

} // namespace lumenframe::test
