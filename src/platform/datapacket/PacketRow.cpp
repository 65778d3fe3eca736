/*
 * Keeps a row's non-null values as 12-byte slots sorted by column, so that a column is found by
 * binary search. A small value lies in the slot itself; any other goes into others_, and its slot
 * holds the index there. pack and unpack convert between the two forms, and store chooses the
 * place for new and changed values alike. Since slots refer to others_ by index, a place given up
 * there is blanked, not removed.
 */
#include "DataPacket.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace plat {

PacketRow::PacketRow(const QVector<QVariant>& values) : width_(int(values.size())) {
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!isNull(values[i])) append(int(i), values[i]);
}

// The cells must come in rising column order: append adds at the end without sorting, and the
// binary search relies on the order.
PacketRow::PacketRow(int width, const QVector<Cell>& cells) : width_(width) {
    slots_.reserve(cells.size());
    for (const Cell& c : cells) append(c.column, c.value);
}

// The kinds kept inline are exactly those whose QVariant comes back the same from the bits.
bool PacketRow::pack(const QVariant& value, Slot& slot) {
    static_assert(sizeof(Slot) == 12);
    // Returns true so that a case can fill the slot and report success in one expression.
    const auto put = [&slot](Kind kind, qint64 bits) {
        slot.kind = kind;
        slot.setBits(bits);
        return true;
    };
    // The exact type decides: an int is not turned into a qint64 but kept beside, so it comes back
    // as an int.
    switch (value.metaType().id()) {
    case QMetaType::LongLong: return put(Integer, value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        qint64 bits;
        std::memcpy(&bits, &d, sizeof d);
        return put(Float, bits);
    }
    case QMetaType::Bool: return put(Flag, value.toBool());
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        // An invalid date is left to others_, as it has no day number to keep.
        return d.isValid() && put(Day, d.toJulianDay());
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() && put(TimeOfDay, t.msecsSinceStartOfDay());
    }
    case QMetaType::QString: {
        // A null text and an empty one stay apart.
        const QString* text = static_cast<const QString*>(value.constData());
        return text->isEmpty() && put(EmptyText, text->isNull() ? 0 : 1);
    }
    default: return false;
    }
}

QVariant PacketRow::unpack(const Slot& slot) const {
    switch (slot.kind) {
    case Integer: return QVariant(slot.bits());
    case Float: {
        const qint64 bits = slot.bits();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case Flag: return QVariant(slot.bits() != 0);
    case Day: return QVariant(QDate::fromJulianDay(slot.bits()));
    case TimeOfDay: return QVariant(QTime::fromMSecsSinceStartOfDay(int(slot.bits())));
    case EmptyText: return QVariant(slot.bits() ? QString(QLatin1String("")) : QString());
    case Other: break;
    }
    // Only the kind Other gets here, and its bits are an index into others_.
    return others_[qsizetype(slot.bits())];
}

// A slot that held another value reuses its place beside, so that edits do not pile up.
void PacketRow::store(Slot& slot, const QVariant& value) {
    // Read before pack, which overwrites the kind and the bits. A new slot arrives as Other with
    // -1 and so counts as having no place yet.
    const qint64 previous = slot.kind == Other ? slot.bits() : -1;
    if (pack(value, slot)) {
        // Blanking lets go of the old value; removing the entry would shift the indexes that other
        // slots hold.
        if (previous >= 0) others_[previous] = QVariant();
        return;
    }
    slot.kind = Other;
    if (previous >= 0) {
        slot.setBits(previous);
        others_[previous] = value;
    } else {
        slot.setBits(others_.size());
        others_.append(value);
    }
}

// i counts the values held, not the columns.
QVariant PacketRow::valueAt(qsizetype i) const { return unpack(slots_[i]); }

namespace {
// A block of glibc's malloc: the request and its 8-byte header, rounded up to 16, at least 32.
qint64 block(qint64 bytes) { return std::max<qint64>(32, (bytes + 8 + 15) / 16 * 16); }
// Qt's arrays keep a 16-byte header before their elements.
template <typename T>
qint64 arrayBlock(const QVector<T>& v) { return v.capacity() ? block(16 + v.capacity() * qint64(sizeof(T))) : 0; }
} // namespace

// Estimates the heap memory behind the row, without the row object itself. A text with a capacity
// of 10 counts 16 + 2 * 11 = 38 bytes, which block turns into 48.
qint64 PacketRow::heldBytes() const {
    qint64 bytes = arrayBlock(slots_) + arrayBlock(others_);
    for (const QVariant& v : others_) {
        // Texts and byte arrays are what a file can make large; the rest lives in the QVariant.
        if (v.metaType() == QMetaType::fromType<QString>()) {
            const QString& s = *static_cast<const QString*>(v.constData());
            if (s.capacity()) bytes += block(16 + 2 * (s.capacity() + 1));
        } else if (v.metaType() == QMetaType::fromType<QByteArray>()) {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            if (b.capacity()) bytes += block(16 + b.capacity() + 1);
        }
    }
    return bytes;
}

// The column must lie above those already held. width_ is left alone, so the caller sets it.
void PacketRow::append(int column, const QVariant& value) {
    if (!value.isValid()) return;
    Slot s = makeSlot(column, Other, -1);
    store(s, value);
    slots_.append(s);
}

void PacketRow::appendCellOf(const PacketRow& other, qsizetype i) {
    const Slot& from = other.slots_[i];
    if (from.kind == Other) {
        // The index in the slot means something only in the other row's list, so the value is
        // fetched and stored anew; the inline kinds can be copied as they are.
        append(int(from.column), other.others_[qsizetype(from.bits())]);
        return;
    }
    slots_.append(from);
}

namespace {
// Finds the first slot whose column is not below the one asked for, which is also where a new one
// belongs. As a template it serves const and changeable rows.
template <typename Slots>
auto slotOf(Slots& held, qsizetype column) {
    return std::lower_bound(held.begin(), held.end(), column,
                            [](const auto& s, qsizetype col) { return qsizetype(s.column) < col; });
}
} // namespace

QVariant PacketRow::operator[](qsizetype column) const {
    const auto it = slotOf(slots_, column);
    // A column that is negative or past the width finds no match and reads as null.
    return it != slots_.end() && qsizetype(it->column) == column ? unpack(*it) : QVariant();
}

void PacketRow::set(qsizetype column, const QVariant& value) {
    if (column < 0) return;
    if (column > kMaxColumns) throw PlatformError(QStringLiteral("a row holds at most %1 columns").arg(kMaxColumns));
    // A null widens the row too: setting column 9 to null in an empty row gives a width of 10 and
    // no slot.
    if (column >= width_) width_ = int(column + 1);
    const auto it = slotOf(slots_, column);
    const bool present = it != slots_.end() && qsizetype(it->column) == column;
    if (isNull(value)) {
        if (!present) return;
        if (it->kind == Other) others_[qsizetype(it->bits())] = QVariant();
        slots_.erase(it);
    } else if (present) {
        store(*it, value);
    } else {
        Slot s = makeSlot(int(column), Other, -1);
        store(s, value);
        // store changes others_ but not slots_, so the iterator is still valid, and inserting
        // there keeps the order.
        slots_.insert(it, s);
    }
}

QVector<QVariant> PacketRow::toVector() const {
    // Starts with nulls throughout; only the held columns are filled in.
    QVector<QVariant> values(width_);
    for (const Slot& s : slots_) values[s.column] = unpack(s);
    return values;
}

} // namespace plat
