// The schema description against what ships: the schema script, the DDL the description
// builds for --upgrade, the grants script and the fields of CDS_PDITEM must all say the same,
// so none of them can drift from the others.
#include "TestDatabase.h"
#include "data/PdItemFields.h"
#include "data/Schema.h"
#include "platform/core/Value.h"
#include "platform/sql/CreateDatabase.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace appdata;

// As one text of lines, so a failure shows the lines that differ.
std::string lines(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

// Yields columns by table and then by position, the order catalogSchema relies on. The character
// length comes first because the field length counts bytes, several per character in a multibyte
// set; numbers have none and fall back to the field length. A null flag that is not set is NULL in
// the catalog and becomes 0.
const QString CatalogColumns = QStringLiteral(
    "SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
    "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), COALESCE(rf.RDB$NULL_FLAG, 0) "
    "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
    "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, rf.RDB$FIELD_POSITION");

// One row per column of an index, in key order. The outer join keeps indexes that serve no
// constraint, with '' as their type. TRIM removes the blanks that pad catalog names.
const QString CatalogIndexes = QStringLiteral(
    "SELECT TRIM(i.RDB$RELATION_NAME), TRIM(i.RDB$INDEX_NAME), TRIM(s.RDB$FIELD_NAME), "
    "COALESCE(TRIM(c.RDB$CONSTRAINT_TYPE), '') "
    "FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2, s.RDB$FIELD_POSITION");

// One line per column (in table and column order), per primary key and per index.
QStringList describedSchema() {
    QStringList out;
    QVector<TableDef> tables = schemaTables();
    // Sorted as the catalog query sorts, by upper-case name. tables is a copy, so the description
    // keeps its own order.
    std::sort(tables.begin(), tables.end(),
              [](const TableDef& a, const TableDef& b) { return a.name.toUpper() < b.name.toUpper(); });
    for (const TableDef& t : tables) {
        for (const ColumnDef& c : t.columns)
            out << QStringLiteral("%1.%2 %3%4").arg(t.name.toUpper(), c.name.toUpper(), columnTypeDdl(c),
                                                   c.notNull ? QStringLiteral(" NOT NULL") : QString());
        if (!t.primaryKey.isEmpty())
            out << QStringLiteral("%1 PRIMARY KEY (%2)").arg(t.name.toUpper(), t.primaryKey.join(QStringLiteral(", ")).toUpper());
    }
    // Stay in the description's order, which catalogSchema follows. The index's name and column
    // are not raised to upper case, so they have to be described just as the catalog stores them.
    for (const IndexDef& i : schemaIndexes())
        out << QStringLiteral("INDEX %1 ON %2 (%3)").arg(i.name, i.table.toUpper(), i.column);
    return out;
}

// Turns the catalog's type codes into the words columnTypeDdl must produce, or equal columns would
// differ as text. Only VARCHAR shows its length. A code not listed gives text such as "type 16",
// which then stands out in the comparison.
QString typeText(int type, int length) {
    switch (type) {
    case 37: return QStringLiteral("VARCHAR(%1)").arg(length);
    case 8: return QStringLiteral("INTEGER");
    case 27: return QStringLiteral("DOUBLE PRECISION");
    default: return QStringLiteral("type %1").arg(type);
    }
}

// Reads the database into the same lines as describedSchema, so the two can be compared as text.
// The indexes are read first, because each table's key line has to follow directly after its
// columns.
QStringList catalogSchema(plat::Connection& c) {
    QStringList out, indexes;
    QString lastTable;
    QHash<QString, QStringList> keys;   // table -> primary key columns, in order
    QStringList keyOrder;
    for (const auto& r : c.select(CatalogIndexes, {}).rows) {
        const QString table = plat::valueToText(r.value(0)), name = plat::valueToText(r.value(1));
        const QString column = plat::valueToText(r.value(2));
        // Key columns are gathered per table: rows for A and B become "PRIMARY KEY (A, B)". An
        // index behind another kind of constraint is listed like a plain one, and an index over
        // two columns gives two lines.
        if (plat::valueToText(r.value(3)) == QLatin1String("PRIMARY KEY")) keys[table] << column;
        else indexes << QStringLiteral("INDEX %1 ON %2 (%3)").arg(name, table, column);
    }
    // Adds the key line of the table just passed, if it has a key. On the first row lastTable is
    // still empty, so nothing is written.
    const auto closeTable = [&] {
        if (!lastTable.isEmpty() && keys.contains(lastTable))
            out << QStringLiteral("%1 PRIMARY KEY (%2)").arg(lastTable, keys[lastTable].join(QStringLiteral(", ")));
    };
    for (const auto& r : c.select(CatalogColumns, {}).rows) {
        const QString table = plat::valueToText(r.value(0));
        if (table != lastTable) {
            closeTable();
            lastTable = table;
        }
        out << QStringLiteral("%1.%2 %3%4").arg(table, plat::valueToText(r.value(1)),
                                               typeText(r.value(2).toInt(), r.value(3).toInt()),
                                               r.value(4).toInt() ? QStringLiteral(" NOT NULL") : QString());
    }
    // No change of table follows the last one, so its key has to be written here.
    closeTable();
    // Indexes in the description's order.
    QStringList ordered;
    // Moves each described index from the catalog's list to ordered. One that the database lacks
    // is simply not added, and the comparison then shows its line as absent.
    for (const IndexDef& i : schemaIndexes()) {
        const QString line = QStringLiteral("INDEX %1 ON %2 (%3)").arg(i.name, i.table.toUpper(), i.column);
        if (indexes.removeOne(line)) ordered << line;
    }
    // What remains in indexes matches nothing described; placed at the end, it makes the
    // comparison fail.
    return out + ordered + indexes;
}

TEST(SchemaDescription, IsWhatTheShippedScriptCreates) {
    TestDatabase db;   // made from the shipped script
    auto c = db.connect();
    EXPECT_EQ(lines(catalogSchema(*c)), lines(describedSchema()));
}

TEST(SchemaDescription, BuildsTheSameTablesAndIndexesAsTheScript) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Tables come before indexes, as an index can only be created on a table that exists.
    QStringList ddl;
    for (const TableDef& t : schemaTables()) ddl << createTableDdl(t);
    for (const IndexDef& i : schemaIndexes()) ddl << createIndexDdl(i);
    // Borrowed for the connection settings alone: the database path is replaced on the next line,
    // and the temporary TestDatabase is gone by then.
    plat::ConnectionParams p = TestDatabase().params();
    p.database = dir.path() + QStringLiteral("/built.fdb");
    plat::createDatabase(p, ddl.join(QStringLiteral(";\n")), false);
    // Declared after dir, so the connection is destroyed before the folder holding its file is
    // removed.
    plat::Connection c;
    c.open(p);
    EXPECT_EQ(lines(catalogSchema(c)), lines(describedSchema()));
}

