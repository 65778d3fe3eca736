#pragma once
// The change-log walk of both readers. Internal to platform/datapacket.
#include "PacketFormat.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <utility>

namespace plat::packet {

// The change log checked against the stored records, and the walk that keeps the current
// ones: no original, deleted or hidden record and none that a later entry supersedes, each
// at the file position of its chain's first record. Only the records the log names cost
// room, so a file without a log costs nothing here.
class CurrentRows {
public:
    CurrentRows(const QVector<quint32>& log, qint64 records, const QString& source) : logged_(!log.isEmpty()) {
        if (log.size() % 3 != 0)
            fail(source, QStringLiteral("the change log has %1 numbers, not a whole number of entries").arg(log.size()));
        predecessor_.reserve(log.size() / 3);
        for (qsizetype i = 0; i < log.size(); i += 3) {
            const qint64 entry = log[i], before = log[i + 1];
            if (entry < 1 || entry > records)
                fail(source, QStringLiteral("the change log names record %1, the file has %2 records").arg(entry).arg(records));
            if (predecessor_.contains(entry))
                fail(source, QStringLiteral("the change log names record %1 twice").arg(entry));
            // A predecessor before its entry also rules out cycles.
            if (before >= entry)
                fail(source, QStringLiteral("change log entry %1 names predecessor %2, which does not come before it")
                                 .arg(entry).arg(before));
            predecessor_.insert(entry, before);
            if (before > 0) ++successors_[before];
        }
    }

    // The values of the record that record r changes, while they are needed; null for none.
    const PacketRow* predecessorRow(qint64 r) const {
        const auto it = kept_.constFind(predecessor_.value(r));
        return it == kept_.constEnd() ? nullptr : &it->row;
    }

    // Records come in file order, so a predecessor is always in before its entries.
    void add(qint64 r, int status, PacketRow row) {
        qint64 root = r;
        if (const auto it = kept_.find(predecessor_.value(r)); it != kept_.end()) {
            root = it->root;
            if (--it->successors == 0) kept_.erase(it);
        }
        if (const int successors = successors_.value(r)) {
            kept_.insert(r, {std::move(row), root, successors});
            return;
        }
        if ((status & (kOriginal | kDeleted | kHidden)) == 0) rows_.append({root, std::move(row)});
    }

    QVector<PacketRow> take() {
        if (logged_)
            std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QVector<PacketRow> rows;
        rows.reserve(rows_.size());
        for (auto& r : rows_) rows.append(std::move(r.second));
        rows_.clear();
        return rows;
    }

private:
    struct Kept {
        PacketRow row;
        qint64 root;
        int successors;  // entries still to come that name it
    };
    bool logged_;
    QHash<qint64, qint64> predecessor_;  // every logged entry; 0 for an insert
    QHash<qint64, int> successors_;      // records that entries name, and how many do
    QHash<qint64, Kept> kept_;
    QVector<std::pair<qint64, PacketRow>> rows_;  // chain root, row
};

} // namespace plat::packet
