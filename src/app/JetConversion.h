#pragma once

// Turns a Jet (Access) catalogue from Windows into a Cinedex catalogue under
// the same name, keeping the Jet file's bytes under a name of their own.
//
// The Jet file is read by cinedex-catalogue, run as a child process with a
// time limit: a damaged or hostile file can stop or hang that process, never
// the program. The steps keep, at every moment, either the Jet file or the
// complete new catalogue under the catalogue's name, and the Jet file's
// bytes under some name:
//   1. the tool writes the new catalogue under a temporary name in the
//      catalogue's folder (one transaction, synced);
//   2. the Jet file gets a second name, NAME-jet-YYYYMMDD-HHMMSS.mdb, a hard
//      link (or a synced copy where the file system has none), and the
//      folder is synced;
//   3. the new catalogue is renamed over the catalogue's name, and the folder
//      synced.

#include <QDateTime>
#include <QString>

namespace JetConversion {

struct Outcome
{
    bool converted = false;
    QString keptAs; // where the Jet file's bytes are kept, once converted
    QString error;  // why not, when not converted
};

// The name the Jet file catalogue is kept under when converted at `when`,
// beside it ("dbDVD-jet-20260101-120000.mdb" for dbDVD.mdb).
QString keptName(const QString& catalogue, const QDateTime& when);

// Converts the Jet file at catalogue (a symbolic link is followed). Changes
// nothing when it fails.
Outcome convert(const QString& catalogue, const QString& keptName);

// The catalogue tool run, by default cinedex-catalogue beside the program's
// executable, and how long it may take. Tests set them.
QString tool();
void setTool(const QString& path); // empty restores the default
int timeLimitMs();
void setTimeLimitMs(int ms); // 0 restores the default

} // namespace JetConversion
