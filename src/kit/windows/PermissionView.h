#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lumenframe {

// The screen-access guide: whether the application may read the screen, what to do about it in three
// steps, and the button that checks again.
class PermissionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 520;
    static constexpr int minimumHeight = 400;

    PermissionView(bool granted, std::function<void()> onOpenSettings, std::function<void()> onCheck,
                   QWidget *parent = nullptr);

    bool granted() const { return m_granted; }
    static QString label(bool granted);
    static QString title(bool granted);
    static QString explanation();
    static QStringList steps();

    QAbstractButton *checkButton() const { return m_check; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_granted;
    QAbstractButton *m_check;
    QWidget *m_backdrop;
    QWidget *m_corners;
};

} // namespace lumenframe
