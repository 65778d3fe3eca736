#include "Firebird.h"

#include "Connection.h"
#include "EngineFolders.h"

#include <algorithm>

using namespace Firebird;

namespace plat::fb {

IMaster* master() {
    // The engine reads its folders once, when it first starts.
    static IMaster* m = (useEngineFolders(), fb_get_master_interface());
    return m;
}

IUtil* util() { return master()->getUtilInterface(); }

QByteArray databaseBytes(const QString& db) { return db.toLocal8Bit(); }

IXpbBuilder* makeDpb(Status& s, const ConnectionParams& p) {
    IXpbBuilder* dpb = util()->getXpbBuilder(&s.w, IXpbBuilder::DPB, nullptr, 0);
    // The client converts the names and the password from the locale's character set to the
    // UTF-8 the server checks them in, and refuses what that set cannot hold ("Bad
    // international character in tag isc_dpb_password" in the C locale). Ours are UTF-8
    // already; the tag says so. It also makes the client convert the file name from UTF-8 to the
    // locale's set, so it is given only where it is needed: an ASCII entry goes as before.
    const auto ascii = [](const QString& t) {
        for (QChar c : t)
            if (c.unicode() > 0x7f) return false;
        return true;
    };
    if (!ascii(p.userName) || !ascii(p.password) || !ascii(p.roleName)) dpb->insertTag(&s.w, isc_dpb_utf8_filename);
    dpb->insertString(&s.w, isc_dpb_user_name, p.userName.toUtf8().constData());
    if (!p.password.isEmpty()) dpb->insertString(&s.w, isc_dpb_password, p.password.toUtf8().constData());
    if (!p.roleName.isEmpty()) dpb->insertString(&s.w, isc_dpb_sql_role_name, p.roleName.toUtf8().constData());
    dpb->insertInt(&s.w, isc_dpb_sql_dialect, p.sqlDialect);
    // No isc_dpb_lc_ctype: the connection names no character set, bytes pass unchanged.
    if (!isServerDatabase(p.database)) {
        dpb->insertString(&s.w, isc_dpb_config, "Providers=Engine12");
    } else {
        // Without it a server that accepts the connection and never answers holds the
        // connect for the client library's default of three minutes.
        if (p.connectTimeoutSeconds > 0)
            dpb->insertInt(&s.w, isc_dpb_connect_timeout, std::min(p.connectTimeoutSeconds, kMaxTimeoutSeconds));
        // The client asks, the server follows.
        if (usesWireCompression(p)) dpb->insertString(&s.w, isc_dpb_config, "WireCompression=true");
    }
    return dpb;
}

namespace {

QByteArray tpbBytes(Status& s, IXpbBuilder* tpb) {
    QByteArray bytes(reinterpret_cast<const char*>(tpb->getBuffer(&s.w)), int(tpb->getBufferLength(&s.w)));
    tpb->dispose();
    return bytes;
}

} // namespace

// A read-only read-committed transaction holds no snapshot and asks the engine for no
// write bookkeeping: its start and commit cost next to nothing, forced writes or not.
QByteArray makeReadTpb(Status& s) {
    IXpbBuilder* tpb = util()->getXpbBuilder(&s.w, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&s.w, isc_tpb_read_committed);
    tpb->insertTag(&s.w, isc_tpb_rec_version);
    tpb->insertTag(&s.w, isc_tpb_read);
    return tpbBytes(s, tpb);
}

QByteArray makeSnapshotTpb(Status& s) {
    IXpbBuilder* tpb = util()->getXpbBuilder(&s.w, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&s.w, isc_tpb_concurrency);
    tpb->insertTag(&s.w, isc_tpb_read);
    return tpbBytes(s, tpb);
}

QByteArray makeTpb(Status& s, int lockTimeoutSeconds) {
    IXpbBuilder* tpb = util()->getXpbBuilder(&s.w, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&s.w, isc_tpb_read_committed);
    tpb->insertTag(&s.w, isc_tpb_rec_version);
    tpb->insertTag(&s.w, isc_tpb_write);
    if (lockTimeoutSeconds == 0) {
        tpb->insertTag(&s.w, isc_tpb_nowait);
    } else {
        tpb->insertTag(&s.w, isc_tpb_wait);
        // The engine keeps it in 16 bits: a larger one would wrap to no limit or to no wait.
        if (lockTimeoutSeconds > 0)
            tpb->insertInt(&s.w, isc_tpb_lock_timeout, std::min(lockTimeoutSeconds, kMaxTimeoutSeconds));
    }
    return tpbBytes(s, tpb);
}

QByteArray makeSettledTpb(Status& s, int lockTimeoutSeconds) {
    IXpbBuilder* tpb = util()->getXpbBuilder(&s.w, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&s.w, isc_tpb_read_committed);
    tpb->insertTag(&s.w, isc_tpb_no_rec_version);
    tpb->insertTag(&s.w, isc_tpb_read);
    tpb->insertTag(&s.w, isc_tpb_wait);
    if (lockTimeoutSeconds > 0)
        tpb->insertInt(&s.w, isc_tpb_lock_timeout, std::min(lockTimeoutSeconds, kMaxTimeoutSeconds));
    return tpbBytes(s, tpb);
}

} // namespace plat::fb
