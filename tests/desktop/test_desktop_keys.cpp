// Enter on the command buttons, driven with press and release as a keyboard
// sends them, under the settings a desktop gives Qt (run once per desktop,
// on an X server): one key press is one command.
#include "editor/Form2.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Presses a key where the focus is and lets it go where the focus is then,
// as a keyboard does.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* pressed = QApplication::focusWidget();
    QVERIFY(pressed);
    QTest::keyPress(pressed, key, modifiers);
    if (QWidget* released = QApplication::focusWidget())
        QTest::keyRelease(released, key, modifiers);
}

// A user at the keyboard who answers every real message box, the one on top
// first, with the next of the given keys (Return when none is left).
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QList<Qt::Key> keys = {}) : m_keys(std::move(keys))
    {
        qApp->installEventFilter(this);
        connect(&m_reader, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_reader.start(150);
    }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            texts << static_cast<QMessageBox*>(watched)->text();
        return false;
    }

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->isActiveWindow())
            return;
        typeKey(m_keys.isEmpty() ? Qt::Key_Return : m_keys.takeFirst());
    }

    QList<Qt::Key> m_keys;
    QTimer m_reader;
};

} // namespace

// The message boxes are the real ones, answered at the keyboard.
class TestDesktopKeys : public WindowTest
{
    Q_OBJECT
private slots:
    void init()
    {
        WindowTest::init();
        MsgBox::setAnswerer({});
    }
    void theDesktopIsTheOneAskedFor();
    void enterRunsEachCommandOnce_data();
    void enterRunsEachCommandOnce();
};

// The run's settings really make a plain button click when Return is let go
// (or really do not): otherwise the test below would prove nothing.
void TestDesktopKeys::theDesktopIsTheOneAskedFor()
{
    const QByteArray expected = qgetenv("CINEDEX_RETURN_RELEASE_CLICKS");
    if (expected.isEmpty())
        QSKIP("CINEDEX_RETURN_RELEASE_CLICKS not given");
    QWidget window;
    auto* plain = new QPushButton(QStringLiteral("Plain"), &window);
    int clicks = 0;
    connect(plain, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    plain->setFocus();
    typeKey(Qt::Key_Return);
    QTest::qWait(200);
    QCOMPARE(clicks, expected.toInt());
}

void TestDesktopKeys::enterRunsEachCommandOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("the keypad's Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestDesktopKeys::enterRunsEachCommandOnce()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto enter = [&] { typeKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)); };
    Form1* form = loadMainWindow();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    int adds = 0;
    int saves = 0;
    connect(form->PushButton4, &QPushButton::clicked, [&] { ++adds; });

    {
        // Add New Movie by Enter; in the editor, a title, then Save by Enter.
        BoxAnswerer done;
        bool typed = false;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            Form2* f = Form2::loaded();
            if (typed || !f || !f->isActiveWindow())
                return;
            typed = true;
            connect(f->PushButton1, &QPushButton::clicked, [&] { ++saves; });
            QTest::keyClicks(f->Text1, "Alien");
            f->PushButton1->setFocus();
            enter();
        });
        user.start(50);
        form->PushButton4->setFocus();
        enter();
        QTRY_VERIFY_WITH_TIMEOUT(typed && !Form2::loaded(), 10000);
        QTest::qWait(300);
        QCOMPARE(m_cat->rowCount(), 1);
        QCOMPARE(done.texts, QStringList{QStringLiteral("Done.")});
        QCOMPARE(saves, 1);
        QCOMPARE(adds, 1);
        QCOMPARE(form->ListView1->listItems().Count(), 1);
    }

    // Delete Selected Movie by Enter, answered No. (With no window manager
    // on the test's display, the window gets the focus back by asking.)
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    BoxAnswerer question({Qt::Key_Escape, Qt::Key_Escape});
    form->ListView1->selectRow(1);
    form->PushButton1->setFocus();
    enter();
    QTRY_COMPARE(question.texts.size(), 1);
    QTest::qWait(500);
    QCOMPARE(question.texts.size(), 1);
    QCOMPARE(m_cat->rowCount(), 1);
    QVERIFY(form->isVisible());
}

QTEST_MAIN(TestDesktopKeys)
#include "test_desktop_keys.moc"
