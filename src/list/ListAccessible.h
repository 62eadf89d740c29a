#pragma once

// What a screen reader sees of the movie list: a table of the columns shown
// (the hidden ID column is left out), one row per movie, the check box of a
// row ticked or unticked by the cell's "Toggle" action.

class QAccessibleInterface;
class QObject;
class QString;

namespace ListAccessible {
// The accessible factory for ListView (installed by the list itself).
QAccessibleInterface* factory(const QString& className, QObject* object);
} // namespace ListAccessible
