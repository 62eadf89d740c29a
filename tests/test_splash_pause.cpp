// The splash's pause: how long it waits, that events flow meanwhile, and
// the four seconds SplashShow keeps the window up.
#include "support/SplashDriving.h"

#include <QScopeGuard>

#include <sys/resource.h>

namespace {

// Process CPU time, in milliseconds.
qint64 cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

class TestSplashPause : public QObject, protected SplashFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void pause_data();
    void pause();
    void realFourSeconds();
};

void TestSplashPause::pause_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("half a second") << 0.5 << 500;
    QTest::newRow("a fraction") << 0.125 << 125;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("negative") << -3.0 << 0;
    QTest::newRow("not a number") << std::nan("") << 0;
}

void TestSplashPause::pause()
{
    QFETCH(double, seconds);
    QFETCH(int, atLeastMs);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    const qint64 cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    Splash::instance()->Pause(seconds);
    const qint64 ms = clock.elapsed();
    const qint64 cpu = cpuMs() - cpuBefore;

    QVERIFY2(ms >= atLeastMs, qPrintable(QString::number(ms)));
    QVERIFY2(ms < atLeastMs + 300, qPrintable(QString::number(ms)));
    // Events flow during the wait, and the wait does not spin.
    if (atLeastMs > 0) {
        QVERIFY(ticks >= atLeastMs / 10 / 2);
        QVERIFY2(cpu < ms / 2, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(ms)));
    } else {
        QCOMPARE(ticks, 0);
    }
}

void TestSplashPause::realFourSeconds()
{
    QCOMPARE(m_defaultSeconds, 4.0);
    Splash::setShowSeconds(m_defaultSeconds);
    CHECKED(writePicture(QStringLiteral("picture.png"), 200, 120));
    // A clock the test moves on to just short of four seconds, 50 ms into
    // the pause: the splash goes a moment later, not before four seconds.
    QElapsedTimer real;
    real.start();
    qint64 skipped = 0;
    Splash::setClock([&] { return real.nsecsElapsed() + skipped; });
    const auto systemClock = qScopeGuard([] { Splash::setClock({}); });
    const Showing showing = runSplashShow(50, [&](Splash*) { skipped = 3'990'000'000 - real.nsecsElapsed(); });
    const qint64 shownNs = real.nsecsElapsed() + skipped;
    QVERIFY(showing.shownDuringPause);
    QVERIFY2(shownNs >= 4'000'000'000 && shownNs < 4'400'000'000, qPrintable(QString::number(shownNs)));
    QVERIFY2(showing.ms < 2000, qPrintable(QString::number(showing.ms))); // the clock decides, not the wall
    QVERIFY(!Splash::instance()->isVisible());
}

QTEST_MAIN(TestSplashPause)
#include "test_splash_pause.moc"
