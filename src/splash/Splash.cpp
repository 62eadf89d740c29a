/*
 * Shows a frameless start-up window with the first file of the Splash folder as its picture,
 * unless the stored ShowAgain is non-zero. SplashShow reads the setting, loads the picture, lays
 * out the check box and the four frame lines in twips, shows the window, then stays in Pause,
 * which runs the event loop until the clock says the interval is over. FrameLayer paints the lines
 * from the owner's Line fields, and a click on the check box stores its state. The single instance
 * is kept in a file-level pointer and deleted when the application is about to quit.
 */
#include "splash/Splash.h"

#include "controls/Layout.h"
#include "controls/WindowRoutines.h"
#include "services/Settings.h"
#include "controls/WindowSize.h"
#include "store/base/FileSystem.h"
#include "store/base/Paths.h"
#include "store/base/RuntimeError.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <climits>
#include <cmath>

namespace {

// Set by each constructor, and cleared only by the destructor of the object it points at.
Splash* g_instance = nullptr;
double g_showSeconds = 4.0;
// Empty means Pause measures with a QElapsedTimer of its own.
std::function<qint64()> g_clock;

// Design of the window, in twips.
constexpr int stripBelowPicture = 300;
constexpr int check1Left = 120;
constexpr int check1Width = 4215;
constexpr int check1Height = 375;
constexpr int check1Gap = 20;
constexpr int frameInset = 10;
constexpr int frameLength = 10000;
const QColor frameColour(240, 0, 0);

QPoint pixels(const QPoint& twips)
{
    return QPoint(Layout::px(twips.x()), Layout::px(twips.y()));
}

// ShowAgain as a number; a missing value counts as 0.
double showAgain()
{
    const QString text =
        Settings::read(Splash::settingsApplication(), Splash::settingsSection(), Splash::settingsKey(), QStringLiteral("0"));
    bool ok = false;
    // Blanks around the number are ignored: " 1 " reads as 1 and keeps the splash away; text that
    // is not a finite number throws.
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw Err::typeMismatch();
    return number;
}

} // namespace

// The four frame lines, drawn over the picture and under the check box (a
// real window, which covers them where the two overlap).
class Splash::FrameLayer : public QWidget
{
public:
    explicit FrameLayer(Splash* owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(frameColour, 0)); // one pixel
        // Lines still null because SplashShow has not run yet are skipped.
        for (const QLine& line : {m_owner->Line1, m_owner->Line2, m_owner->Line3, m_owner->Line4}) {
            if (!line.isNull())
                painter.drawLine(pixels(line.p1()), pixels(line.p2()));
        }
    }

private:
    Splash* m_owner;
};

Splash::Splash() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_check1Top(0)
{
    g_instance = this;

    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);

    // Created in drawing order: picture, frame, check box on top.
    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(0, 0, 0, 0);

    m_frame = new FrameLayer(this);

    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setFont(Layout::arial(9));
    // White, whatever the platform's palette gives check boxes.
    Check1->setPalette(p);
    Check1->setBackgroundRole(QPalette::Window);
    Check1->setAutoFillBackground(true);
    Check1->setGeometry(Layout::rect(check1Left, 0, check1Width, check1Height));
    connect(Check1, &QCheckBox::clicked, this, &Splash::Check1_Click);
}

Splash::~Splash()
{
    if (g_instance == this)
        g_instance = nullptr;
}

Splash* Splash::instance()
{
    if (!g_instance) {
        new Splash; // the constructor registers it
        // Loaded until the program ends.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // SingleShotConnection limits the deletion to one run even if aboutToQuit is emitted
            // again.
            connect(app, &QCoreApplication::aboutToQuit, app, [] { delete g_instance; },
                    Qt::SingleShotConnection);
        }
    }
    return g_instance;
}

double Splash::showSeconds()
{
    return g_showSeconds;
}

void Splash::setShowSeconds(double seconds)
{
    g_showSeconds = seconds;
}

void Splash::setClock(std::function<qint64()> nanoseconds)
{
    g_clock = std::move(nanoseconds);
}

void Splash::SplashShow()
{
    if (showAgain() != 0)
        return;

    const QString folder = Paths::ofUser(QStringLiteral("\\Splash\\"));
    const QStringList files = FileSystem::normalFilesInListingOrder(folder);
    if (files.isEmpty())
        return;
    const QString picturePath = folder + files.first();
    if (!Main::FileExists(picturePath))
        return;

    setWindowTitle(QStringLiteral("Cinedex"));

    // The reader looks at the content, not at the name.
    QImageReader reader(picturePath);
    QImage picture = reader.read();
    if (picture.isNull())
        throw Err::invalidPicture();
    picture.setDevicePixelRatio(1.0); // its natural size, whatever the name says
    Image1->setPixmap(QPixmap::fromImage(picture));

    const int width = picture.width() * Layout::twipsPerPixel;
    const int height = picture.height() * Layout::twipsPerPixel + stripBelowPicture;
    m_image1Size = QSize(width, height);
    Image1->setGeometry(Layout::rect(0, 0, width, height));
    WindowSize::fix(this, QSize(Layout::px(width), Layout::px(height)));

    // The box sits at the bottom of the strip: for a window 1800 twips tall, its top is 1800 − 375
    // − 20 = 1405.
    m_check1Top = height - check1Height - check1Gap;
    Check1->setGeometry(Layout::rect(check1Left, m_check1Top, check1Width, check1Height));

    // Each line starts at an edge and runs 10000 twips; painting is clipped to the frame layer,
    // which covers the whole window.
    Line1 = QLine(0, 0, 0, frameLength);
    Line2 = QLine(0, 0, frameLength, 0);
    Line3 = QLine(width - frameInset, 0, width - frameInset, frameLength);
    Line4 = QLine(0, height - frameInset, frameLength, height - frameInset);
    // The layer takes the window's new size before it repaints.
    m_frame->setGeometry(rect());
    m_frame->update();

    show();
    Main::CenterForm(this);
    // Events, clicks on the check box included, are handled while Pause waits out the interval.
    Pause(showSeconds());
    hide();
}

void Splash::Pause(double seconds)
{
    if (!(seconds > 0))
        return;
    const double limitNs = seconds * 1e9;
    // A huge interval saturates at LLONG_MAX nanoseconds instead of overflowing the conversion.
    const qint64 limit = limitNs >= double(LLONG_MAX) ? LLONG_MAX : qint64(limitNs);

    // The timer only wakes the event loop at the end; the clock decides.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QElapsedTimer system;
    system.start();
    // A clock set by tests replaces the elapsed timer, while the wake timer still counts real
    // milliseconds.
    const std::function<qint64()> now = g_clock ? g_clock : [&] { return system.nsecsElapsed(); };
    const qint64 start = now();
    for (;;) {
        const qint64 left = limit - (now() - start);
        if (left <= 0)
            break;
        // Rounds up so the timer never fires before the clock allows: 1,500,000 ns left gives 2
        // ms.
        const qint64 leftMs = (left + 999999) / 1000000;
        wake.start(int(std::min<qint64>(leftMs, INT_MAX)));
        // WaitForMoreEvents blocks until something arrives; the wake timer makes sure something
        // does by the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void Splash::Check1_Click()
{
    // Writes "1" when ticked, which showAgain() later reads as non-zero.
    const QString state = Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A store that cannot be written costs only the setting; the splash and
    // the start-up go on.
    if (!Settings::write(settingsApplication(), settingsSection(), settingsKey(), state))
        qWarning("Cinedex: could not store ShowAgain=%s", qPrintable(state));
}