TEST(SchemaDescription, AddsEachColumnAsDescribed) {
    // An added column is what the table would have had, only without NOT NULL.
    TestDatabase db;
    const TableDef& item = *schemaTable(QStringLiteral("PROD_ITEM"));
    for (const char* name : {"CHRCODE", "LOCAL", "DEF_PROFIT", "SORT_ORD"}) {
        SCOPED_TRACE(name);
        const auto col = std::find_if(item.columns.begin(), item.columns.end(),
                                      [&](const ColumnDef& c) { return c.name == QLatin1String(name); });
        ASSERT_NE(col, item.columns.end());
        // Dropping and adding again sends the column to the end of the table, so the real table
        // changes its order with each pass.
        db.exec(QStringLiteral("ALTER TABLE PROD_ITEM DROP %1").arg(columnNameDdl(*col)));
        db.exec(addColumnDdl(item, *col));
    }
    auto c = db.connect();
    QStringList expected = describedSchema(), found = catalogSchema(*c);
    // Added at the end, in the order above.
    for (const char* name : {"CHRCODE", "LOCAL", "DEF_PROFIT", "SORT_ORD"}) {
        // The blank after the name keeps LOCAL from matching a longer name that starts the same.
        // The text is escaped because '.' would otherwise match any character.
        const QString prefix = QStringLiteral("PROD_ITEM.%1 ").arg(QLatin1String(name));
        const QStringList line = expected.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
        ASSERT_EQ(line.size(), 1);
        expected.removeOne(line.first());
        // The key line directly follows the last column, so inserting before it appends to the
        // columns. Four passes leave CHRCODE, LOCAL, DEF_PROFIT and SORT_ORD as the last four, in
        // that order. The position is looked up after the removal, which has shifted the lines.
        expected.insert(expected.indexOf(QStringLiteral("PROD_ITEM PRIMARY KEY (PD_ITEMID)")), line.first());
    }
    EXPECT_EQ(lines(found), lines(expected));
}

