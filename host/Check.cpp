#include "Check.h"
#include "CheckSetup.h"

#include "data/PdItemFields.h"
#include "data/PowerValue.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/sql/Connection.h"
#include "platform/sql/DatabaseError.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Display.h"
#include "platform/ui/Skin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <cstdio>
#include <memory>
#include <optional>

namespace check {

namespace {

const QString Entry = QStringLiteral("Tevrin");
const QString FormName = QStringLiteral("FormItemTree");
const QString EntryWhat = QStringLiteral("entry \"Tevrin\"");
const QString RightsWhat = QStringLiteral("rights of \"FormItemTree\"");

class Report {
public:
    void ok(const QString& what, const QString& text) { line("OK  ", what, text); }
    void fail(const QString& what, const QString& text) {
        ++failures_;
        line("FAIL", what, text);
    }
    void note(const QString& what, const QString& text) { line("NOTE", what, text); }
    void skip(const QString& what, const QString& text) { line("SKIP", what, text); }
    void warn(const QString& what, const QString& text) { line("WARN", what, text); }
    void add(const Finding& f) {
        switch (f.status) {
        case Finding::Status::Ok: ok(f.what, f.text); break;
        case Finding::Status::Warn: warn(f.what, f.text); break;
        case Finding::Status::Note: note(f.what, f.text); break;
        case Finding::Status::Fail: fail(f.what, f.text); break;
        }
    }
    int failures() const { return failures_; }

private:
    // One finding, one line: an error text of several lines is joined.
    static void line(const char* status, const QString& what, QString text) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace(QLatin1Char('\n'), QLatin1String(" / "));
        std::printf("%s %s: %s\n", status, what.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
    }
    int failures_ = 0;
};

// ---- connection store and entry ---------------------------------------------------------

struct StoreFound {
    QString path;
    plat::ConnectionParams params;
};

std::optional<StoreFound> checkStore(Report& r) {
    const QString what = QStringLiteral("connection store");
    const QString path = plat::NamedConnectionStore::defaultPath();
    const QString from = qEnvironmentVariableIsEmpty("BRISOLT_CONNECTIONS") ? QStringLiteral("beside the host")
                                                                           : QStringLiteral("from BRISOLT_CONNECTIONS");
    const auto noEntry = [&] { r.skip(EntryWhat, QStringLiteral("no connection store")); };
    if (path.isEmpty()) {
        r.fail(what, QStringLiteral("the host's folder cannot be determined and BRISOLT_CONNECTIONS is not set"));
        noEntry();
        return std::nullopt;
    }
    if (!QFileInfo(path).isFile()) {
        r.fail(what, QStringLiteral("%1 (%2) does not exist").arg(path, from));
        noEntry();
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.fail(what, QStringLiteral("%1 (%2) cannot be read: %3").arg(path, from, file.errorString()));
        noEntry();
        return std::nullopt;
    }
    r.ok(what, QStringLiteral("%1 (%2)").arg(path, from));

    StoreFound found{path, {}};
    try {
        found.params = plat::NamedConnectionStore(path).load(Entry);
    } catch (const plat::PlatformError& e) {
        r.fail(EntryWhat, e.detail());
        return std::nullopt;
    }
    const plat::ConnectionParams& p = found.params;
    const bool server = plat::isServerDatabase(p.database);
    QString text = QStringLiteral("Database=%1 (%2), User_Name=%3, Password %4, SQLDialect=%5, LockTimeout=%6")
                       .arg(p.database, server ? QStringLiteral("server") : QStringLiteral("embedded engine"),
                            p.userName, p.password.isEmpty() ? QStringLiteral("not set") : QStringLiteral("set"))
                       .arg(p.sqlDialect)
                       .arg(p.lockTimeoutSeconds);
    // The connect bound applies to a server only; the embedded engine opens a local file.
    if (server)
        text += QStringLiteral(", ConnectTimeout=%1, WireCompression=%2")
                    .arg(p.connectTimeoutSeconds)
                    .arg(plat::usesWireCompression(p) ? QStringLiteral("true") : QStringLiteral("false"));
    if (!p.roleName.isEmpty()) text += QStringLiteral(", RoleName=%1").arg(p.roleName);
    if (p.sqlDialect != 3) {
        r.fail(EntryWhat, text + QStringLiteral(": the window's statements need SQLDialect=3"));
        return std::nullopt;
    }
    if (server && p.password.isEmpty()) {
        r.fail(EntryWhat, text + QStringLiteral(": a server needs a Password"));
        return std::nullopt;
    }
    r.ok(EntryWhat, text);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!p.password.isEmpty() && (QFileInfo(found.path).permissions() & others))
        r.note(QStringLiteral("connection store"),
               QStringLiteral("%1 holds a password and other users may read it; make it readable by its users "
                              "only (chmod 600)")
                   .arg(found.path));
    return found;
}

// ---- database -----------------------------------------------------------------------------

const QString EngineVersion =
    QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database");

std::unique_ptr<plat::Connection> checkDatabase(Report& r, const std::optional<StoreFound>& store) {
    const QString what = QStringLiteral("database");
    if (!store) {
        r.skip(what, QStringLiteral("no complete entry \"Tevrin\""));
        return nullptr;
    }
    // Exactly as the window connects: by the entry's name, reading the store at the connect.
    auto c = std::make_unique<plat::Connection>();
    c->setConnectionName(Entry);
    c->setStore(plat::NamedConnectionStore(store->path));
    const bool server = plat::isServerDatabase(store->params.database);
    const QString bound = server && store->params.connectTimeoutSeconds > 0
                              ? QStringLiteral(", within ConnectTimeout=%1 s").arg(store->params.connectTimeoutSeconds)
                              : QString();
    QElapsedTimer timer;
    timer.start();
    try {
        c->open();
    } catch (const plat::DatabaseError& e) {
        // Support reads this line: the engine's reason, without the user's sentence.
        const QString why = e.engineText().isEmpty() ? e.detail() : QStringLiteral("Cannot connect to ") + e.engineText();
        r.fail(what, QStringLiteral("%1 (after %2 ms%3)").arg(why).arg(timer.elapsed()).arg(bound));
        return nullptr;
    } catch (const plat::PlatformError& e) {
        r.fail(what, QStringLiteral("%1 (after %2 ms%3)").arg(e.detail()).arg(timer.elapsed()).arg(bound));
        return nullptr;
    }
    const qint64 ms = timer.elapsed();
    QString version;
    try {
        const plat::ResultSet rs = c->select(EngineVersion, {});
        if (!rs.rows.isEmpty()) version = plat::valueToText(rs.rows.first().value(0));
    } catch (const plat::PlatformError& e) {
        r.fail(what, QStringLiteral("connected, but the engine version cannot be read: %1").arg(e.detail()));
        return nullptr;
    }
    r.ok(what, QStringLiteral("%1 reached in %2 ms%3, Firebird %4")
                   .arg(server ? QStringLiteral("server") : QStringLiteral("embedded engine"))
                   .arg(ms)
                   .arg(bound, version));
    return c;
}

// ---- schema -------------------------------------------------------------------------------

enum class Kind { Text, Whole, Number };

struct ColumnNeed {
    QString name;       // empty: read by position only
    Kind kind = Kind::Text;
    int width = 0;      // bytes the window may write; 0: no width of its own
    int position = -1;  // 0-based, where the window reads the column by position
};

struct TableNeed {
    QString table;
    QVector<ColumnNeed> columns;
    int minColumns = 0;   // the window reads up to this column by position
};

ColumnNeed col(const char* name, Kind kind = Kind::Text, int width = 0, int position = -1) {
    return {QString::fromLatin1(name), kind, width, position};
}

// The tables and columns the window's statements and record sets use; PROD_ITEM is the
// fields of CDS_PDITEM, so the check follows them.
QVector<TableNeed> tableNeeds() {
    using K = Kind;
    TableNeed item{QStringLiteral("PROD_ITEM"), {}, 0};
    for (const plat::FieldDef& f : PdItemFields()) {
        const K kind = f.type == plat::FieldType::String    ? K::Text
                       : f.type == plat::FieldType::Integer ? K::Whole
                                                            : K::Number;
        item.columns.append({f.name, kind, kind == K::Text ? f.size : 0, -1});
    }
    // The form registration writes "FormItemTree", the caption "商品分類設置" (12 bytes in
    // code page 950) and "PROD_ITEM"; dates are 10 characters, change times 19.
    return {
        {QStringLiteral("prod_depart"), {col("", K::Text, 0, 0), col("", K::Text, 0, 1)}, 0},
        {QStringLiteral("PROD_TOPITEM"),
         {col("TOP_ITEMID", K::Text, 0, 0), col("TOP_ITEMNAME", K::Text, 0, 1), col("WEB_SHOW", K::Text, 1),
          col("SORT_ORD", K::Whole), col("PD_DEPID"), col("CHG_DATE", K::Text, 10)},
         0},
        {QStringLiteral("PROD_HIITEM"),
         {col("PD_GRPID", K::Text, 0, 0), col("PD_GRPNAME", K::Text, 0, 1), col("WEB_SHOW", K::Text, 1),
          col("SORT_ORD", K::Whole), col("TOP_ITEMID"), col("CHG_DATE", K::Text, 10)},
         0},
        item,
        {QStringLiteral("PRODUCT"), {col("PD_ITEMID")}, 0},
        {QStringLiteral("PROD_ITEM_MCH"),
         {col("MCH_NO", K::Text, 5), col("PD_ITEMID", K::Text, 10), col("STATE", K::Text, 6),
          col("CHG_DATE", K::Text, 10), col("CHG_TIME", K::Text, 19)},
         0},
        {QStringLiteral("MCH_ITEM"), {col("MCH_NO", K::Text, 0, 0)}, 6},
        {QStringLiteral("PUB_PARAM"), {col("PRODUCT_MCH"), col("PROD_ITEM_MCH")}, 0},
        {QStringLiteral("SYS_FORMDATA"),
         {col("FORM_NAME", K::Text, 12), col("FORM_CAPTION", K::Text, 12), col("MASTER_TABLE", K::Text, 9)},
         0},
        {QStringLiteral("POWER_SET"), {col("FORM_NAME")}, 0},
        {QStringLiteral("ORG_POWER_SET"), {col("FORM_NAME")}, 0},
    };
}

struct Column {
    QString name;
    int type = 0;    // RDB$FIELD_TYPE
    int scale = 0;
    int length = 0;  // characters for texts
};

const QString ColumnsOfTable = QStringLiteral(
    "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SCALE, 0), "
    "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH) "
    "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION");

const QString IndexesOnColumn = QStringLiteral(
    "SELECT TRIM(i.RDB$INDEX_NAME), COALESCE(i.RDB$INDEX_INACTIVE, 0) "
    "FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "WHERE i.RDB$RELATION_NAME = ? AND s.RDB$FIELD_NAME = ? AND s.RDB$FIELD_POSITION = 0 "
    "ORDER BY 2, 1");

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
bool isWhole(const Column& c) { return isInteger(c) && c.scale == 0; }
bool isNumber(const Column& c) { return isInteger(c) || c.type == Float || c.type == Double; }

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

QString kindName(const ColumnNeed& n) {
    switch (n.kind) {
    case Kind::Whole: return QStringLiteral("a whole number");
    case Kind::Number: return QStringLiteral("a number");
    case Kind::Text:
        return n.width ? QStringLiteral("a text of at least %1 bytes").arg(n.width) : QStringLiteral("a text");
    }
    return {};
}

bool kindHolds(const ColumnNeed& n, const Column& c) {
    switch (n.kind) {
    case Kind::Text: return isText(c);
    case Kind::Whole: return isWhole(c);
    case Kind::Number: return isNumber(c);
    }
    return false;
}

// The problems of one named column (missing, of another kind, too narrow), each a sentence.
QStringList columnProblems(const QString& table, const ColumnNeed& n, const Column* found) {
    if (!found) return {QStringLiteral("no column %1 (%2)").arg(n.name, kindName(n))};
    const QString name = n.name.isEmpty() ? QStringLiteral("column %1").arg(n.position + 1) : found->name;
    if (!kindHolds(n, *found))
        return {QStringLiteral("%1 is %2: the window needs %3").arg(name, typeName(*found), kindName(n))};
    if (n.kind == Kind::Text && found->length < n.width)
        return {QStringLiteral("%1 is %2: the window writes up to %3 bytes; ALTER TABLE %4 ALTER %5 TYPE %6(%3)")
                    .arg(name, typeName(*found))
                    .arg(n.width)
                    .arg(table, found->name, found->type == Char ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR"))};
    return {};
}

// Every problem of one table. The columns the window reads by position are judged together,
// so one column moved is one line, not one per column it shifted.
QStringList tableProblems(const TableNeed& t, const QVector<Column>& columns) {
    const QString table = t.table.toUpper();
    QStringList problems, misplaced;
    for (const ColumnNeed& n : t.columns) {
        const Column* found = nullptr;
        if (n.name.isEmpty()) {
            if (n.position < columns.size()) found = &columns[n.position];
            else misplaced << QStringLiteral("no column %1").arg(n.position + 1);
        } else {
            for (const Column& c : columns)
                if (c.name.compare(n.name, Qt::CaseInsensitive) == 0) found = &c;
            if (found && n.position >= 0 &&
                (n.position >= columns.size() || columns[n.position].name.compare(n.name, Qt::CaseInsensitive) != 0))
                misplaced << QStringLiteral("%1 is column %2, not %3").arg(found->name).arg(found - columns.data() + 1).arg(n.position + 1);
        }
        if (found || !n.name.isEmpty()) problems += columnProblems(table, n, found);
    }
    if (!misplaced.isEmpty())
        problems << QStringLiteral("the window reads columns by position and finds: %1").arg(misplaced.join(QStringLiteral(", ")));
    if (columns.size() < t.minColumns)
        problems << QStringLiteral("%1 columns: the window reads column %2 by position").arg(columns.size()).arg(t.minColumns);
    return problems;
}

QString summary(const TableNeed& t, qsizetype columnCount) {
    QStringList names;
    for (const ColumnNeed& n : t.columns)
        if (!n.name.isEmpty()) names << n.name;
    QString text = names.isEmpty()      ? QStringLiteral("texts in the columns read by position")
                   : names.size() > 6 ? QStringLiteral("all %1 columns of the window's record set").arg(names.size())
                                      : names.join(QStringLiteral(", "));
    if (t.minColumns) text += QStringLiteral("; %1 columns (the window reads up to column %2)").arg(columnCount).arg(t.minColumns);
    return text;
}

struct IndexNeed {
    QString purpose, table, column, name;
};

void checkIndex(Report& r, plat::Connection& c, const IndexNeed& n, bool columnThere) {
    const QString what = QStringLiteral("index for the %1").arg(n.purpose);
    const QString on = QStringLiteral("%1.%2").arg(n.table, n.column);
    if (!columnThere) {
        r.skip(what, QStringLiteral("%1 is missing").arg(on));
        return;
    }
    const auto rows = c.select(IndexesOnColumn, {n.table, n.column}).rows;
    if (rows.isEmpty()) {
        r.fail(what, QStringLiteral("none on %1; create it with: CREATE INDEX %2 ON %3 (%4)")
                         .arg(on, n.name, n.table, n.column));
        return;
    }
    const QString name = plat::valueToText(rows.first().value(0));
    if (rows.first().value(1).toInt() != 0) {
        r.fail(what, QStringLiteral("%1 on %2 is inactive; activate it with: ALTER INDEX %1 ACTIVE").arg(name, on));
        return;
    }
    r.ok(what, QStringLiteral("%1 on %2").arg(name, on));
}

void checkSchema(Report& r, plat::Connection* c) {
    const QVector<TableNeed> tables = tableNeeds();
    const QVector<IndexNeed> indexes = {
        {QStringLiteral("tree"), QStringLiteral("PROD_HIITEM"), QStringLiteral("TOP_ITEMID"), QStringLiteral("PROD_HIITEM_TOP")},
        {QStringLiteral("grid"), QStringLiteral("PROD_ITEM"), QStringLiteral("PD_GRPID"), QStringLiteral("PROD_ITEM_GRP")},
    };
    if (!c) {
        r.skip(QStringLiteral("tables"), QStringLiteral("no database"));
        return;
    }
    QHash<QString, QVector<Column>> seen;
    for (const TableNeed& t : tables) {
        const QString what = QStringLiteral("table %1").arg(t.table);
        try {
            const QVector<Column> columns = columnsOf(*c, t.table);
            seen.insert(t.table, columns);
            if (columns.isEmpty()) {
                r.fail(what, QStringLiteral("missing"));
                continue;
            }
            const QStringList problems = tableProblems(t, columns);
            for (const QString& p : problems) r.fail(what, p);
            if (problems.isEmpty()) r.ok(what, summary(t, columns.size()));
        } catch (const plat::PlatformError& e) {
            r.fail(what, e.detail());
        }
    }
    for (const IndexNeed& n : indexes) {
        bool there = false;
        for (const Column& col : seen.value(n.table))
            if (col.name.compare(n.column, Qt::CaseInsensitive) == 0) there = true;
        try {
            checkIndex(r, *c, n, there);
        } catch (const plat::PlatformError& e) {
            r.fail(QStringLiteral("index for the %1").arg(n.purpose), e.detail());
        }
    }
}

// ---- rights file --------------------------------------------------------------------------

void checkRights(Report& r, const QString& folder) {
    const QString what = QStringLiteral("rights file");
    const QString path = folder + QStringLiteral("/Power.dat");
    // Loaded as the window loads it, into a record set that takes its fields from the file.
    plat::ClientDataSet power(QStringLiteral("CDS_Power"));
    QString encoding;
    try {
        if (!QFileInfo::exists(path)) throw plat::PlatformError(QStringLiteral("%1 does not exist").arg(path));
        power.loadFromFile(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            encoding = plat::packetEncodingOf(file.read(64)) == plat::PacketEncoding::Xml ? QStringLiteral("XML")
                                                                                            : QStringLiteral("binary");
    } catch (const plat::PlatformError& e) {
        r.fail(what, e.detail());
        r.skip(RightsWhat, QStringLiteral("no rights file"));
        return;
    }
    r.ok(what, QStringLiteral("%1, %2 encoding, %3 record%4")
                   .arg(path, encoding)
                   .arg(power.recordCount())
                   .arg(power.recordCount() == 1 ? QString() : QStringLiteral("s")));

    QStringList values;
    bool browse = false;
    try {
        if (!FindPowerRecord(power, FormName)) {
            r.fail(RightsWhat, QStringLiteral("no record in Power.dat: every right reads 0, so the window is "
                                              "refused a second after it opens"));
            return;
        }
        for (const char* right : {"S_BROWSE", "S_INSERT", "S_EDIT", "S_DELETE"}) {
            const int v = PowerValue(power, FormName, QString::fromLatin1(right));
            if (QLatin1String(right) == QLatin1String("S_BROWSE")) browse = v == 1;
            values << QStringLiteral("%1=%2").arg(QLatin1String(right)).arg(v);
        }
    } catch (const plat::PlatformError& e) {
        r.fail(RightsWhat, e.detail());
        return;
    }
    const QString text = values.join(QLatin1Char(' ')) + QStringLiteral(" (a right is granted only by 1)");
    if (browse) r.ok(RightsWhat, text);
    else r.note(RightsWhat, text + QStringLiteral("; without S_BROWSE the window is refused a second after it opens"));
}

// ---- display, font, price program ---------------------------------------------------------

// The window's own texts: a Ming face that lacks any of them is of no use.
const QString WindowTexts = QStringLiteral("商品分類設置大類中分類資料編輯權限不足");

void checkFont(Report& r) {
    const QString what = QStringLiteral("font");
    const QFont font = plat::Skin::windowFont();
    const QString family = QFontInfo(font).family();
    const QStringList ming = QFont::substitutes(font.family());
    QString missing;
    const QFontMetrics metrics(font);
    for (const QChar ch : WindowTexts)
        if (!metrics.inFont(ch) && !missing.contains(ch)) missing += ch;
    if (!ming.contains(family, Qt::CaseInsensitive)) {
        r.fail(what, QStringLiteral("\"細明體\" resolves to %1, not one of the skin's Ming faces (%2); "
                                    "install fonts-arphic-uming")
                         .arg(family, ming.join(QStringLiteral(", "))));
    } else if (!missing.isEmpty()) {
        r.fail(what, QStringLiteral("\"細明體\" resolves to %1, which lacks %2").arg(family, missing));
    } else {
        r.ok(what, QStringLiteral("\"細明體\" resolves to %1, %2 px").arg(family).arg(QFontInfo(font).pixelSize()));
    }
}

void checkPriceProgram(Report& r, const QString& folder) {
    const QString what = QStringLiteral("price program");
    const QString path = folder + QStringLiteral("/Gravane.exe");
    if (QFileInfo::exists(path)) r.ok(what, QStringLiteral("%1 present").arg(path));
    else r.note(what, QStringLiteral("%1 not present: \"價格處理\" starts nothing").arg(path));
}

// ---- around the database: the store's keys, the engine's folders, the log ----------------

void checkSetup(Report& r, const std::optional<StoreFound>& store) {
    const bool embedded = store && !plat::isServerDatabase(store->params.database);
    for (const Finding& f : setupFindings(plat::NamedConnectionStore::defaultPath(), Entry, embedded)) r.add(f);
}

// Over ssh there is no display: the window's own display is checked where it runs, and
// the rest still decides. A display that is named and does not answer is a fault.
void checkDisplay(Report& r, const plat::DisplayChoice& display) {
    const QString what = QStringLiteral("display");
    if (display.problem.isEmpty()) r.ok(what, display.description);
    else if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        r.note(what, display.problem + QStringLiteral(": not checked here (as over ssh); run --check where the "
                                                      "window is shown to check its display"));
    else r.fail(what, display.problem + QStringLiteral("; the window cannot be shown"));
}

} // namespace

int run() {
    Report r;
    QString folder;
    try {
        folder = plat::hostFolder();
    } catch (const plat::PlatformError& e) {
        r.fail(QStringLiteral("host folder"), e.detail());
    }

    const std::optional<StoreFound> store = checkStore(r);
    checkSetup(r, store);
    std::unique_ptr<plat::Connection> db = checkDatabase(r, store);
    checkSchema(r, db.get());
    db.reset();

    if (!folder.isEmpty()) checkRights(r, folder);

    // Decided as ShowForm decides it. Without a display the font is still resolved, on the
    // offscreen platform: fontconfig answers the same.
    const plat::DisplayChoice display = plat::chooseDisplay();
    checkDisplay(r, display);
    static int argc = 1;
    static char name[] = "brisolt-host";
    static char opt[] = "-platform";
    static char offscreen[] = "offscreen";
    static char wayland[] = "wayland";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    if (!display.problem.isEmpty() || display.onlyWayland) {
        argv[1] = opt;
        argv[2] = display.onlyWayland ? wayland : offscreen;
        argc = 3;
    }
    {
        QGuiApplication app(argc, argv);
        checkFont(r);
    }

    if (!folder.isEmpty()) checkPriceProgram(r, folder);

    if (r.failures() == 0)
        std::printf("Everything the window needs is in place.\n");
    else
        std::printf("%d problem%s found: see the FAIL lines.\n", r.failures(), r.failures() == 1 ? "" : "s");
    std::fflush(stdout);
    return r.failures() == 0 ? 0 : 1;
}

} // namespace check
