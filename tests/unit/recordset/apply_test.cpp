// Apply: the change log reaching PROD_ITEM, refusals by another workstation, one transaction.
#include "Fixture.h"
#include "TestEnv.h"
#include "TestServer.h"

#include <QFile>

using plat::ClientDataSet;
using State = ClientDataSet::State;

namespace {
// Column names used by the tests below; fields are addressed by name, so these must match the
// columns of PROD_ITEM.
const QString ID = QStringLiteral("PD_ITEMID");
const QString NAME = QStringLiteral("PD_ITEMNAME");
// The full refusal text for a row that no longer matches what was read. Tests compare it for
// equality, so a change of wording breaks them even when the refusal itself still works.
const QString Changed = QStringLiteral("該筆資料已被其他工作站修改或刪除");
} // namespace

// Queues an insert, an update and a delete in the change log, then writes them with one apply and
// reads the table directly. Reading back through the record set would prove nothing, since it
// shows the changes before they are applied.
TEST_F(RecordSetTest, ApplyOfInsertUpdateAndDeleteReachesTheTable) {
    openThree();
    cds->append();
    cds->setAsString(ID, QStringLiteral("N1"));
    cds->setAsString(NAME, QStringLiteral("新分類"));
    cds->setAsString(QStringLiteral("PD_GRPID"), QStringLiteral("G1"));
    cds->setAsFloat(QStringLiteral("D_PROFIT1"), 2.5);
    cds->setAsInteger(QStringLiteral("SORT_ORD"), 99);
    cds->post();
    // The post leaves N1 current, so the test has to move before it writes. The write then starts
    // the edit by itself, without a call to edit.
    ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
    cds->setAsString(NAME, QStringLiteral("二號改"));
    cds->post();
    ASSERT_TRUE(cds->locate(ID, QStringLiteral("A3")));
    cds->remove();
    EXPECT_EQ(cds->changeCount(), 3);

    // The result counts refused changes, not written ones: 0 here means that the three entries
    // went through, and the log is empty afterwards.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(cds->lastApplyError(), QString());
    EXPECT_EQ(cds->changeCount(), 0);
    EXPECT_EQ(dbName(QStringLiteral("N1")), QStringLiteral("新分類"));
    EXPECT_EQ(dbName(QStringLiteral("A2")), QStringLiteral("二號改"));
    EXPECT_EQ(dbName(QStringLiteral("A3")), QStringLiteral("<none>"));
    const plat::ResultSet rs = db.query(
        QStringLiteral("SELECT D_PROFIT1, SORT_ORD, CHRCODE, TAX_KIND FROM PROD_ITEM WHERE PD_ITEMID = ?"), {QStringLiteral("N1")});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_DOUBLE_EQ(rs.rows[0][0].toDouble(), 2.5);
    EXPECT_EQ(rs.rows[0][1].toLongLong(), 99);
    // CHRCODE and TAX_KIND were not set on the new row, so they must arrive as null and not as
    // empty text.
    EXPECT_TRUE(plat::isNull(rs.rows[0][2]));
    EXPECT_TRUE(plat::isNull(rs.rows[0][3]));

    // The applied rows are ordinary rows now: change and delete them again.
    ASSERT_TRUE(cds->locate(ID, QStringLiteral("N1")));
    cds->setAsString(NAME, QStringLiteral("再改"));
    cds->post();
    // This update finds its row by old values, so the first apply must have made the written
    // values the old ones. If N1 still counted as a pending insert, this would hit its own key.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(dbName(QStringLiteral("N1")), QStringLiteral("再改"));
    cds->remove();
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(dbName(QStringLiteral("N1")), QStringLiteral("<none>"));
}

