#pragma once

#include <QString>

// The per-user settings store: texts kept by application, section and key.
//
// Layout: one file per application and section, in Qt's native format for
// the user scope, the application as the organisation and the section as the
// application; the keys sit at the top level of that file. On Linux,
// application "Quillark", section "Cinedex", key "ShowAgain" is kept in
// $XDG_CONFIG_HOME/Quillark/Cinedex.conf (~/.config when the variable is
// unset) as
//
//   [General]
//   ShowAgain=1
//
// which is also where QSettings() lands for the program's own organisation
// and application names.
namespace Settings {

// The stored text, or defaultValue when the key is not there.
QString read(const QString& application, const QString& section, const QString& key,
             const QString& defaultValue = QString());

// Stores the text and writes it out at once. False when it could not be
// written (for example, a configuration folder that cannot be written to);
// nothing else happens then.
bool write(const QString& application, const QString& section, const QString& key, const QString& value);

// Removes the key; false when the change could not be written.
bool remove(const QString& application, const QString& section, const QString& key);

} // namespace Settings
