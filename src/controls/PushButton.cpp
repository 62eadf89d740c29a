#include "controls/PushButton.h"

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

namespace {
// The keypad's Enter comes with the keypad modifier; it presses as Return does.
bool isEnter(const QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
} // namespace

void PushButton::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(event)) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PushButton::keyReleaseEvent(QKeyEvent* event)
{
    // The press has clicked already; the release must not click again.
    if (isEnter(event)) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}
