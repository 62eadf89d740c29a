// What the editor refuses to save, what Cancel and the close box leave, and
// a save that fails.
#include "support/EditorDriving.h"

#include <QApplication>
#include <QPointer>

// EditorFixture supplies m_main, m_cat, m_statements and m_answers along with openCatalogue,
// inEditor, paste, boxes and compareBox, so each slot here is only the user steps and the checks.
class TestEditorChecks : public EditorFixture
{
    Q_OBJECT
private slots:
    void titleTest_data();
    void titleTest();
    void yearCheck_data();
    void yearCheck();
    void cancelAndCloseBoxWriteNothing_data();
    void cancelAndCloseBoxWriteNothing();
    void failingStatementKeepsTheEditorOpen_data();
    void failingStatementKeepsTheEditorOpen();
};

// Only spaces count as blank: a lone tab is accepted as a title.
void TestEditorChecks::titleTest_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces only") << "     " << false;
    QTest::newRow("spaces around") << "  Heat  " << true;
    QTest::newRow("a tab is text") << "\t" << true;
}

void TestEditorChecks::titleTest()
{
    QFETCH(QString, title);
    QFETCH(bool, accepted);
    openCatalogue();
    QStringList afterRefusal;
    // This inEditor takes the main window's button that opens the editor.
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        paste(f->Text1, title);
        QTest::keyClicks(f->Text3, "Crime");
        m_statements.clear();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        // On refusal the boxes are read first, and only then does Cancel close the editor.
        if (!accepted) {
            QVERIFY(f->isVisible());
            QCOMPARE(Form2::loaded(), f);
            afterRefusal = boxTexts(f);
            QTest::mouseClick(f->PushButton2, Qt::LeftButton);
        }
    }));
    if (accepted) {
        QCOMPARE(m_answers.texts(), QStringList{"Done."});
        QCOMPARE(m_cat->rows().size(), 1);
        QCOMPARE(m_cat->rows()[0][1], title);
        return;
    }
    QCOMPARE(m_answers.count(), 1);
    // compareBox checks one recorded box's text, title, buttons and icon together.
    CHECKED(compareBox(m_answers.boxes[0], "You forgot to input Title.", "Cinedex", MsgBox::vbOKOnly,
                       MsgBox::vbExclamation));
    QCOMPARE(afterRefusal, QStringList({title, "", "Crime", "", "", "", "", ""}));
    QCOMPARE(m_statements, QStringList());
    QCOMPARE(m_cat->rowCount(), 0);
}

// box counts from 1: 2 is Year, 6 is Runtime, which takes any text.
void TestEditorChecks::yearCheck_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("1999") << 2 << "1999" << false;
    QTest::newRow("-5") << 2 << "-5" << false;
    QTest::newRow("12.5") << 2 << "12.5" << false;
    QTest::newRow("blanks around") << 2 << " 2001 " << false;
    QTest::newRow("exponent") << 2 << "1e3" << false;
    QTest::newRow("signed fraction") << 2 << "+.5" << false;
    QTest::newRow("empty is skipped") << 2 << "" << false;
    QTest::newRow("199x") << 2 << "199x" << true;
    QTest::newRow("n/a") << 2 << "n/a" << true;
    QTest::newRow("abc") << 2 << "abc" << true;
    QTest::newRow("blanks only") << 2 << "   " << true;
    QTest::newRow("point only") << 2 << "." << true;
    QTest::newRow("exponent without digits") << 2 << "1e" << true;
    QTest::newRow("two numbers") << 2 << "19 99" << true;
    QTest::newRow("runtime is never questioned") << 6 << "2h" << false;
}

