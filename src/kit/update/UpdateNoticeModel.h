#pragma once

#include "update/UpdateNotice.h"

#include <QObject>

#include <functional>

namespace lumenframe {

// One notice on screen: what it says, whether the pointer is over it, and what its buttons do.
class UpdateNoticeModel : public QObject {
    Q_OBJECT
public:
    explicit UpdateNoticeModel(UpdateNotice notice, QObject *parent = nullptr);

    const UpdateNotice &notice() const { return m_notice; }

    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);

    std::function<void()> onDownload = [] {};
    std::function<void()> onClose = [] {};

signals:
    void hoveredChanged(bool hovered);

private:
    const UpdateNotice m_notice;
    bool m_hovered = false;
};

} // namespace lumenframe
