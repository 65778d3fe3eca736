/*
 * Holds the state of one pass over a binary record-set file and the small reads it is built from.
 * u(), f64() and bytes() check through need() that the bytes are there, then move pos_. An error
 * asks where() for the place, which it makes from context_, record_ and field_, so read() keeps
 * those current.
 */
#pragma once
// The binary encoding's reader. Internal to platform/datapacket.
#include "MemoryBudget.h"

#include <cstring>

namespace plat::packet {

class BinReader {
public:
    // Keeps a pointer into the bytes, not a copy: the caller's array must outlive the reader. The
    // budget's place function captures this, so the reader must not be copied or moved. budget_ is
    // built from size_, which has to stay declared before it.
    BinReader(const QByteArray& bytes, const QString& source, int codePage)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(bytes.size()),
          source_(source), codePage_(codePage), budget_(size_, source) {
        budget_.setPlace([this] { return where(""); });
    }

    // Call once: the packet is moved out at the end.
    DataPacket read();

private:
    struct Property {
        QByteArray name;
        int size = 0;
        int type = 0;
        qint64 count = 0;  // array elements
        QByteArray value;
        qint64 offset = 0;
    };
    struct Column {
        int base = 0;
        int size = 0;
    };

    [[noreturn]] void error(const QString& what) const { fail(source_, what); }
    // Where the reader is, built only for an error: the record and column, or the metadata part.
    QString where(const char* label) const {
        QString s = context_;
        if (record_ > 0) {
            s = QStringLiteral("record %1").arg(record_);
            if (field_ >= 0 && field_ < packet_.fields.size())
                s += QStringLiteral(", column ") + packet_.fields[field_].name;
        }
        if (*label) s += (s.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1String(label);
        return s;
    }
    void need(qint64 n, const char* label) const {
        // Compares with what is left rather than adding n to pos_, which could overflow.
        if (n < 0 || n > size_ - pos_)
            error(QStringLiteral("the file is truncated: %1 needs %2 bytes at offset %3, only %4 remain")
                      .arg(where(label)).arg(n).arg(pos_).arg(size_ - pos_));
    }
    // Low byte first on any machine: 10 27 gives 0x2710, which is 10000. The width is at most 8.
    quint64 u(int width, const char* label) {
        need(width, label);
        quint64 v = 0;
        for (int i = 0; i < width; ++i) v |= quint64(data_[pos_ + i]) << (8 * i);
        pos_ += width;
        return v;
    }
    // Flips the sign bit, then takes it off: for one byte FF, 0x7F - 0x80 = -1.
    static qint64 signExtend(quint64 v, int width) {
        if (width >= 8) return qint64(v);
        const quint64 sign = quint64(1) << (8 * width - 1);
        return qint64((v ^ sign) - sign);
    }
    double f64(const char* label) {
        const quint64 bits = u(8, label);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray bytes(qint64 n, const char* label) {
        need(n, label);
        QByteArray b(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return b;
    }

    Property property();
    static qint64 propertyInt(const Property& p, bool& ok);
    QVariant value(const PacketField& f, const Column& c);

    const unsigned char* data_;
    qint64 size_;
    qint64 pos_ = 0;
    QString source_;
    int codePage_;
    DataPacket packet_;
    QString context_;
    qint64 record_ = 0;
    int field_ = -1;
    MemoryBudget budget_;
};

} // namespace plat::packet
