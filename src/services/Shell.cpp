#include "services/Shell.h"
#include "store/base/RuntimeError.h"

#include <QDesktopServices>
#include <QUrl>

namespace Shell {

namespace {
std::function<void(const QString&)>& opener()
{
    static std::function<void(const QString&)> f;
    return f;
}
} // namespace

void setOpener(std::function<void(const QString&)> f)
{
    opener() = std::move(f);
}

void openInBrowser(const QString& address)
{
    if (opener()) {
        opener()(address);
        return;
    }
    // Hands the address to the desktop's opener, which runs detached.
    if (!QDesktopServices::openUrl(QUrl(address)))
        throw Err::fileNotFound();
}

} // namespace Shell
