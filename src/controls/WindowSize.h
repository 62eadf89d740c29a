#pragma once

#include <QSize>

class QWidget;

namespace WindowSize {

// Gives a top-level window one size, which the user cannot change.
//
// On Wayland the compositor has the last word: where it draws no title bars
// (Weston, GNOME), Qt draws its own with a maximise button on every window,
// and a compositor may maximise a window whatever its size limits say. A
// maximised window must then take the size the compositor gives it, or the
// compositor ends the program. So there the window grows when it is
// maximised, its controls staying where they are, and is of its one size
// again once it is restored.
void fix(QWidget* window, QSize size);

} // namespace WindowSize
