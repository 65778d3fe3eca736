#pragma once
// Rows of PROD_ITEM for the benchmarks to read and change, and the statements they run on them.
#include "RawFirebird.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/sql/NamedConnectionStore.h"
#include "platform/sql/SqlQuery.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <map>
#include <memory>
#include <vector>

namespace benchdata {

using RowMaker = QVector<QVariant> (*)(int i);

QString itemId(int i);
// A row of every column in the grid's field order, group G1, short codes.
QVector<QVariant> gridRow(int i);
// The same without Chinese names, for Qt's SQL module.
QVector<QVariant> asciiGridRow(int i);
// INSERT of every PROD_ITEM column, '?' for each.
QString insertAllColumnsText();
// The UPDATE the provider generates for a changed name: every old value matched.
QString updateNameText();
// SQL_PDITEM -> DSP_PDITEM -> CDS_PDITEM over every PROD_ITEM field, select's :GRP set to G1;
// not opened.
struct PdItemRecordSet {
    plat::Connection conn;
    plat::SqlDataSet src{&conn, QStringLiteral("SQL_PDITEM")};
    plat::Provider dsp{&src, QStringLiteral("DSP_PDITEM")};
    plat::ClientDataSet cds{QStringLiteral("CDS_PDITEM")};
    PdItemRecordSet(const plat::ConnectionParams& p, const char* select);
};

// One run of updateNameText() on the raw side: the new name and the row's old values bound
// (inLayout: in's, read once), executed in a transaction of its own; gives the number of rows
// it touched. Inline, as it is the timed body.
inline ISC_UINT64 rawUpdateName(rawfb::RawFirebird& raw, Firebird::IStatement* upd, Firebird::IMessageMetadata* in,
                                const rawfb::MessageLayout& inLayout, std::vector<unsigned char>& buf,
                                const plat::FieldDefs& f, const QString& name, const QVector<QVariant>& row) {
    rawfb::bindParam(inLayout, buf.data(), 0, name);
    for (int c = 0; c < f.size(); ++c) rawfb::bindParam(inLayout, buf.data(), unsigned(c + 1), row[c]);
    Firebird::ITransaction* t = raw.begin();
    upd->execute(&raw.status(), t, in, buf.data(), nullptr, nullptr);
    const ISC_UINT64 touched = upd->getAffectedRecords(&raw.status());
    t->commit(&raw.status());
    return touched;
}

// One fixture per size, built on first use and kept for the process.
template <class Fixture> Fixture& fixtureOf(int size) {
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto& f = all[size];
    if (!f) f = std::make_unique<Fixture>(size);
    return *f;
}

// Inserts rows 0..rows-1 made by row, in one transaction.
void seedProdItems(const plat::ConnectionParams& p, int rows, RowMaker row);

} // namespace benchdata
