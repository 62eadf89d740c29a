/*
 * Start-up routines: an occasional visit to the home page, an offer to convert a Jet catalogue,
 * and skinning the main form. Two function-local statics hold state that tests can replace through
 * the setters: the random source and the home page address. When the random source is empty, a
 * time-seeded generator is used instead. When the address is null, the address given to the build
 * is used.
 */
#include "app/MainModule.h"

#include "app/Form1.h"
#include "app/JetConversion.h"
#include "controls/MsgBox.h"
#include "controls/Pointer.h"
#include "services/Shell.h"
#include "controls/SkinFramework.h"
#include "store/base/FileSystem.h"
#include "store/base/Paths.h"
#include "store/base/JetFile.h"

#include <QDateTime>
#include <QDir>
#include <QTime>

#include <cmath>
#include <random>

namespace Main {

namespace {

// A function-local static exists before its first use, whatever the start-up order. While it holds
// no function, VisitHomePageAtRandom draws from timeSeededRandom.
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

} // namespace

QString homePageAddress()
{
    // Null and empty differ here. Null falls back to the build's address, while an empty string
    // set by a caller stays empty, and VisitHomePageAtRandom then never opens anything.
    return homePage().isNull() ? QStringLiteral(CINEDEX_HOME_PAGE) : homePage();
}

void setHomePageAddress(const QString& address)
{
    homePage() = address;
}

void setRandomSource(std::function<double()> source)
{
    randomSource() = std::move(source);
}

void VisitHomePageAtRandom()
{
    const double r = randomSource() ? randomSource()() : timeSeededRandom();
    // An r in [0, 1) maps to 1..100. For example, r = 0.06 gives floor(6) + 1 = 7, the only value
    // that opens the page, so a uniform r visits about once in 100 calls.
    const int n = int(std::floor(r * 100)) + 1;
    // Without a home page there is nothing to visit.
    if (n == 7 && !homePageAddress().isEmpty())
        Shell::openInBrowser(homePageAddress());
}

void OfferJetConversion()
{
    const QString catalogue = Paths::catalogue();
    if (!Jet::isJetFile(catalogue))
        return;
    // The kept name is worked out before asking, so that the question can name the file the Jet
    // database will remain as.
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
        // The Wait object lives only inside this block, so the hourglass is gone before any
        // failure message appears.
        Pointer::Wait hourglass;
        outcome = JetConversion::convert(catalogue, kept);
    }
    // A successful conversion shows nothing more. Only a failure is reported, with the outcome's
    // error text.
    if (!outcome.converted)
        MsgBox::Show(QStringLiteral("%1 was not converted: %2.\r\n\r\nNothing was changed.").arg(shown, outcome.error),
                     MsgBox::vbOKOnly, MsgBox::vbExclamation);
}

void ApplySkin(Form1* form)
{
    const QString skinFile = Paths::ofUser(QStringLiteral("\\x\\o.cjs"));
    // With no skin file, the form keeps its default look and its colours are left untouched.
    if (!FileSystem::normalFileExists(skinFile))
        return;
    Main::ApplyFormColors(form);
    SkinFramework& skin = form->SkinFramework1();
    skin.LoadSkin(skinFile, QString());
    // The OR keeps the options already set and adds the lowest bit.
    skin.setApplyOptions(skin.ApplyOptions() | 1);
    skin.setAutoApplyNewWindows(true);
    skin.setAutoApplyNewThreads(true);
    // The auto-apply settings carry the skin to windows and threads created later; the form itself
    // is skinned explicitly, last.
    skin.ApplyWindow(form);
}

} // namespace Main
