/*
 * Holds one style sheet read from a skin file and sets it on windows on request. LoadSkin must
 * succeed before ApplyWindow, which fails otherwise, and a load that fails leaves any sheet loaded
 * earlier in place, because the sheet is only replaced once every check has passed.
 */
#include "controls/SkinFramework.h"
#include "store/base/RuntimeError.h"

#include <QFile>
#include <QStringDecoder>
#include <QWidget>

void SkinFramework::LoadSkin(const QString& path, const QString&)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RuntimeError(QStringLiteral("Unable to load skin: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RuntimeError(QStringLiteral("Unable to load skin: ") + file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // A decoding error or any NUL byte marks a file that is not text, so it is refused before it
    // can become a style sheet.
    if (decoder.hasError() || bytes.contains('\0'))
        throw RuntimeError(QStringLiteral("Unable to load skin: the file is not a style sheet"));
    m_styleSheet = text;
    m_loaded = true;
}

void SkinFramework::ApplyWindow(QWidget* window)
{
    if (!window)
        throw Err::objectNotSet();
    if (!m_loaded)
        throw RuntimeError(QStringLiteral("Unable to apply skin: no skin is loaded"));
    window->setStyleSheet(m_styleSheet);
}