TEST_F(RecordSetTest, AfterPostApplyWritesEachPostAtOnce) {
    openThree();
    // The apply runs inside the event. By then the record set is back in Browse, so applyUpdates
    // finds no edit to post and cannot call post again from within itself.
    cds->AfterPost = [](ClientDataSet& ds) { ds.applyUpdates(0); };
    cds->AfterDelete = [](ClientDataSet& ds) { ds.applyUpdates(0); };
    cds->setAsString(NAME, QStringLiteral("即時"));
    cds->post();
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("即時"));
    // A1 is still current after the post, and its old name is now the one just written. The delete
    // matches only if the apply inside AfterPost renewed the old values.
    cds->remove();
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("<none>"));
    EXPECT_EQ(cds->changeCount(), 0);
}

TEST_F(RecordSetTest, ApplyPostsAnEditInProgressFirst) {
    openThree();
    cds->setAsString(NAME, QStringLiteral("未存"));
    // No post comes before this call. The apply has to post the open edit itself, otherwise the
    // log would be empty and it would return 0 without writing the name.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(cds->state(), State::Browse);
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("未存"));
}

TEST_F(RecordSetTest, WidthCutTextReachesTheTableAsItsFirstBytes) {
    openThree();
    // Twelve double-byte characters make 24 bytes for a field of 20. The text is cut when it is
    // set, so the table receives the first ten characters and the database is not asked to store
    // too long a value.
    cds->setAsString(NAME, QStringLiteral("一二三四五六七八九十百千"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("一二三四五六七八九十"));
}

// One clash over A2 between this record set and another workstation: what they run, and whether
// our side deletes the row or renames it.
struct ConflictCase {
    const char* name;
    const char* otherStatement;   // run by the other workstation on A2 after the open
    bool weDelete;                // else we change the name
};

// For each clash, applies two changes of which the second is refused, and checks that the table,
// the log and the rows shown are as they were before the apply. A second apply and a discard
// follow.
TEST_F(RecordSetTest, RowChangedByAnotherWorkstationIsRefusedRolledBackAndKeptPending) {
    // The second case changes CHRCODE, which we do not touch, and is refused all the same. The
    // match therefore covers old values of columns beyond the ones being written.
    const std::vector<ConflictCase> cases = {
        {"they change, we change", "UPDATE PROD_ITEM SET PD_ITEMNAME = '他改' WHERE PD_ITEMID = 'A2'", false},
        {"they change another column, we change", "UPDATE PROD_ITEM SET CHRCODE = 'X' WHERE PD_ITEMID = 'A2'", false},
        {"they delete, we change", "DELETE FROM PROD_ITEM WHERE PD_ITEMID = 'A2'", false},
        {"they change, we delete", "UPDATE PROD_ITEM SET PD_ITEMNAME = '他改' WHERE PD_ITEMID = 'A2'", true},
    };
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        // openThree adds its rows again in each pass, so the rows of the pass before must go first
        // or their keys would clash.
        db.exec(QStringLiteral("DELETE FROM PROD_ITEM"));
        openThree();
        auto other = db.connect();
        other->execute(QString::fromUtf8(c.otherStatement), {});
        const QString theirName = dbName(QStringLiteral("A2"));

        // A change of another row comes first: the rollback takes it back too.
        cds->first();
        cds->setAsString(NAME, QStringLiteral("我改一"));
        cds->post();
        ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
        if (c.weDelete) {
            cds->remove();
        } else {
            cds->setAsString(NAME, QStringLiteral("我改"));
            cds->post();
        }
        // Two changes are pending but only the one of A2 is refused, so the result is 1. The log
        // still holds 2, because the write of A1 was rolled back and has to be sent again.
        EXPECT_EQ(cds->applyUpdates(0), 1);
        EXPECT_EQ(cds->lastApplyError(), Changed);
        EXPECT_EQ(cds->changeCount(), 2);
        EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("一號"));
        EXPECT_EQ(dbName(QStringLiteral("A2")), theirName);
        // Still visible in the record set, and sent again by the next apply.
        cds->first();
        EXPECT_EQ(cds->asString(NAME), QStringLiteral("我改一"));
        if (c.weDelete) {
            // The refused delete stays pending, so A2 remains hidden although the table still has
            // it.
            EXPECT_EQ(ids(), (QStringList{"A1", "A3"}));
        } else {
            ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
            EXPECT_EQ(cds->asString(NAME), QStringLiteral("我改"));
        }
        // Nothing has changed in the table, so the same change is refused again, and A1 is written
        // and rolled back a second time.
        EXPECT_EQ(cds->applyUpdates(0), 1);
        EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("一號"));
        cds->cancelUpdates();
        EXPECT_EQ(cds->changeCount(), 0);
        // The discard works on the rows as read and does not ask the database: A2 returns here
        // even in the case where the other workstation deleted it.
        EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
        cds->close();
    }
}

