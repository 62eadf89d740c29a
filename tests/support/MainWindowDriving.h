#pragma once

// What the main window's tests share: where its procedures report from, and
// files written for a start-up to find.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

inline const char* const listLocation = "in Reelkeep11/7/2013.modDVD.listDVD ";
inline const char* const loadLocation = "in Reelkeep11/7/2013.Form1.Form_Load ";

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
