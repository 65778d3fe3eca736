#include "PdItemApply.h"

#include "data/BoundList.h"
#include "data/Columns.h"
#include "data/GridStatements.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/Messages.h"

#include <QScopeGuard>
#include <QSet>

namespace app {

namespace col = appdata::col;
namespace param = appdata::param;
namespace tbl = appdata::tbl;

namespace {

// The reason last: its detail for support ends the text.
const QString NotSavedText = QStringLiteral(
    "這筆小類資料沒有存入資料庫, 變更未儲存; 表格已重新載入資料庫中的資料.\n原因: %1");

int fieldIndex(const plat::FieldDefs& fields, appdata::Name name) {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return i;
    return -1;
}

} // namespace

PdItemApply::PdItemApply(plat::ClientDataSet& rows, plat::Provider& provider, plat::Connection* connection,
                         QWidget* window)
    : rows_(rows), query_(std::make_unique<plat::SqlQuery>(connection)), window_(window) {
    provider.ApplyRun = [this](plat::Transaction& tra, const QString& table, const plat::FieldDefs& fields,
                               const QVector<plat::Change>& changes) {
        return applyTaxRun(tra, table, fields, changes);
    };
}

PdItemApply::~PdItemApply() = default;

void PdItemApply::apply(const QString& code) {
    if (holding_) return;
    runRefusedCode_.clear();
    if (rows_.applyUpdates(0) == 0) return;
    refused_ = true;
    const QString why = rows_.lastApplyError();
    rows_.cancelUpdates();
    plat::Messages::instance().warning(window_, NotSavedText.arg(why));
    {
        reloading_ = true;
        const auto done = qScopeGuard([this] { reloading_ = false; });
        rows_.close();
        rows_.open();
    }
    const QString current = runRefusedCode_.isEmpty() ? code : runRefusedCode_;
    if (!current.isEmpty()) rows_.locate(col::PdItemId, current);
}

void PdItemApply::applyHeld() {
    if (!holding_) return;
    holding_ = false;
    if (rows_.changeCount() == 0) return;
    // After a refusal the last row of the run is current, as when each row went on its own.
    const QString last = rows_.recordCount() == 0 ? QString() : rows_.asString(col::PdItemId);
    apply(last);
}

// A run of the tax-kind copy: rows of one mid category in which nothing but the tax kind and
// the change date differ from what was read, all given the same two. Each row is checked
// against what the grid read, as a statement per row would check it, under a lock held to
// the commit; the rows before the first that differs are written by one statement.
int PdItemApply::applyTaxRun(plat::Transaction& tra, const QString& table, const plat::FieldDefs& fields,
                             const QVector<plat::Change>& changes) {
    if (table.compare(tbl::ProdItem, Qt::CaseInsensitive) != 0) return -1;
    const int idAt = fieldIndex(fields, col::PdItemId);
    const int groupAt = fieldIndex(fields, col::PdGrpId);
    const int taxAt = fieldIndex(fields, col::TaxKind);
    const int dateAt = fieldIndex(fields, col::ChgDate);
    if (idAt < 0 || groupAt < 0 || taxAt < 0 || dateAt < 0) return -1;
    const plat::Change& first = changes.first();
    if (first.kind != plat::ChangeKind::Modify) return -1;
    const QVariant group = first.oldValues.value(groupAt);
    const QVariant tax = first.newValues.value(taxAt);
    const QVariant date = first.newValues.value(dateAt);
    if (plat::isNull(group)) return -1;
    QStringList codes;   // the rows' codes, in the run's order
    QSet<QString> seen;
    codes.reserve(changes.size());
    for (const plat::Change& c : changes) {
        if (c.kind != plat::ChangeKind::Modify || c.oldValues.size() != fields.size() ||
            c.newValues.size() != fields.size())
            return -1;
        for (int i = 0; i < fields.size(); ++i) {
            if (i == taxAt || i == dateAt) {
                if (!plat::sameValue(c.newValues[i], i == taxAt ? tax : date)) return -1;
            } else if (!plat::sameValue(c.oldValues[i], c.newValues[i])) {
                return -1;
            }
        }
        if (!plat::sameValue(c.oldValues[groupAt], group)) return -1;
        const QVariant id = c.oldValues[idAt];
        if (plat::isNull(id)) return -1;
        const QString code = plat::valueToText(id);
        if (code.contains(appdata::ListSeparator) || seen.contains(code)) return -1;
        seen.insert(code);
        codes.append(code);
    }
    const auto listOf = [&](int from, int to) { return appdata::boundList(codes.mid(from, to - from)); };

    const QString groupText = plat::valueToText(group);
    int written = 0;
    for (int from = 0; from < changes.size(); from += gridsql::CodesPerList) {
        const int to = qMin(int(changes.size()), from + gridsql::CodesPerList);
        query_->close();
        query_->setSql(gridsql::LockItemsOfList);
        query_->setParam(col::PdGrpId, groupText);
        query_->setParam(param::Codes, listOf(from, to));
        plat::FetchedRows now;
        query_->fetchInto(now, &tra);
        query_->clearParams();
        QHash<QString, int> rowOf;
        const int nowId = plat::columnIndex(now.columns, col::PdItemId);
        for (int r = 0; r < now.size(); ++r) rowOf.insert(plat::valueToText(now.value(r, nowId)), r);
        QVector<int> columnOf(fields.size(), -1);
        for (int i = 0; i < fields.size(); ++i) columnOf[i] = plat::columnIndex(now.columns, fields[i].name);

        int keep = to;   // the rows of this list that still are as the grid read them
        for (int i = from; i < to && keep == to; ++i) {
            const auto row = rowOf.constFind(codes[i]);
            bool same = row != rowOf.constEnd();
            for (int f = 0; same && f < fields.size(); ++f)
                if (plat::matchable(fields[f]))
                    same = columnOf[f] >= 0 && plat::sameValue(changes[i].oldValues[f], now.value(*row, columnOf[f]));
            if (!same) keep = i;
        }
        if (keep > from) {
            query_->setSql(gridsql::SetTaxKindOfList);
            query_->setParam(col::TaxKind, tax);
            query_->setParam(col::ChgDate, date);
            query_->setParam(col::PdGrpId, groupText);
            query_->setParam(param::Codes, listOf(from, keep));
            const qint64 touched = query_->execute(&tra);
            query_->clearParams();
            // The rows are locked and matched: any other count is a fault, and nothing of the run stays.
            if (touched != keep - from) throw plat::PlatformError(QString::fromUtf8(plat::RowChangedText));
        }
        written = keep;
        if (keep < to) {
            runRefusedCode_ = codes[keep];
            break;
        }
    }
    return written;
}

} // namespace app
