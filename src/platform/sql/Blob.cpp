/*
 * Copies whole blobs between the database and memory in pieces of at most 32768 bytes, within the
 * caller's transaction.
 */
#include "Blob.h"

#include <algorithm>

using namespace Firebird;

namespace plat::fb {

QByteArray readBlob(Status& s, IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    IBlob* blob = att->openBlob(&s.w, tra, &id, 0, nullptr);
    QByteArray data;
    char seg[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&s.w, sizeof seg, seg, &got);
        // RESULT_SEGMENT means the segment was longer than the buffer; the next call delivers its
        // remainder.
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
            data.append(seg, int(got));
            continue;
        }
        break;
    }
    blob->close(&s.w);
    return data;
}

ISC_QUAD writeBlob(Status& s, IAttachment* att, ITransaction* tra, const QByteArray& data) {
    ISC_QUAD id{};
    IBlob* blob = att->createBlob(&s.w, tra, &id, 0, nullptr);
    // 70000 bytes go out as 32768, 32768 and 4464. Empty data writes no segment but still gives a
    // blob id.
    for (qsizetype off = 0; off < data.size(); off += 32768) {
        const qsizetype len = std::min<qsizetype>(32768, data.size() - off);
        blob->putSegment(&s.w, unsigned(len), data.constData() + off);
    }
    blob->close(&s.w);
    return id;
}

} // namespace plat::fb
