// Add New Movie and Edit Selected Movie.
#include "app/Form1.h"

void Form1::PushButton4_Click() {}
void Form1::PushButton5_Click() {}
