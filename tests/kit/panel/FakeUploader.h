/*
 * Lets a test hold an upload open and settle it by hand. FakeUploader copies the arguments it gets
 * into a shared UploadGate, clears the old outcome and suspends on the gate's signal. The gate's
 * succeed or fail stores the new outcome before emitting, so the resumed coroutine finds it there
 * and returns or throws.
 */
#pragma once

// An uploader whose uploads end when the test says so.

#include "Uploader.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTest>

#include <memory>
#include <optional>
#include <variant>

namespace lumenframe::test {

class UploadGate : public QObject {
    Q_OBJECT

public:
    int started = 0;
    QByteArray lastPng;
    QString lastFilename;
    UploadProgress progress;
    std::optional<std::variant<UploadResult, UploadError>> outcome;

    // Ends the running upload and returns once the uploader's caller has seen the outcome.
    void succeed(const UploadResult &result) { end(result); }
    void fail(const UploadError &error) { end(error); }

    bool consumed = false;

signals:
    void finished();

private:
    void end(std::variant<UploadResult, UploadError> value)
    {
        outcome = std::move(value);
        consumed = false;
        emit finished();
        (void)QTest::qWaitFor([this] { return consumed; }, 2000);
    }
};

class FakeUploader final : public Uploader {
public:
    FakeUploader(UploadGate *gate, bool available = true) : m_gate(gate), m_available(available) {}

    bool isAvailable() const override { return m_available; }

    QCoro::Task<UploadResult> upload(QByteArray png, QString filename, UploadProgress progress) const override
    {
        // The pointer is copied into the coroutine's frame, so nothing after the suspension reads
        // a member of an uploader that may be gone by then. The gate itself has to outlive the
        // upload.
        UploadGate *gate = m_gate;
        ++gate->started;
        gate->lastPng = png;
        gate->lastFilename = filename;
        gate->progress = progress;
        gate->outcome.reset();
        co_await qCoro(gate, &UploadGate::finished);
        gate->consumed = true;
        if (auto *error = std::get_if<UploadError>(&*gate->outcome)) throw *error;
        co_return std::get<UploadResult>(*gate->outcome);
    }

private:
    UploadGate *m_gate;
    bool m_available;
};

} // namespace lumenframe::test
