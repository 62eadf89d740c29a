#pragma once

#include <QPushButton>

// The command button of the program's windows: a push button that also
// reports mouse moves over it and is pressed by Enter as well as Space.
//
// Enter clicks once, on the press, whatever the desktop's settings: some
// desktops have buttons click when Return is let go as well, which would
// run the command a second time.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(const QString& caption, QWidget* parent = nullptr);

signals:
    void mouseMoved();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
