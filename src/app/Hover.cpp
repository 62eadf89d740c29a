// Hover feedback of the main window: the hand over the buttons, the arrow
// elsewhere; the hourglass is never touched.
#include "app/Form1.h"
#include "controls/Pointer.h"

namespace {
void point(Form1* form, int value)
{
    if (form->MousePointer() == Pointer::vbHourglass)
        return;
    form->setMousePointer(value);
}
} // namespace

void Form1::Form_MouseMove() { point(this, Pointer::vbDefault); }
void Form1::ListView1_MouseMove() { point(this, Pointer::vbDefault); }
void Form1::PushButton1_MouseMove() { point(this, Pointer::vbCustom); }
void Form1::PushButton2_MouseMove() { point(this, Pointer::vbCustom); }
void Form1::PushButton3_MouseMove() { point(this, Pointer::vbCustom); }
void Form1::PushButton4_MouseMove() { point(this, Pointer::vbCustom); }
void Form1::PushButton5_MouseMove() { point(this, Pointer::vbCustom); }
void Form1::PushButton6_MouseMove() { point(this, Pointer::vbCustom); }
