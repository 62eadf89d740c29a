#pragma once

#include <QCursor>
#include <QWidget>

// The mouse pointer of a window: one value that governs the pointer over the
// window and all its controls, and the window's own mouse icon.
namespace Pointer {

constexpr int vbDefault = 0;
constexpr int vbHourglass = 11;
constexpr int vbCustom = 99;

int get(const QWidget* form);
void set(QWidget* form, int value);

// The custom pointer's picture; none until one is loaded.
void setMouseIcon(QWidget* form, const QCursor& cursor);
bool hasMouseIcon(const QWidget* form);

// The hourglass over every window of the program, whatever their own
// pointers say, for as long as it lives: the program waits on another one.
class Wait
{
public:
    Wait();
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

private:
    bool m_shown = false;
};

// Loads a cursor file (.cur, or any picture Qt reads) with its hot spot,
// scaled by cursorScale() for a screen of that device pixel ratio. Fails with
// "Invalid picture" when the file is no readable picture.
QCursor loadCursorFile(const QString& path, double devicePixelRatio = 1.0);

// How much larger than drawn a cursor is shown: the user's cursor size
// (XCURSOR_SIZE, 24 being the drawn size) where given, else the screen's
// device pixel ratio.
double cursorScale(double devicePixelRatio);

} // namespace Pointer
