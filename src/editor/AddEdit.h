#pragma once

// Add New Movie and Edit Selected Movie: the editor, which does the checking
// and writing and refills the list it was handed after a save.

#include "editor/Form2.h"

namespace AddEdit {

// Shows the editor modally over its window, empty unless loadDVD filled it,
// and returns once it has been unloaded.
void showEditor(const Editing& editing);

} // namespace AddEdit
