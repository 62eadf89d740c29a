#include "app/Form1.h"
#include "app/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cinedex"));
    QApplication::setOrganizationName(QStringLiteral("Quillark"));

    Form1* form = Form1::instance();
    form->Form_Load();
    if (Program::ended())
        return 0;
    form->show();
    const int rc = QApplication::exec();
    delete Form1::instance();
    return rc;
}
