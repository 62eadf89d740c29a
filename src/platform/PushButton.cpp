#include "platform/PushButton.h"

#include <QKeyEvent>

PushButton::PushButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setMouseTracking(true);
}

void PushButton::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved();
    QPushButton::mouseMoveEvent(event);
    // The move belongs to the button; it must not reach the window beneath.
    event->accept();
}

void PushButton::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter comes with the keypad modifier; it presses as Return does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}
