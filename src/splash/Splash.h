#pragma once

#include <QWidget>

// The optional start-up window.
class Splash : public QWidget
{
    Q_OBJECT
public:
    Splash();
    ~Splash() override;
    static Splash* instance();

    void SplashShow();
};
