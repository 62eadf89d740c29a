// The splash window: when it shows, which picture, its layout and the
// ShowAgain setting, driven through the real window and the real load. Its
// pause: test_splash_pause.cpp.
#include "store/base/FileSystem.h"
#include "support/SplashDriving.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

const QColor red(240, 0, 0);

QString storedShowAgain()
{
    return Settings::read(Splash::settingsApplication(), Splash::settingsSection(), Splash::settingsKey(),
                          QStringLiteral("<none>"));
}

// Clicks the centre of the check box's indicator rather than the widget's centre, so the click
// lands on the box itself whatever the width of the label.
void clickCheck1(Splash* splash)
{
    QStyleOptionButton option;
    // initFrom gives the style the widget's rect and state, which subElementRect needs to place
    // the indicator.
    option.initFrom(splash->Check1);
    const QRect box = splash->Check1->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, splash->Check1);
    QTest::mouseClick(splash->Check1, Qt::LeftButton, {}, box.center());
}

// What the Splash folder holds: each file's name and bytes, a name ending in
// a slash for a folder; no folder at all when nothing.
using Files = QMap<QString, QByteArray>;

} // namespace

// Each slot starts from setUp and ends with closeMainWindow and tearDown, so every test finds the
// settings and the Splash folder in the state that the fixture gives it.
class TestSplash : public QObject, protected SplashFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpCase(); }
    void init()
    {
        CHECKED(setUp());
        // The 0.3 s show time is the limit that whetherItShows checks: at least 300 ms when the
        // splash shows.
        Splash::setShowSeconds(0.3);
    }
    void cleanup()
    {
        closeMainWindow(); // also after a failed check
        tearDown();
    }

    void layout_data();
    void layout();
    void whetherItShows_data();
    void whetherItShows();
    void firstListedFileIsThePicture();
    void clicksDuringThePauseAreStoredAtOnce_data();
    void clicksDuringThePauseAreStoredAtOnce();
    void failedSettingsWriteKeepsItGoing();
    void throughTheMainWindowLoad_data();
    void throughTheMainWindowLoad();
    void goesWithTheProgram();
};

void TestSplash::layout_data()
{
    QTest::addColumn<QSize>("picture");     // pixels
    QTest::addColumn<QSize>("window");      // twips
    QTest::addColumn<int>("check1Top");     // twips
    QTest::addColumn<int>("rightLineX");    // twips
    QTest::addColumn<int>("bottomLineY");   // twips
    // Twips are pixels times 15: a 200 x 120 picture gives a window of 3000 x 2100 twips, which is
    // 200 x 140 px, so the check box top at 1705 twips (114 px) overlaps the picture's last rows;
    // the right and bottom lines sit 10 twips inside the window's edges.
    QTest::newRow("200 x 120") << QSize(200, 120) << QSize(3000, 2100) << 1705 << 2990 << 2090;
    QTest::newRow("wider than the frame lines") << QSize(800, 60) << QSize(12000, 1200) << 805 << 11990 << 1190;
}

