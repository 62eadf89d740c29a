#pragma once

#include <QFile>
#include <QString>

namespace Jet {

// A Jet (Access) database, as made on Windows: "Standard Jet DB" at byte 4.
inline bool isJetFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(19);
    return head.size() == 19 && head.mid(4) == "Standard Jet DB";
}

} // namespace Jet
