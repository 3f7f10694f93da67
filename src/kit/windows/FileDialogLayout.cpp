/*
 * Sizes a file dialog to fit its screen and sets the column widths of its file list.
 */
#include "windows/FileDialogLayout.h"

#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace lumenframe::FileDialogLayout {

void makeReadable(QFileDialog *dialog)
{
    QScreen *screen =
        dialog->parentWidget() ? dialog->parentWidget()->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // A small screen keeps room around the dialog.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    // An available area of 1000 by 600 gives 900 by 540; one of 1920 by 1040 gives the full 960 by
    // 600.
    dialog->resize(std::min(readableWidth, available.width() * 9 / 10),
                   std::min(readableHeight, available.height() * 9 / 10));

    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all columns, which would otherwise override it.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

} // namespace lumenframe::FileDialogLayout
