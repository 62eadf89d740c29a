#include "controls/WindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;

// Lifts the window's size limits as soon as it asks to fill the screen, before
// the compositor answers, and sets them again once the compositor has given
// the window its own size back.
class Holder : public QObject
{
public:
    static constexpr const char* name = "WindowSize::Holder";

    explicit Holder(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

    void setSize(QSize size) { m_size = size; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            follow();
            break;
        case QEvent::WindowStateChange:
        case QEvent::Resize:
            settle();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Qt's title bar asks through the window itself, and the request leaves
    // before the answer comes back: the answer must find no limits.
    void follow()
    {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        connect(handle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (filling.testFlag(state) && m_window->maximumSize() == m_size) {
                m_window->setMinimumSize(m_size);
                m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
        });
    }

    // Only a window that is no longer maximised and is of its own size again
    // gets its limits back: minimising a maximised window has Qt report it
    // as no longer maximised before the compositor has answered.
    void settle()
    {
        if (m_window->maximumSize() != m_size && !(m_window->windowState() & filling) && m_window->size() == m_size)
            m_window->setFixedSize(m_size);
    }

    QWidget* m_window;
    QSize m_size;
    QPointer<QWindow> m_handle;
};

} // namespace

void WindowSize::fix(QWidget* window, QSize size)
{
    window->setFixedSize(size);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    auto* holder = static_cast<Holder*>(window->findChild<QObject*>(QLatin1String(Holder::name),
                                                                     Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new Holder(window);
    holder->setSize(size);
}
