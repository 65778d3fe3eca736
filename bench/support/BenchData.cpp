/*
 * Makes PROD_ITEM rows and the SQL texts that insert and change them, all in the order of
 * appdata::PdItemFields(). A row holds one value per field and the INSERT one '?' per field, so
 * seedProdItems can pass a row maker's vector straight on as parameters. Whoever builds a row by
 * hand must keep that order and length.
 */
#include "BenchData.h"

#include "data/PdItemFields.h"
#include "platform/sql/Connection.h"

namespace benchdata {

// Padding to six digits, as in I000042 for 42, makes the text order of the keys their numeric
// order.
QString itemId(int i) { return QStringLiteral("I%1").arg(i, 6, 10, QLatin1Char('0')); }

// Every column has a value, so the apply's row match is one text of "=" terms.
namespace {

QVector<QVariant> gridRowNamed(int i, const QString& name) {
    QVector<QVariant> v;
    const plat::FieldDefs& f = appdata::PdItemFields();
    for (int c = 0; c < f.size(); ++c) {
        switch (f[c].type) {
        // Quarters are exact in binary, so the UPDATE's "=" finds the value again: row 100, column
        // 5 gives 3 + 1.25 = 4.25.
        case plat::FieldType::Float: v.append(double(i % 97) + c / 4.0); break;
        case plat::FieldType::Integer: v.append(qint64(99)); break;
        default: {
            QString s;
            // The key and group are tested by name before the size rules could claim them. For row
            // 1234 a wide field gets the name with 234, a narrower one M34.
            if (f[c].name == QLatin1String("PD_ITEMID")) s = itemId(i);
            else if (f[c].name == QLatin1String("PD_GRPID")) s = QStringLiteral("G1");
            else if (f[c].size <= 1) s = QStringLiteral("N");
            else if (f[c].size >= 10) s = name.arg(i % 1000);
            else s = QStringLiteral("M%1").arg(i % 100);
            v.append(s);
        }
        }
    }
    return v;
}

} // namespace

QVector<QVariant> gridRow(int i) { return gridRowNamed(i, QStringLiteral("分類%1")); }
QVector<QVariant> asciiGridRow(int i) { return gridRowNamed(i, QStringLiteral("Item%1")); }

QString insertAllColumnsText() {
    const plat::FieldDefs& f = appdata::PdItemFields();
    QString cols, marks;
    for (int c = 0; c < f.size(); ++c) {
        if (c) { cols += QLatin1Char(','); marks += QLatin1Char(','); }
        cols += QLatin1Char('"') + f[c].name + QLatin1Char('"');
        marks += QLatin1Char('?');
    }
    return QStringLiteral("INSERT INTO PROD_ITEM (%1) VALUES (%2)").arg(cols, marks);
}

// Takes one parameter more than there are fields: 0 is the new name, c + 1 the old value of field
// c. A NULL old value would match no row, since "= ?" is not true for it.
QString updateNameText() {
    const plat::FieldDefs& f = appdata::PdItemFields();
    QString sql = QStringLiteral("UPDATE \"PROD_ITEM\" SET \"PD_ITEMNAME\" = ? WHERE ");
    for (int c = 0; c < f.size(); ++c) {
        if (c) sql += QLatin1String(" AND ");
        sql += QLatin1Char('"') + f[c].name + QLatin1String("\" = ?");
    }
    return sql;
}

PdItemRecordSet::PdItemRecordSet(const plat::ConnectionParams& p, const char* select) {
    conn.open(p);
    cds.setFieldDefs(appdata::PdItemFields());
    cds.setProvider(&dsp);
    cds.setCommandText(QString::fromLatin1(select));
    cds.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
}

void seedProdItems(const plat::ConnectionParams& p, int rows, RowMaker row) {
    const QString insert = insertAllColumnsText();
    plat::Connection conn;
    conn.open(p);
    plat::Transaction tra = conn.begin();
    for (int i = 0; i < rows; ++i) conn.execute(insert, row(i), &tra);
    tra.commit();
}

} // namespace benchdata
