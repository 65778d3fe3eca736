#pragma once
// The raw Firebird OO API doing what the SQL layer does, for benchmarks to compare against:
// one attachment, a statement prepared once, each run in its own committed transaction
// with the same transaction settings.
#include "platform/sql/NamedConnectionStore.h"

#include <QByteArray>
#include <firebird/Interface.h>
#include <vector>

namespace rawfb {

class RawFirebird {
public:
    explicit RawFirebird(const plat::ConnectionParams& p);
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

} // namespace rawfb