void TestEditorChecks::yearCheck()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    openCatalogue();
    QWidget* focusAfter = nullptr;
    QString left;
    QWidget* focusWhileBoxOpen = nullptr;
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        // box - 1 maps the row number to an index into boxes().
        QLineEdit* edit = boxes(f)[box - 1];
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, text);
        // Registered before the Tab, since leaving the box runs the check and shows the message.
        m_answers.next(MsgBox::vbOK, [&] { focusWhileBoxOpen = QApplication::focusWidget(); });
        QTest::keyClick(edit, Qt::Key_Tab);
        focusAfter = QApplication::focusWidget();
        left = edit->text();
    }));
    QCOMPARE(left, text);
    if (!refused) {
        QCOMPARE(m_answers.count(), 0);
        QVERIFY(qobject_cast<QLineEdit*>(focusAfter));
        QVERIFY(qobject_cast<QLineEdit*>(focusAfter)->text().isEmpty()); // on to the next box
        return;
    }
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], "Must be numeric entry.", "Cinedex", MsgBox::vbOKOnly,
                       MsgBox::vbExclamation));
    QVERIFY(focusAfter);
    QCOMPARE(qobject_cast<QLineEdit*>(focusAfter)->text(), text); // back in the year box
    QVERIFY(focusWhileBoxOpen != focusAfter); // it went, and was put back after the message
    QCOMPARE(m_cat->rowCount(), 0);
}

void TestEditorChecks::cancelAndCloseBoxWriteNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestEditorChecks::cancelAndCloseBoxWriteNothing()
{
    QFETCH(bool, closeBox);
    // The only row's id, which the editor must hold while it is open.
    const qint64 id = m_cat->add({"Alien", "1979"});
    openCatalogue();
    m_main->ListView1->selectRow(1);
    QPointer<Form2> editor;
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        editor = f;
        QCOMPARE(f->mDVDID, QString::number(id));
        QTest::keyClicks(f->Text1, " changed");
        m_statements.clear();
        // close() takes the same path as the window's close box.
        if (closeBox)
            f->close();
        else
            QTest::mouseClick(f->PushButton2, Qt::LeftButton);
        QVERIFY(!f->isVisible());
        // The id is cleared either way, so a later Add starts without it.
        QVERIFY(f->mDVDID.isEmpty());
    }));
    QCOMPARE(m_statements, QStringList()); // nothing written, no refill
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(Form2::loaded(), nullptr);
    QCOMPARE(m_cat->rows()[0].mid(1, 2), QStringList({"Alien", "1979"}));
    // The closed editor was queued for deletion, and this flush removes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(editor.isNull());
}

void TestEditorChecks::failingStatementKeepsTheEditorOpen_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

void TestEditorChecks::failingStatementKeepsTheEditorOpen()
{
    QFETCH(bool, edit);
    m_cat->add({"Alien"});
    // The trigger fails only the statement the case runs, insert for add and update for edit.
    m_cat->exec(QStringLiteral("create trigger refuse before %1 on dvd begin select raise(abort, 'disk is full'); end")
                    .arg(edit ? "update" : "insert"));
    openCatalogue();
    m_main->ListView1->selectRow(1);
    QStringList keptAfterReport;
    bool visibleAfterReport = false;
    int boxesAfterRetry = 0;
    CHECKED(inEditor(edit ? m_main->PushButton5 : m_main->PushButton4, [&](Form2* f) {
        f->Text1->clear();
        QTest::keyClicks(f->Text1, "Brazil");
        QTest::keyClicks(f->Text8, "Embassy");
        m_statements.clear();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        visibleAfterReport = f->isVisible() && Form2::loaded() == f;
        keptAfterReport = boxTexts(f);
        // The user retries once the trouble is gone.
        m_cat->exec(QStringLiteral("drop trigger refuse"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        boxesAfterRetry = m_answers.count();
    }));
    QCOMPARE(m_answers.count(), 2);
    // The whole report is compared here, built with 104 for an add and 106 for an edit.
    CHECKED(compareBox(m_answers.boxes[0], reportText("disk is full", saveLocation, edit ? 106 : 104), "Application Error",
                       MsgBox::vbOKOnly, MsgBox::vbExclamation));
    QVERIFY(visibleAfterReport);
    QCOMPARE(keptAfterReport, QStringList({"Brazil", "", "", "", "", "", "", "Embassy"}));
    QCOMPARE(boxesAfterRetry, 2);
    QCOMPARE(m_answers.boxes[1].text, QStringLiteral("Done."));
    // The failed attempt refilled nothing; the retry wrote once and refilled once.
    QCOMPARE(m_statements.count(listStatement), 1);
    QCOMPARE(m_cat->rowCount(), edit ? 1 : 2);
    QCOMPARE(m_main->ListView1->listItems().Count(), edit ? 1 : 2);
    QCOMPARE(m_cat->rows().last().mid(1, 1), QStringList{"Brazil"});
}

QTEST_MAIN(TestEditorChecks)
#include "test_editor_checks.moc"
