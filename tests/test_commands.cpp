// The main window's commands around the editor and the table: Add New Movie,
// Edit Selected Movie, Delete Selected Movie and Clear Database, and loadDVD.
#include "controls/Pointer.h"
#include "app/Globals.h"
#include "editor/modDVD.h"
#include "support/CatalogueSupport.h"
#include "support/EditorDriving.h"

#include <QDir>
#include <QRegularExpression>
#include <QItemSelectionModel>

#include <sqlite3.h>

// The description expected in the 102 reports when no row is selected.
const QString noObject = QStringLiteral("Object variable or With block variable not set");

class TestCommands : public EditorFixture
{
    Q_OBJECT
private slots:
    void editWithAnEmptyListDoesNothing();
    void editWithoutSelectionReports102AndOpensEmpty();
    void editLoadsTheSelectedMovie();
    void loadDVDWithAnUnknownIdChangesNothing();
    void loadDVDFailingSelectNeverPutsTheEditorInEditMode();

    void deleteRemovesExactlyTheSelectedId();
    void answeringNoChangesNothing_data();
    void answeringNoChangesNothing();
    void emptyListAsksNothing_data();
    void emptyListAsksNothing();
    void deleteWithoutSelectionReports102AndDeletesNothing();
    void clearEmptiesTableAndList();
    void failedClearReports104AndRefills_data();
    void failedClearReports104AndRefills();
};

// A failing QVERIFY returns only from this helper, which is why the callers wrap the call in
// CHECKED.
static void selectNothing(ListView* list)
{
    list->selectionModel()->clearSelection();
    QVERIFY(!list->selectionModel()->hasSelection());
}

void TestCommands::editWithAnEmptyListDoesNothing()
{
    openCatalogue();
    // withEditor returns false here because no editor is ever shown; no box appears and no SQL
    // runs.
    QVERIFY(!withEditor([&] { QTest::mouseClick(m_main->PushButton5, Qt::LeftButton); }, [](Form2*) {}));
    QCOMPARE(Form2::loaded(), nullptr);
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(m_statements, QStringList());
}

void TestCommands::editWithoutSelectionReports102AndOpensEmpty()
{
    m_cat->add({"Alien", "1979"});
    openCatalogue();
    CHECKED(selectNothing(m_main->ListView1));
    QStringList opened;
    QString id = QStringLiteral("unset");
    // The editor opens despite the 102 report, with all eight boxes empty and no movie id. Saving
    // then inserts a new movie, confirmed by "Done.".
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        opened = boxTexts(f);
        id = f->mDVDID;
        QTest::keyClicks(f->Text1, "Aliens");
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    }));
    QCOMPARE(m_answers.texts(), QStringList({reportText(noObject, editLocation, 102), "Done."}));
    QCOMPARE(opened, QStringList(8, QString()));
    QCOMPARE(id, QString());
    // Saved as a new movie; the first one is untouched.
    QCOMPARE(m_cat->rowCount(), 2);
    QCOMPARE(m_cat->rows()[0].mid(1, 2), QStringList({"Alien", "1979"}));
}

void TestCommands::editLoadsTheSelectedMovie()
{
    m_cat->add({"Brazil", "1985", "Satire", "Pryce", "Gilliam", "132", "R", "Embassy"});
    // The quotes and accent check that the title makes the round trip through the select and the
    // boxes unchanged.
    const qint64 id = m_cat->add({"Amélie's \"Fabuleux\" Destin", "2001", "", "Tautou", "Jeunet", "122", "R", "UGC"});
    m_cat->exec(QStringLiteral("insert into dvd (title) values ('Nulls')"));
    openCatalogue();
    ListView* list = m_main->ListView1;
    list->selectRow(listRowOf(list, id));
    QStringList opened;
    QString mode;
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) {
        opened = boxTexts(f);
        mode = f->mDVDID;
    }));
    QCOMPARE(opened, QStringList({"Amélie's \"Fabuleux\" Destin", "2001", "", "Tautou", "Jeunet", "122", "R", "UGC"}));
    QCOMPARE(mode, QString::number(id));
    // Loading issues exactly one select, keyed by the id of the selected row.
    QCOMPARE(m_statements, QStringList({"select * from dvd where id=" + QString::number(id)}));

    // Null fields load as empty text.
    list->selectRow(listRowOf(list, id + 1));
    CHECKED(inEditor(m_main->PushButton5, [&](Form2* f) { opened = boxTexts(f); }));
    QCOMPARE(opened, QStringList({"Nulls", "", "", "", "", "", "", ""}));
}

