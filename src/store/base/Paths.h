#pragma once

#include <QString>

// The program folder and the names the program addresses beside it.
namespace Paths {

// The folder that holds the executable, as the platform writes it, without a
// trailing separator. Tests may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder); // empty restores the real one

// Appends a fixed name written with the Windows separator ("\dbDVD.mdb",
// "\x\o.cjs") to a folder, turning every backslash into the platform's
// separator. Nothing else is normalised.
QString join(const QString& folder, const QString& windowsName);

// programFolder() joined with the name.
QString beside(const QString& windowsName);

} // namespace Paths
