#include "Firebird.h"

#include "Connection.h"
#include "EngineFolders.h"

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
        if (p.connectTimeoutSeconds > 0) dpb->insertInt(&s.w, isc_dpb_connect_timeout, p.connectTimeoutSeconds);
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
        if (lockTimeoutSeconds > 0) tpb->insertInt(&s.w, isc_tpb_lock_timeout, lockTimeoutSeconds);
    }
    return tpbBytes(s, tpb);
}

} // namespace plat::fb
