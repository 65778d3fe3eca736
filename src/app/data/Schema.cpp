#include "Schema.h"

namespace appdata {

namespace {

using T = ColumnType;

// A column the window never names: the host's, kept so the shipped schema is whole.
ColumnDef other(const char* name, T type, int width = 0, bool notNull = false) {
    ColumnDef c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    c.width = width;
    c.notNull = notNull;
    return c;
}

// A column the window reads or writes by name; writes: the bytes it may put there.
ColumnDef used(const char* name, T type, int width = 0, int writes = 0, bool notNull = false) {
    ColumnDef c = other(name, type, width, notNull);
    c.named = true;
    c.writes = writes;
    return c;
}

ColumnDef at(ColumnDef c, int position) {
    c.position = position;
    return c;
}

// A column of CDS_PDITEM: the record set writes texts up to their whole width.
ColumnDef field(const char* name, T type, int width = 0, bool notNull = false) {
    return used(name, type, width, type == T::Varchar ? width : 0, notNull);
}

QVector<TableDef> make() {
    ColumnDef local = field("LOCAL", T::Varchar, 1);
    local.quoted = true;
    const unsigned writes = Select | Insert | Update | Delete;
    return {
        // Read by position only: the names of its columns are the host's.
        {QStringLiteral("prod_depart"),
         {at(other("PD_DEPID", T::Varchar, 10, true), 0), at(other("PD_DEPNAME", T::Varchar, 20), 1),
          other("CHG_DATE", T::Varchar, 10)},
         {QStringLiteral("PD_DEPID")}, 0, Select},
        {QStringLiteral("PROD_TOPITEM"),
         {at(used("TOP_ITEMID", T::Varchar, 10, 0, true), 0), at(used("TOP_ITEMNAME", T::Varchar, 20), 1),
          used("WEB_SHOW", T::Varchar, 1, 1), used("SORT_ORD", T::Integer), used("PD_DEPID", T::Varchar, 10),
          used("CHG_DATE", T::Varchar, 10, 10)},
         {QStringLiteral("TOP_ITEMID")}, 0, writes},
        {QStringLiteral("PROD_HIITEM"),
         {at(used("PD_GRPID", T::Varchar, 10, 0, true), 0), at(used("PD_GRPNAME", T::Varchar, 20), 1),
          used("WEB_SHOW", T::Varchar, 1, 1), used("SORT_ORD", T::Integer), used("TOP_ITEMID", T::Varchar, 10),
          used("CHG_DATE", T::Varchar, 10, 10)},
         {QStringLiteral("PD_GRPID")}, 0, writes},
        // The fields of CDS_PDITEM, in their order.
        {QStringLiteral("PROD_ITEM"),
         {field("PD_ITEMID", T::Varchar, 10, true), field("PD_ITEMNAME", T::Varchar, 20),
          field("PD_GRPID", T::Varchar, 10), field("M_SHOW", T::Varchar, 1), field("TAX_KIND", T::Varchar, 10),
          field("DEF_PROFIT", T::Double), field("CHRCODE", T::Varchar, 10), field("DIS_YN", T::Varchar, 1),
          field("SUBSIDY_YN", T::Varchar, 1), field("WEB_SHOW", T::Varchar, 1), field("FRAME_YN", T::Varchar, 1),
          field("D_PROFIT1", T::Double), field("D_PROFIT2", T::Double), field("D_PROFIT3", T::Double),
          field("D_PROFIT4", T::Double), field("D_PROFIT5", T::Double), field("D_PROFIT6", T::Double),
          field("COST_RATE", T::Double), field("CHG_DATE", T::Varchar, 10), field("CHG_USER", T::Varchar, 10),
          field("MCH_NO", T::Varchar, 5), field("LOCAL_SUBSIDY_YN", T::Varchar, 1), local,
          field("SPECIAL", T::Varchar, 1), field("PLACE", T::Varchar, 1), field("INI_DATE", T::Varchar, 10),
          field("END_DATE", T::Varchar, 10), field("LOCAL_GENERAL", T::Double), field("LOCAL_SPECIAL", T::Double),
          field("ADJOIN_GENERAL", T::Double), field("ADJOIN_SPECIAL", T::Double), field("LOCAL_RATIO", T::Double),
          field("ADJOIN_RATIO", T::Double), field("SORT_ORD", T::Integer)},
         {QStringLiteral("PD_ITEMID")}, 0, writes},
        // Counted before a minor category is deleted.
        {QStringLiteral("PRODUCT"),
         {other("PD_NO", T::Varchar, 20, true), other("PD_NAME", T::Varchar, 40), used("PD_ITEMID", T::Varchar, 10),
          other("PRICE", T::Double)},
         {QStringLiteral("PD_NO")}, 0, Select},
        {QStringLiteral("PROD_ITEM_MCH"),
         {used("MCH_NO", T::Varchar, 5, 5, true), used("PD_ITEMID", T::Varchar, 10, 10, true),
          used("STATE", T::Varchar, 6, 6), used("CHG_DATE", T::Varchar, 10, 10), used("CHG_TIME", T::Varchar, 19, 19)},
         {QStringLiteral("PD_ITEMID"), QStringLiteral("MCH_NO")}, 0, writes},
        // The export list shows the third and the sixth column.
        {QStringLiteral("MCH_ITEM"),
         {at(used("MCH_NO", T::Varchar, 5, 0, true), 0), other("MCH_KIND", T::Varchar, 10),
          other("MCH_NAME", T::Varchar, 20), other("MCH_IP", T::Varchar, 15), other("MCH_PORT", T::Integer),
          other("MCH_PLACE", T::Varchar, 20)},
         {QStringLiteral("MCH_NO")}, 6, Select},
        {QStringLiteral("PUB_PARAM"),
         {other("COMPANY_NAME", T::Varchar, 40), used("PRODUCT_MCH", T::Varchar, 1),
          used("PROD_ITEM_MCH", T::Varchar, 1)},
         {}, 0, Select},
        // The registration writes "FormItemTree", "商品分類設置" (12 bytes in code page 950)
        // and "PROD_ITEM".
        {QStringLiteral("SYS_FORMDATA"),
         {used("Form_name", T::Varchar, 30, 12, true), used("Form_caption", T::Varchar, 40, 12),
          used("master_table", T::Varchar, 30, 9)},
         {QStringLiteral("Form_name")}, 0, Select | Insert},
        {QStringLiteral("POWER_SET"),
         {other("USER_ID", T::Varchar, 10, true), used("Form_name", T::Varchar, 30, 0, true),
          other("S_BROWSE", T::Integer), other("S_INSERT", T::Integer), other("S_EDIT", T::Integer),
          other("S_DELETE", T::Integer)},
         {}, 0, Select | Delete},
        {QStringLiteral("ORG_POWER_SET"),
         {other("ORG_ID", T::Varchar, 10, true), used("Form_name", T::Varchar, 30, 0, true),
          other("S_BROWSE", T::Integer), other("S_INSERT", T::Integer), other("S_EDIT", T::Integer),
          other("S_DELETE", T::Integer)},
         {}, 0, Select | Delete},
    };
}

} // namespace

const QVector<TableDef>& schemaTables() {
    static const QVector<TableDef> tables = make();
    return tables;
}

const QVector<IndexDef>& schemaIndexes() {
    static const QVector<IndexDef> indexes = {
        // The tree reads the mid categories of every major category shown in one statement.
        {QStringLiteral("PROD_HIITEM_TOP"), QStringLiteral("PROD_HIITEM"), QStringLiteral("TOP_ITEMID"),
         QStringLiteral("tree")},
        {QStringLiteral("PROD_ITEM_GRP"), QStringLiteral("PROD_ITEM"), QStringLiteral("PD_GRPID"),
         QStringLiteral("grid")},
        {QStringLiteral("PRODUCT_ITEM"), QStringLiteral("PRODUCT"), QStringLiteral("PD_ITEMID"), QString()},
    };
    return indexes;
}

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
    return {};
}

QString columnNameDdl(const ColumnDef& c) {
    return c.quoted ? QLatin1Char('"') + c.name + QLatin1Char('"') : c.name;
}

namespace {

QString columnDdl(const ColumnDef& c) {
    return columnNameDdl(c) + QLatin1Char(' ') + columnTypeDdl(c) + (c.notNull ? QStringLiteral(" NOT NULL") : QString());
}

} // namespace

QString createTableDdl(const TableDef& t) {
    QStringList parts;
    for (const ColumnDef& c : t.columns) parts << columnDdl(c);
    if (!t.primaryKey.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(t.primaryKey.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, parts.join(QStringLiteral(", ")));
}

// Without NOT NULL: the rows already there have no value for it.
QString addColumnDdl(const TableDef& t, const ColumnDef& c) {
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
    for (const Privilege p : AllPrivileges)
        if (privileges & p) out << privilegeName(p);
    return out;
}

} // namespace appdata