void TestSplash::layout()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, window);
    QFETCH(int, check1Top);
    QFETCH(int, rightLineX);
    QFETCH(int, bottomLineY);
    CHECKED(writePicture(QStringLiteral("picture.png"), picture.width(), picture.height()));

    QPointer<Splash> splash = Splash::instance();
    QImage seen;
    QRect frame;
    bool modal = true;
    // The callback takes a snapshot of the window, its frame and its modality while it is up,
    // because after runSplashShow returns the window is hidden.
    const Showing showing = runSplashShow(100, [&](Splash* s) {
        seen = s->grab().toImage();
        frame = s->frameGeometry();
        // Either a modal flag or being the application's active modal widget would count as modal.
        modal = s->isModal() || QApplication::activeModalWidget() == s;
    });
    QVERIFY(showing.failure.isEmpty());
    QVERIFY(showing.shownDuringPause);
    QVERIFY(!modal);

    // Sizes in twips, whole pixels on screen.
    QCOMPARE(QSize(frame.width() * 15, frame.height() * 15), window);
    QCOMPARE(splash->Image1Size(), window);
    QCOMPARE(splash->Image1->pos(), QPoint(0, 0));
    QCOMPARE(splash->Image1->pixmap().size(), picture);
    QCOMPARE(splash->Check1Top(), check1Top);
    // Check1's top is rounded from twips: qRound(1705 / 15.0) is 114.
    QCOMPARE(splash->Check1->geometry(), QRect(8, qRound(check1Top / 15.0), 281, 25));
    QCOMPARE(splash->windowTitle(), QStringLiteral("Cinedex"));

    QCOMPARE(splash->Line1, QLine(0, 0, 0, 10000));
    QCOMPARE(splash->Line2, QLine(0, 0, 10000, 0));
    QCOMPARE(splash->Line3, QLine(rightLineX, 0, rightLineX, 10000));
    QCOMPARE(splash->Line4, QLine(0, bottomLineY, 10000, bottomLineY));

    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(std::abs(frame.center().x() - screen.center().x()) <= 1);
    QVERIFY(std::abs(frame.center().y() - screen.center().y()) <= 1);

    // What the user sees: the frame over the picture, the white strip under
    // it, the check box over the picture's last rows.
    const int w = seen.width();
    const int h = seen.height();
    QCOMPARE(seen.size(), frame.size());
    QCOMPARE(seen.pixelColor(0, picture.height() / 2), red);
    // The column is capped at 600 because the top line is 10000 twips, about 666 px, long, and a
    // wider window has no red past that.
    QCOMPARE(seen.pixelColor(std::min(w / 2, 600), 0), red);
    QCOMPARE(seen.pixelColor(w - 1, picture.height() / 2), red);
    // At x = 3, left of Check1, which starts at x = 8, the bottom row shows the bottom frame line
    // rather than the check box.
    QCOMPARE(seen.pixelColor(3, h - 1), red);
    QCOMPARE(seen.pixelColor(w / 2, picture.height() / 2), pictureColour);
    QCOMPARE(seen.pixelColor(4, picture.height() + 5), QColor(Qt::white));
    // A point two pixels inside the check box's right edge, clipped to the window: for a 200 px
    // window, min(288, 199) - 2 = 197. The check box paints white there, over the picture.
    const int underCheck1 = std::min(splash->Check1->geometry().right(), w - 1) - 2;
    QCOMPARE(seen.pixelColor(underCheck1, splash->Check1->y()), QColor(Qt::white));
    // 10000 twips end at about 666.7 px, so in an 800 px window the top row at x = 700 shows the
    // picture and not the frame.
    if (w > 667) // lines of 10000 twips end before a wider window's right edge
        QCOMPARE(seen.pixelColor(700, 0), pictureColour);

    // Hidden afterwards, not destroyed.
    QVERIFY(splash);
    QVERIFY(!splash->isVisible());
    QCOMPARE(Splash::instance(), splash.data());
}

void TestSplash::whetherItShows_data()
{
    QTest::addColumn<QString>("showAgain"); // null: no value stored
    QTest::addColumn<Files>("folder");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("failure");

    const QString none;
    // A row named "1" or "2" pairs a skipped splash with a bad file, so the failure stays empty
    // only if the folder is never read.
    const Files picture{{"picture.png", pictureFile(30, 30)}};
    const Files notAPicture{{"picture.png", "this is no picture\n"}};
    QTest::newRow("no setting") << none << picture << true << none;
    QTest::newRow("0") << "0" << picture << true << none;
    QTest::newRow("1 never looks at the folder") << "1" << notAPicture << false << none;
    QTest::newRow("2 never looks at the folder") << "2" << notAPicture << false << none;
    QTest::newRow("not a number") << "yes" << picture << false << "Type mismatch";
    QTest::newRow("empty text") << "" << picture << false << "Type mismatch";
    QTest::newRow("no folder") << none << Files{} << false << none;
    // The key "/" makes the Splash folder itself through mkpath, with nothing in it.
    QTest::newRow("empty folder") << none << Files{{"/", {}}} << false << none;
    // Hidden files and subfolders do not count as pictures, so this folder shows nothing, as an
    // empty one does.
    QTest::newRow("only hidden files and folders")
        << none << Files{{".hidden.png", pictureFile(30, 30)}, {"pictures/", {}}} << false << none;
    QTest::newRow("not a picture") << "0" << notAPicture << false << "Invalid picture";
    QTest::newRow("empty file") << none << Files{{"picture.jpg", {}}} << false << "Invalid picture";
    // Whether a file is a picture depends on its bytes, not on its name: BMP data in a .txt file
    // still shows.
    QTest::newRow("picture under any name")
        << none << Files{{"readme.txt", pictureFile(30, 30, "BMP")}} << true << none;
}

