// What Save writes to the table, for a new movie and an edited one, and
// any text a user can type, kept as typed.
#include "support/EditorDriving.h"


// Each slot drives the record editor (Form2) from the main window's buttons. It checks the
// statements Save sends, the boxes answered through m_answers and the rows left in m_cat. These
// members come from EditorFixture.
class TestEditorSave : public EditorFixture
{
    Q_OBJECT
private slots:
    void addsTheExampleWithDoubledApostrophe();
    void editsTheExampleById();
    void addAfterEditOpensEmpty();
    void anyTextRoundTrips_data();
    void anyTextRoundTrips();
    void textTheDatabaseCannotTakeIsKept_data();
    void textTheDatabaseCannotTakeIsKept();
};

void TestEditorSave::addsTheExampleWithDoubledApostrophe()
{
    openCatalogue();
    bool editorShownWithDone = false;
    // The answer for the "Done." box is queued before Save. Its callback records whether the
    // editor is still loaded, visible and holding the typed title when that box is answered.
    m_answers.next(MsgBox::vbOK, [&] {
        Form2* f = Form2::loaded();
        editorShownWithDone = f && f->isVisible() && f->Text1->text() == QStringLiteral("Ocean's Eleven");
    });
    // PushButton4 opens the editor for a new movie. The empty mDVDID is what separates this insert
    // from the edit case, which opens with "17" and sends an update.
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        QVERIFY(f->mDVDID.isEmpty());
        QTest::keyClicks(f->Text1, "Ocean's Eleven");
        QTest::keyClicks(f->Text2, "2001");
        // Statements are cleared just before Save, so m_statements holds only what Save sends and
        // not the statements from opening the catalogue.
        m_statements.clear();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    // The apostrophe is doubled inside the quoted literal, and every column is written, even when
    // its box is empty. The list is then re-read by listStatement.
    QCOMPARE(m_statements,
             QStringList({"insert into [dvd] ([title],[year],[genre],[cast],[director],[runtime],[rating],[studio]) "
                          "values ('Ocean''s Eleven','2001','','','','','','')",
                          listStatement}));
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], "Done.", "Cinedex", MsgBox::vbOKOnly, MsgBox::vbNoIcon));
    QVERIFY(editorShownWithDone);
    // Once "Done." is answered, the editor is unloaded.
    QCOMPARE(Form2::loaded(), nullptr);
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 1);
    // mid(1) skips the id column, whose value the insert leaves to the table.
    QCOMPARE(rows[0].mid(1), QStringList({"Ocean's Eleven", "2001", "", "", "", "", "", ""}));
    QCOMPARE(m_main->ListView1->listItems().Count(), 1);
    // The list is 1-based: item 1 is the only row, and sub-item 1 holds the title.
    QCOMPARE(m_main->ListView1->listItems()(1).SubItems(1), QStringLiteral("Ocean's Eleven"));
}

void TestEditorSave::editsTheExampleById()
{
    const QString cast = QStringLiteral("Tom Skerritt, Sigourney Weaver, Veronica Cartwright, Harry Dean Stanton, "
                                        "John Hurt, Ian Holm, Yaphet Kotto");
    // "cast" is quoted because it is an SQL keyword. The long cast checks that the editor loads a
    // value wider than its box in full.
    m_cat->exec(QStringLiteral("insert into dvd (id, title, year, genre, \"cast\") values (17, 'Old', '1990', "
                               "'Drama', '%1')").arg(cast));
    // Row 18 shows that the update reaches only the row whose id was selected.
    m_cat->exec(QStringLiteral("insert into dvd (id, title, year) values (18, 'Other', '1991')"));
    openCatalogue();
    // listRowOf finds the list row that shows id 17, so the test does not depend on list order.
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, 17));
    QStringList loaded;
    QString idWhileOpen;
    QList<int> cursors;
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        loaded = boxTexts(f);
        idWhileOpen = f->mDVDID;
        for (QLineEdit* b : boxes(f)) {
            cursors << b->cursorPosition(); // a long value shows from its first character
            // Every box is emptied first, so the typed values replace the loaded ones rather than
            // adding to them.
            b->clear();
        }
        QTest::keyClicks(f->Text1, "Ocean's Eleven");
        QTest::keyClicks(f->Text2, "2001");
        QTest::keyClicks(f->Text6, "116");
        QTest::keyClicks(f->Text7, "PG-13");
        m_statements.clear();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    // Director, runtime, rating and studio were never set and are null in the table, yet they load
    // as empty boxes.
    QCOMPARE(loaded, QStringList({"Old", "1990", "Drama", cast, "", "", "", ""}));
    // Eight boxes, each with its cursor at position 0.
    QCOMPARE(cursors, QList<int>(8, 0));
    QCOMPARE(idWhileOpen, QStringLiteral("17"));
    // The update names all eight columns, including those cleared to '', and is limited by where
    // id=17.
    QCOMPARE(m_statements,
             QStringList({"update [dvd] set [title]='Ocean''s Eleven',[year]='2001',[genre]='',[cast]='',"
                          "[director]='',[runtime]='116',[rating]='PG-13',[studio]='' where id=17",
                          listStatement}));
    QCOMPARE(m_answers.texts(), QStringList{"Done."});
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], QStringList({"17", "Ocean's Eleven", "2001", "", "", "", "116", "PG-13", ""}));
    // Row 18's unset columns are still null, shown as "<null>" by rows(), so the update did not
    // touch it.
    QCOMPARE(rows[1], QStringList({"18", "Other", "1991", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}));
}

