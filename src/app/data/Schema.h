#pragma once
// The tables, columns, indexes and privileges the window relies on, written once. The
// installation check, the upgrade and the database creation take them from here; a test
// holds the shipped schema script and the grants script to them, so neither can drift.
#include <QString>
#include <QStringList>
#include <QVector>

namespace appdata {

enum class ColumnType { Varchar, Integer, Double };

// What the window does with a table, as the privileges a database user needs for it.
enum Privilege : unsigned { Select = 1u, Insert = 2u, Update = 4u, Delete = 8u };
inline constexpr Privilege AllPrivileges[] = {Select, Insert, Update, Delete};

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Varchar;
    int width = 0;          // bytes of a text in the shipped schema; 0 for numbers
    bool notNull = false;
    bool named = false;     // the window reads or writes it by name
    int position = -1;      // 0-based, where the window reads it by position; -1: never
    int writes = 0;         // bytes the window may write into it; 0: no width of its own
    bool quoted = false;    // a reserved word: DDL names it in double quotes
};

struct TableDef {
    QString name;                // as the statements spell it
    QVector<ColumnDef> columns;  // in column order
    QStringList primaryKey;
    int readsUpTo = 0;           // the window reads up to this column (1-based) by position
    unsigned privileges = Select;
};

struct IndexDef {
    QString name, table, column;
    QString purpose;   // what the window needs it for; empty: made by the schema, not checked
};

const QVector<TableDef>& schemaTables();
const QVector<IndexDef>& schemaIndexes();
const TableDef* schemaTable(const QString& name);   // by name, case-insensitive

// DDL texts for one described object: built from the description alone, never from input.
QString columnTypeDdl(const ColumnDef& c);           // VARCHAR(10), INTEGER, DOUBLE PRECISION
QString columnNameDdl(const ColumnDef& c);           // LOCAL in quotes
QString createTableDdl(const TableDef& t);
QString addColumnDdl(const TableDef& t, const ColumnDef& c);
QString createIndexDdl(const IndexDef& i);

QString privilegeName(Privilege p);                  // SELECT, INSERT, UPDATE, DELETE
QStringList privilegeNames(unsigned privileges);     // in the order above

} // namespace appdata
