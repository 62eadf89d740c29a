#pragma once

#include <QString>

// The module modDVD: filling the main list, loading one movie into the editor.
void listDVD();
void loadDVD(QString id);
