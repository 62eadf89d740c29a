#include "platform/MsgBox.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace MsgBox {

namespace {
Answerer& answerer()
{
    static Answerer a;
    return a;
}

// A box that keeps each line of its text whole up to three quarters of the
// screen's width, where a plain one wraps them at about 500 pixels; longer
// lines still wrap.
class WideBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label || !layout() || !screen())
            return;
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line) + 1);
        layout()->activate();
        const int around = width() - label->contentsRect().width();
        const int limit = screen()->availableGeometry().width() * 3 / 4;
        const int wanted = std::min(widest + around, limit);
        if (wanted <= width())
            return;
        label->setMinimumWidth(wanted - around + label->width() - label->contentsRect().width());
        const QPoint centre = geometry().center();
        setFixedSize(wanted, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted)
                                                           : layout()->totalMinimumSize().height());
        // Still centred where it was placed.
        move(pos() + centre - geometry().center());
    }
};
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

    WideBox mb(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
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
