#pragma once

#include <QString>

#include <functional>

// Starts the user's browser on an address without waiting for it.
namespace Shell {

void openInBrowser(const QString& address);

// Replaces the real start (tests). An empty function restores it.
void setOpener(std::function<void(const QString&)> opener);

} // namespace Shell
