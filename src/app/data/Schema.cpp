/*
 * Holds the description of the database objects as data and turns single pieces of it into DDL and
 * privilege names. The small builders other(), used(), at() and field() fill the column entries,
 * make() assembles them into tables, and schemaTables() and schemaIndexes() build their lists once
 * and keep them for the life of the program. The text functions take a description and return a
 * string; they run nothing against a database.
 */
#include "Schema.h"

#include "Columns.h"
#include "PowerValue.h"

namespace appdata {

namespace {

using T = ColumnType;

// A column the window never names: the host's, kept so the shipped schema is whole.
ColumnDef other(const QString& name, T type, int width = 0, bool notNull = false) {
    // named, position and writes keep their defaults of false, -1 and 0, which is what marks the
    // column as one the window does not name.
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.width = width;
    c.notNull = notNull;
    return c;
}

// A column the window reads or writes by name; writes: the bytes it may put there.
ColumnDef used(const QString& name, T type, int width = 0, int writes = 0, bool notNull = false) {
    ColumnDef c = other(name, type, width, notNull);
    c.named = true;
    // Kept apart from the width because the window may write less than the column holds: the form
    // name is 30 wide, but the window puts at most 12 bytes there.
    c.writes = writes;
    return c;
}

// Wraps another builder and leaves named as that one set it: at(other(...), 0) is read by position
// only, at(used(...), 0) by position and by name.
ColumnDef at(ColumnDef c, int position) {
    c.position = position;
    return c;
}

// A column of CDS_PDITEM: the record set writes texts up to their whole width.
ColumnDef field(const QString& name, T type, int width = 0, bool notNull = false) {
    // A text 10 wide gets writes = 10; a Double or Integer gets 0, since numbers have no width to
    // compare.
    return used(name, type, width, type == T::Varchar ? width : 0, notNull);
}

// Each entry follows the member order of TableDef: name, columns, primary key, readsUpTo,
// privileges. The order of the columns matters too: it becomes the order in CREATE TABLE, and for
// PROD_ITEM also that of the record set's fields. A column given a position through at() must
// stand at that place in its list.
QVector<TableDef> make() {
    ColumnDef local = field(col::Local, T::Varchar, 1);
    // Set by hand because no builder takes this flag; without the quotes the reserved word would
    // break the DDL.
    local.quoted = true;
    // All four bits, 1 + 2 + 4 + 8 = 15, for the tables the window also changes.
    const unsigned writes = Select | Insert | Update | Delete;
    return {
        // Read by position only: the names of its columns are the host's.
        {tbl::ProdDepart,
         {at(other(col::PdDepId, T::Varchar, 10, true), 0), at(other(col::PdDepName, T::Varchar, 20), 1),
          other(col::ChgDate, T::Varchar, 10)},
         {col::PdDepId}, 0, Select},
        {tbl::ProdTopItem,
         {at(used(col::TopItemId, T::Varchar, 10, 0, true), 0), at(used(col::TopItemName, T::Varchar, 20), 1),
          used(col::WebShow, T::Varchar, 1, 1), used(col::SortOrd, T::Integer), used(col::PdDepId, T::Varchar, 10),
          used(col::ChgDate, T::Varchar, 10, 10)},
         {col::TopItemId}, 0, writes},
        {tbl::ProdHiItem,
         {at(used(col::PdGrpId, T::Varchar, 10, 0, true), 0), at(used(col::PdGrpName, T::Varchar, 20), 1),
          used(col::WebShow, T::Varchar, 1, 1), used(col::SortOrd, T::Integer), used(col::TopItemId, T::Varchar, 10),
          used(col::ChgDate, T::Varchar, 10, 10)},
         {col::PdGrpId}, 0, writes},
        // The fields of CDS_PDITEM, in their order.
        {tbl::ProdItem,
         {field(col::PdItemId, T::Varchar, 10, true), field(col::PdItemName, T::Varchar, 20),
          field(col::PdGrpId, T::Varchar, 10), field(col::MShow, T::Varchar, 1), field(col::TaxKind, T::Varchar, 10),
          field(col::DefProfit, T::Double), field(col::ChrCode, T::Varchar, 10), field(col::DisYn, T::Varchar, 1),
          field(col::SubsidyYn, T::Varchar, 1), field(col::WebShow, T::Varchar, 1), field(col::FrameYn, T::Varchar, 1),
          field(col::DProfit1, T::Double), field(col::DProfit2, T::Double), field(col::DProfit3, T::Double),
          field(col::DProfit4, T::Double), field(col::DProfit5, T::Double), field(col::DProfit6, T::Double),
          field(col::CostRate, T::Double), field(col::ChgDate, T::Varchar, 10), field(col::ChgUser, T::Varchar, 10),
          field(col::MchNo, T::Varchar, 5), field(col::LocalSubsidyYn, T::Varchar, 1), local,
          field(col::Special, T::Varchar, 1), field(col::Place, T::Varchar, 1), field(col::IniDate, T::Varchar, 10),
          field(col::EndDate, T::Varchar, 10), field(col::LocalGeneral, T::Double), field(col::LocalSpecial, T::Double),
          field(col::AdjoinGeneral, T::Double), field(col::AdjoinSpecial, T::Double), field(col::LocalRatio, T::Double),
          field(col::AdjoinRatio, T::Double), field(col::SortOrd, T::Integer)},
         {col::PdItemId}, 0, writes},
        // Counted before a minor category is deleted.
        {tbl::Product,
         {other(col::PdNo, T::Varchar, 20, true), other(col::PdName, T::Varchar, 40), used(col::PdItemId, T::Varchar, 10),
          other(col::Price, T::Double)},
         {col::PdNo}, 0, Select},
        {tbl::ProdItemMch,
         {used(col::MchNo, T::Varchar, 5, 5, true), used(col::PdItemId, T::Varchar, 10, 10, true),
          used(col::State, T::Varchar, 6, 6), used(col::ChgDate, T::Varchar, 10, 10), used(col::ChgTime, T::Varchar, 19, 19)},
         {col::PdItemId, col::MchNo}, 0, writes},
        // The export list shows the third and the sixth column.
        {tbl::MchItem,
         {at(used(col::MchNo, T::Varchar, 5, 0, true), 0), other(col::MchKind, T::Varchar, 10),
          other(col::MchName, T::Varchar, 20), other(col::MchIp, T::Varchar, 15), other(col::MchPort, T::Integer),
          other(col::MchPlace, T::Varchar, 20)},
         {col::MchNo}, 6, Select},
        {tbl::PubParam,
         {other(col::CompanyName, T::Varchar, 40), used(col::ProductMch, T::Varchar, 1),
          used(col::ProdItemMch, T::Varchar, 1)},
         {}, 0, Select},
        // The registration writes "FormItemTree", "商品分類設置" (12 bytes in code page 950)
        // and "PROD_ITEM".
        {tbl::SysFormData,
         {used(col::FormName, T::Varchar, 30, 12, true), used(col::FormCaption, T::Varchar, 40, 12),
          used(col::MasterTable, T::Varchar, 30, 9)},
         {col::FormName}, 0, Select | Insert},
        {tbl::PowerSet,
         {other(col::UserId, T::Varchar, 10, true), used(col::FormName, T::Varchar, 30, 0, true),
          other(right::Browse, T::Integer), other(right::Insert, T::Integer), other(right::Edit, T::Integer),
          other(right::Delete, T::Integer)},
         {}, 0, Select | Delete},
        {tbl::OrgPowerSet,
         {other(col::OrgId, T::Varchar, 10, true), used(col::FormName, T::Varchar, 30, 0, true),
          other(right::Browse, T::Integer), other(right::Insert, T::Integer), other(right::Edit, T::Integer),
          other(right::Delete, T::Integer)},
         {}, 0, Select | Delete},
    };
}

} // namespace

const QVector<TableDef>& schemaTables() {
    // Built at the first call, not at program start, so other static data may ask for it without
    // depending on the order in which files are initialised.
    static const QVector<TableDef> tables = make();
    return tables;
}

const QVector<IndexDef>& schemaIndexes() {
    static const QVector<IndexDef> indexes = {
        // The tree reads the mid categories of every major category shown in one statement.
        {QStringLiteral("PROD_HIITEM_TOP"), tbl::ProdHiItem, col::TopItemId, QStringLiteral("tree")},
        {QStringLiteral("PROD_ITEM_GRP"), tbl::ProdItem, col::PdGrpId, QStringLiteral("grid")},
        {QStringLiteral("PRODUCT_ITEM"), tbl::Product, col::PdItemId, QString()},
    };
    return indexes;
}

// The pointer leads into the static list and stays valid as long as that does; callers must not
// delete it. An unknown name gives nullptr.
const TableDef* schemaTable(const QString& name) {
    for (const TableDef& t : schemaTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QString columnTypeDdl(const ColumnDef& c) {
    switch (c.type) {
    case ColumnType::Varchar: return QStringLiteral("VARCHAR(%1)").arg(c.width);
    case ColumnType::Integer: return QStringLiteral("INTEGER");
    case ColumnType::Double: return QStringLiteral("DOUBLE PRECISION");
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler can
    // warn when a new column type is not handled.
    return {};
}

QString columnNameDdl(const ColumnDef& c) {
    return c.quoted ? QLatin1Char('"') + c.name + QLatin1Char('"') : c.name;
}

namespace {

// One column as CREATE TABLE wants it: name, type, then NOT NULL if set. The quoted column, for
// instance, comes out as "LOCAL" VARCHAR(1).
QString columnDdl(const ColumnDef& c) {
    return columnNameDdl(c) + QLatin1Char(' ') + columnTypeDdl(c) + (c.notNull ? QStringLiteral(" NOT NULL") : QString());
}

} // namespace

QString createTableDdl(const TableDef& t) {
    QStringList parts;
    for (const ColumnDef& c : t.columns) parts << columnDdl(c);
    // PUB_PARAM and the two rights tables have no key, and an empty PRIMARY KEY () would be a
    // syntax error. The names go in without quotes, so a column flagged as quoted cannot be part
    // of a key as this stands.
    if (!t.primaryKey.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(t.primaryKey.join(QStringLiteral(", ")));
    // Both texts are put in by one arg() call, which does not look for place markers inside what
    // it has just inserted.
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, parts.join(QStringLiteral(", ")));
}

// Without NOT NULL: the rows already there have no value for it.
QString addColumnDdl(const TableDef& t, const ColumnDef& c) {
    // The table name may be upper-cased freely because it stands unquoted, where SQL ignores case.
    // The column name goes through columnNameDdl(), so it keeps its quotes.
    return QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(t.name.toUpper(), columnNameDdl(c), columnTypeDdl(c));
}

QString createIndexDdl(const IndexDef& i) {
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(i.name, i.table, i.column);
}

QString privilegeName(Privilege p) {
    switch (p) {
    case Select: return QStringLiteral("SELECT");
    case Insert: return QStringLiteral("INSERT");
    case Update: return QStringLiteral("UPDATE");
    case Delete: return QStringLiteral("DELETE");
    }
    return {};
}

QStringList privilegeNames(unsigned privileges) {
    QStringList out;
    // The order comes from AllPrivileges, not from how the mask was put together: Select | Delete
    // is 9 and gives SELECT, DELETE. A mask of 0 gives an empty list.
    for (const Privilege p : AllPrivileges)
        if (privileges & p) out << privilegeName(p);
    return out;
}

} // namespace appdata
