#pragma once

// The system clipboard, as the program uses it: clear it, put plain text on
// it. In normal use this is the application's QClipboard, which keeps the
// text on offer to other programs for as long as Cinedex runs (on X11 the
// text is handed over only when someone pastes). Tests may replace it.

#include <QString>

#include <functional>

namespace Clipboard {

void Clear();
void SetText(const QString& text);

// The plain text the clipboard holds now.
QString GetText();

// Replaces the clipboard (tests). Empty functions restore the real one.
struct Backend
{
    std::function<void()> clear;
    std::function<void(const QString&)> setText;
    std::function<QString()> text;
};
void setBackend(Backend backend);

} // namespace Clipboard
