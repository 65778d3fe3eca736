/*
 * Picks the records of a file that are current and puts them in the order of their chains. The
 * constructor checks the change log and sorts it into two arrays, one to look up a record's
 * predecessor, the other to count its successors. add() then takes the records in file order,
 * holds back those a later entry changes, and passes the survivors to append(). take() sorts these
 * by chain root; walk() does the whole run over rows already read. Memory is charged to the shared
 * budget along the way.
 */
#include "CurrentRows.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace plat::packet {

CurrentRows::CurrentRows(const QVector<quint32>& log, qint64 records, const QString& source, MemoryBudget& budget)
    : budget_(budget), logged_(!log.isEmpty()) {
    if (log.size() % 3 != 0)
        fail(source, QStringLiteral("the change log has %1 numbers, not a whole number of entries").arg(log.size()));
    // Sorted arrays rather than hashes: a log of millions of entries costs twelve bytes each.
    budget_.take(log.size() / 3 * qint64(sizeof(Entry) + sizeof(quint32)));
    entries_.reserve(log.size() / 3);
    befores_.reserve(log.size() / 3);
    // An entry is three numbers, of which the first two are used: 3, 1 and a third say that record
    // 3 changes record 1.
    for (qsizetype i = 0; i < log.size(); i += 3) {
        const qint64 entry = log[i], before = log[i + 1];
        if (entry < 1 || entry > records)
            fail(source, QStringLiteral("the change log names record %1, the file has %2 records").arg(entry).arg(records));
        // A predecessor before its entry also rules out cycles.
        if (before >= entry)
            fail(source, QStringLiteral("change log entry %1 names predecessor %2, which does not come before it")
                             .arg(entry).arg(before));
        entries_.append({quint32(entry), quint32(before)});
        // An insert has predecessor 0 and adds nothing here. A record named by two entries stands
        // here twice, which is how successorsOf() counts.
        if (before > 0) befores_.append(quint32(before));
    }
    // The log may list its entries in any order; predecessorOf() searches by halves and needs them
    // rising.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.record < b.record; });
    const auto twice = std::adjacent_find(entries_.begin(), entries_.end(),
                                          [](const Entry& a, const Entry& b) { return a.record == b.record; });
    if (twice != entries_.end()) fail(source, QStringLiteral("the change log names record %1 twice").arg(twice->record));
    std::sort(befores_.begin(), befores_.end());
}

qint64 CurrentRows::predecessorOf(qint64 r) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), r,
                                     [](const Entry& e, qint64 record) { return e.record < record; });
    // Gives 0 for an insert and for a record the log does not name. Records count from 1, so kept_
    // never has an entry under 0.
    return it != entries_.end() && it->record == r ? it->before : 0;
}

qsizetype CurrentRows::successorsOf(qint64 r) const {
    // Without this the cast below would wrap and count the successors of another record.
    if (r > std::numeric_limits<quint32>::max()) return 0;
    const auto [from, to] = std::equal_range(befores_.begin(), befores_.end(), quint32(r));
    return to - from;
}

// Say record 3 changes 1 and record 4 changes 3. Record 1 is kept with root 1; record 3 takes over
// that root, frees record 1 and is kept; record 4 takes root 1 as well and, if its status allows,
// is the one row that comes out.
void CurrentRows::add(qint64 r, int status, PacketRow row) {
    qint64 root = r;
    if (const auto it = kept_.find(predecessorOf(r)); it != kept_.end()) {
        root = it->root;
        // The last successor has used the values by now, so the row and its charge can go.
        if (--it->successors == 0) {
            budget_.give(it->row.heldBytes() + kKeptBytes);
            kept_.erase(it);
        }
    }
    // A superseded record is held back whatever its status says, since its successors may need its
    // values.
    if (const qsizetype successors = successorsOf(r)) {
        budget_.take(kKeptBytes);
        kept_.insert(r, {std::move(row), root, successors});
        return;
    }
    if ((status & (kOriginal | kDeleted | kHidden)) == 0) append(root, std::move(row));
    else budget_.give(row.heldBytes());
}

void CurrentRows::append(qint64 root, PacketRow row) {
    budget_.take(kHolderBytes);
    // In a walk the rows and roots were charged beforehand, so growth is not counted here.
    if (inPlace_ >= 0) {
        rows_[inPlace_++] = std::move(row);
        if (logged_) roots_.append(root);
        return;
    }
    // Only growth of the arrays is charged, by comparing their capacity before and after; most
    // appends cost nothing more.
    const qint64 before = rows_.capacity() * qint64(sizeof(PacketRow)) + roots_.capacity() * qint64(sizeof(qint64));
    rows_.append(std::move(row));
    if (logged_) roots_.append(root);
    const qint64 after = rows_.capacity() * qint64(sizeof(PacketRow)) + roots_.capacity() * qint64(sizeof(qint64));
    if (after != before) budget_.take(after - before);
}

QVector<PacketRow> CurrentRows::walk(QVector<PacketRow> records, const QVector<quint8>& statuses) {
    // A record yields at most one row, so the rows written never pass the record being read.
    rows_ = std::move(records);
    inPlace_ = 0;
    if (logged_) {
        budget_.take(rows_.size() * qint64(sizeof(qint64)));
        roots_.reserve(rows_.size());
    }
    // add() takes the row by value, so it has left its slot before append() may write to that same
    // slot.
    for (qsizetype i = 0; i < rows_.size(); ++i) add(i + 1, statuses[i], std::move(rows_[i]));
    rows_.resize(inPlace_);
    inPlace_ = -1;
    return take();
}

QVector<PacketRow> CurrentRows::take() {
    if (logged_) {
        // In place, so that the rows are never held twice: order[k] is the row that goes to k.
        QVector<qsizetype> order(rows_.size());
        budget_.take(order.size() * qint64(sizeof(qsizetype)));
        std::iota(order.begin(), order.end(), 0);
        // Say record 3 changes record 1 and record 2 stands alone: the rows arrive as 2, 3 with
        // roots 2, 1, and leave as 3, 2. Rows of one root keep their file order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return roots_[a] < roots_[b]; });
        for (qsizetype k = 0; k < order.size(); ++k) {
            if (order[k] < 0) continue;
            PacketRow first = std::move(rows_[k]);
            // Follows one cycle of the order: the first row is set aside, each slot is filled from
            // the slot its row comes from, and the set-aside row closes the cycle. Slots done are
            // marked -1, so the outer loop skips them.
            for (qsizetype j = k;;) {
                const qsizetype from = std::exchange(order[j], -1);
                if (from == k) {
                    rows_[j] = std::move(first);
                    break;
                }
                rows_[j] = std::move(rows_[from]);
                j = from;
            }
        }
        roots_.clear();
    }
    // The rows go to the packet with what they hold: that stays charged while the read runs.
    return std::move(rows_);
}

} // namespace plat::packet
