#pragma once

// What the splash tests share: the ShowAgain setting, pictures in the
// program folder's Splash/, one run of SplashShow, and each test's catalogue
// and program folder.

#include "services/Settings.h"
#include "splash/Splash.h"
#include "store/base/Paths.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

inline const QColor pictureColour(0, 128, 0);

inline void storeShowAgain(const QString& value)
{
    if (value.isNull())
        QVERIFY(Settings::remove(Splash::settingsApplication(), Splash::settingsSection(), Splash::settingsKey()));
    else
        QVERIFY(Settings::write(Splash::settingsApplication(), Splash::settingsSection(), Splash::settingsKey(), value));
}

inline QString splashFolder()
{
    return Paths::userFolder() + QStringLiteral("/Splash");
}

// A picture of one colour, as its file holds it.
inline QByteArray pictureFile(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(pictureColour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, format);
    return bytes;
}

inline void writePicture(const QString& name, int width, int height, const char* format = "PNG")
{
    QVERIFY(writeFile(splashFolder() + QLatin1Char('/') + name, pictureFile(width, height, format)));
}

// What one call of SplashShow did.
struct Showing
{
    bool shownDuringPause = false;
    qint64 ms = 0;
    QString failure;
};

// Runs SplashShow; `during` runs at `atMs` into the pause, and only when the
// pause processes events, that is only when the splash is up.
inline Showing runSplashShow(int atMs = 50, const std::function<void(Splash*)>& during = {})
{
    Showing result;
    Splash* splash = Splash::instance();
    QTimer probe;
    probe.setSingleShot(true);
    probe.setTimerType(Qt::PreciseTimer); // a coarse one may come after the pause
    QObject::connect(&probe, &QTimer::timeout, [&] {
        result.shownDuringPause = splash->isVisible();
        if (during)
            during(splash);
    });
    probe.start(atMs);
    QElapsedTimer clock;
    clock.start();
    try {
        splash->SplashShow();
    } catch (const RuntimeError& e) {
        result.failure = e.description();
    }
    result.ms = clock.elapsed();
    return result;
}

// A splash test derives from this as well, and calls setUpCase() from its
// initTestCase(), setUp() from its init() and tearDown() from its cleanup():
// no ShowAgain stored and a catalogue of its own, in a program folder of its
// own, for each test; the pause put back after it.
class SplashFixture
{
protected:
    void setUpCase()
    {
        m_defaultSeconds = Splash::showSeconds();
        // Nothing of the user's own: the settings live in the build tree.
        QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    }
    void setUp()
    {
        CHECKED(storeShowAgain(QString()));
        m_cat = std::make_unique<Catalogue>();
    }
    void tearDown()
    {
        delete Splash::instance();
        m_cat.reset();
        Splash::setShowSeconds(m_defaultSeconds);
    }

    double m_defaultSeconds = 0;
    std::unique_ptr<Catalogue> m_cat;
};
