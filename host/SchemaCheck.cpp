/*
 * Compares a live Firebird database, read through its system tables, with the schema description
 * in appdata, and turns each difference into a finding. checkSchema goes through the tables first
 * and keeps their columns, then judges the indexes against what it kept and against the columns
 * its own fixes will add. Its findings therefore stand in an order in which their statements can
 * be run. checkGrants works separately and compares privileges as bit sets. A database error
 * becomes a Fail finding instead of leaving either function.
 */
#include "SchemaCheck.h"

#include "data/Schema.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/sql/Connection.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace check {

namespace {

using appdata::ColumnDef;
using appdata::ColumnType;
using appdata::IndexDef;
using appdata::TableDef;

SchemaFinding ok(const QString& what, const QString& text) { return {{Finding::Status::Ok, what, text}, {}}; }
// Without a fix the failure is one that no statement here mends, and --upgrade counts it as such.
SchemaFinding fail(const QString& what, const QString& text, const QString& fix = {}) {
    return {{Finding::Status::Fail, what, text}, fix};
}
SchemaFinding skip(const QString& what, const QString& text) { return {{Finding::Status::Skip, what, text}, {}}; }

// One column as the database has it, in contrast to ColumnDef, which says what is wanted.
struct Column {
    QString name;
    int type = 0;    // RDB$FIELD_TYPE
    int scale = 0;
    int length = 0;  // characters for texts
};

// Names in the system tables are padded with blanks, hence TRIM. The order by position matters:
// the index in the resulting list is what the checks by position compare with. The character
// length is NULL for columns that are not texts, and the length in bytes then takes its place.
const QString ColumnsOfTable = QStringLiteral(
    "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SCALE, 0), "
    "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH) "
    "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION");

// Segment position 0 restricts this to indexes that begin with the column; one that has it second
// does not count. Active indexes sort first, then by name, so the caller needs only the first row:
// with A inactive and B active, B comes first.
const QString IndexesOnColumn = QStringLiteral(
    "SELECT TRIM(i.RDB$INDEX_NAME), COALESCE(i.RDB$INDEX_INACTIVE, 0) "
    "FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "WHERE i.RDB$RELATION_NAME = ? AND s.RDB$FIELD_NAME = ? AND s.RDB$FIELD_POSITION = 0 "
    "ORDER BY 2, 1");

// Unquoted names are stored in upper case, so the name is raised before the lookup. An unknown
// table is no error to this query: it gives an empty list, which checkSchema takes as a missing
// table.
QVector<Column> columnsOf(plat::Connection& c, const QString& table) {
    QVector<Column> out;
    for (const auto& row : c.select(ColumnsOfTable, {table.toUpper()}).rows)
        out.append({plat::valueToText(row.value(0)), row.value(1).toInt(), row.value(2).toInt(), row.value(3).toInt()});
    return out;
}

// RDB$FIELDS.RDB$FIELD_TYPE
enum FieldTypeCode {
    Smallint = 7, Integer = 8, Float = 10, Date = 12, Time = 13, Char = 14, Bigint = 16, Boolean = 23,
    Double = 27, Timestamp = 35, Varchar = 37, Blob = 261
};

bool isText(const Column& c) { return c.type == Char || c.type == Varchar; }
bool isInteger(const Column& c) { return c.type == Smallint || c.type == Integer || c.type == Bigint; }
// Firebird stores NUMERIC as a scaled integer, so the type code alone is not enough: a
// NUMERIC(9,2) can be an INTEGER with scale -2. It fails here but passes isNumber, which ignores
// the scale.
bool isWhole(const Column& c) { return isInteger(c) && c.scale == 0; }
bool isNumber(const Column& c) { return isInteger(c) || c.type == Float || c.type == Double; }

// Used in messages only. The scale is negative for decimals, so -2 reads as NUMERIC with 2
// decimals. A type code not listed is shown as its number.
QString typeName(const Column& c) {
    switch (c.type) {
    case Char: return QStringLiteral("CHAR(%1)").arg(c.length);
    case Varchar: return QStringLiteral("VARCHAR(%1)").arg(c.length);
    case Smallint:
    case Integer:
    case Bigint:
        if (c.scale < 0) return QStringLiteral("NUMERIC with %1 decimals").arg(-c.scale);
        return c.type == Smallint ? QStringLiteral("SMALLINT")
               : c.type == Integer ? QStringLiteral("INTEGER")
                                   : QStringLiteral("BIGINT");
    case Float: return QStringLiteral("FLOAT");
    case Double: return QStringLiteral("DOUBLE PRECISION");
    case Date: return QStringLiteral("DATE");
    case Time: return QStringLiteral("TIME");
    case Timestamp: return QStringLiteral("TIMESTAMP");
    case Boolean: return QStringLiteral("BOOLEAN");
    case Blob: return QStringLiteral("BLOB");
    default: return QStringLiteral("type %1").arg(c.type);
    }
}

// What the window needs of a column: a text of some width, a whole number (sort orders),
// any number (the record set's floats).
QString kindName(const ColumnDef& n) {
    switch (n.type) {
    case ColumnType::Integer: return QStringLiteral("a whole number");
    case ColumnType::Double: return QStringLiteral("a number");
    case ColumnType::Varchar:
        // With writes at 0 no width is demanded, so the message names none.
        return n.writes ? QStringLiteral("a text of at least %1 bytes").arg(n.writes) : QStringLiteral("a text");
    }
    return {};
}

// Looks at the kind alone; columnProblems judges the width of a text afterwards. CHAR and VARCHAR
// both hold a text, and a wanted Double also accepts integers and NUMERIC.
bool kindHolds(const ColumnDef& n, const Column& c) {
    switch (n.type) {
    case ColumnType::Varchar: return isText(c);
    case ColumnType::Integer: return isWhole(c);
    case ColumnType::Double: return isNumber(c);
    }
    return false;
}

// A column is checked when it is looked up by name or read by position; a negative position means
// not by position. Columns with neither are still in the description but cause no finding when
// absent.
bool needed(const ColumnDef& n) { return n.named || n.position >= 0; }

// The problems of one needed column (missing, of another kind, too narrow), each with the
// statement that mends it where one does so without touching the column's values.
QVector<SchemaFinding> columnProblems(const QString& what, const TableDef& t, const ColumnDef& n, const Column* found) {
    const QString table = t.name.toUpper();
    if (!found) {
        const QString add = appdata::addColumnDdl(t, n);
        return {fail(what, QStringLiteral("no column %1 (%2); %3").arg(n.name, kindName(n), add), add)};
    }
    // A column known only by its position is shown by number, counted from 1: position 2 becomes
    // column 3.
    const QString name = n.named ? found->name : QStringLiteral("column %1").arg(n.position + 1);
    // No fix is passed, since changing the kind would mean converting the stored values. The
    // return also keeps the width test below from seeing a column that is not a text.
    if (!kindHolds(n, *found))
        return {fail(what, QStringLiteral("%1 is %2: the window needs %3").arg(name, typeName(*found), kindName(n)))};
    // The length is in characters and writes is in bytes. A text of n bytes has at most n
    // characters, so a column of that many characters is wide enough. A VARCHAR(10) with writes at
    // 20 gets a statement that makes it VARCHAR(20); a CHAR stays a CHAR. The statement only
    // widens, so stored texts keep their values.
    if (n.type == ColumnType::Varchar && found->length < n.writes) {
        const QString alter = QStringLiteral("ALTER TABLE %1 ALTER %2 TYPE %3(%4)")
                                  .arg(table, appdata::columnNameDdl(n).toUpper(),
                                       found->type == Char ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR"))
                                  .arg(n.writes);
        return {fail(what, QStringLiteral("%1 is %2: the window writes up to %3 bytes; %4")
                               .arg(name, typeName(*found))
                               .arg(n.writes)
                               .arg(alter),
                     alter)};
    }
    return {};
}

// Every problem of one table. The columns the window reads by position are judged together,
// so one column moved is one line, not one per column it shifted.
QVector<SchemaFinding> tableProblems(const QString& what, const TableDef& t, const QVector<Column>& columns) {
    QVector<SchemaFinding> problems;
    QStringList misplaced;
    for (const ColumnDef& n : t.columns) {
        if (!needed(n)) continue;
        // Points into columns, which must stay unchanged while the pointer is used; its distance
        // from the start also gives the column's real place below.
        const Column* found = nullptr;
        // Without a name there is only the position to go by. If the table is too short, the gap
        // goes into the common line, and columnProblems is not called, as it would propose adding
        // the column.
        if (!n.named) {
            if (n.position < columns.size()) found = &columns[n.position];
            else misplaced << QStringLiteral("no column %1").arg(n.position + 1);
        } else {
            for (const Column& c : columns)
                if (c.name.compare(n.name, Qt::CaseInsensitive) == 0) found = &c;
            // A column can be found by name and still stand in the wrong place. One wanted at
            // position 2 but found fifth gives: is column 5, not 3. Its kind and width are checked
            // all the same.
            if (found && n.position >= 0 &&
                (n.position >= columns.size() || columns[n.position].name.compare(n.name, Qt::CaseInsensitive) != 0))
                misplaced << QStringLiteral("%1 is column %2, not %3").arg(found->name).arg(found - columns.data() + 1).arg(n.position + 1);
        }
        if (found || n.named) problems += columnProblems(what, t, n, found);
    }
    // Carries no fix: the order of columns is not changed by any statement offered here.
    if (!misplaced.isEmpty())
        problems << fail(what, QStringLiteral("the window reads columns by position and finds: %1")
                                   .arg(misplaced.join(QStringLiteral(", "))));
    // readsUpTo counts from 1, so it compares directly with the size: 8 columns with readsUpTo at
    // 10 fail, 10 pass.
    if (columns.size() < t.readsUpTo)
        problems << fail(what, QStringLiteral("%1 columns: the window reads column %2 by position")
                                   .arg(columns.size())
                                   .arg(t.readsUpTo));
    return problems;
}

// Lists up to six names and gives just their number from seven on, to keep the report line short.
// With readsUpTo at 0 the part about positions is left out.
QString summary(const TableDef& t, qsizetype columnCount) {
    QStringList names;
    for (const ColumnDef& n : t.columns)
        if (n.named) names << n.name.toUpper();
    QString text = names.isEmpty()      ? QStringLiteral("texts in the columns read by position")
                   : names.size() > 6 ? QStringLiteral("all %1 columns of the window's record set").arg(names.size())
                                      : names.join(QStringLiteral(", "));
    if (t.readsUpTo) text += QStringLiteral("; %1 columns (the window reads up to column %2)").arg(columnCount).arg(t.readsUpTo);
    return text;
}

// The result is Skip when the column is absent, Fail when no index begins with it or only inactive
// ones do, and Ok otherwise. An active index under another name is good enough.
SchemaFinding checkIndex(plat::Connection& c, const IndexDef& n, bool columnThere, bool columnComes) {
    const QString what = QStringLiteral("index for the %1").arg(n.purpose);
    const QString on = QStringLiteral("%1.%2").arg(n.table, n.column);
    const QString create = appdata::createIndexDdl(n);
    // Tested before the query: a missing column has no index rows either, and would otherwise be
    // reported as a missing index with a statement that cannot run yet.
    if (!columnThere) {
        SchemaFinding f = skip(what, QStringLiteral("%1 is missing").arg(on));
        // Made with the column that --upgrade adds.
        if (columnComes) f.fix = create;
        return f;
    }
    const auto rows = c.select(IndexesOnColumn, {n.table, n.column}).rows;
    if (rows.isEmpty()) return fail(what, QStringLiteral("none on %1; create it with: %2").arg(on, create), create);
    const QString name = plat::valueToText(rows.first().value(0));
    // Active indexes come first in the rows, so an inactive first row means that none is active.
    if (rows.first().value(1).toInt() != 0) {
        const QString activate = QStringLiteral("ALTER INDEX %1 ACTIVE").arg(name);
        // DDL names only what the description names: another index stays the user's to mend.
        return fail(what, QStringLiteral("%1 on %2 is inactive; activate it with: %3").arg(name, on, activate),
                    name == n.name ? QStringLiteral("ALTER INDEX %1 ACTIVE").arg(n.name) : QString());
    }
    return ok(what, QStringLiteral("%1 on %2").arg(name, on));
}

} // namespace

QVector<SchemaFinding> checkSchema(plat::Connection* c) {
    if (!c) return {skip(QStringLiteral("tables"), QStringLiteral("no database"))};
    QVector<SchemaFinding> out;
    // Keyed by upper-case table name and filled by the table loop, so the index loop needs no
    // second query for columns.
    QHash<QString, QVector<Column>> seen;
    QSet<QString> coming;   // TABLE.COLUMN that a fix below adds
    for (const TableDef& t : appdata::schemaTables()) {
        const QString what = QStringLiteral("table %1").arg(t.name);
        // Caught per table, so one failure does not stop the others. If reading the columns
        // failed, the table is absent from seen, and its checked indexes are skipped without a
        // fix.
        try {
            const QVector<Column> columns = columnsOf(*c, t.name);
            seen.insert(t.name.toUpper(), columns);
            if (columns.isEmpty()) {
                out << fail(what, QStringLiteral("missing; brisolt-host --upgrade creates it"), appdata::createTableDdl(t));
                // The created table brings all its columns, so its indexes may carry their create
                // statements even though the columns are not there yet.
                for (const ColumnDef& col : t.columns) coming.insert(t.name.toUpper() + QLatin1Char('.') + col.name.toUpper());
                continue;
            }
            const QVector<SchemaFinding> problems = tableProblems(what, t, columns);
            for (const ColumnDef& col : t.columns) {
                bool there = false;
                for (const Column& found : columns) there = there || found.name.compare(col.name, Qt::CaseInsensitive) == 0;
                // Follows columnProblems, which offers an add statement for a named column that is
                // absent and for no other. If the two drift apart, an index statement could run
                // without its column.
                if (col.named && !there) coming.insert(t.name.toUpper() + QLatin1Char('.') + col.name.toUpper());
            }
            out += problems;
            if (problems.isEmpty()) out << ok(what, summary(t, columns.size()));
        } catch (const plat::PlatformError& e) {
            out << fail(what, e.detail());
        }
    }
    for (const IndexDef& n : appdata::schemaIndexes()) {
        // An index described without a purpose is not checked and yields no statement.
        if (n.purpose.isEmpty()) continue;
        bool there = false;
        for (const Column& col : seen.value(n.table.toUpper()))
            if (col.name.compare(n.column, Qt::CaseInsensitive) == 0) there = true;
        try {
            // Index findings are appended after all table findings. --upgrade runs the fixes in
            // this order, so a table or column exists before its index is created.
            out << checkIndex(*c, n, there, coming.contains(n.table.toUpper() + QLatin1Char('.') + n.column.toUpper()));
        } catch (const plat::PlatformError& e) {
            out << fail(QStringLiteral("index for the %1").arg(n.purpose), e.detail());
        }
    }
    return out;
}

namespace {

// With the database's owner, who may use every table whatever the grants say.
const QString CurrentUserAndRole = QStringLiteral(
    "SELECT CURRENT_USER, CURRENT_ROLE, (SELECT TRIM(MON$OWNER) FROM MON$DATABASE) FROM RDB$DATABASE");

// Table privileges (not a column's) of the user, of its role and of PUBLIC; the owner of a
// table holds its privileges as rows here too.
const QString TablePrivileges = QStringLiteral(
    "SELECT TRIM(p.RDB$RELATION_NAME), TRIM(p.RDB$PRIVILEGE) FROM RDB$USER_PRIVILEGES p "
    "WHERE p.RDB$OBJECT_TYPE = 0 AND p.RDB$FIELD_NAME IS NULL AND "
    "((p.RDB$USER_TYPE = 8 AND (p.RDB$USER = ? OR p.RDB$USER = 'PUBLIC')) OR (p.RDB$USER_TYPE = 13 AND p.RDB$USER = ?))");

// Views are listed in RDB$RELATIONS too, so a view under a table's name counts as present.
const QString TablesPresent = QStringLiteral(
    "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");

// Other codes, such as R for REFERENCES, give 0 and add nothing when combined into the held set.
unsigned privilegeOf(const QString& code) {
    if (code == QLatin1String("S")) return appdata::Select;
    if (code == QLatin1String("I")) return appdata::Insert;
    if (code == QLatin1String("U")) return appdata::Update;
    if (code == QLatin1String("D")) return appdata::Delete;
    return 0;
}

// A user name as a GRANT writes it: in quotes unless it is a plain upper-case name.
QString grantee(const QString& user) {
    // SHOP1 passes as it is, while shop becomes "shop", as it would otherwise be read as SHOP. A
    // quote inside the name is doubled.
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (plain.match(user).hasMatch()) return user;
    return QLatin1Char('"') + QString(user).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QVector<Finding> checkGrants(plat::Connection* c) {
    const QString what = QStringLiteral("grants");
    if (!c) return {skip(what, QStringLiteral("no database")).finding};
    QVector<Finding> out;
    try {
        const auto who = c->select(CurrentUserAndRole, {}).rows;
        const QString user = who.isEmpty() ? QString() : plat::valueToText(who.first().value(0)).trimmed();
        const QString role = who.isEmpty() ? QString() : plat::valueToText(who.first().value(1)).trimmed();
        // Firebird reports NONE when the connection has no role; the role is then left out of the
        // messages.
        const QString as = role.isEmpty() || role == QLatin1String("NONE")
                               ? user
                               : QStringLiteral("%1 with role %2").arg(user, role);
        const QString owner = who.isEmpty() ? QString() : plat::valueToText(who.first().value(2)).trimmed();
        // These hold their rights without rows in RDB$USER_PRIVILEGES, so the comparison below
        // would report privileges they do not lack.
        if (user == QLatin1String("SYSDBA") || role == QLatin1String("RDB$ADMIN"))
            return {ok(what, QStringLiteral("%1 holds every privilege").arg(as)).finding};
        if (user == owner)
            return {ok(what, QStringLiteral("%1 owns the database and holds every privilege in it").arg(as)).finding};
        // Each row carries one privilege, and the rows of user, role and PUBLIC are combined:
        // Select from PUBLIC and Insert from the role count as both held.
        QHash<QString, unsigned> held;
        for (const auto& row : c->select(TablePrivileges, {user, role}).rows)
            held[plat::valueToText(row.value(0))] |= privilegeOf(plat::valueToText(row.value(1)));
        // Tells a missing table from one without grants, as neither has privilege rows.
        QSet<QString> present;
        for (const auto& row : c->select(TablesPresent, {}).rows) present.insert(plat::valueToText(row.value(0)));
        int missing = 0;
        for (const TableDef& t : appdata::schemaTables()) {
            const QString table = t.name.toUpper();
            const QString on = QStringLiteral("grants on %1").arg(t.name);
            if (!present.contains(table)) {
                out << skip(on, QStringLiteral("the table is missing")).finding;
                continue;
            }
            // The bits wanted but not held: Select, Insert and Update wanted with Select and
            // Update held leaves Insert, and the message proposes GRANT INSERT. A table without
            // rows has 0 held, so everything wanted is lacking.
            const unsigned lacking = t.privileges & ~held.value(table);
            if (!lacking) continue;
            ++missing;
            const QString privileges = appdata::privilegeNames(lacking).join(QStringLiteral(", "));
            const QString grant = QStringLiteral("GRANT %1 ON %2 TO %3").arg(privileges, t.name, grantee(user));
            out << fail(on, QStringLiteral("%1 lacks %2; give it with: %3").arg(as, privileges, grant)).finding;
        }
        if (!missing)
            out << ok(what, QStringLiteral("%1 may do what the window does on each of its %2 tables")
                                .arg(as)
                                .arg(appdata::schemaTables().size()))
                       .finding;
    } catch (const plat::PlatformError& e) {
        // Findings gathered before the error stay in the report.
        out << fail(what, e.detail()).finding;
    }
    return out;
}

} // namespace check
