#pragma once

// Turns image files into editors in the order they were asked for. Each file's header is read on the
// thread pool at once; its picture is decoded there as soon as the application's decode budget has
// room for it, taken in the same order, so that many or large files never decode past the budget and
// a later file never holds memory an earlier one waits for. Files asked for in the same turn of the
// event loop (those chosen together in Open Image…, or handed over together by a later launch) share
// one alert after the last of them: its reason for a single failure, else how many failed, with every
// reason in its details. Editors open, and alerts show, strictly in order: while an alert is up the
// files asked for after it wait until it is dismissed, as behind a modal alert, though never the
// decode budget: they wait outside its queue.
// While a file takes longer than a moment, a small notice says so.

#include "imagefiles/OpenFailure.h"
#include "imagefiles/OpenedImage.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QMessageBox;

namespace lumenframe {

class DecodeBudget;
class EditorWindowController;
class OpeningNotice;

class ImageOpener : public QObject {
    Q_OBJECT
public:
    // How long a file may take before the notice shows: opening a small file never flashes it.
    static constexpr int noticeDelayMs = 150;

    using OpenEditor = std::function<EditorWindowController *(const OpenedImage &)>;

    ImageOpener(OpenEditor openEditor, DecodeBudget &budget, QObject *parent = nullptr);
    ~ImageOpener() override;

    // Queues a file; the future gives its editor once it opened, or null when it failed (its reason is
    // then collected for the alert it shares with the files asked for beside it).
    QFuture<EditorWindowController *> open(const QUrl &url);

    // Files asked for that have neither opened nor failed yet.
    qsizetype pending() const { return qsizetype(m_entries.size()); }
    // The alert the queue waits on, if any.
    QMessageBox *alert() const;
    OpeningNotice *notice() const;

private:
    struct Batch;
    struct Entry;

    void schedule();
    void advance();
    void startDecode(const std::shared_ptr<Entry> &entry);
    void deliver(const std::shared_ptr<Entry> &entry);
    void closeBatch(const std::shared_ptr<Batch> &batch);
    void standBack();
    void finishBatch(const std::shared_ptr<Batch> &batch);
    QCoro::Task<> waitForAlert(QMessageBox *alert);
    void updateNotice();

    OpenEditor m_openEditor;
    DecodeBudget &m_budget;
    std::deque<std::shared_ptr<Entry>> m_entries;
    std::shared_ptr<Batch> m_gathering;
    std::deque<std::shared_ptr<Batch>> m_alertsDue;
    QPointer<QMessageBox> m_alert;
    bool m_scheduled = false;
    QTimer m_noticeDelay;
    mutable QPointer<OpeningNotice> m_notice;
};

} // namespace lumenframe
