// The plain query: named parameters, the cursor on empty and non-empty results, reading by
// name and position, values stored literally whatever SQL they look like.
#include "TestDatabase.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/SqlQuery.h"

#include <gtest/gtest.h>

using plat::SqlQuery;

TEST(NamedParameters, TranslatedOutsideQuotesAndCommentsOnly) {
    struct Case {
        const char* text;
        // The text after translation: one ? for each parameter, everything else unchanged.
        const char* sql;
        // The names in upper case, one for each ? and in the same order, so a name used twice is
        // listed twice.
        QStringList names;
    };
    // In the second case :V and :v are one name, giving V, V. A colon followed by a space is no
    // parameter, so ": A" stays. In "B=:B--:C" the name ends at the first dash, and the comment
    // keeps its :C. An unclosed literal runs to the end of the text and hides :X.
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b_2", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B_2"}},
        {"UPDATE T SET X = :V WHERE Y = :v", "UPDATE T SET X = ? WHERE Y = ?", {"V", "V"}},
        {"SELECT ':NOT' FROM T WHERE A = :A", "SELECT ':NOT' FROM T WHERE A = ?", {"A"}},
        {"SELECT 'it''s :X' FROM T WHERE A=:A", "SELECT 'it''s :X' FROM T WHERE A=?", {"A"}},
        {"SELECT \"COL:X\" FROM T -- :C\nWHERE A = :A", "SELECT \"COL:X\" FROM T -- :C\nWHERE A = ?", {"A"}},
        {"SELECT /* :C */ A FROM T WHERE A=:A", "SELECT /* :C */ A FROM T WHERE A=?", {"A"}},
        {"SELECT A FROM T WHERE A = : A", "SELECT A FROM T WHERE A = : A", {}},
        {"INSERT INTO T VALUES (:A,:B)", "INSERT INTO T VALUES (?,?)", {"A", "B"}},
        {"SELECT \"A\"\":X\" FROM T WHERE B=:B--:C", "SELECT \"A\"\":X\" FROM T WHERE B=?--:C", {"B"}},
        {"SELECT 'open :X", "SELECT 'open :X", {}},
    };
    for (const Case& c : cases) {
        const plat::ParsedSql p = plat::parseNamedParameters(QString::fromUtf8(c.text));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.sql)) << c.text;
        EXPECT_EQ(p.names, c.names) << c.text;
    }
}

// Gives each test a database of its own with three machines, M01 to M03, of which M02 has no
// place. The row counts in the tests build on these three.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn = db.connect();
        const char* rows[][3] = {{"M01", "機台一", "front"}, {"M02", "機台二", nullptr}, {"M03", "機台三", "back"}};
        for (auto& r : rows)
            conn->execute(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_PORT, MCH_PLACE) "
                                         "VALUES (?, 'POS', ?, 9100, ?)"),
                          {QString::fromUtf8(r[0]), QString::fromUtf8(r[1]),
                           r[2] ? QVariant(QString::fromUtf8(r[2])) : QVariant()});
    }
    // Declared before the connection, so it is destroyed after it: the connection goes first, then
    // its database.
    TestDatabase db;
    std::unique_ptr<plat::Connection> conn;
};

