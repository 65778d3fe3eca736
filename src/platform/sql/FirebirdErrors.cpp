#include "Firebird.h"

#include "platform/core/CodePage.h"

#include <iberror.h>

#include <algorithm>
#include <vector>

using namespace Firebird;

namespace plat::fb {

namespace {

bool hasCode(const std::vector<long>& codes, long code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

DatabaseError::Kind classify(const std::vector<long>& codes) {
    using K = DatabaseError::Kind;
    // Order matters: a lock timeout also carries the update-conflict codes.
    if (hasCode(codes, isc_lock_timeout)) return K::LockTimeout;
    for (long c : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                   isc_lost_db_connection, isc_att_shutdown, isc_shutdown, isc_bad_db_handle,
                   isc_net_connect_err, isc_net_lookup_err})
        if (hasCode(codes, c)) return K::LostConnection;
    if (hasCode(codes, isc_update_conflict) || hasCode(codes, isc_deadlock) || hasCode(codes, isc_lock_conflict))
        return K::UpdateConflict;
    if (hasCode(codes, isc_unique_key_violation) || hasCode(codes, isc_no_dup)) return K::DuplicateKey;
    if (hasCode(codes, isc_string_truncation) || hasCode(codes, isc_trunc_limits)) return K::Truncation;
    return K::Other;
}

// The engine never echoes a password, and masking one in the text would give it away (a
// password "e" starred out of every word).
} // namespace

DatabaseError toError(const FbException& e, const QString& prefix, qint64* concurrentTransaction) {
    IStatus* st = e.getStatus();
    char buf[4096];
    util()->formatStatus(buf, sizeof buf, st);
    QString text = CodePage::decode(QByteArray(buf));
    std::vector<long> codes;
    const intptr_t* v = st->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t arg = *v++;
        if (arg == isc_arg_gds) {
            codes.push_back(long(*v++));
        } else if (arg == isc_arg_cstring) {
            v += 2;
        } else {
            // The engine gives the number of the other transaction as a number or a text.
            if (concurrentTransaction && !codes.empty() && codes.back() == isc_concurrent_transaction) {
                if (arg == isc_arg_number) *concurrentTransaction = qint64(*v);
                else if (arg == isc_arg_string && *v)
                    *concurrentTransaction = QByteArray(reinterpret_cast<const char*>(*v)).toLongLong();
            }
            ++v;
        }
    }
    const long sqlCode = long(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(st->getErrors())));
    if (!prefix.isEmpty()) text = prefix + text;
    return DatabaseError(text, sqlCode, codes.empty() ? 0 : codes.front(), classify(codes));
}

} // namespace plat::fb
