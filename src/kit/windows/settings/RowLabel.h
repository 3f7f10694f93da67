#pragma once

#include <QWidget>

class QLabel;

namespace lumenframe {

class HUDTextLine;

// The two-line label of a settings row: the title, and under it an optional detail of at most two
// lines, or, for a path, of one line cut in the middle where the row is too narrow for it (the whole
// path in its tooltip): a path has few blanks to wrap at, and one long folder name would otherwise
// make the page wider than its window.
class RowLabel : public QWidget {
    Q_OBJECT
public:
    enum class Detail { wraps, path };

    explicit RowLabel(const QString &title, const QString &detail = {}, QWidget *parent = nullptr,
                      Detail kind = Detail::wraps);

    QString title() const;
    QString detail() const;
    // The detail as it reads in the row's width.
    QString shownDetail() const;
    // An empty detail hides the second line.
    void setDetail(const QString &detail);

    // As wide as its longer line; narrower, the detail wraps.
    QSize sizeHint() const override;

private:
    QLabel *m_title;
    QLabel *m_detail = nullptr;
    HUDTextLine *m_path = nullptr;
};

} // namespace lumenframe
