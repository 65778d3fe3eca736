/*
 * Turns the values of one run into the input message of a prepared statement. A first pass picks a
 * wire type and length per value and encodes texts, a second builds message metadata if that
 * signature differs from the last run's, and a third writes null flags and values into the buffer
 * at the offsets the metadata gives. The metadata, signature, offsets and buffers stay in the
 * statement between runs, so repeated runs with the same shapes skip the rebuild.
 */
#include "Blob.h"
#include "Statement.h"

#include "platform/core/CodePage.h"

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QTime>
#include <algorithm>

using namespace Firebird;

namespace plat::fb {

// The input message: our own types per value (text as CP950 bytes, integers as BIGINT,
// fixed point as BIGINT with its scale, ...); the engine converts to the parameter's type.
void Statement::bind(Status& s, ITransaction* tra, const QVector<QVariant>& params) {
    std::vector<unsigned char>& buf = inBuf_;
    const unsigned n = inCount_;
    // Checked first because the loops below index params and the per-parameter arrays by the same
    // i.
    if (n != unsigned(params.size()))
        throw programFault(QStringLiteral("The statement has %1 parameters but %2 values were given")
                                .arg(n).arg(params.size()));
    if (n == 0) {
        inMeta_ = nullptr;
        return;
    }

    std::vector<QByteArray>& bytes = inBytes_;
    std::vector<ParamSig>& sig = inSig_;
    bytes.assign(n, QByteArray());
    // Starts from fresh entries so that no scale or described flag of the previous run reaches the
    // comparison with lastSig_.
    sig.assign(n, ParamSig());
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = params[int(i)];
        const unsigned dtype = inTypes_[i];
        ParamSig& g = sig[i];
        // A text is sent at least as long as the parameter so that the layout stays the same
        // from run to run; a longer one is sent whole and the engine refuses it.
        auto text = [&](const QByteArray& b) {
            bytes[i] = b;
            const unsigned declared = (dtype == SQL_VARYING || dtype == SQL_TEXT) ? inLengths_[i] : 0;
            g.type = SQL_VARYING;
            // For a parameter declared 10 bytes long, a 3-byte text gives 10 and a 12-byte text
            // gives 12. Where the parameter is not a text, an empty value still gets length 1.
            g.length = std::max<unsigned>({1u, unsigned(b.size()), declared});
        };
        // A null has no kind to choose a type from, so it keeps the described type. An INTEGER
        // parameter that goes from null to 5 thus changes to SQL_INT64 and causes a rebuild.
        if (isNull(v)) {
            g.described = true;
            g.type = dtype;
            continue;
        }
        const ValueKind kind = kindOf(v);
        // Other kinds, such as an integer, fall through to the switch and are sent as their own
        // type even to a blob parameter.
        if (dtype == SQL_BLOB && (kind == ValueKind::Text || kind == ValueKind::Bytes)) {
            bytes[i] = kind == ValueKind::Text ? CodePage::encode(v.toString()) : v.toByteArray();
            g.described = true;
            g.type = SQL_BLOB;
            continue;
        }
        switch (kind) {
        case ValueKind::Bytes: text(v.toByteArray()); break;
        case ValueKind::Bool:
            g.type = dtype == SQL_BOOLEAN ? SQL_BOOLEAN : SQL_INT64;
            g.length = dtype == SQL_BOOLEAN ? 1 : 8;
            break;
        case ValueKind::Integer:
            g.type = SQL_INT64;
            g.length = 8;
            break;
        case ValueKind::Float:
            g.type = SQL_DOUBLE;
            g.length = 8;
            break;
        case ValueKind::Decimal:
            g.type = SQL_INT64;
            g.length = 8;
            // Firebird scales are negative powers of ten: 12.34 held as unscaled 1234 with scale 2
            // is sent as 1234 with scale -2.
            g.scale = -v.value<Decimal>().scale;
            break;
        case ValueKind::Date:
            g.type = SQL_TYPE_DATE;
            g.length = 4;
            break;
        case ValueKind::Time:
            g.type = SQL_TYPE_TIME;
            g.length = 4;
            break;
        case ValueKind::DateTime:
            g.type = SQL_TIMESTAMP;
            g.length = 8;
            break;
        case ValueKind::Null:   // taken above
        case ValueKind::Text:
        case ValueKind::Other: text(CodePage::encode(v.toString())); break;
        }
    }

