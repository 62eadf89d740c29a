/*
 * Drives the editor as a user does: boxes gives its eight line edits in a fixed order, and paste
 * goes through the clipboard and a Ctrl+V keystroke. EditorFixture records every statement the
 * main window's connection reports. openCatalogue must run after init, since addThroughEditor
 * clicks a button of m_main.
 */
#include "support/EditorDriving.h"

#include "app/Globals.h"

#include <QClipboard>
#include <QGuiApplication>

QList<QLineEdit*> boxes(Form2* f)
{
    return {f->Text1, f->Text2, f->Text3, f->Text4, f->Text5, f->Text6, f->Text7, f->Text8};
}

QStringList boxTexts(Form2* f)
{
    QStringList out;
    for (QLineEdit* b : boxes(f))
        out << b->text();
    return out;
}

void paste(QLineEdit* box, const QString& text)
{
    // This replaces whatever the application clipboard held.
    QGuiApplication::clipboard()->setText(text);
    // Selecting all first makes the paste replace the box's whole text.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

void inEditor(QWidget* button, const std::function<void(Form2*)>& user)
{
    QVERIFY2(withEditor([button] { QTest::mouseClick(button, Qt::LeftButton); }, user), "the editor was not shown");
}

void EditorFixture::init()
{
    WindowTest::init();
    m_main = nullptr;
    m_statements.clear();
}

void EditorFixture::openCatalogue()
{
    m_main = loadMainWindow();
    m_main->show();
    if (!QTest::qWaitForWindowActive(m_main))
        qWarning("the main window did not become active");
    // m_statements is cleared by init, so it holds only this test's statements.
    object(cnDVD).onStatement = [this](const QString& sql) { m_statements << sql; };
}

void EditorFixture::addThroughEditor(const QStringList& values)
{
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        // Values fill boxes from the first; boxes beyond the end of values keep their text.
        for (int i = 0; i < values.size(); ++i)
            paste(boxes(f)[i], values[i]);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
}
