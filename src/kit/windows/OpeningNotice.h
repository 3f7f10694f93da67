#pragma once

// A small panel that says which file is being opened while a large picture decodes, so a user who
// opened one sees at once that it is on its way. It never takes the keyboard and never shows in the
// taskbar.

#include <QWidget>

class QLabel;

namespace lumenframe {

class OpeningNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize panelSize{360, 92};

    explicit OpeningNotice(QWidget *parent = nullptr);

    // "“NAME”", and "and 3 more" when others wait behind it.
    void setFile(const QString &name, qsizetype waiting);
    QString fileText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_file;
    QString m_fileText;
};

} // namespace lumenframe
