#include "controls/AppIcon.h"

QIcon programIcon()
{
    // The program's reel, drawn once (desktop/) and rendered at each size by
    // the build; the desktop shows the same pictures.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i.addFile(QStringLiteral(":/icon/%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}