void TestSplash::whetherItShows()
{
    QFETCH(QString, showAgain);
    QFETCH(Files, folder);
    QFETCH(bool, shown);
    QFETCH(QString, failure);

    CHECKED(storeShowAgain(showAgain));
    for (const auto& [name, bytes] : folder.asKeyValueRange()) {
        const QString path = splashFolder() + QLatin1Char('/') + name;
        // A name that ends in a slash is made as a folder; any other name is written as a file
        // with its bytes.
        QVERIFY(name.endsWith(QLatin1Char('/')) ? QDir().mkpath(path) : writeFile(path, bytes));
    }

    const Showing showing = runSplashShow();
    QCOMPARE(showing.failure, failure);
    QCOMPARE(showing.shownDuringPause, shown);
    QVERIFY(!Splash::instance()->isVisible());
    // When shown, the run lasts at least the 0.3 s set in init; when not shown, it returns quickly
    // because there is no pause.
    if (shown)
        QVERIFY(showing.ms >= 300);
    else
        QVERIFY2(showing.ms < 200, "no splash, no wait");
}

void TestSplash::firstListedFileIsThePicture()
{
    // Each picture has its own width, so the one shown tells which it was.
    const QStringList names = {"m.png", "c.bmp", "x.jpg", "a.png", "q.gif", "b.png", "z.bmp", "k.png"};
    for (int i = 0; i < names.size(); ++i)
        CHECKED(writePicture(names[i], 40 + i, 20, i % 2 ? "BMP" : "PNG"));
    // The hidden file and the folder "0" are left out of the listing, which the size check below
    // confirms: eight entries.
    CHECKED(writePicture(QStringLiteral(".0.png"), 99, 20));
    QVERIFY(QDir().mkpath(splashFolder() + QStringLiteral("/0")));

    const QStringList listing = FileSystem::normalFilesInListingOrder(splashFolder());
    QCOMPARE(listing.size(), names.size());
    // The expected picture follows the file system's listing order, not the alphabet. If "a.png"
    // were listed first, its index 3 would give a width of 43.
    const int expectedWidth = 40 + int(names.indexOf(listing.first()));

    // A second start picks the same file, so the choice does not depend on the previous run.
    for (int start = 0; start < 2; ++start) {
        const Showing showing = runSplashShow();
        QVERIFY(showing.shownDuringPause);
        QCOMPARE(Splash::instance()->Image1->pixmap().width(), expectedWidth);
    }
}

void TestSplash::clicksDuringThePauseAreStoredAtOnce_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("storedAfterEachClick");
    QTest::newRow("tick") << 1 << QStringList{"1"};
    QTest::newRow("tick and untick") << 2 << QStringList{"1", "0"};
}

