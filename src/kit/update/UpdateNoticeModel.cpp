/*
 * Holds one notice, fixed from construction, and signals a hover change only when the state
 * differs from the last.
 */
#include "update/UpdateNoticeModel.h"

namespace lumenframe {

UpdateNoticeModel::UpdateNoticeModel(UpdateNotice notice, QObject *parent)
    : QObject(parent), m_notice(std::move(notice))
{
}

void UpdateNoticeModel::setHovered(bool hovered)
{
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    emit hoveredChanged(hovered);
}

} // namespace lumenframe
