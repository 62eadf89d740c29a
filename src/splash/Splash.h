#pragma once

#include <QLine>
#include <QSize>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

// The optional start-up window: the first picture of the folder "Splash"
// beside the program, framed by a thin red line, with the check box "Hide
// this at next startup" under it. Ticking the box keeps the splash away at
// every later start (the per-user setting ShowAgain).
//
// One instance, made on first use; once shown it stays, hidden, until the
// program ends.
class Splash : public QWidget
{
    Q_OBJECT
public:
    Splash();
    ~Splash() override;
    static Splash* instance();

    // Shows the splash for its interval, then hides it. Returns at once when
    // none is due: ShowAgain not 0, or no ordinary file in the folder. Raises
    // RuntimeError ("Type mismatch") for a stored ShowAgain that is not a
    // number and ("Invalid picture") for a first file that is no readable
    // picture; the window then stays unshown.
    void SplashShow();

    // Keeps processing window events until that many seconds have passed on
    // the monotonic clock. Zero, negative or NaN returns at once.
    void Pause(double seconds);

    // Stores the check box's state ("0" or "1") in ShowAgain at once.
    void Check1_Click();

    // How long SplashShow keeps the window up: 4 seconds. Tests shorten it.
    static double showSeconds();
    static void setShowSeconds(double seconds);
    // The monotonic clock Pause reads, in nanoseconds; empty: the system's.
    // Tests set their own.
    static void setClock(std::function<qint64()> nanoseconds);

    // Where ShowAgain is kept.
    static QString settingsApplication() { return QStringLiteral("Quillark"); }
    static QString settingsSection() { return QStringLiteral("Cinedex"); }
    static QString settingsKey() { return QStringLiteral("ShowAgain"); }

    QLabel* Image1;
    QCheckBox* Check1;
    // The frame's end points, in twips within the window.
    QLine Line1;
    QLine Line2;
    QLine Line3;
    QLine Line4;

    // Run-time layout in twips: Image1's size (the picture's plus the strip
    // below it) and Check1's top.
    QSize Image1Size() const { return m_image1Size; }
    int Check1Top() const { return m_check1Top; }

private:
    class FrameLayer;

    FrameLayer* m_frame;
    QSize m_image1Size;
    int m_check1Top;
};
