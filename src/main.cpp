#include "app/Form1.h"
#include "app/Program.h"
#include "store/db/Schema.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cinedex"));
    QApplication::setOrganizationName(QStringLiteral("Quillark"));
    // Docks group the windows with the desktop entry of this name; on X11 the
    // windows' class is the application name, as the entry's StartupWMClass.
    QGuiApplication::setDesktopFileName(QStringLiteral(CINEDEX_APP_ID));

    // A user's first start of a system install: their folder, with an empty
    // catalogue, before anything looks for it.
    Schema::makeUserFolder();
    Form1* form = Form1::instance();
    form->Form_Load();
    if (Program::ended())
        return 0;
    form->show();
    const int rc = QApplication::exec();
    Form1::discard();
    return rc;
}
