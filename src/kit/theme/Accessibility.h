#pragma once

// What assistive technology is told about the components: decorations (dots, emblems, grids) are
// hidden, and a composite such as a row of key caps is read as one element.

class QWidget;

namespace lumenframe::Accessibility {

// `widget` and everything in it are left out: reported invisible, without children.
void hide(QWidget *widget);

// `widget` is read as one static element with its accessible name; its children are left out.
void readAsOne(QWidget *widget);

} // namespace lumenframe::Accessibility
