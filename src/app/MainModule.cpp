#include "app/MainModule.h"

#include "app/Form1.h"
#include "app/JetConversion.h"
#include "platform/MsgBox.h"
#include "platform/Pointer.h"
#include "platform/Shell.h"
#include "platform/SkinFramework.h"
#include "store/base/FileSystem.h"
#include "store/base/Paths.h"
#include "store/base/JetFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTime>

#include <cmath>
#include <random>

namespace Main {

namespace {

constexpr double twipsPerPixel = 15.0;

std::function<double()>& randomSource()
{
    static std::function<double()> source;
    return source;
}

QString& homePage()
{
    static QString address; // null: the address the build was given
    return address;
}

double timeSeededRandom()
{
    // Seeded afresh at every call from the time of day.
    std::mt19937_64 generator(quint64(QTime::currentTime().msecsSinceStartOfDay()));
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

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
    w->setAutoFillBackground(true);
}

// The background of a window and of its plain controls (option buttons,
// check boxes, frames and labels) to button face.
void paintButtonFace(QWidget* form)
{
    const QColor face = buttonFace();
    setBackground(form, face);
    const auto controls = form->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (control->window() == form && isPlainControl(control))
            setBackground(control, face);
    }
}

} // namespace

QString homePageAddress()
{
    return homePage().isNull() ? QStringLiteral(CINEDEX_HOME_PAGE) : homePage();
}

void setHomePageAddress(const QString& address)
{
    homePage() = address;
}

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void setRandomSource(std::function<double()> source)
{
    randomSource() = std::move(source);
}

void CenterForm(QWidget* form)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect outer = form->frameGeometry();
    // In twips, keeping fractions; the platform places the window on whole
    // pixels.
    const double left = (whole.width() * twipsPerPixel - outer.width() * twipsPerPixel) / 2;
    const double top = (whole.height() * twipsPerPixel - outer.height() * twipsPerPixel) / 2;
    form->move(int(std::floor(left / twipsPerPixel)) + whole.left(), form->frameGeometry().top());
    form->move(form->frameGeometry().left(), int(std::floor(top / twipsPerPixel)) + whole.top());
}

bool FileExists(const QString& path)
{
    return FileSystem::modificationTimeReadable(path);
}

void VisitHomePageAtRandom()
{
    const double r = randomSource() ? randomSource()() : timeSeededRandom();
    const int n = int(std::floor(r * 100)) + 1;
    // Without a home page there is nothing to visit.
    if (n == 7 && !homePageAddress().isEmpty())
        Shell::openInBrowser(homePageAddress());
}

void OfferJetConversion()
{
    const QString catalogue = Paths::ofUser(QStringLiteral("\\dbDVD.mdb"));
    if (!Jet::isJetFile(catalogue))
        return;
    const QString kept = JetConversion::keptName(catalogue, QDateTime::currentDateTime());
    const QString shown = QDir::toNativeSeparators(catalogue);
    if (MsgBox::Show(QStringLiteral("%1 is a catalogue from Windows (a Jet database). Convert it into a Cinedex "
                                    "catalogue now?\r\n\r\nThe Jet file is kept unchanged in the same folder, as %2.")
                         .arg(shown, kept),
                     MsgBox::vbYesNo, MsgBox::vbQuestion)
        != MsgBox::vbYes)
        return;
    JetConversion::Outcome outcome;
    {
        Pointer::Wait hourglass;
        outcome = JetConversion::convert(catalogue, kept);
    }
    if (!outcome.converted)
        MsgBox::Show(QStringLiteral("%1 was not converted: %2.\r\n\r\nNothing was changed.").arg(shown, outcome.error),
                     MsgBox::vbOKOnly, MsgBox::vbExclamation);
}

void ApplySkin()
{
    const QString skinFile = Paths::ofUser(QStringLiteral("\\x\\o.cjs"));
    if (!FileSystem::normalFileExists(skinFile))
        return;
    Form1* form = Form1::instance();
    paintButtonFace(form);
    SkinFramework& skin = form->SkinFramework1();
    skin.LoadSkin(skinFile, QString());
    skin.setApplyOptions(skin.ApplyOptions() | 1);
    skin.setAutoApplyNewWindows(true);
    skin.setAutoApplyNewThreads(true);
    skin.ApplyWindow(form);
}

void ApplyFormColors(QWidget* form)
{
    paintButtonFace(form);
}

} // namespace Main
