#pragma once

// What the editor's tests share: a catalogue, the main window over it with
// the statements it runs, and the editor's boxes, driven as a user drives
// them; and the editor's class, whole.

#include "editor/Form2.h"
#include "support/TestSupport.h"

#include <QLineEdit>

// The statement that fills the list.
inline const QString listStatement = QStringLiteral("select * from dvd order by title");

// The eight boxes in row order, and what they hold.
QList<QLineEdit*> boxes(Form2* f);
QStringList boxTexts(Form2* f);

// Pastes a text into a box, as a user does with text from elsewhere.
void paste(QLineEdit* box, const QString& text);

// As withEditor, opened by a click on the button, and the editor must have
// come up.
void inEditor(QWidget* button, const std::function<void(Form2*)>& user);

// A test of the editor derives from this: a WindowTest with the main window
// it opens and the statements that window runs.
class EditorFixture : public WindowTest
{
    Q_OBJECT
protected slots:
    void init();

protected:
    // The main window over the catalogue, shown, keeping its statements.
    void openCatalogue();
    // Adds a movie through "Add New Movie": pastes the values into the boxes
    // in row order and presses Save.
    void addThroughEditor(const QStringList& values);

    Form1* m_main = nullptr;
    QStringList m_statements;
};