void TestSplash::clicksDuringThePauseAreStoredAtOnce()
{
    QFETCH(int, clicks);
    QFETCH(QStringList, storedAfterEachClick);
    CHECKED(writePicture(QStringLiteral("picture.png"), 200, 120));
    // With 0.8 s, the ticks at 150 and 300 ms do the clicks and a later tick checks visibility,
    // all before the splash closes.
    Splash::setShowSeconds(0.8);

    QStringList stored;
    bool stillUp = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        Splash* splash = Splash::instance();
        // Each click is followed at once by a read of the stored value, which proves the write
        // happens on the click and not when the splash closes.
        if (stored.size() < clicks) {
            clickCheck1(splash);
            stored << storedShowAgain();
        } else {
            stillUp = splash->isVisible();
            clicker.stop();
        }
    });
    clicker.start(150);
    const Showing showing = runSplashShow();

    QCOMPARE(stored, storedAfterEachClick);
    QVERIFY(stillUp);
    QVERIFY2(showing.ms >= 800, "the splash stays its whole interval");
    // An odd number of clicks leaves the box ticked.
    QCOMPARE(Splash::instance()->Check1->isChecked(), clicks % 2 == 1);

    // Kept where the next start finds it.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillark/Cinedex.conf");
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("ShowAgain")).toString(),
             storedAfterEachClick.last());
}

void TestSplash::failedSettingsWriteKeepsItGoing()
{
    // A settings folder that cannot be made: a file stands where it belongs.
    QTemporaryDir config;
    // A plain file where the settings folder should go stops QSettings from making that folder.
    QVERIFY(writeFile(config.filePath(QStringLiteral("Quillark")), QByteArray()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    CHECKED(writePicture(QStringLiteral("picture.png"), 200, 120));
    Splash::setShowSeconds(0.5);

    // QTest fails the test if this warning never appears, so the failed write must be reported.
    QTest::ignoreMessage(QtWarningMsg, "Cinedex: could not store ShowAgain=1");
    const Showing showing = runSplashShow(100, [](Splash* splash) { clickCheck1(splash); });
    const QString stored = storedShowAgain();
    // The settings path is restored before any check, so a failing check cannot leave later tests
    // pointed at the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));

    QVERIFY(showing.failure.isEmpty());
    QVERIFY(showing.ms >= 500);
    QVERIFY(Splash::instance()->Check1->isChecked());
    // Nothing was stored, yet the box stayed ticked and the splash kept its full 0.5 s.
    QCOMPARE(stored, QStringLiteral("<none>"));
}

void TestSplash::throughTheMainWindowLoad_data()
{
    QTest::addColumn<QString>("showAgain");
    QTest::addColumn<QByteArray>("firstFile");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("picture") << QString() << pictureFile(60, 40) << QStringList{};
    QTest::newRow("setting not a number")
        << "abc" << pictureFile(60, 40) << QStringList{reportText("Type mismatch", loadLocation, 116)};
    QTest::newRow("file not a picture")
        << "0" << QByteArray("GIF89a but not really") << QStringList{reportText("Invalid picture", loadLocation, 116)};
}

void TestSplash::throughTheMainWindowLoad()
{
    QFETCH(QString, showAgain);
    QFETCH(QByteArray, firstFile);
    QFETCH(QStringList, reports);

    CHECKED(storeShowAgain(showAgain));
    QVERIFY(writeFile(splashFolder() + QStringLiteral("/picture.gif"), firstFile));

    Answers answers;
    bool shown = false;
    QTimer probe;
    probe.setSingleShot(true);
    // The probe fires 50 ms into the load, during the splash's pause, and records whether the
    // window was up then.
    QObject::connect(&probe, &QTimer::timeout, [&] { shown = Splash::instance()->isVisible(); });
    probe.start(50);
    Form1* form = loadMainWindow();

    QCOMPARE(answers.texts(), reports);
    // The splash is seen only when the load reported nothing.
    QCOMPARE(shown, reports.isEmpty());
    QVERIFY(!Splash::instance()->isVisible());
    // Start-up went on past the splash.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9);
    QCOMPARE(form->ListView1->columnHeaders().Text(2), QStringLiteral("Title"));
}

void TestSplash::goesWithTheProgram()
{
    QPointer<Splash> splash = Splash::instance();
    // The queued quit ends the event loop at once, and the guarded pointer then shows whether the
    // splash was destroyed with the program.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(splash.isNull());
}

QTEST_MAIN(TestSplash)
#include "test_splash.moc"
