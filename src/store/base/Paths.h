#pragma once

#include <QString>

// The program folder, the user's folder, and the names the program
// addresses in them.
namespace Paths {

// The folder that holds the executable, as the platform writes it, without a
// trailing separator. Tests may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder); // empty restores the real one

// Appends a fixed name written with the Windows separator ("\dbDVD.mdb",
// "\x\o.cjs") to a folder, turning every backslash into the platform's
// separator. Nothing else is normalised.
QString join(const QString& folder, const QString& windowsName);

// programFolder() joined with the name: the files the program ships (the
// hand cursor).
QString beside(const QString& windowsName);

// The folder of the user's own files (the catalogue, Backups, Splash, the
// skin), without a trailing separator. The program folder when this process
// may write into it (a build, a per-user install) or a catalogue is there
// already (one on read-only media, say); otherwise, and always for the
// folder the build installs the program into (a system install, even when
// an administrator runs it), the user's data folder
// ${XDG_DATA_HOME:-~/.local/share}/cinedex, which a per-user install uses as
// its program folder.
QString userFolder();

// userFolder() joined with the name.
QString ofUser(const QString& windowsName);

// The catalogue's name in the user's folder, and the catalogue there.
inline constexpr char catalogueName[] = "\\dbDVD.mdb";
QString catalogue();

} // namespace Paths