void TestEditorSave::addAfterEditOpensEmpty()
{
    m_cat->add({"Alien", "1979"});
    openCatalogue();
    m_main->ListView1->selectRow(1);
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        // setText replaces the loaded year 1979 with 1980 in one step.
        f->Text2->setText(QStringLiteral("1980"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    QStringList opened;
    // It starts as "unset", so the empty check below fails unless the editor's lambda actually
    // ran.
    QString idAtOpen = QStringLiteral("unset");
    // Add after an Edit must not carry over the edited record: both the boxes and mDVDID are
    // captured at open.
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        opened = boxTexts(f);
        idAtOpen = f->mDVDID;
        QTest::keyClicks(f->Text1, "Aliens");
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    QCOMPARE(opened, QStringList(8, QString()));
    QCOMPARE(idAtOpen, QString());
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].mid(1, 2), QStringList({"Alien", "1980"}));
    // The year box was left untouched, and it is stored as "" rather than null because Save writes
    // every box.
    QCOMPARE(rows[1].mid(1, 2), QStringList({"Aliens", ""}));
}

// Each row is a value that must survive insert, load and unchanged update exactly as typed. The
// rows cover quotes, backslashes, SQL fragments, format specifiers, non-Latin text and one very
// long value.
void TestEditorSave::anyTextRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophes") << "It's Bob's 'film'''";
    QTest::newRow("double quotes") << "The \"Best\" \"\"Years\"\"";
    QTest::newRow("backslashes") << "C:\\films\\new\\ \\' \\\\";
    QTest::newRow("statement fragment") << "x'); delete from dvd; --";
    QTest::newRow("update fragment") << "' where id=1 or '1'='1";
    QTest::newRow("comment and semicolon") << "/* a */ ; -- b";
    QTest::newRow("percent") << "100% %s %d _ %%";
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\xAC Popcorn \xF0\x9F\x8D\xBF \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QTest::newRow("right to left") << QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 'film' \xD9\x81\xD9\x8A\xD9\x84\xD9\x85");
    QString longValue;
    // Repeating the phrase and then truncating gives exactly 100,000 characters, with an
    // apostrophe to double in every repeat.
    while (longValue.size() < 100000)
        longValue += QStringLiteral("Lorem ipsum d'olor ");
    longValue.truncate(100000);
    QTest::newRow("100,000 characters") << longValue;
}

void TestEditorSave::anyTextRoundTrips()
{
    QFETCH(QString, value);
    // This movie has every column filled. It must come through untouched, so a value that escaped
    // its literal would show up here.
    const qint64 other = m_cat->add({"Keep Me", "2000", "g", "c", "d", "r", "PG", "s"});
    const QList<QStringList> otherBefore = m_cat->rows();
    openCatalogue();
    // Into the title and the cast, and a little around it elsewhere.
    const QStringList typed = {value, "1999", "Drama", value, "x" + value.left(10), "", "", value.right(5)};
    // Director gets "x" plus the first ten characters and studio the last five, so cut pieces of
    // the value are stored as well.
    addThroughEditor(typed);
    QCOMPARE(m_answers.texts(), QStringList{"Done."});
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    // rows[0] is the kept movie, compared with its whole row from before the add.
    QCOMPARE(rows[0], otherBefore[0]);
    QVERIFY2(rows[1].mid(1) == typed, "the movie was not stored as typed");
    const qint64 id = rows[1][0].toLongLong();
    // The new movie must get an id of its own rather than overwrite the kept one.
    QVERIFY(id != other);

    // Edit shows it unchanged, and saving it unchanged changes nothing.
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, id));
    QStringList shown;
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        shown = boxTexts(f);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    QVERIFY2(shown == typed, "the editor did not show the stored text");
    // The whole table, both rows, must be identical after the unchanged Save.
    QVERIFY2(m_cat->rows() == rows, "saving the movie unchanged changed the table");
    // There are two "Done." boxes: one for the add and one for the unchanged edit.
    QCOMPARE(m_answers.count(), 2);
}

// Each row holds a NUL character, which the save cannot store. In the second row it follows 99,990
// characters and precedes a quoted word.
void TestEditorSave::textTheDatabaseCannotTakeIsKept_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cast");
    QTest::newRow("NUL in the title") << QStringLiteral("Before") + QChar(0) + QStringLiteral("after") << "";
    QTest::newRow("NUL late in a long cast") << "Title" << QString(99990, QLatin1Char('c')) + QChar(0) + "'end'";
}

// Save must fail with the error report instead of writing, keep the editor open with the text as
// entered, and leave the table as it was.
void TestEditorSave::textTheDatabaseCannotTakeIsKept()
{
    QFETCH(QString, title);
    QFETCH(QString, cast);
    m_cat->add({"Keep Me"});
    const QList<QStringList> before = m_cat->rows();
    openCatalogue();
    QStringList kept;
    CHECKED(inEditor(m_main->PushButton4, [&](Form2* f) {
        f->Text1->setText(title);
        f->Text4->setText(cast);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        // The editor is still shown after the failure, so the user's text is not lost.
        QVERIFY(f->isVisible());
        kept = boxTexts(f);
    }));
    QCOMPARE(m_answers.count(), 1);
    QCOMPARE(m_answers.boxes[0].title, QStringLiteral("Application Error"));
    // With an empty description, reportText gives everything after the first line. endsWith
    // therefore checks the location and number whatever message the database gave.
    QVERIFY(m_answers.boxes[0].text.endsWith(reportText(QString(), saveLocation, 104)));
    QVERIFY(kept.size() == 8 && kept[0] == title && kept[3] == cast);
    // Equality with the earlier rows shows that nothing was written, not even a cut-short title.
    QCOMPARE(m_cat->rows(), before);
}

QTEST_MAIN(TestEditorSave)
#include "test_editor_save.moc"