void TestCommands::loadDVDWithAnUnknownIdChangesNothing()
{
    m_cat->add({"Alien"});
    openCatalogue();
    // No row matches 999, so only the select runs; no box appears and no editor is loaded.
    loadDVD(QStringLiteral("999"), {nullptr, &cnDVD, nullptr});
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(m_statements, QStringList{"select * from dvd where id=999"});
    // Nothing was written, so the editor was never needed.
    QCOMPARE(Form2::loaded(), nullptr);
}

void TestCommands::loadDVDFailingSelectNeverPutsTheEditorInEditMode()
{
    m_cat->add({"Alien", "1979"});
    openCatalogue();
    // "1 or" makes the select fail. Each report's three characters after "at line " give its
    // number.
    loadDVD(QStringLiteral("1 or"), {nullptr, &cnDVD, nullptr});
    QStringList labels;
    for (const QString& text : m_answers.texts()) {
        QVERIFY(text.contains(QString::fromLatin1(loadDVDLocation)));
        labels << text.section(QStringLiteral("at line "), 1).left(3);
    }
    // The failed look-up is reported; the editor is not told it edits row 1,
    // so a save could never overwrite the stored movie with empty boxes.
    QCOMPARE(labels, QStringList({"102", "104"}));
    QVERIFY(!Form2::loaded() || Form2::loaded()->mDVDID.isEmpty());
    QCOMPARE(m_cat->rows().first().mid(1, 2), QStringList({"Alien", "1979"}));
}

// Two movies share the title "Solaris". The delete goes by id, so only the selected one goes; the
// question names the title, and the list is then reloaded by listStatement.
void TestCommands::deleteRemovesExactlyTheSelectedId()
{
    const qint64 first = m_cat->add({"Solaris", "1972"});
    const qint64 second = m_cat->add({"Solaris", "2002"});
    const qint64 other = m_cat->add({"Stalker", "1979"});
    openCatalogue();
    ListView* list = m_main->ListView1;
    list->selectRow(listRowOf(list, second));
    QTest::mouseClick(m_main->PushButton1, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], "Are you sure you want to delete Solaris?", "Delete Selected",
                       MsgBox::vbYesNo, MsgBox::vbQuestion));
    QCOMPARE(m_statements, QStringList({"delete from dvd where id=" + QString::number(second), listStatement}));
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].mid(0, 3), QStringList({QString::number(first), "Solaris", "1972"}));
    QCOMPARE(rows[1][0], QString::number(other));
    QCOMPARE(list->listItems().Count(), 2);
}

// The same rows also drive emptyListAsksNothing, which uses only the clear column.
void TestCommands::answeringNoChangesNothing_data()
{
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("delete") << false << "Are you sure you want to delete It's Alive?" << "Delete Selected";
    QTest::newRow("clear") << true
                           << "Are you sure you want to clear the database?\r\nNote: You cannot undo this function."
                           << "Clear Database";
}

void TestCommands::answeringNoChangesNothing()
{
    QFETCH(bool, clear);
    QFETCH(QString, text);
    QFETCH(QString, title);
    m_cat->add({"It's Alive", "1974"});
    m_cat->add({"Jaws", "1975"});
    const QList<QStringList> before = m_cat->rows();
    openCatalogue();
    // Row 1 of the list is selected, and the queued vbNo answers the one question asked. After
    // that no SQL may run and table and list must stay as they were.
    m_main->ListView1->selectRow(1);
    m_answers.next(MsgBox::vbNo);
    QTest::mouseClick(clear ? m_main->PushButton6 : m_main->PushButton1, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], text, title, MsgBox::vbYesNo, MsgBox::vbQuestion));
    QCOMPARE(m_statements, QStringList());
    QCOMPARE(m_cat->rows(), before);
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
}

void TestCommands::emptyListAsksNothing_data()
{
    answeringNoChangesNothing_data();
}