TEST_F(QueryTest, WalksNonEmptyResultByNameAndPosition) {
    SqlQuery q(conn.get(), QStringLiteral("SQLQuery1"));
    q.addLine(QStringLiteral("SELECT * FROM MCH_ITEM"));
    // The bound M02 leaves two of the three rows, M02 and M03.
    q.addLine(QStringLiteral("WHERE MCH_NO >= :FROM_NO"));
    q.addLine(QStringLiteral("ORDER BY MCH_NO"));
    q.setParam(QStringLiteral("FROM_NO"), QStringLiteral("M02"));
    q.open();
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(q.rowCount(), 2);
    EXPECT_EQ(q.asText(0), QStringLiteral("M02"));
    // Positions count from 0 in the table's column order, as the query selects *: 0 is MCH_NO, 2
    // is MCH_NAME, 5 is MCH_PLACE.
    EXPECT_EQ(q.asText(2), QString::fromUtf8("機台二"));
    // Column names are found whatever their case.
    EXPECT_EQ(q.asText(QStringLiteral("mch_name")), QString::fromUtf8("機台二"));
    EXPECT_TRUE(q.isNull(QStringLiteral("MCH_PLACE")));
    // A null reads as empty text, so only isNull tells it from a stored empty string.
    EXPECT_EQ(q.asText(5), QString());
    EXPECT_EQ(q.value(QStringLiteral("MCH_PORT")).toLongLong(), 9100);
    q.next();
    EXPECT_FALSE(q.atEnd());
    EXPECT_EQ(q.asText(QStringLiteral("MCH_NO")), QStringLiteral("M03"));
    EXPECT_EQ(q.asText(5), QStringLiteral("back"));
    q.next();
    EXPECT_TRUE(q.atEnd());
    EXPECT_TRUE(q.isNull(QStringLiteral("MCH_NO")));   // past the end every column reads null
    q.next();                                          // and stays there
    EXPECT_TRUE(q.atEnd());
}

// An open query without rows differs from a closed one: it is at its end at once, and its columns
// can still be read, as null, as empty text or as 0.
TEST_F(QueryTest, EmptyResultReadsNullInEveryColumn) {
    SqlQuery q(conn.get(), QStringLiteral("SQLQuery3"));
    q.setSql(QStringLiteral("SELECT MCH_NO, MCH_PORT FROM MCH_ITEM WHERE MCH_NO = :NO"));
    q.setParam(QStringLiteral("NO"), QStringLiteral("none"));
    q.open();
    EXPECT_TRUE(q.isOpen());
    EXPECT_TRUE(q.atEnd());
    EXPECT_EQ(q.rowCount(), 0);
    EXPECT_TRUE(q.isNull(QStringLiteral("MCH_NO")));
    EXPECT_TRUE(plat::isNull(q.value(1)));
    EXPECT_EQ(q.asText(QStringLiteral("MCH_PORT")), QString());
    EXPECT_EQ(plat::valueToInt(q.value(1)), 0);
}

TEST_F(QueryTest, ErrorsNameTheComponent) {
    SqlQuery q(conn.get(), QStringLiteral("SQL_Query"));
    q.setSql(QStringLiteral("SELECT MCH_NO FROM MCH_ITEM"));
    q.open();
    // The calls sit in try blocks because the text of the error is checked too; the line after
    // each call is reached only when nothing was thrown.
    try {
        q.value(QStringLiteral("NO_SUCH"));
        ADD_FAILURE() << "no error";
    } catch (const plat::PlatformError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("SQL_Query: Field 'NO_SUCH' not found"));
    }
    // The query selects one column, so position 0 is the only valid one.
    EXPECT_THROW(q.value(1), plat::PlatformError);
    // On a closed query next() is an error, while on an open one that has reached its end it does
    // nothing.
    q.close();
    try {
        q.next();
        ADD_FAILURE() << "no error";
    } catch (const plat::PlatformError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("SQL_Query: Cannot perform this operation on a closed dataset"));
    }
    // A parameter without a value is refused before the database sees the text.
    q.setSql(QStringLiteral("SELECT MCH_NO FROM MCH_ITEM WHERE MCH_NO = :NO"));
    try {
        q.open();
        ADD_FAILURE() << "no error";
    } catch (const plat::PlatformError& e) {
        // This error has two parts: a general text, and a detail that names the component and the
        // parameter.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("程式發生內部錯誤"))) << e.what();
        EXPECT_TRUE(e.detail().startsWith(QStringLiteral("SQL_Query: "))) << e.what();
        EXPECT_TRUE(e.detail().contains(QStringLiteral("NO"))) << e.what();
    }
}

