#pragma once

#include <QLineEdit>

// The text box of the program's windows: a line edit that shows its text
// from the first character when the program sets it, and when focus selects
// all of it (a long cast list shows its beginning, not its end).
class TextBox : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    void setText(const QString& text)
    {
        QLineEdit::setText(text);
        setCursorPosition(0);
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        const qsizetype size = text().size();
        if (size > 0 && selectionStart() == 0 && selectedText().size() == size)
            setSelection(int(size), int(-size));
    }
};
