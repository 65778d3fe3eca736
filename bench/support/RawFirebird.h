#pragma once
// The raw Firebird OO API doing what the SQL layer does, for benchmarks to compare against:
// one attachment, a statement prepared once, each run in its own committed transaction
// with the same transaction settings.
#include "platform/sql/CodePage.h"
#include "platform/sql/NamedConnectionStore.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstring>
#include <firebird/Interface.h>
#include <ibase.h>
#include <vector>

namespace rawfb {

class RawFirebird {
public:
    explicit RawFirebird(const plat::ConnectionParams& p);
    // Transactions wait lockTimeoutSeconds instead of the params' own.
    RawFirebird(const plat::ConnectionParams& p, int lockTimeoutSeconds);
    ~RawFirebird();
    RawFirebird(const RawFirebird&) = delete;
    RawFirebird& operator=(const RawFirebird&) = delete;

    Firebird::ThrowStatusWrapper& status() { return status_; }
    Firebird::IAttachment* attachment() const { return att_; }
    Firebird::IUtil* util() const { return util_; }
    Firebird::ITransaction* begin();
    // Prepared once per call site; the caller frees it (or lets the destructor do it).
    Firebird::IStatement* prepare(Firebird::ITransaction* tra, const char* sql);

private:
    Firebird::IMaster* master_;
    Firebird::IUtil* util_;
    Firebird::IStatus* raw_;
    Firebird::ThrowStatusWrapper status_;
    Firebird::IAttachment* att_ = nullptr;
    std::vector<unsigned char> tpb_;
    std::vector<Firebird::IStatement*> statements_;
};

// Inline, so the raw side's per-row work compiles as it did when each benchmark had its own.

// Writes v into the message at parameter i as the parameter's own type (varchar, double,
// integer, bigint; others are left as they are).
inline void bindParam(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf,
                      unsigned i, const QVariant& v) {
    unsigned char* p = buf + meta->getOffset(&s, i);
    *reinterpret_cast<short*>(buf + meta->getNullOffset(&s, i)) = 0;
    switch (meta->getType(&s, i) & ~1u) {
    case SQL_VARYING: {
        const QByteArray b = plat::CodePage::encode(v.toString());
        *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
        std::memcpy(p + 2, b.constData(), size_t(b.size()));
        break;
    }
    case SQL_DOUBLE: { double d = v.toDouble(); std::memcpy(p, &d, sizeof d); break; }
    case SQL_LONG: { int x = int(v.toLongLong()); std::memcpy(p, &x, sizeof x); break; }
    case SQL_INT64: { qint64 x = v.toLongLong(); std::memcpy(p, &x, sizeof x); break; }
    default: break;
    }
}

// Writes already encoded bytes into the varchar parameter i.
inline void bindVarchar(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf,
                        unsigned i, const QByteArray& b) {
    unsigned char* p = buf + meta->getOffset(&s, i);
    *reinterpret_cast<short*>(buf + meta->getNullOffset(&s, i)) = 0;
    *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
    std::memcpy(p + 2, b.constData(), size_t(b.size()));
}

// Writes a text into the varchar parameter i.
inline void bindText(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf,
                     unsigned i, const QString& value) {
    bindVarchar(s, meta, buf, i, plat::CodePage::encode(value));
}

// Column c of a fetched row as text; a null reads as the empty text.
inline QString varcharText(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, const unsigned char* buf,
                           unsigned c) {
    if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(&s, c))) return {};
    const unsigned char* p = buf + meta->getOffset(&s, c);
    const unsigned short len = *reinterpret_cast<const unsigned short*>(p);
    return plat::CodePage::decode(QByteArray(reinterpret_cast<const char*>(p + 2), len));
}

// Runs the benchmarks named on the command line; prepare() (fixtures built up front) runs first.
// A failure prints its message and gives 1.
int runBenchmarks(int argc, char** argv, void (*prepare)() = nullptr);

} // namespace rawfb
