#pragma once
// The raw Firebird OO API doing what the SQL layer does, for benchmarks to compare against:
// one attachment, a statement prepared once, each run in its own committed transaction
// with the same transaction settings.
#include "platform/sql/NamedConnectionStore.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <firebird/Interface.h>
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

// Writes v into the message at parameter i as the parameter's own type (varchar, double,
// integer, bigint; others are left as they are).
void bindParam(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf, unsigned i,
               const QVariant& v);
// Writes already encoded bytes into the varchar parameter i.
void bindVarchar(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf, unsigned i,
                 const QByteArray& bytes);
// Writes a text into the varchar parameter i.
void bindText(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, unsigned char* buf, unsigned i,
              const QString& value);
// Column c of a fetched row as text; a null reads as the empty text.
QString varcharText(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta, const unsigned char* buf,
                    unsigned c);

// Runs the benchmarks named on the command line; prepare() (fixtures built up front) runs first.
// A failure prints its message and gives 1.
int runBenchmarks(int argc, char** argv, void (*prepare)() = nullptr);

} // namespace rawfb
