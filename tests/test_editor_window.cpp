// The record editor's window: its design, focus and keys, what it belongs
// to, and the pointer over it.
#include "app/MainModule.h"
#include "controls/Pointer.h"
#include "support/EditorDriving.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWindow>

class TestEditorWindow : public EditorFixture
{
    Q_OBJECT
private slots:
    void windowMatchesTheDesign();
    void opensWithFocusInTheTitleAndTabsInRowOrder();
    void editorOutlivesItsOpenBox();
    void mainWindowPointerStaysOffTheEditor();
    void hoverShowsTheHandOverSaveAndCancelOnly();
};

void TestEditorWindow::windowMatchesTheDesign()
{
    Form2* f = Form2::instance({});
    QCOMPARE(f->windowTitle(), QStringLiteral("Add New Record"));
    QCOMPARE(f->size(), QSize(409, 333));
    QCOMPARE(f->minimumSize(), f->maximumSize());
    QVERIFY(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!f->windowIcon().isNull());
    QCOMPARE(f->palette().color(QPalette::Window), Main::buttonFace());
    QCOMPARE(f->font().family(), QStringLiteral("Arial"));
    QCOMPARE(f->font().pointSizeF(), 9.0);
    QVERIFY(f->font().bold());

    const QStringList captions = {"Title:",    "Year:",    "Genre:",       "Cast:",
                                  "Director:", "Runtime:", "MPAA Rating:", "Studio:"};
    for (int i = 0; i < 8; ++i) {
        QLabel* label = f->Label1[size_t(i)];
        QLineEdit* box = boxes(f)[i];
        QCOMPARE(label->text(), captions[i]);
        QCOMPARE(label->geometry().right() + 1, 88); // 1320 twips
        QVERIFY(label->alignment() & Qt::AlignRight);
        QCOMPARE(label->palette().color(QPalette::Window), Main::buttonFace());
        QCOMPARE(box->geometry(), QRect(96, 9 + 36 * i, i == 1 ? 79 : 304, 25));
        QCOMPARE(label->geometry().top(), box->geometry().top() + 6);
        QCOMPARE(label->height(), 15);
        QVERIFY(box->text().isEmpty());
        QVERIFY(box->maxLength() >= 100000);
    }
    QCOMPARE(f->PushButton1->text(), QStringLiteral("Save"));
    QCOMPARE(f->PushButton2->text(), QStringLiteral("Cancel"));
    QCOMPARE(f->PushButton1->geometry(), QRect(8, 296, 192, 27));
    QCOMPARE(f->PushButton2->geometry(), QRect(208, 296, 192, 27));
    QCOMPARE(f->PushButton1->font().pointSizeF(), 11.25);
    QVERIFY(f->PushButton2->font().bold());
    QCOMPARE(f->Text3->font().family(), QStringLiteral("Arial"));
}

void TestEditorWindow::opensWithFocusInTheTitleAndTabsInRowOrder()
{
    openCatalogue();
    QList<QWidget*> expected, visited;
    QWidget* focusAtOpen = nullptr;
    bool modalOverTheMainWindow = false;
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        focusAtOpen = QApplication::focusWidget();
        for (QLineEdit* b : boxes(f).mid(1))
            expected << b;
        expected << f->PushButton1 << f->PushButton2 << f->Text1;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        // Its window belongs to the main window's, so that every desktop
        // keeps it in front.
        modalOverTheMainWindow = f->isModal() && f->parentWidget() == m_main
            && f->windowHandle()->transientParent() == m_main->windowHandle()
            && f->windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == f;
        if (focusAtOpen != f->Text1)
            focusAtOpen = nullptr;
    }));
    QVERIFY2(focusAtOpen, "the title box did not have the focus");
    QVERIFY(modalOverTheMainWindow);
    // The captions take no focus.
    QCOMPARE(visited, expected);
}

// "Done." belongs to the editor; the editor asked to go while the box is
// open (a second Save that unloads it, a close) goes once the box has closed,
// never under the box or under the Save that showed it.
void TestEditorWindow::editorOutlivesItsOpenBox()
{
    openCatalogue();
    QPointer<Form2> editor;
    bool ownedByEditor = false;
    bool keptWhileOpen = false;
    m_answers.next(MsgBox::vbOK, [&] {
        ownedByEditor = editor && MsgBox::owner() == editor;
        editor->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptWhileOpen = !editor.isNull();
    });
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        editor = f;
        QTest::keyClicks(f->Text1, "Alien");
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    QVERIFY(ownedByEditor);
    QVERIFY(keptWhileOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(editor.isNull());
    QCOMPARE(m_cat->rowCount(), 1);
}

// The editor belongs to the main window but keeps its own pointer: the
// main window's hourglass or hand never lands on the editor's boxes.
void TestEditorWindow::mainWindowPointerStaysOffTheEditor()
{
    openCatalogue();
    Form2* f = Form2::instance(m_main->editing());
    m_main->setMousePointer(Pointer::vbHourglass);
    const Qt::CursorShape box = f->Text1->cursor().shape();
    const bool buttonTouched = f->PushButton1->testAttribute(Qt::WA_SetCursor);
    m_main->setMousePointer(Pointer::vbDefault);
    QCOMPARE(box, Qt::IBeamCursor);
    QVERIFY(!buttonTouched);
}

void TestEditorWindow::hoverShowsTheHandOverSaveAndCancelOnly()
{
    // The editor alone on the screen, over a main window that is loaded but
    // not shown, so that the mouse finds the editor.
    Form1* main = Form1::instance();
    Form2* f = Form2::instance(main->editing());
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    int x = 0;
    auto over = [&](QWidget* w) {
        x = (x + 1) % 4;
        QTest::mouseMove(w, QPoint(2 + x, 3 + x));
        return f->MousePointer();
    };
    const int mainBefore = main->MousePointer();
    QCOMPARE(over(f->PushButton1), Pointer::vbCustom);
    QCOMPARE(main->MousePointer(), mainBefore);
    for (QLineEdit* b : {f->Text1, f->Text2, f->Text3, f->Text4, f->Text5, f->Text6})
        QCOMPARE(over(b), Pointer::vbCustom);
    QCOMPARE(over(f->Text7), Pointer::vbDefault);
    QCOMPARE(over(f->PushButton2), Pointer::vbCustom);
    QCOMPARE(over(f->Text8), Pointer::vbDefault);
    for (QLabel* label : f->Label1) {
        QCOMPARE(over(f->PushButton1), Pointer::vbCustom);
        QCOMPARE(over(label), Pointer::vbDefault);
    }
    QCOMPARE(over(f->PushButton2), Pointer::vbCustom);
    QTest::mouseMove(f, QPoint(404, 330)); // the background, right of Cancel
    QCOMPARE(f->MousePointer(), Pointer::vbDefault);

    // The hourglass is left alone.
    f->setMousePointer(Pointer::vbHourglass);
    QCOMPARE(over(f->PushButton1), Pointer::vbHourglass);
    QCOMPARE(over(f->Text7), Pointer::vbHourglass);
    QTest::mouseMove(f, QPoint(404, 328));
    QCOMPARE(f->MousePointer(), Pointer::vbHourglass);
}

QTEST_MAIN(TestEditorWindow)
#include "test_editor_window.moc"