void TestCommands::emptyListAsksNothing()
{
    QFETCH(bool, clear);
    openCatalogue();
    // A movie the list does not show yet: the commands go by the list.
    m_cat->add({"Added elsewhere"});
    QTest::mouseClick(clear ? m_main->PushButton6 : m_main->PushButton1, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(m_statements, QStringList());
    QCOMPARE(m_cat->rowCount(), 1);
}

void TestCommands::deleteWithoutSelectionReports102AndDeletesNothing()
{
    m_cat->add({"Alien"});
    m_cat->add({"Brazil"});
    const QList<QStringList> before = m_cat->rows();
    openCatalogue();
    CHECKED(selectNothing(m_main->ListView1));
    QTest::mouseClick(m_main->PushButton1, Qt::LeftButton);
    // The only box is the 102 report from the delete location; no SQL runs.
    QCOMPARE(m_answers.texts(), QStringList{reportText(noObject, deleteLocation, 102)});
    QCOMPARE(m_statements, QStringList());
    QCOMPARE(m_cat->rows(), before);
}

void TestCommands::clearEmptiesTableAndList()
{
    m_cat->add({"Alien"});
    m_cat->add({"Brazil"});
    openCatalogue();
    // Another program adding a movie after the backup, just before the
    // delete, is kept out until the delete is done: no movie is deleted that
    // the backup does not hold.
    int otherWrite = SQLITE_OK;
    // At the delete statement the hook opens a second SQLite connection and tries an insert.
    // SQLITE_BUSY from it shows that the clear holds a write lock at that point. The connection is
    // closed whether or not the insert worked.
    object(cnDVD).onStatement = [&](const QString& sql) {
        m_statements << sql;
        if (!sql.startsWith(QLatin1String("delete")))
            return;
        sqlite3* other = nullptr;
        sqlite3_open(QFile::encodeName(m_cat->databasePath()).constData(), &other);
        otherWrite = sqlite3_exec(other, "insert into dvd (title) values ('Cube')", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    };
    QTest::mouseClick(m_main->PushButton6, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 1);
    QCOMPARE(otherWrite, SQLITE_BUSY);
    QCOMPARE(m_statements, QStringList({"delete from [dvd]", listStatement}));
    QCOMPARE(m_cat->rowCount(), 0);
    QCOMPARE(m_main->ListView1->listItems().Count(), 0);
    // The movies are in the one backup made just before.
    const QDir backups(m_cat->folder() + QStringLiteral("/Backups"));
    // QDir::Hidden makes sure a hidden file is counted too, so exactly one backup must exist.
    const QStringList made = backups.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(made.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^dbDVD-\\d{8}-\\d{6}\\.mdb$")).match(made[0]).hasMatch(),
             qPrintable(made[0]));
    // The backup is opened as a catalogue of its own; group_concat must give both titles the clear
    // removed.
    OpenCatalogue copy(backups.filePath(made[0]));
    Adodb::RecordSet rs;
    rs.Open(QStringLiteral("select group_concat(title) as titles from dvd"), &copy, Adodb::adOpenStatic,
            Adodb::adLockReadOnly);
    QCOMPARE(rs.Fields("titles").toString(), QStringLiteral("Alien,Brazil"));
}

void TestCommands::failedClearReports104AndRefills_data()
{
    QTest::addColumn<bool>("noBackup");
    QTest::newRow("no backup can be made: nothing deleted") << true;
    QTest::newRow("the delete is rejected") << false;
}

// Either a plain file named Backups keeps the backup folder from being made, so no delete runs, or
// a trigger aborts the delete. Both give a question box, then a 104 error titled "Application
// Error", then the rows intact.
void TestCommands::failedClearReports104AndRefills()
{
    QFETCH(bool, noBackup);
    m_cat->add({"Alien"});
    m_cat->add({"Brazil"});
    const QString blocker = m_cat->folder() + QStringLiteral("/Backups"); // a file where the folder would go
    if (noBackup) {
        QVERIFY(writeFile(blocker, {}));
    } else {
        m_cat->exec(
            QStringLiteral("create trigger keep before delete on dvd begin select raise(abort, 'database is locked'); end"));
    }
    const QList<QStringList> before = m_cat->rows();
    openCatalogue();
    m_main->ListView1->listItems().Clear(); // the refill must bring the rows back
    // The one stray item means a count of 2 afterwards can only come from reloading the table.
    m_main->ListView1->listItems().Add(QStringLiteral("1"));
    QTest::mouseClick(m_main->PushButton6, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 2);
    const QString failure = noBackup ? blocker + QStringLiteral(": Not a directory")
                                     : QStringLiteral("database is locked");
    QCOMPARE(m_answers.boxes[1].text, reportText(failure, clearLocation, 104));
    QCOMPARE(m_answers.boxes[1].title, QStringLiteral("Application Error"));
    QCOMPARE(m_statements, noBackup ? QStringList({listStatement}) : QStringList({"delete from [dvd]", listStatement}));
    QCOMPARE(m_cat->rows(), before);
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
    // After the failure the mouse pointer must be back to the default.
    QCOMPARE(m_main->MousePointer(), Pointer::vbDefault);
}

QTEST_MAIN(TestCommands)
#include "test_commands.moc"