    if (!lastIn_ || sig != lastSig_) {
        IMetadataBuilder* b = in_->getBuilder(&s.w);
        const auto releaseBuilder = qScopeGuard([b] { b->release(); });
        for (unsigned i = 0; i < n; ++i) {
            const ParamSig& g = sig[i];
            if (g.described) {
                // The low bit marks the type as nullable. Length, subtype and character set stay
                // as in_ describes them.
                if (g.type != SQL_NULL) b->setType(&s.w, i, g.type | 1u);
                continue;
            }
            b->setType(&s.w, i, g.type | 1u);
            // The builder starts from in_, so the parameter's own subtype, scale and character set
            // must be overwritten to fit the type sent. Character set 0 is NONE: the bytes are
            // passed without a declared encoding.
            b->setSubType(&s.w, i, 0);
            b->setLength(&s.w, i, g.length);
            b->setScale(&s.w, i, g.scale);
            b->setCharSet(&s.w, i, 0);
        }
        IMessageMetadata* meta = b->getMetadata(&s.w);
        if (lastIn_) lastIn_->release();
        lastIn_ = meta;
        lastSig_ = sig;
        inLength_ = meta->getMessageLength(&s.w);
        inOffsets_.resize(n);
        inNullOffsets_.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            inOffsets_[i] = meta->getOffset(&s.w, i);
            inNullOffsets_[i] = meta->getNullOffset(&s.w, i);
        }
    }

    buf.assign(inLength_, 0);
    unsigned char* base = buf.data();
    // A guard rather than a loop at the end, so that the texts are also dropped when a blob write
    // throws.
    const auto dropBytes = qScopeGuard([&bytes] {   // the texts are not kept beyond the run
        for (QByteArray& x : bytes) x = QByteArray();
    });
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = params[int(i)];
        unsigned char* at = base + inOffsets_[i];
        const bool null = isNull(v);
        put<ISC_SHORT>(base + inNullOffsets_[i], null ? -1 : 0);
        // The flag alone carries a null; going on would create a blob for a null blob parameter.
        if (null) continue;
        switch (sig[i].type) {
        case SQL_VARYING: {
            const QByteArray& b8 = bytes[i];
            // A varying value is a two-byte length followed by its bytes, hence the copy to at +
            // 2.
            put<ISC_USHORT>(at, ISC_USHORT(b8.size()));
            std::memcpy(at + 2, b8.constData(), size_t(b8.size()));
            break;
        }
        case SQL_BLOB: {
            put<ISC_QUAD>(at, writeBlob(s, att_, tra, bytes[i]));
            break;
        }
        case SQL_BOOLEAN: put<unsigned char>(at, v.toBool() ? 1 : 0); break;
        case SQL_INT64:
            // The unscaled number matches the scale set in the metadata. A Bool for a non-boolean
            // parameter also comes here and is written as 1 or 0.
            if (kindOf(v) == ValueKind::Decimal) put<ISC_INT64>(at, v.value<Decimal>().unscaled);
            else put<ISC_INT64>(at, v.toLongLong());
            break;
        case SQL_DOUBLE: put<double>(at, v.toDouble()); break;
        case SQL_TYPE_DATE: {
            const QDate d = v.toDate();
            put<ISC_DATE>(at, util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day())));
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime tm = v.toTime();
            put<ISC_TIME>(at, util()->encodeTime(unsigned(tm.hour()), unsigned(tm.minute()), unsigned(tm.second()),
                                                 unsigned(tm.msec()) * 10));
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime tm = dt.time();
            ISC_TIMESTAMP ts;
            ts.timestamp_date = util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            ts.timestamp_time = util()->encodeTime(unsigned(tm.hour()), unsigned(tm.minute()),
                                                   unsigned(tm.second()), unsigned(tm.msec()) * 10);
            put<ISC_TIMESTAMP>(at, ts);
            break;
        }
        default: break;
        }
    }
    // Borrowed from lastIn_ without a reference of its own, so it holds only until a later bind
    // rebuilds the metadata.
    inMeta_ = lastIn_;
}

} // namespace plat::fb
