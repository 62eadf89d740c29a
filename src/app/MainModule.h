#pragma once

// The module Main: the routines of start-up. Those every window shares while
// it loads are in controls/WindowRoutines.h. None has a trap of its own;
// their failures reach the caller's trap.

#include "controls/WindowRoutines.h"

#include <QString>

#include <functional>

class Form1;

namespace Main {

// The program's home page, given to the build (CINEDEX_HOME_PAGE); empty
// when it has none. Tests may set another; a null string restores it.
QString homePageAddress();
void setHomePageAddress(const QString& address);

void VisitHomePageAtRandom();
void ApplySkin(Form1* form);

// When the catalogue beside the program is a Jet (Access) database from
// Windows, asks whether to convert it into a Cinedex catalogue, and does so
// on Yes, with the hourglass showing; a failure is reported and changes
// nothing. Never fails.
void OfferJetConversion();

// The random source of VisitHomePageAtRandom: a number r with 0 <= r < 1,
// drawn from a generator seeded afresh from the time of day. Tests replace it.
void setRandomSource(std::function<double()> source);

} // namespace Main
