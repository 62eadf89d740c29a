// Copy Movies To Clipboard.
#include "app/Form1.h"
#include "app/MainModule.h"

void Form1::PushButton2_Click() {}
void Main::CopyCheckedToClipboard(ListView*) {}
