// An apply finds its row by every old value read: a name holding user-defined Big5
// characters, and the other columns of a SELECT *, must come back exactly.
#include "TestDatabase.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/sql/SqlQuery.h"

#include <gtest/gtest.h>

// Three rows are stored with exact name bytes and time stamps, then each is opened through query,
// provider and record set, given a new NOTE and applied. A last query looks the row up by the
// original bytes and stamp, so it finds the row only if the apply left both as stored.
TEST(ApplyOldValues, RowsWithUserDefinedCharactersAreChanged) {
    TestDatabase db;
    db.exec(QStringLiteral("ALTER TABLE PROD_TOPITEM ADD LAST_SYNC TIMESTAMP, ADD NOTE VARCHAR(20)"));
    struct Case {
        const char* id;
        QByteArray name;   // code page bytes
        const char* stamp;
    };
    // The first name is split before B because a hex escape takes in every hex digit that follows:
    // \x40B would read as one escape. The stamps carry milliseconds, so one cut to whole seconds
    // no longer equals its column.
    const Case cases[] = {
        {"A1", QByteArray("A\xFA\x40" "B"), "2024-01-02 03:04:05.123"},   // FA40: user-defined
        {"A2", QByteArray("\xB0\xD3\x8E\x40"), "2024-01-02 03:04:05.456"},
        {"A3", QByteArray("\xB0\xD3\xAB\x7E"), "2024-01-02 03:04:06.999"},
    };
    // Going through OCTETS stores the given bytes as they are, with no conversion from text.
    for (const Case& c : cases)
        db.exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, LAST_SYNC) VALUES "
                               "(?, CAST(CAST(? AS VARCHAR(20) CHARACTER SET OCTETS) AS VARCHAR(20)), CAST(? AS TIMESTAMP))"),
                {QString::fromLatin1(c.id), c.name, QString::fromLatin1(c.stamp)});
    plat::Connection conn;
    conn.open(db.params());
    plat::SqlQuery src(&conn, QStringLiteral("SQL_Query"));
    plat::Provider dsp(&src, QStringLiteral("DSP_Query"));
    plat::ClientDataSet cds(QStringLiteral("CDS_Query"));
    cds.setProvider(&dsp);
    for (const Case& c : cases) {
        cds.close();
        cds.setCommandText(QStringLiteral("SELECT * FROM PROD_TOPITEM WHERE TOP_ITEMID = :ID"));
        cds.clearParams();
        cds.setParam(QStringLiteral("ID"), QString::fromLatin1(c.id));
        cds.open();
        // U+FFFD stands for bytes that could not be decoded; the original name could not be
        // rebuilt from it.
        EXPECT_FALSE(cds.asString(QStringLiteral("TOP_ITEMNAME")).contains(QChar(0xFFFD))) << c.id;
        cds.edit();
        cds.setAsString(QStringLiteral("NOTE"), QStringLiteral("new"));
        cds.post();
        EXPECT_EQ(cds.applyUpdates(0), 0) << c.id << ": " << cds.lastApplyError().toStdString();
        // Compared as OCTETS, the names must agree byte for byte, not just under a collation.
        const plat::ResultSet r = db.query(
            QStringLiteral("SELECT NOTE FROM PROD_TOPITEM WHERE TOP_ITEMID = ? AND "
                           "CAST(TOP_ITEMNAME AS VARCHAR(20) CHARACTER SET OCTETS) = CAST(? AS VARCHAR(20) CHARACTER SET OCTETS) "
                           "AND LAST_SYNC = CAST(? AS TIMESTAMP)"),
            {QString::fromLatin1(c.id), c.name, QString::fromLatin1(c.stamp)});
        ASSERT_EQ(r.rows.size(), 1) << c.id << ": name or time stamp changed on the way";
        EXPECT_EQ(r.rows[0][0].toString(), QStringLiteral("new")) << c.id;
    }
}
