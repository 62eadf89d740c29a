#pragma once

#include <QPushButton>

// The command button of the program's windows: a push button that also
// reports mouse moves over it and is pressed by Enter as well as Space.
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
};
