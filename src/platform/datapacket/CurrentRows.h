#pragma once
// The change-log walk of both readers. Internal to platform/datapacket.
#include "MemoryBudget.h"

#include <QHash>
#include <QVector>

namespace plat::packet {

// The change log checked against the stored records, and the walk that keeps the current
// ones: no original, deleted or hidden record and none that a later entry supersedes, each
// at the file position of its chain's first record. Only the records the log names cost
// room, so a file without a log costs nothing here. The rows come charged to the budget;
// what the walk keeps besides is charged here, and a row it drops is given back.
class CurrentRows {
public:
    CurrentRows(const QVector<quint32>& log, qint64 records, const QString& source, MemoryBudget& budget);

    // The values of the record that record r changes, while they are needed; null for none.
    const PacketRow* predecessorRow(qint64 r) const {
        const auto it = kept_.constFind(predecessorOf(r));
        return it == kept_.constEnd() ? nullptr : &it->row;
    }

    // Records come in file order, so a predecessor is always in before its entries.
    void add(qint64 r, int status, PacketRow row);
    QVector<PacketRow> take();
    // The same for records read whole before, charged with their array: walked in place, each
    // current row where a record was, so that no second array of rows is made.
    QVector<PacketRow> walk(QVector<PacketRow> records, const QVector<quint8>& statuses);

private:
    struct Entry {
        quint32 record;
        quint32 before;  // 0 for an insert
    };
    struct Kept {
        PacketRow row;
        qint64 root;
        qsizetype successors;  // entries still to come that name it
    };
    // A hash node of kept_ as glibc hands it out, with its share of the table.
    static constexpr qint64 kKeptBytes = 96;
    // What the record set that takes the rows keeps for each beside the row (its row object,
    // its pointer), charged here so that a file of millions of empty rows is refused before
    // the window holds them.
    static constexpr qint64 kHolderBytes = 160;

    qint64 predecessorOf(qint64 r) const;
    qsizetype successorsOf(qint64 r) const;
    void append(qint64 root, PacketRow row);

    MemoryBudget& budget_;
    bool logged_;
    QVector<Entry> entries_;   // every logged entry, by record
    QVector<quint32> befores_;  // the records entries name, rising: a record's successors
    QHash<qint64, Kept> kept_;
    QVector<PacketRow> rows_;
    qsizetype inPlace_ = -1;  // in a walk: the rows written over the records so far
    QVector<qint64> roots_;  // chain root of each row, when the file has a log
};

} // namespace plat::packet
