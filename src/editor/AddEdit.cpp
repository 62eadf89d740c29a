/*
 * Opens the single shared editor modally, creating and loading it on first use.
 */
#include "editor/AddEdit.h"

namespace AddEdit {

void showEditor(const Editing& editing)
{
    Form2::instance(editing)->showModal();
}

} // namespace AddEdit
