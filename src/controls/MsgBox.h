#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through here. In normal use a real
// modal box is shown; tests install an answerer that sees each box and
// replies as a user would.
namespace MsgBox {

enum Buttons { vbOKOnly = 0, vbYesNo = 4 };
enum Icon { vbNoIcon = 0, vbQuestion = 32, vbExclamation = 48 };
enum Result { vbOK = 1, vbYes = 6, vbNo = 7 };

struct Box
{
    QString text;   // exactly as the program built it
    Buttons buttons;
    Icon icon;
    QString title;  // the application title when the caller gave none
};

// The application title, shown by boxes without a title of their own.
QString applicationTitle();

// Shows a box and waits for the answer. For vbYesNo, Yes is the default.
// The box belongs to owner(); that window, and the ones it belongs to, are
// not deleted before the box has closed (a deletion asked for meanwhile
// follows its closing).
Result Show(const QString& text, Buttons buttons = vbOKOnly, Icon icon = vbNoIcon, const QString& title = QString());

// The window a box shown now belongs to: the modal window on top, else the
// active window, else the program's one window on show; none when there is
// no such window.
QWidget* owner();

// Replaces the real box (tests). An empty function restores it.
using Answerer = std::function<Result(const Box&)>;
void setAnswerer(Answerer answerer);

// How the real box renders the program's text: CR LF and lone CR break lines
// as they do in Windows message boxes.
QString displayText(const QString& text);

} // namespace MsgBox
