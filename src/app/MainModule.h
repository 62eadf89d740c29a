#pragma once

// The module Main: the small routines the windows share while they load.
// None has a trap of its own; their failures reach the caller's trap, except
// FileExists, which never fails.

#include <QColor>
#include <QString>

#include <functional>

class QWidget;
class ListView;

namespace Main {

// The program's home page, given to the build (CINEDEX_HOME_PAGE); empty
// when it has none. Tests may set another; a null string restores it.
QString homePageAddress();
void setHomePageAddress(const QString& address);

void CenterForm(QWidget* form);
bool FileExists(const QString& path);
void VisitHomePageAtRandom();
void ApplySkin();
void ApplyFormColors(QWidget* form);
void CopyCheckedToClipboard(ListView* listView); // export

// When the catalogue beside the program is a Jet (Access) database from
// Windows, asks whether to convert it into a Cinedex catalogue, and does so
// on Yes, with the hourglass showing; a failure is reported and changes
// nothing. Never fails.
void OfferJetConversion();

// The random source of VisitHomePageAtRandom: a number r with 0 <= r < 1,
// drawn from a generator seeded afresh from the time of day. Tests replace it.
void setRandomSource(std::function<double()> source);

// The system's button-face colour.
QColor buttonFace();

} // namespace Main
