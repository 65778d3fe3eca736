// A record set of a result's own fields decodes a value when it is first read. Whatever is
// read, in whatever order, it must be what the whole-row decode of Connection::select gives;
// an edit, a delete, their undoing and the apply must see every field, read or not; and a
// reopen must never show a value of the result before.
#include "Fixture.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

const QString kAll = QStringLiteral("SELECT * FROM EVERY_TYPE ORDER BY ID");
const QString kOne = QStringLiteral("SELECT * FROM EVERY_TYPE WHERE ID = :ID");

class FetchedRowsTest : public RecordSetTest {
protected:
    plat::ClientDataSet own{QStringLiteral("CDS_Own")};

    void SetUp() override {
        RecordSetTest::SetUp();
        conn.execute(QStringLiteral("CREATE TABLE EVERY_TYPE (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(4), "
                                    "V VARCHAR(10), S SMALLINT, L INTEGER, B BIGINT, N NUMERIC(9,2), F FLOAT, "
                                    "D DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, FLAG BOOLEAN, "
                                    "MEMO BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0)"),
                     {});
        // Row 3 repeats row 1's texts (shared with the row above it when read in order) and
        // row 2 is null but for its key.
        conn.execute(QStringLiteral("INSERT INTO EVERY_TYPE VALUES (1, '許a', '分類', -7, 70000, 9000000000, "
                                    "-12.34, 1.5, 2.25, '2026-12-24', '13:14:15', '2026-12-24 01:02:03', TRUE, "
                                    "'備註 text', 'bytes')"),
                     {});
        conn.execute(QStringLiteral("INSERT INTO EVERY_TYPE (ID) VALUES (2)"), {});
        conn.execute(QStringLiteral("INSERT INTO EVERY_TYPE VALUES (3, '許a', '分類', 8, -1, 0, 0.5, -0.25, "
                                    "1e10, '1999-01-02', '00:00:01', '1999-01-02 23:59:59', FALSE, '', 'b')"),
                     {});
        own.setProvider(dsp.get());
    }

    void TearDown() override {
        own.close();
        RecordSetTest::TearDown();
    }

    static void expectSame(const QVariant& got, const QVariant& want, int row, int field) {
        SCOPED_TRACE(testing::Message() << "row " << row << " field " << field);
        EXPECT_EQ(got.typeId(), want.typeId());
        EXPECT_EQ(plat::isNull(got), plat::isNull(want));
        EXPECT_TRUE(plat::sameValue(got, want)) << qPrintable(plat::valueToText(got)) << " != "
                                                 << qPrintable(plat::valueToText(want));
        EXPECT_EQ(plat::valueToText(got), plat::valueToText(want));
    }

    // Every value of the open record set against the whole-row decode, read twice, the rows
    // and the fields from the last.
    void expectAsSelected(const plat::ResultSet& want) {
        ASSERT_EQ(own.recordCount(), want.rows.size());
        ASSERT_EQ(own.fieldCount(), want.columns.size());
        for (int pass = 0; pass < 2; ++pass)
            for (int r = own.recordCount() - 1; r >= 0; --r) {
                own.moveTo(r);
                for (int f = own.fieldCount() - 1; f >= 0; --f) {
                    expectSame(own.value(f), want.rows[r][f], r, f);
                    EXPECT_EQ(own.fieldText(f), plat::valueToText(want.rows[r][f]));
                    const int other = (r + 1) % own.recordCount();
                    expectSame(own.rowValue(other, f), want.rows[other][f], other, f);
                }
            }
    }
};

TEST_F(FetchedRowsTest, EveryTypeReadsAsTheWholeRowDecodeGivesIt) {
    own.setCommandText(kAll);
    own.open();
    const plat::ResultSet want = conn.select(kAll, {});
    ASSERT_EQ(want.rows.size(), 3);
    EXPECT_EQ(want.rows[0][2].toString(), QStringLiteral("分類"));
    EXPECT_EQ(want.rows[0][13].toString(), QStringLiteral("備註 text"));
    expectAsSelected(want);
    // Found by name too, and by a search down the rows.
    EXPECT_TRUE(own.locate(QStringLiteral("V"), QStringLiteral("分類")));
    EXPECT_EQ(own.recNo(), 0);
    EXPECT_EQ(own.asInteger(QStringLiteral("B")), 9000000000LL);
    EXPECT_TRUE(own.isNull(QStringLiteral("TM")) == false);
}

TEST_F(FetchedRowsTest, AReopenShowsOnlyTheNewResult) {
    own.setCommandText(kOne);
    // Values read, then nulls in the same places, then values again, then more rows.
    for (int id : {1, 2, 3, 1}) {
        SCOPED_TRACE(id);
        own.setParam(QStringLiteral("ID"), id);
        own.open();
        expectAsSelected(conn.select(QStringLiteral("SELECT * FROM EVERY_TYPE WHERE ID = ?"), {id}));
    }
    own.setCommandText(kAll);
    own.open();
    expectAsSelected(conn.select(kAll, {}));
    own.close();
    EXPECT_EQ(own.recordCount(), 0);
}

TEST_F(FetchedRowsTest, EditsDeletesAndTheirUndoingSeeFieldsNeverRead) {
    own.setCommandText(kAll);
    own.open();
    const plat::ResultSet want = conn.select(kAll, {});

    // Only V read before the edit; a cancelled edit leaves every value as read.
    EXPECT_EQ(own.asString(QStringLiteral("V")), QStringLiteral("分類"));
    own.setAsString(QStringLiteral("V"), QStringLiteral("改"));
    for (int f = 0; f < own.fieldCount(); ++f)
        if (f != 2) expectSame(own.value(f), want.rows[0][f], 0, f);
    own.cancel();
    expectAsSelected(want);

    // An edit posted and applied: its row is matched by every old value, read or not.
    own.first();
    own.setAsString(QStringLiteral("V"), QStringLiteral("改過"));
    for (int f = 0; f < own.fieldCount(); ++f)
        if (f != 2) expectSame(own.oldValue(want.columns[f].name), want.rows[0][f], 0, f);
    EXPECT_EQ(own.oldValue(QStringLiteral("V")).toString(), QStringLiteral("分類"));
    own.post();
    EXPECT_EQ(own.applyUpdates(0), 0) << qPrintable(own.lastApplyError());
    plat::ResultSet now = conn.select(kAll, {});
    EXPECT_EQ(now.rows[0][2].toString(), QStringLiteral("改過"));
    for (int f = 0; f < own.fieldCount(); ++f)
        if (f != 2) expectSame(now.rows[0][f], want.rows[0][f], 0, f);

    // A row deleted unread comes back whole when the changes are dropped ...
    own.moveTo(2);
    own.remove();
    ASSERT_EQ(own.recordCount(), 2);
    own.cancelUpdates();
    own.moveTo(2);
    for (int f = 0; f < own.fieldCount(); ++f) expectSame(own.value(f), want.rows[2][f], 2, f);
    // ... and its delete, applied, matches it by every old value.
    own.remove();
    EXPECT_EQ(own.applyUpdates(0), 0) << qPrintable(own.lastApplyError());
    now = conn.select(kAll, {});
    ASSERT_EQ(now.rows.size(), 2);
    EXPECT_EQ(now.rows[1][0].toLongLong(), 2);
}

} // namespace
