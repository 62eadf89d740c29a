#include "services/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Clipboard {

namespace {
Backend& backend()
{
    static Backend b;
    return b;
}

QClipboard* system()
{
    return QGuiApplication::clipboard();
}
} // namespace

void setBackend(Backend b)
{
    backend() = std::move(b);
}

void Clear()
{
    if (backend().clear)
        return backend().clear();
    system()->clear(QClipboard::Clipboard);
}

void SetText(const QString& text)
{
    if (backend().setText)
        return backend().setText(text);
    // Plain text only; QClipboard owns the data until another program takes
    // the clipboard over, and serves it on request while we run.
    system()->setText(text, QClipboard::Clipboard);
}

QString GetText()
{
    if (backend().text)
        return backend().text();
    return system()->text(QClipboard::Clipboard);
}

} // namespace Clipboard
