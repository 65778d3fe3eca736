// What the connection keeps between runs of one statement text must never leak into a run:
// texts shared down a column, the input layout of the last run, the translated query text,
// the described columns after a change of the table.
#include "TestDatabase.h"
#include "platform/core/CodePage.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/SqlQuery.h"

#include <gtest/gtest.h>

namespace {

const QString kInsert =
    QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW) VALUES (?, ?, ?)");

// Rows in key order; each name against the one above it: equal, null, a prefix, longer,
// the empty text next to null.
struct Row {
    const char* id;
    const char* name;   // nullptr: NULL
};
const Row kRows[] = {
    {"01", "名稱"}, {"02", "名稱"}, {"03", nullptr}, {"04", "名稱"}, {"05", "名稱二"}, {"06", "名稱"},
    {"07", "AB"},   {"08", "A"},    {"09", "AB"},    {"10", ""},     {"11", ""},      {"12", nullptr},
    {"13", ""},     {"14", "\xe5\x90\x8d"}, {"15", "\xe5\x90\x8d"},
};

QVariant nameOf(const Row& r) { return r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant(); }

void expectName(const QVariant& v, const Row& r, const QString& what) {
    if (!r.name) {
        EXPECT_TRUE(plat::isNull(v)) << qPrintable(what) << " " << r.id;
        return;
    }
    ASSERT_FALSE(plat::isNull(v)) << qPrintable(what) << " " << r.id;
    EXPECT_EQ(v.typeId(), QMetaType::QString) << r.id;
    EXPECT_EQ(v.toString(), QString::fromUtf8(r.name)) << qPrintable(what) << " " << r.id;
}

} // namespace

TEST(StatementCache, RepeatedTextsDownAColumnReadBackAsStored) {
    TestDatabase db;
    auto c = db.connect();
    for (const Row& r : kRows)
        c->execute(kInsert, {QString::fromLatin1(r.id), nameOf(r), r.name ? QVariant(QStringLiteral("Y")) : QVariant()});
    const QString select = QStringLiteral(
        "SELECT TOP_ITEMID, TOP_ITEMNAME, CAST(TOP_ITEMNAME AS CHAR(6)), WEB_SHOW FROM PROD_TOPITEM "
        "WHERE TOP_ITEMID >= ? ORDER BY TOP_ITEMID");
    // Twice from different first rows: a run starts without the rows of the run before.
    for (const char* from : {"01", "03", "10", "01"}) {
        const plat::ResultSet rs = c->select(select, {QString::fromLatin1(from)});
        int k = 0;
        while (QString::fromLatin1(kRows[k].id) < QString::fromLatin1(from)) ++k;
        ASSERT_EQ(rs.rows.size(), qsizetype(std::size(kRows) - k)) << from;
        for (const auto& row : rs.rows) {
            const Row& r = kRows[k++];
            EXPECT_EQ(row[0].toString(), QString::fromLatin1(r.id));
            expectName(row[1], r, QStringLiteral("varchar from %1").arg(QString::fromLatin1(from)));
            if (r.name) {
                // A fixed-width text keeps its padding to six bytes of the code page.
                const QString name = QString::fromUtf8(r.name);
                EXPECT_EQ(plat::CodePage::encode(row[2].toString()).size(), 6) << r.id;
                EXPECT_EQ(row[2].toString().trimmed(), name) << r.id;
            } else {
                EXPECT_TRUE(plat::isNull(row[2])) << r.id;
            }
            EXPECT_EQ(plat::isNull(row[3]), r.name == nullptr) << r.id;
        }
    }
}

TEST(StatementCache, SameTextRunWithValuesOfOtherKinds) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, SORT_ORD) VALUES (?, ?, ?)"),
               {QStringLiteral("01"), QStringLiteral("名"), qint64(5)});
    c->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, SORT_ORD) VALUES (?, ?, ?)"),
               {QStringLiteral("02"), QStringLiteral("名稱較長的名字"), QVariant()});
    const QString bySort = QStringLiteral("SELECT TOP_ITEMID FROM PROD_TOPITEM WHERE SORT_ORD = ?");
    struct Case {
        QVariant value;
        int rows;
    };
    const Case sorts[] = {{qint64(5), 1},   {QStringLiteral("5"), 1}, {QVariant(), 0}, {5.0, 1},
                          {QVariant::fromValue(plat::Decimal{50, 1}), 1}, {qint64(6), 0}, {QVariant(), 0},
                          {5, 1}};
    for (const Case& k : sorts)
        EXPECT_EQ(c->select(bySort, {k.value}).rows.size(), k.rows) << qPrintable(k.value.toString());

    const QString byName = QStringLiteral("SELECT TOP_ITEMID FROM PROD_TOPITEM WHERE TOP_ITEMNAME = ?");
    const struct {
        QVariant value;
        const char* id;   // nullptr: no row
    } names[] = {{QStringLiteral("名"), "01"},
                 {QStringLiteral("名稱較長的名字"), "02"},
                 {QVariant(), nullptr},
                 {QStringLiteral("名"), "01"},
                 {QStringLiteral(""), nullptr},
                 {QStringLiteral("名稱較長的名字"), "02"}};
    for (const auto& n : names) {
        const plat::ResultSet rs = c->select(byName, {n.value});
        ASSERT_EQ(rs.rows.size(), n.id ? 1 : 0) << qPrintable(n.value.toString());
        if (n.id) {
            EXPECT_EQ(rs.rows[0][0].toString(), QString::fromLatin1(n.id));
        }
    }
}