// A host's table without its key may hold a row twice: a change that would meet both is
// refused as a row changed elsewhere, and neither row changes.
TEST_F(RecordSetTest, AChangeThatWouldMeetTwoRowsIsRefusedAndChangesNothing) {
    // The key constraint is looked up by table and type, so the test does not depend on its name.
    // System names come padded with blanks, hence the trim; value(0) yields an empty text when no
    // row is found, which the assertion below catches.
    const QString pk = db.query(QStringLiteral("SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS "
                                               "WHERE RDB$RELATION_NAME = 'PROD_ITEM' AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"))
                           .rows.value(0)
                           .value(0)
                           .toString()
                           .trimmed();
    ASSERT_FALSE(pk.isEmpty());
    db.exec(QStringLiteral("ALTER TABLE PROD_ITEM DROP CONSTRAINT ") + pk);
    addItem(QStringLiteral("A1"), QStringLiteral("一號"));
    addItem(QStringLiteral("A2"), QStringLiteral("二號"));
    // Copies the whole row, so both rows agree in every column and no set of old values can tell
    // them apart. This works only once the key constraint is dropped.
    db.exec(QStringLiteral("INSERT INTO PROD_ITEM SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'A2'"));
    cds->open();
    ASSERT_EQ(ids(), (QStringList{"A1", "A2", "A2"}));
    // Runs the update and then the delete against the same pair. The discard at the end of each
    // pass empties the log, so the second pass starts with A2 as read.
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "delete" : "update");
        ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
        if (remove) {
            cds->remove();
        } else {
            cds->setAsString(NAME, QStringLiteral("兩列"));
            cds->post();
        }
        EXPECT_EQ(cds->applyUpdates(0), 1);
        EXPECT_EQ(cds->lastApplyError(), Changed);
        // Two rows with the old name rule out both kinds of damage: a rename would lower the
        // count, and so would a delete, whether one row was hit or both.
        EXPECT_EQ(db.query(QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM WHERE PD_ITEMID = 'A2' AND PD_ITEMNAME = ?"),
                           {QStringLiteral("二號")})
                      .rows[0][0]
                      .toInt(),
                  2);
        cds->cancelUpdates();
    }
}

