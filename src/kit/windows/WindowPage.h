#pragma once

// The frame that the application's own windows share: the void colour with a dot grid over the whole
// page, a header row padded 18 points on both sides (the window manager draws the title bar and its
// buttons above the page), and a hairline under it. The page's body goes below.

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lumenframe {

struct WindowPage {
    // The header's row, for its items.
    QHBoxLayout *header;
    // The page's column: header, hairline, then whatever the caller adds.
    QVBoxLayout *column;

    // Gives `page` its backdrop (the dot grid at `dotOpacity`, following the page's size) and its
    // header of `headerHeight` points with `headerSpacing` between its items.
    static WindowPage frame(QWidget *page, double dotOpacity, int headerHeight, int headerSpacing);

    // A vertical scroll area without a frame over the backdrop, its content as wide as the page, with a
    // slim scroll bar in the page's colours.
    static QScrollArea *scrollArea(QWidget *page);
    // Puts `content` into the scroll area, see-through so the backdrop shows behind it.
    static void setScrollContent(QScrollArea *scroll, QWidget *content);
};

} // namespace lumenframe
