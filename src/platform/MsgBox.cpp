#include "platform/MsgBox.h"

#include <QApplication>
#include <QMessageBox>

namespace MsgBox {

namespace {
Answerer& answerer()
{
    static Answerer a;
    return a;
}
} // namespace

QString applicationTitle()
{
    return QStringLiteral("Cinedex");
}

void setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

QString displayText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

Result Show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    const Box box{text, buttons, icon, title.isEmpty() ? applicationTitle() : title};
    if (answerer())
        return answerer()(box);

    QMessageBox mb(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    mb.setWindowTitle(box.title);
    mb.setTextFormat(Qt::PlainText);
    mb.setText(displayText(box.text));
    mb.setIcon(icon == vbQuestion ? QMessageBox::Question
               : icon == vbExclamation ? QMessageBox::Warning
                                       : QMessageBox::NoIcon);
    if (buttons == vbYesNo) {
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        mb.setDefaultButton(QMessageBox::Yes);
        mb.setEscapeButton(QMessageBox::No);
    } else {
        mb.setStandardButtons(QMessageBox::Ok);
        mb.setDefaultButton(QMessageBox::Ok);
    }
    mb.setWindowModality(Qt::ApplicationModal);
    const int r = mb.exec();
    if (buttons == vbYesNo)
        return r == QMessageBox::Yes ? vbYes : vbNo;
    return vbOK;
}

} // namespace MsgBox
