// The windows of one size on a Wayland compositor that maximises them when
// asked (run under a Weston of its own by under-weston.sh). The buttons of
// Qt's own title bar ask through the window, as done here; the compositor
// ends a program that draws a maximised window at any size but the one it
// gave, so each step draws the window once more and lets the answer come.
#include "editor/Form2.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

// Maximises the window as the title bar's button does, and restores it: the
// controls stay where they are, and the window is of its one size again.
void maximiseAndRestore(QWidget* window, QWidget* control)
{
    const QSize size = window->size();
    const QRect placed = control->geometry();
    QWindow* handle = window->windowHandle();
    QVERIFY(handle);
    handle->setWindowStates(handle->windowStates() ^ Qt::WindowMaximized);
    QTRY_VERIFY(window->windowState() & Qt::WindowMaximized);
    QTRY_VERIFY(window->width() > size.width() && window->height() > size.height());
    window->repaint();
    QTest::qWait(300);
    QCOMPARE(control->geometry(), placed);

    handle->setWindowStates(handle->windowStates() ^ Qt::WindowMaximized);
    QTRY_COMPARE(window->size(), size);
    QTRY_COMPARE(window->maximumSize(), size);
    QCOMPARE(window->minimumSize(), size);
    window->repaint();
    QTest::qWait(300);
}

} // namespace

class TestWaylandMaximise : public WindowTest
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QSKIP("not on a Wayland compositor");
    }
    void maximisedWindowsLive();
};

void TestWaylandMaximise::maximisedWindowsLive()
{
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    CHECKED(maximiseAndRestore(form, form->PushButton4));

    bool done = false;
    const bool shown = withEditor([&] { form->PushButton4->click(); }, [&](Form2* editor) {
        CHECKED(maximiseAndRestore(editor, editor->PushButton1));
        done = true;
    });
    QVERIFY(shown);
    QVERIFY(done);

    // Minimised while maximised: the window is no longer maximised for Qt at
    // once, but only when the compositor has answered; until then it keeps
    // the compositor's size, without limits.
    const QSize size = form->size();
    QWindow* handle = form->windowHandle();
    handle->setWindowStates(Qt::WindowMaximized);
    QTRY_VERIFY(form->width() > size.width());
    handle->setWindowState(Qt::WindowMinimized);
    QCoreApplication::sendPostedEvents();
    QVERIFY(form->width() > size.width());
    QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QTRY_COMPARE(form->maximumSize(), size);
    QCOMPARE(form->size(), size);
    form->repaint();
    QTest::qWait(300);
    QCOMPARE(m_answers.count(), 0);
}

QTEST_MAIN(TestWaylandMaximise)
#include "test_wayland_maximise.moc"
