#pragma once

#include <QFile>
#include <QString>

namespace Jet {

// What the beginning of a file says it is.
enum class Kind {
    Jet,        // a Jet (Access) database, as made on Windows: "Standard Jet DB" at byte 4
    DamagedJet, // most of that signature, but not all of it
    Binary,     // neither text nor a Jet database: a 16-bit zero, which no text holds
    Other,      // anything else, text perhaps
};

inline Kind kindOf(const QByteArray& head)
{
    static const QByteArray signature = QByteArrayLiteral("\x00\x01\x00\x00Standard Jet DB");
    if (head.size() >= signature.size() && head.mid(4, 15) == signature.mid(4))
        return Kind::Jet;
    int same = 0;
    for (qsizetype i = 0; i < signature.size() && i < head.size(); ++i)
        same += head[i] == signature[i];
    if (same >= 12)
        return Kind::DamagedJet;
    for (qsizetype i = 0; i + 1 < head.size(); i += 2) {
        if (head[i] == 0 && head[i + 1] == 0)
            return Kind::Binary;
    }
    return Kind::Other;
}

// The kind of the file at path, from its first 4 KB.
inline Kind kindOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? kindOf(f.read(4096)) : Kind::Other;
}

inline bool isJetFile(const QString& path)
{
    return kindOf(path) == Kind::Jet;
}

} // namespace Jet
