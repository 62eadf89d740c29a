#include "splash/Splash.h"

namespace {
Splash* g_instance = nullptr;
}

Splash::Splash() : QWidget(nullptr, Qt::FramelessWindowHint) { g_instance = this; }
Splash::~Splash() { if (g_instance == this) g_instance = nullptr; }
Splash* Splash::instance()
{
    if (!g_instance)
        new Splash;
    return g_instance;
}
void Splash::SplashShow() {}