TEST(SchemaDescription, EveryCaptionOfTheGridNamesAColumn) {
    // A caption keyed by a misspelt name would leave its column showing its bare name.
    QStringList bare;
    for (const plat::FieldDef& f : PdItemFields())
        if (f.displayLabel.isEmpty()) bare << f.name;
    // The fields meant to have no caption, in field order. A new field without one fails here
    // until it gets a caption or joins this list.
    EXPECT_EQ(bare, QStringList({"PD_GRPID", "CHG_DATE", "CHG_USER", "SORT_ORD"}));
}

TEST(SchemaDescription, ProdItemIsTheFieldsOfTheRecordSet) {
    const TableDef& item = *schemaTable(QStringLiteral("PROD_ITEM"));
    const plat::FieldDefs& fields = PdItemFields();
    // Must stop the test on a mismatch, as the loop uses one index for both lists.
    ASSERT_EQ(item.columns.size(), fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const ColumnDef& c = item.columns[i];
        const plat::FieldDef& f = fields[i];
        SCOPED_TRACE(f.name.toStdString());
        EXPECT_EQ(c.name, f.name);
        EXPECT_TRUE(c.named);
        // Any field type other than String and Integer is expected to be stored as a double.
        const ColumnType type = f.type == plat::FieldType::String    ? ColumnType::Varchar
                                : f.type == plat::FieldType::Integer ? ColumnType::Integer
                                                                     : ColumnType::Double;
        EXPECT_EQ(int(c.type), int(type));
        // Widths are compared for text alone; the size of a number field plays no part.
        if (c.type == ColumnType::Varchar) {
            EXPECT_EQ(c.width, f.size);
            EXPECT_EQ(c.writes, f.size);
        }
        EXPECT_EQ(c.notNull, f.required);
    }
}

TEST(SchemaDescription, GrantsScriptGivesExactlyTheDescribedPrivileges) {
    QFile f(QStringLiteral(BRISOLT_GRANTS_SQL));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Takes one whole grant per line: "GRANT SELECT, INSERT ON SYS_FORMDATA TO SHOPUSER;" gives
    // "SELECT, INSERT" and "SYS_FORMDATA".
    const QRegularExpression grant(QStringLiteral("^GRANT ([A-Z, ]+) ON (\\w+) TO SHOPUSER;$"));
    QHash<QString, unsigned> granted;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Only blank lines, comments and COMMIT may be passed over. Any other line has to be a
        // grant, so one broken over two lines fails instead of going unnoticed.
        if (line.isEmpty() || line.startsWith(QLatin1String("--")) || line == QLatin1String("COMMIT;")) continue;
        const QRegularExpressionMatch m = grant.match(line);
        ASSERT_TRUE(m.hasMatch()) << "not a grant to SHOPUSER: " << line.toStdString();
        for (const QString& word : m.captured(1).split(QStringLiteral(", "))) {
            // Stays 0 for a word that names no known privilege, and the check after the loop
            // reports it.
            unsigned bit = 0;
            for (const Privilege p : AllPrivileges)
                if (privilegeName(p) == word) bit = p;
            EXPECT_NE(bit, 0u) << word.toStdString();
            // A table's first use starts from 0, and several grants on one table add up. Upper
            // case makes prod_depart match its key in described.
            granted[m.captured(2).toUpper()] |= bit;
        }
    }
    QHash<QString, unsigned> described;
    for (const TableDef& t : schemaTables()) described[t.name.toUpper()] = t.privileges;
    // Equality works both ways: a privilege too many fails like one too few. A described table
    // with no grant line fails as well, since granted then has no entry for it.
    EXPECT_EQ(granted, described);
}

} // namespace
