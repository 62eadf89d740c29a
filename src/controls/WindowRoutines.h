#pragma once

// The routines of the module Main that every window uses while it loads.
// None has a trap of its own; their failures reach the caller's trap, except
// FileExists, which never fails.

#include <QColor>
#include <QString>

class QWidget;

namespace Main {

void CenterForm(QWidget* form);
bool FileExists(const QString& path);
// The background of a window and of its plain controls (option buttons,
// check boxes, frames and labels) to button face.
void ApplyFormColors(QWidget* form);

// The system's button-face colour.
QColor buttonFace();

} // namespace Main
