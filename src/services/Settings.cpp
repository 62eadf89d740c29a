/*
 * Reads, writes and removes per-user text settings; each function opens its own QSettings in the
 * native format for the user scope, with the application as organisation and the section as
 * application name, so no state is kept between calls.
 */
#include "services/Settings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace Settings {

QString read(const QString& application, const QString& section, const QString& key, const QString& defaultValue)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, application, section);
    // Only an absent key yields the default; a key stored with empty text returns empty.
    if (!settings.contains(key))
        return defaultValue;
    const QVariant value = settings.value(key);
    // A hand-edited line such as "ShowAgain=1, 2" comes back as a list; the
    // caller gets the text as written.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool write(const QString& application, const QString& section, const QString& key, const QString& value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, application, section);
    settings.setValue(key, value);
    // sync forces the write now, so status() reports a failure to this caller rather than later.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool remove(const QString& application, const QString& section, const QString& key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, application, section);
    settings.remove(key);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace Settings
