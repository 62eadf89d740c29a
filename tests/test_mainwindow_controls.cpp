// The main window's controls: their layout, the keys, and the pointer over
// them with its hand cursor.
#include "controls/Pointer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>

#include <tuple>

namespace {

// Shows the widget's window first and waits until it is exposed, so mapToGlobal gives a real
// screen position and the move reaches an on-screen widget. A failing QVERIFY here returns only
// from this helper, so every call in the tests is wrapped in CHECKED.
void moveOver(QWidget* w, QPoint pos = QPoint(3, 3))
{
    if (!w->window()->isVisible()) {
        w->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    }
    // A plain move with no button held; the default point (3, 3) lies inside every button, the
    // list and the header. sendEvent delivers it at once, so the pointer can be checked on the
    // very next line.
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Writes a small .cur file at path, made by the build's own cursor maker from
// a drawing beside it: a diagonal line, with its hot spot at (5, 9).
bool writeCursorFile(const QString& path)
{
    QByteArray drawing;
    // Each of the 32 rows is 32 characters wide: row y has '#' at column y, which draws the
    // diagonal.
    for (int y = 0; y < 32; ++y) {
        QByteArray row(32, '.');
        row[y] = '#';
        // Only row 9 gets '@' at column 5, the one mark that sets the hot spot to (5, 9).
        if (y == 9)
            row[5] = '@';
        drawing += row + '\n';
    }
    const QString in = path + QStringLiteral(".txt");
    // The drawing goes to path plus ".txt", and the maker turns it into path. The && skips the
    // maker when the write fails. QProcess::execute returns -2 when the program cannot start and
    // -1 when it crashes, so only an exit code of 0 counts as success.
    return writeFile(in, drawing) && QProcess::execute(QStringLiteral(CINEDEX_MAKE_CURSOR), {in, path}) == 0;
}

} // namespace

// Each private slot is one test that Qt Test runs in the order declared here; a slot ending in
// _data supplies the rows for the slot of the same name without that suffix, which then runs once
// per row.
class TestMainWindowControls : public WindowTest
{
    Q_OBJECT
private slots:
    void layoutMatchesTheDesign();
    void tabWalksTheControlsAndSpaceTicks();
    void focusedButtonIsPressedByItsKeys_data();
    void focusedButtonIsPressedByItsKeys();
    void hoverShowsTheHandOverButtonsOnly();
    void hoverLeavesTheHourglassAlone();
    void handCursorIsLoadedWithItsHotSpot();
    void builtHandPointsWithItsFingertip();
    void handFollowsTheScreenAndTheCursorSize_data();
    void handFollowsTheScreenAndTheCursorSize();
    void unreadableCursorIsReportedAt114();
};

void TestMainWindowControls::layoutMatchesTheDesign()
{
    Form1* form = loadMainWindow();
    QCOMPARE(form->size(), QSize(800, 409));
    // Equal minimum and maximum sizes fix the window at 800 x 409, which is why no maximize button
    // is expected.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form->font().family(), QStringLiteral("Arial"));
    QCOMPARE(form->font().pointSizeF(), 9.0);
    QVERIFY(form->font().bold());
    QCOMPARE(form->ListView1->geometry(), QRect(8, 8, 784, 328));

    // Two rows of three 256-pixel buttons with 8-pixel gaps: x = 8, 8 + 256 + 8 = 272, then 536,
    // whose right edge 536 + 256 = 792 meets the list's right edge 8 + 784. The rows sit at y 341
    // and 375, 27 high with 7 between them.
    const std::tuple<PushButton*, const char*, QRect> buttons[] = {
        {form->PushButton4, "Add New Movie", QRect(8, 341, 256, 27)},
        {form->PushButton1, "Delete Selected Movie", QRect(272, 341, 256, 27)},
        {form->PushButton5, "Edit Selected Movie", QRect(536, 341, 256, 27)},
        {form->PushButton2, "Copy Movies To Clipboard", QRect(8, 375, 256, 27)},
        {form->PushButton3, "Copy Database To Excel", QRect(272, 375, 256, 27)},
        {form->PushButton6, "Clear Database", QRect(536, 375, 256, 27)},
    };
    for (const auto& [button, caption, rect] : buttons) {
        QCOMPARE(button->text(), QString::fromLatin1(caption));
        QCOMPARE(button->geometry(), rect);
        QCOMPARE(button->font().pointSizeF(), 11.25);
        QVERIFY(button->font().bold());
    }

    ColumnHeaders& h = form->ListView1->columnHeaders();
    // Texts are compared exactly, so the leading space in " Year" is part of the design.
    const QStringList texts{"ID", "Title", " Year", "Genre", "Cast", "Director", "Runtime", "MPAA Rating", "Studio"};
    // Widths are in the header's own unit; the view's pixel width is that number divided by 15 and
    // rounded: 3000 gives 200, 800 gives 53 (53.33), 1300 gives 87 (86.67).
    const QList<double> widths{0, 3000, 800, 1300, 1300, 1300, 1300, 1300, 1300};
    QCOMPARE(h.Count(), 9);
    // The header counts columns from 1 and the view from 0, hence i - 1 on the view side.
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(h.Text(i), texts[i - 1]);
        QCOMPARE(h.Width(i), widths[i - 1]);
        // Column 1, the ID, has width 0 and is left out of the pixel check; the list tests expect
        // it hidden.
        if (i > 1)
            QCOMPARE(form->ListView1->columnWidth(i - 1), qRound(widths[i - 1] / 15));
    }
    // Header clicks do not sort, sorting is off, and no cell can be edited, so the order on screen
    // stays the order the program filled in.
    QVERIFY(!form->ListView1->header()->sectionsClickable());
    QVERIFY(!form->ListView1->isSortingEnabled());
    QCOMPARE(form->ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindowControls::tabWalksTheControlsAndSpaceTicks()
{
    m_cat->add({"Alien"});
    m_cat->add({"Jaws"});
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The list must hold the focus when the window first becomes active, which is where the Tab
    // walk begins.
    QCOMPARE(QApplication::focusWidget(), form->ListView1);

    // Space ticks the current row.
    QTest::keyClick(form->ListView1, Qt::Key_Down);
    QTest::keyClick(form->ListView1, Qt::Key_Space);
    // currentIndex is 0-based while listItems is 1-based, hence the + 1.
    const int current = form->ListView1->currentIndex().row() + 1;
    QVERIFY(form->ListView1->listItems()(current).Checked());
    // A second Space on the same row clears the tick: Space toggles.
    QTest::keyClick(form->ListView1, Qt::Key_Space);
    QVERIFY(!form->ListView1->listItems()(current).Checked());

    // From the list, Tab goes through the top row left to right, then the bottom row, and the
    // seventh Tab wraps back to the list.
    const QList<QWidget*> order{form->PushButton4, form->PushButton1, form->PushButton5,
                                form->PushButton2, form->PushButton3, form->PushButton6, form->ListView1};
    for (QWidget* expected : order) {
        // Tab is sent to whichever widget has the focus now, so each step continues from the
        // previous one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TestMainWindowControls::focusedButtonIsPressedByItsKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad's Enter comes as Key_Enter together with KeypadModifier, not as Key_Return.
    QTest::newRow("the keypad's Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// Every command button of both windows is a PushButton.
void TestMainWindowControls::focusedButtonIsPressedByItsKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // A bare window with a single button keeps this test apart from the main window; the button is
    // a child of window and goes with it when the test returns.
    QWidget window;
    auto* button = new PushButton(QStringLiteral("Save"), &window);
    int clicks = 0;
    connect(button, &PushButton::clicked, [&] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    // Key and modifiers are stored as ints in the data table and cast back here.
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // QTRY_COMPARE keeps processing events until the count matches or its timeout passes, so a
    // click emitted later through the event loop still counts; a count of exactly 1 means one key
    // press gives one click.
    QTRY_COMPARE(clicks, 1);
}

void TestMainWindowControls::hoverShowsTheHandOverButtonsOnly()
{
    Form1* form = loadMainWindow();
    for (PushButton* b : {form->PushButton1, form->PushButton2, form->PushButton3, form->PushButton4,
                          form->PushButton5, form->PushButton6}) {
        // Each button sets the custom pointer, the list clears it, and the form's background
        // clears it too.
        CHECKED(moveOver(b));
        QCOMPARE(form->MousePointer(), Pointer::vbCustom);
        CHECKED(moveOver(form->ListView1->viewport()));
        QCOMPARE(form->MousePointer(), Pointer::vbDefault);
        CHECKED(moveOver(b));
        // x 268 lies in the gap between PushButton2 (ending at 264) and PushButton3 (starting at
        // 272), and y 380 lies inside the bottom row (375 to 402), so the pointer is over the form
        // itself.
        CHECKED(moveOver(form, QPoint(268, 380))); // the background between two buttons
        QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    }
    CHECKED(moveOver(form->PushButton1));
    // The list's header also counts as leaving a button, just like the rows.
    CHECKED(moveOver(form->ListView1->header()));
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
}

void TestMainWindowControls::hoverLeavesTheHourglassAlone()
{
    Form1* form = loadMainWindow();
    // The hourglass is set before any move, as a busy window would set it.
    form->setMousePointer(Pointer::vbHourglass);
    CHECKED(moveOver(form->PushButton4));
    CHECKED(moveOver(form->ListView1->viewport()));
    CHECKED(moveOver(form));
    QCOMPARE(form->MousePointer(), Pointer::vbHourglass);
    // The button's own cursor shows the wait shape as well, so the form's setting is not the only
    // thing kept.
    QCOMPARE(form->PushButton4->cursor().shape(), Qt::WaitCursor);
}

void TestMainWindowControls::handCursorIsLoadedWithItsHotSpot()
{
    // A cursor file named HAND-M.CUR in the catalogue folder is found when the window loads.
    QVERIFY(writeCursorFile(m_cat->folder() + QStringLiteral("/HAND-M.CUR")));
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 0);
    QVERIFY(Pointer::hasMouseIcon(form));
    CHECKED(moveOver(form->PushButton1));
    const QCursor c = form->PushButton1->cursor();
    // A cursor loaded from a file has the bitmap shape; its hot spot (5, 9) comes from the '@' in
    // writeCursorFile's drawing.
    QCOMPARE(c.shape(), Qt::BitmapCursor);
    QCOMPARE(c.hotSpot(), QPoint(5, 9));
}

void TestMainWindowControls::builtHandPointsWithItsFingertip()
{
    // With no ratio given, the hand loads at its drawn size of 32 x 32.
    const QCursor hand = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR));
    const QImage picture = hand.pixmap().toImage();
    QCOMPARE(picture.size(), QSize(32, 32));
    // The hot spot is the topmost pixel drawn: the tip of the raised finger.
    const QPoint tip = hand.hotSpot();
    // The pixel at the hot spot must be fully opaque, and every pixel in the rows above it fully
    // transparent.
    QCOMPARE(qAlpha(picture.pixel(tip)), 255);
    for (int y = 0; y < tip.y(); ++y)
        for (int x = 0; x < 32; ++x)
            QCOMPARE(qAlpha(picture.pixel(x, y)), 0);
}

void TestMainWindowControls::handFollowsTheScreenAndTheCursorSize_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QByteArray>("cursorSize");
    QTest::addColumn<int>("side");
    // Without XCURSOR_SIZE the side is 32 times the ratio: 32, 64 and 48.
    QTest::newRow("scale 1") << 1.0 << QByteArray() << 32;
    QTest::newRow("scale 2") << 2.0 << QByteArray() << 64;
    QTest::newRow("scale 1.5") << 1.5 << QByteArray() << 48;
    // With XCURSOR_SIZE set, the side follows the rows' pairs: 48 at ratio 1 gives 64, and 24 at
    // ratio 2 gives 32.
    QTest::newRow("cursor size 48") << 1.0 << QByteArray("48") << 64;
    QTest::newRow("cursor size 24 at scale 2") << 2.0 << QByteArray("24") << 32;
    // A value that is not a number gives the same 64 at ratio 2 as having no variable at all.
    QTest::newRow("no size in XCURSOR_SIZE") << 2.0 << QByteArray("large") << 64;
}

// The hand keeps its drawing, pixel for pixel larger, and its fingertip.
void TestMainWindowControls::handFollowsTheScreenAndTheCursorSize()
{
    QFETCH(double, ratio);
    QFETCH(QByteArray, cursorSize);
    QFETCH(int, side);
    // The value and whether it was set are saved apart, because a variable set to an empty value
    // is not the same as one that is unset.
    const QByteArray saved = qgetenv("XCURSOR_SIZE");
    const bool hadSize = qEnvironmentVariableIsSet("XCURSOR_SIZE");
    // Unset while the ratio-1 reference is drawn, so the variable cannot change the picture the
    // others are compared with.
    qunsetenv("XCURSOR_SIZE");
    const QCursor drawn = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR), 1.0);
    if (!cursorSize.isEmpty())
        qputenv("XCURSOR_SIZE", cursorSize);
    const QCursor hand = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR), ratio);
    // Restored before any QCOMPARE: a failing compare returns at once and would leave this row's
    // value to the rows after it.
    if (hadSize)
        qputenv("XCURSOR_SIZE", saved);
    else
        qunsetenv("XCURSOR_SIZE");
    const QImage small = drawn.pixmap().toImage();
    const QImage big = hand.pixmap().toImage();
    QCOMPARE(big.size(), QSize(side, side));
    // f is the enlargement, e.g. 48 / 32 = 1.5; the hot spot is scaled and truncated, so an x of 5
    // becomes int(7.5) = 7.
    const double f = side / 32.0;
    QCOMPARE(hand.hotSpot(), QPoint(int(drawn.hotSpot().x() * f), int(drawn.hotSpot().y() * f)));
    // Each enlarged pixel must equal the drawn pixel at its truncated source: at f = 2, x 10 and x
    // 11 both read drawn pixel 5.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            QCOMPARE(big.pixel(x, y), small.pixel(int(x / f), int(y / f)));
}

void TestMainWindowControls::unreadableCursorIsReportedAt114()
{
    // Text in place of a picture: loading reports it once, at 114, and start-up carries on.
    QVERIFY(writeFile(m_cat->folder() + QStringLiteral("/HAND-M.CUR"), "not a picture"));
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.texts(), QStringList{reportText("Invalid picture", loadLocation, 114)});
    QVERIFY(!Pointer::hasMouseIcon(form));
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9); // start-up went on
    CHECKED(moveOver(form->PushButton1));
    // The form still records the custom pointer over a button, but with no icon loaded the button
    // shows the plain arrow.
    QCOMPARE(form->MousePointer(), Pointer::vbCustom);
    QCOMPARE(form->PushButton1->cursor().shape(), Qt::ArrowCursor);
}

// QTEST_MAIN makes the QApplication and runs every slot; the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainWindowControls)
#include "test_mainwindow_controls.moc"
