/*
 * Helpers that a form calls while it loads: centring it on the primary screen, testing for a file,
 * and painting the form and its plain controls in the system's button-face colour. Only controls
 * whose window is the form itself are painted, so controls of windows it owns keep their own
 * colours.
 */
#include "controls/WindowRoutines.h"

#include "controls/Layout.h"
#include "store/base/FileSystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>

#include <cmath>

namespace Main {

namespace {

bool isPlainControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)
        || qobject_cast<const QGroupBox*>(w);
}

void setBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    // Without auto-fill the Window colour is never painted, and a label or check box would stay
    // see-through over its parent.
    w->setAutoFillBackground(true);
}

} // namespace

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void CenterForm(QWidget* form)
{
    constexpr double twipsPerPixel = Layout::twipsPerPixel;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, a 1024 by 768 desktop is assumed.
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect outer = form->frameGeometry();
    // In twips, keeping fractions; the platform places the window on whole
    // pixels.
    const double left = (whole.width() * twipsPerPixel - outer.width() * twipsPerPixel) / 2;
    const double top = (whole.height() * twipsPerPixel - outer.height() * twipsPerPixel) / 2;
    // Example: a 1920-pixel screen and a 409-pixel frame give (28800 - 6135) / 2 = 11332.5 twips,
    // which floors to 755 pixels. The second move keeps that left edge and sets the top.
    form->move(int(std::floor(left / twipsPerPixel)) + whole.left(), form->frameGeometry().top());
    form->move(form->frameGeometry().left(), int(std::floor(top / twipsPerPixel)) + whole.top());
}

bool FileExists(const QString& path)
{
    return FileSystem::modificationTimeReadable(path);
}

void ApplyFormColors(QWidget* form)
{
    const QColor face = buttonFace();
    setBackground(form, face);
    const auto controls = form->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (control->window() == form && isPlainControl(control))
            setBackground(control, face);
    }
}

} // namespace Main