// Each value holds something that would change the statement if it were pasted into the text:
// quotes, a semicolon, comment marks, a parameter name or a question mark. It must come back
// unchanged.
TEST_F(QueryTest, ParametersAreStoredLiterally) {
    const QString values[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("x'; DROP TABLE T;--"),
        QStringLiteral("SELECT * FROM T"),
        QStringLiteral(":NAME ? ; \"q\""),
        QString::fromUtf8("許功蓋"),   // second bytes 0x5C / 0x5C / 0x5C in Big5: backslash look-alikes
        QStringLiteral("/* c */ -- d"),
    };
    SqlQuery ins(conn.get(), QStringLiteral("SQLQuery1"));
    // :NAME stands twice but is set once; its value goes to both columns.
    ins.setSql(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_NAME, MCH_PLACE) VALUES (:NO, :NAME, :NAME)"));
    int n = 0;
    for (const QString& v : values) {
        // The rows get the keys X0 to X5. The text is set once, and each round only replaces the
        // values.
        ins.setParam(QStringLiteral("NO"), QStringLiteral("X%1").arg(n++));
        ins.setParam(QStringLiteral("NAME"), v);
        EXPECT_EQ(ins.execute(), 1) << v.toStdString();
    }
    SqlQuery q(conn.get(), QStringLiteral("SQLQuery2"));
    q.setSql(QStringLiteral("SELECT MCH_NAME, MCH_PLACE FROM MCH_ITEM WHERE MCH_NO = :NO"));
    // Counting starts again so that each value is looked up under the key it was stored with.
    n = 0;
    for (const QString& v : values) {
        q.setParam(QStringLiteral("NO"), QStringLiteral("X%1").arg(n++));
        // The query is still open from the round before; opening it again runs it with the new
        // value.
        q.open();
        ASSERT_FALSE(q.atEnd()) << v.toStdString();
        EXPECT_EQ(q.asText(0), v);
        EXPECT_EQ(q.asText(1), v);   // the same name bound at both places
    }
    // n is 6 after the loop, so 9 rows are expected: the three of the fixture and one for each
    // value.
    EXPECT_EQ(db.query(QStringLiteral("SELECT COUNT(*) FROM MCH_ITEM")).rows[0][0].toLongLong(), 3 + n);
}

TEST_F(QueryTest, ResetEmptiesTextAndExecuteCountsRows) {
    SqlQuery q(conn.get(), QStringLiteral("SQLQuery1"));
    q.setSql(QStringLiteral("SELECT MCH_NO FROM MCH_ITEM"));
    q.open();
    q.reset();
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.sql(), QString());
    q.addLine(QStringLiteral("UPDATE MCH_ITEM SET MCH_KIND = :K"));
    q.addLine(QStringLiteral("WHERE MCH_NO <> :NO"));
    // Lines are joined by a line break, with none before the first or after the last, and nothing
    // is left of the text before the reset.
    EXPECT_EQ(q.sql(), QStringLiteral("UPDATE MCH_ITEM SET MCH_KIND = :K\nWHERE MCH_NO <> :NO"));
    q.setParam(QStringLiteral("K"), QStringLiteral("KIOSK"));
    q.setParam(QStringLiteral("NO"), QStringLiteral("M01"));
    // Of the three rows M01 is excluded, so two are changed.
    EXPECT_EQ(q.execute(), 2);
    // Committed at once: another workstation sees it.
    EXPECT_EQ(db.query(QStringLiteral("SELECT COUNT(*) FROM MCH_ITEM WHERE MCH_KIND = 'KIOSK'")).rows[0][0].toLongLong(), 2);
}

TEST_F(QueryTest, DatabaseErrorReachesTheCallerWithItsText) {
    SqlQuery q(conn.get(), QStringLiteral("SQLQuery1"));
    q.setSql(QStringLiteral("SELECT NO_SUCH_COLUMN FROM MCH_ITEM"));
    try {
        q.open();
        ADD_FAILURE() << "no error";
    } catch (const plat::DatabaseError& e) {
        // The engine's own message must come through, including the name of the unknown column.
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO_SUCH_COLUMN"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("Column unknown"))) << e.what();
        EXPECT_EQ(e.sqlCode(), -206);
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_EQ(e.kind(), plat::DatabaseError::Kind::Other);
    }
    // An open that failed leaves the query closed, and the same object can take a new text and be
    // opened again.
    EXPECT_FALSE(q.isOpen());
    // The connection stays usable after the error.
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM MCH_ITEM"));
    q.open();
    EXPECT_EQ(plat::valueToInt(q.value(0)), 3);
}
