#pragma once

// A window of the test process that takes dropped files, as a file manager, a browser or a chat program
// would.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace lumenframe::test {

class DropTarget : public QWidget {
public:
    QList<QUrl> dropped;
    // The first dropped file's bytes, read once the drop has landed (only with `readAfterDrop`).
    QByteArray bytesAtDrop;

    explicit DropTarget(bool readAfterDrop = false) : m_readAfterDrop(readAfterDrop)
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Drop target"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
        if (!m_readAfterDrop) return;
        // A drop target reads the file once the drop has landed, after the drag has ended.
        QTimer::singleShot(500, this, [this] {
            QFile file(dropped.value(0).toLocalFile());
            if (file.open(QIODevice::ReadOnly)) bytesAtDrop = file.readAll();
        });
    }

private:
    bool m_readAfterDrop;
};

} // namespace lumenframe::test