TEST_F(RecordSetTest, DuplicateKeyInsertIsRefusedUntilTheKeyIsFree) {
    openThree();
    addItem(QStringLiteral("B1"), QStringLiteral("別組"), QStringLiteral("G2"));   // not loaded
    // B1 belongs to group G2 and the record set holds G1, so nothing in memory shows the clash.
    // The post accepts the key, and the refusal comes from the database during the apply.
    cds->append();
    cds->setAsString(ID, QStringLiteral("B1"));
    cds->setAsString(NAME, QStringLiteral("重複"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 1);
    EXPECT_FALSE(cds->lastApplyError().isEmpty());
    EXPECT_NE(cds->lastApplyError(), Changed);   // the database's own text
    EXPECT_EQ(cds->changeCount(), 1);
    EXPECT_EQ(dbName(QStringLiteral("B1")), QStringLiteral("別組"));

    db.exec(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = ?"), {QStringLiteral("B1")});
    // The pending insert is sent again without being touched, and the success also clears the
    // error text of the refusal before.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(cds->lastApplyError(), QString());
    EXPECT_EQ(dbName(QStringLiteral("B1")), QStringLiteral("重複"));
}

// In SQL a comparison with = against null is not true, so a match on old values needs its own form
// for null. A row with many null columns would otherwise be refused as changed elsewhere.
TEST_F(RecordSetTest, NullOldValuesMatchNull) {
    addItem(QStringLiteral("A1"), QString());   // PD_ITEMNAME, CHRCODE, MCH_NO, ... null
    // The row now holds an empty text in one column and null in others. A match that took one for
    // the other would miss the row.
    db.exec(QStringLiteral("UPDATE PROD_ITEM SET CHRCODE = '' WHERE PD_ITEMID = 'A1'"));   // empty is not null
    cds->open();
    ASSERT_TRUE(cds->isNull(NAME));
    cds->setAsString(NAME, QStringLiteral("有名"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("有名"));
    // And back to null.
    cds->setValue(NAME, QVariant());
    cds->post();
    // The old name is 有名 now and the new one null, so this covers null as the value written, where
    // the first apply had it as the value matched.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    const plat::ResultSet rs = db.query(QStringLiteral("SELECT PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = 'A1'"));
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_TRUE(plat::isNull(rs.rows[0][0]));
}

// The apply builds its own statement, so it must name a column that needs double quotes, and carry
// a value holding both kinds of quote and a semicolon through to the table character for
// character.
TEST_F(RecordSetTest, ColumnsNamedLikeKeywordsAndQuotesInValuesAreSafe) {
    openThree();
    cds->setAsString(QStringLiteral("LOCAL"), QStringLiteral("Y"));
    cds->setAsString(NAME, QStringLiteral("O'Brien\"; DROP"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 0);
    const plat::ResultSet rs = db.query(QStringLiteral("SELECT \"LOCAL\", PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = 'A1'"));
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), QStringLiteral("Y"));
    EXPECT_EQ(rs.rows[0][1].toString(), QStringLiteral("O'Brien\"; DROP"));
}

TEST_F(RecordSetTest, DiscardAfterARefusalRestoresTheRowsAsRead) {
    openThree();
    auto other = db.connect();
    other->execute(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = 'A1'"), {});
    // Both sides want A1 gone, yet our delete meets no row and counts as refused. The row stays
    // hidden and the change pending until it is discarded.
    cds->remove();   // A1
    EXPECT_EQ(cds->applyUpdates(0), 1);
    EXPECT_EQ(ids(), (QStringList{"A2", "A3"}));
    cds->cancelUpdates();
    // A1 comes back from memory although the table no longer has it; opening the record set again
    // would show that it is gone.
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->changeCount(), 0);
    EXPECT_EQ(cds->applyUpdates(0), 0);   // nothing pending
}

// Uses a record set of its own with its own provider and query, first for a statement that returns
// no rows, then for a select whose fields come from the result.
TEST_F(RecordSetTest, ExecuteRunsTheCommandTextWithItsParameters) {
    openThree();
    plat::ClientDataSet scratch(QStringLiteral("CDS_Query"));
    plat::SqlQuery q(&conn, QStringLiteral("SQL_Query"));
    plat::Provider p(&q, QStringLiteral("DSP_Query"));
    scratch.setProvider(&p);
    scratch.setCommandText(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = :ID"));
    scratch.setParam(QStringLiteral("ID"), QStringLiteral("A2"));
    // The statement goes straight to the database; it makes no entry in a change log and needs no
    // apply.
    scratch.execute();
    EXPECT_EQ(dbName(QStringLiteral("A2")), QStringLiteral("<none>"));

    // Fields from the result when none are fixed.
    scratch.setCommandText(QStringLiteral("SELECT PD_ITEMID, DEF_PROFIT FROM PROD_ITEM ORDER BY PD_ITEMID DESC"));
    scratch.open();
    EXPECT_EQ(scratch.fieldCount(), 2);
    EXPECT_EQ(scratch.fields()[0].size, 10);
    EXPECT_EQ(scratch.fields()[1].type, plat::FieldType::Float);
    // A2 was deleted above, so two of the three rows remain, and the descending order puts A3
    // first.
    EXPECT_EQ(scratch.recordCount(), 2);
    EXPECT_EQ(scratch.asString(QStringLiteral("PD_ITEMID")), QStringLiteral("A3"));

    scratch.setCommandText(QStringLiteral("SELECT NO_SUCH_COLUMN FROM PROD_ITEM"));
    scratch.close();
    // The error of the database reaches the caller of open as an exception, and the record set
    // must not be left half open.
    EXPECT_THROW(scratch.open(), plat::DatabaseError);
    EXPECT_FALSE(scratch.isActive());
}

// A select and the name of the table that changes to its rows would be written to.
struct TableNameCase {
    const char* text;
    const char* table;
};

// Checks how the table name is taken from the text of a select. Unquoted names are folded to upper
// case, quoted ones keep their case and a doubled quote inside stands for one, so "A""B" gives
// A"B.
TEST(ProviderTableName, TakesTheTableAfterTheOuterFrom) {
    // Words that look like the keyword but must be passed over sit inside a subselect, a comment,
    // a string or a parameter name. With the subselect, the first from is in brackets, so MAIN_T
    // is taken and not OTHER.
    const std::vector<TableNameCase> cases = {
        {"SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID", "PROD_ITEM"},
        {"select * from prod_item", "PROD_ITEM"},
        {"select *\nfrom\n  PROD_TOPITEM t where t.x = 1", "PROD_TOPITEM"},
        {"select \"a\" from \"Mixed Case\"", "Mixed Case"},
        {"select (select max(x) from OTHER) m from MAIN_T", "MAIN_T"},
        {"-- from COMMENTED\nselect 'from STRING' from REAL_T", "REAL_T"},
        {"/* from C */ select * from T2", "T2"},
        {"select * from \"A\"\"B\" where c = 'it''s'", "A\"B"},
        // A parameter that happens to be called FROM is not the keyword.
        {"select :from x from T3", "T3"},
    };
    for (const TableNameCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::Provider::tableName(QString::fromUtf8(c.text)), QString::fromUtf8(c.table));
    }
    // A text without a from clause has no table to name, and that is an error rather than an empty
    // name.
    EXPECT_THROW(plat::Provider::tableName(QStringLiteral("EXECUTE PROCEDURE P")), plat::PlatformError);
}

TEST_F(RecordSetTest, RowLockedByAnotherWorkstationIsRefusedAfterTheBoundedWait) {
    openThree();
    plat::ConnectionParams p = db.params();
    // Bounds the wait for a locked row to one second on this connection, so the apply below
    // returns with a refusal while the other transaction is still open.
    p.lockTimeoutSeconds = 1;
    plat::Connection shortWait;
    shortWait.open(p);
    plat::SqlDataSet source(&shortWait, QStringLiteral("SQL_PDITEM"));
    plat::Provider provider(&source, QStringLiteral("DSP_PDITEM"));
    // The rows were loaded through the fixture's provider; from here on the apply goes through the
    // connection with the short wait.
    cds->setProvider(&provider);

    auto other = db.connect();
    plat::Transaction theirs = other->begin();
    // Passing the transaction keeps this update uncommitted, so it holds the lock on A1 until the
    // rollback.
    other->execute(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = ? WHERE PD_ITEMID = 'A1'"),
                   {QStringLiteral("未提交")}, &theirs);
    cds->setAsString(NAME, QStringLiteral("我改"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 1);   // no hang, no exception
    EXPECT_FALSE(cds->lastApplyError().isEmpty());
    EXPECT_EQ(cds->changeCount(), 1);
    // The rollback also restores the name that was read, so the old values match again. Had the
    // other side committed, the next apply would be refused as a row changed elsewhere.
    theirs.rollback();
    // Once the lock is gone the same change goes through.
    EXPECT_EQ(cds->applyUpdates(0), 0);
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("我改"));
    // The provider made above ends with this test, while the record set belongs to the fixture, so
    // it is given the fixture's provider back.
    cds->setProvider(dsp.get());
}

// On a server, an apply still waiting at the entry's StatementTimeout is cut off with its
// connection: the change stays pending, and once the row is free the next apply writes it
// on a new connection.
TEST(ApplyOnAServer, AnApplyCutAtItsBoundKeepsTheChangeAndWritesItLater) {
    QFile schema(QStringLiteral(BRISOLT_SCHEMA_SQL));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const auto server = testenv::serverDatabase(QStringLiteral("apply"), QString::fromUtf8(schema.readAll()));
    // This test needs a running server and is skipped without one.
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    // Plays the other workstation: it fills the table, holds the lock, and reads the result
    // independently of the connection that is cut.
    plat::Connection other;
    other.open(*server);
    other.execute(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES ('A1', ?, 'G1')"),
                  {QStringLiteral("原名")});

    plat::Connection conn;
    // StatementTimeout=1 is the bound under test, and the same 1 appears in the message expected
    // below.
    conn.setStore(plat::NamedConnectionStore(testenv::writeStore(*server, "LockTimeout=-1\nStatementTimeout=1\n")));
    conn.open();
    plat::SqlDataSet src(&conn, QStringLiteral("SQL_PDITEM"));
    plat::Provider dsp(&src, QStringLiteral("DSP_PDITEM"));
    ClientDataSet cds(QStringLiteral("CDS_PDITEM"));
    cds.setFieldDefs(fieldsOf(other.select(kProdItemColumns, {})));
    cds.setProvider(&dsp);
    cds.setCommandText(kSelectGroup);
    cds.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
    cds.open();

    // Stays open across the first apply, so the row remains locked and the apply runs into its
    // bound.
    plat::Transaction held = other.begin();
    other.execute(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = ? WHERE PD_ITEMID = 'A1'"), {QStringLiteral("他站")}, &held);
    cds.edit();
    cds.setAsString(NAME, QStringLiteral("我改"));
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 1);
    EXPECT_TRUE(cds.lastApplyError().startsWith(QStringLiteral("資料庫伺服器在 1 秒內沒有回應")))
        << cds.lastApplyError().toStdString();
    EXPECT_EQ(cds.changeCount(), 1);
    // The cut takes the whole connection, not just the statement. The record set keeps its rows
    // and its log without it.
    EXPECT_FALSE(conn.isOpen());
    held.rollback();

    // Nothing here opens the connection again; the apply does so itself and sends the change that
    // was kept.
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_TRUE(conn.isOpen());
    EXPECT_EQ(other.select(QStringLiteral("SELECT PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = 'A1'"), {}).rows[0][0].toString(),
              QStringLiteral("我改"));
}

// A refused apply leaves a line in the log: the table, how many changes, that none was
// saved, and the reason the user is told.
TEST_F(RecordSetTest, ARefusedApplyIsLoggedAsNotSaved) {
    const QString logFile = testenv::scratchDir() + QStringLiteral("/apply.log");
    // The log is counted by lines below, so one left by an earlier run must go.
    QFile::remove(logFile);
    // The variable belongs to the whole process. Its old value is kept so that the tests after
    // this one log where they did before.
    const QByteArray oldLog = qgetenv("BRISOLT_LOG");
    qputenv("BRISOLT_LOG", logFile.toLocal8Bit());
    db.exec(QStringLiteral("DELETE FROM PROD_ITEM"));
    openThree();
    db.connect()->execute(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = '他改' WHERE PD_ITEMID = 'A2'"), {});
    cds->first();
    cds->setAsString(NAME, QStringLiteral("我改一"));
    cds->post();
    ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
    cds->setAsString(NAME, QStringLiteral("我改"));
    cds->post();
    EXPECT_EQ(cds->applyUpdates(0), 1);
    // Empties the log of changes, so the next apply has nothing to send and must not add a second
    // line.
    cds->cancelUpdates();
    EXPECT_EQ(cds->applyUpdates(0), 0);   // nothing to apply: nothing logged
    // A null value means the variable was not set before, so it is removed rather than left behind
    // as empty.
    if (oldLog.isNull()) qunsetenv("BRISOLT_LOG");
    else qputenv("BRISOLT_LOG", oldLog);

    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // Two changes were pending and the one of A2 was refused, which gives 1 of 2. The comparison
    // is on the end of the line, so what precedes the program's name is left open.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" brisolt not saved: PROD_ITEM: 1 of 2 change(s) refused, none saved: ") +
                                  Changed))
        << lines[0].toStdString();
}

// Bytes another program wrote that code page 950 reads as characters it writes otherwise
// (0xF9F9 and 0xA2CC read as U+2550 and U+5341, written as 0xA2A4 and 0xA451): the row's match
// by its old values can never find it. That is said as it is, and no other workstation is
// blamed, unless one did change the row.
TEST_F(RecordSetTest, ARowReadFromBytesWrittenOtherwiseIsNotBlamedOnAnotherWorkstation) {
    // One pass: whether another workstation also changes the row after it was read, and whether
    // the message should then say so.
    struct Case {
        const char* name;
        const char* otherStatement;   // after the read, or empty
        bool blamed;
    };
    const Case cases[] = {
        {"nobody else changed it", "", false},
        {"another workstation changed it too", "UPDATE PROD_ITEM SET CHRCODE = 'X' WHERE PD_ITEMID = 'A2'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM PROD_ITEM"));
        openThree();
        // The hex literal puts the bytes in as they are. Text sent as a parameter would be
        // converted and stored in the usual form, and the case would not arise. The record set is
        // reopened to read them.
        db.exec(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = x'F9F9A2CC' WHERE PD_ITEMID = 'A2'"));
        cds->close();
        cds->open();
        ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
        ASSERT_EQ(cds->asString(NAME), QString::fromUtf8("═十"));
        if (*c.otherStatement) db.connect()->execute(QString::fromUtf8(c.otherStatement), {});
        cds->edit();
        // The edit touches CHRCODE and leaves the name alone, yet it is refused, because the name
        // as read is still part of the match.
        cds->setAsString(QStringLiteral("CHRCODE"), QStringLiteral("Q"));
        cds->post();
        EXPECT_EQ(cds->applyUpdates(0), 1);
        EXPECT_EQ(cds->changeCount(), 1);
        if (c.blamed) {
            // Both causes hold in this case, and the change by the other workstation is the one
            // reported.
            EXPECT_EQ(cds->lastApplyError(), Changed);
        } else {
            EXPECT_TRUE(cds->lastApplyError().startsWith(QStringLiteral("這筆資料無法存入: 欄位")))
                << cds->lastApplyError().toStdString();
            EXPECT_TRUE(cds->lastApplyError().contains(QStringLiteral("U+2550"))) << cds->lastApplyError().toStdString();
            EXPECT_FALSE(cds->lastApplyError().contains(QStringLiteral("修改或刪除"))) << cds->lastApplyError().toStdString();
        }
        const plat::ResultSet r = db.query(QStringLiteral("SELECT CHRCODE FROM PROD_ITEM WHERE PD_ITEMID = 'A2'"));
        // The new value must not have reached the table in either case; it still holds X where the
        // other workstation wrote it.
        EXPECT_NE(r.rows.value(0).value(0).toString(), QStringLiteral("Q"));
    }
}