TEST(StatementCache, TableChangedOnTheSameConnectionIsDescribedAnew) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES (?)"), {QStringLiteral("A")});
    const QString all = QStringLiteral("SELECT * FROM PUB_PARAM");
    const plat::ResultSet before = c->select(all, {});
    c->execute(QStringLiteral("ALTER TABLE PUB_PARAM ADD EXTRA_NOTE VARCHAR(8)"), {});
    c->execute(QStringLiteral("UPDATE PUB_PARAM SET EXTRA_NOTE = ?"), {QStringLiteral("甲乙")});
    const plat::ResultSet after = c->select(all, {});
    ASSERT_EQ(after.columns.size(), before.columns.size() + 1);
    EXPECT_EQ(after.columns.last().name, QStringLiteral("EXTRA_NOTE"));
    ASSERT_EQ(after.rows.size(), 1);
    EXPECT_EQ(after.rows[0].last().toString(), QStringLiteral("甲乙"));
}

// A change of the schema is not kept: the same text run again at once is prepared anew, never
// answered with the statement that was let go, and the next texts find theirs.
TEST(StatementCache, SchemaChangeRunAgainAtOnceIsPreparedAnew) {
    TestDatabase db;
    auto c = db.connect();
    const QString read = QStringLiteral(
        "SELECT CAST(RDB$DESCRIPTION AS VARCHAR(40)) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PUB_PARAM'");
    for (const char* text : {"first", "second"}) {
        const QString comment = QStringLiteral("COMMENT ON TABLE PUB_PARAM IS '%1'").arg(QLatin1String(text));
        c->execute(comment, {});
        c->execute(comment, {});
        const plat::ResultSet rs = c->select(read, {});
        ASSERT_EQ(rs.rows.size(), 1);
        EXPECT_EQ(rs.rows[0][0].toString(), QLatin1String(text));
    }
}

TEST(StatementCache, QueryTextChangedAfterAnOpenIsTranslatedAnew) {
    TestDatabase db;
    auto c = db.connect();
    for (const char* id : {"01", "02", "03"})
        c->execute(kInsert, {QString::fromLatin1(id), QStringLiteral("N"), QVariant()});
    plat::SqlQuery q(c.get(), QStringLiteral("SQLQuery1"));
    q.addLine(QStringLiteral("SELECT TOP_ITEMID FROM PROD_TOPITEM"));
    q.open();
    EXPECT_EQ(q.rowCount(), 3);
    q.addLine(QStringLiteral("WHERE TOP_ITEMID > :FROM_ID"));
    q.setParam(QStringLiteral("FROM_ID"), QStringLiteral("01"));
    q.open();
    EXPECT_EQ(q.rowCount(), 2);
    q.setSql(QStringLiteral("SELECT TOP_ITEMID FROM PROD_TOPITEM WHERE TOP_ITEMID = :ID"));
    q.setParam(QStringLiteral("ID"), QStringLiteral("03"));
    q.open();
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.asText(0), QStringLiteral("03"));
    q.reset();
    q.addLine(QStringLiteral("SELECT COUNT(*) FROM PROD_TOPITEM WHERE TOP_ITEMID < :ID"));
    EXPECT_THROW(q.open(), plat::PlatformError);   // reset dropped the values too
    q.setParam(QStringLiteral("ID"), QStringLiteral("03"));
    q.open();
    EXPECT_EQ(q.value(0).toLongLong(), 2);
}

// More texts than the cache keeps: it starts over, and every statement, the ones prepared
// anew among them, still runs with its own columns and values. A text the engine refuses
// is refused again the next time rather than kept half prepared.
TEST(StatementCache, MoreTextsThanItHoldsAndRefusedTextsLeaveItWorking) {
    TestDatabase db;
    auto c = db.connect();
    const auto textOf = [](int i) {
        return QStringLiteral("SELECT CAST(? AS INTEGER) + %1 AS C%1 FROM RDB$DATABASE").arg(i);
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            const plat::ResultSet rs = c->select(textOf(i), {round});
            ASSERT_EQ(rs.columns.size(), 1) << i;
            EXPECT_EQ(rs.columns[0].name, QStringLiteral("C%1").arg(i));
            ASSERT_EQ(rs.rows.size(), 1) << i;
            EXPECT_EQ(rs.rows[0][0].toLongLong(), i + round) << i;
        }
    }
    const QString refused = QStringLiteral("SELECT NO_SUCH_COLUMN FROM RDB$DATABASE WHERE 1 = ?");
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(c->select(refused, {1}), plat::DatabaseError) << attempt;
    EXPECT_EQ(c->select(textOf(7), {1}).rows[0][0].toLongLong(), 8);
}

TEST(StatementCache, TextSetAgainReplacesTheLinesAddedSince) {
    TestDatabase db;
    auto c = db.connect();
    for (const char* id : {"01", "02", "03"})
        c->execute(kInsert, {QString::fromLatin1(id), QStringLiteral("N"), QVariant()});
    plat::SqlQuery q(c.get(), QStringLiteral("SQLQuery1"));
    const QString all = QStringLiteral("SELECT TOP_ITEMID FROM PROD_TOPITEM");
    q.setSql(all);
    q.open();
    EXPECT_EQ(q.rowCount(), 3);
    q.addLine(QStringLiteral("WHERE TOP_ITEMID > '01'"));
    q.open();
    EXPECT_EQ(q.rowCount(), 2);
    q.setSql(all);
    EXPECT_EQ(q.sql(), all);
    q.open();
    EXPECT_EQ(q.rowCount(), 3);
    q.reset();
    q.setSql(all);
    EXPECT_EQ(q.sql(), all);
    q.open();
    EXPECT_EQ(q.rowCount(), 3);
}
