#include "CreateDatabase.h"

#include "Firebird.h"
#include "platform/core/CodePage.h"

#include <QStringList>
#include <iberror.h>

using namespace Firebird;

namespace plat {

using namespace fb;

namespace {

// ';'-terminated statements, ignoring ';' inside quotes and comments; comments dropped.
QStringList splitScript(const QString& script) {
    QStringList out;
    QString cur;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && script[i] != QLatin1Char('\n')) ++i;
            cur += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            cur += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n && script[j] != c) ++j;
            cur += script.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == QLatin1Char(';')) {
            if (!cur.trimmed().isEmpty()) out << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.trimmed().isEmpty()) out << cur.trimmed();
    return out;
}

} // namespace

void createDatabase(const ConnectionParams& p, const QString& ddlScript, bool forcedWrites) {
    Status s;
    IAttachment* att = nullptr;
    IXpbBuilder* dpb = nullptr;
    const QByteArray db = databaseBytes(p.database);
    try {
        dpb = makeDpb(s, p);
        dpb->insertInt(&s.w, isc_dpb_force_write, forcedWrites ? 1 : 0);
        IProvider* prov = master()->getDispatcher();
        try {
            att = prov->createDatabase(&s.w, db.constData(), dpb->getBufferLength(&s.w), dpb->getBuffer(&s.w));
        } catch (...) {
            prov->release();
            throw;
        }
        prov->release();
        dpb->dispose();
        dpb = nullptr;
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        throw toError(e, QStringLiteral("Cannot create %1: ").arg(p.database));
    }
    // DDL is committed statement by statement so that later statements see earlier tables.
    for (const QString& stmt : splitScript(ddlScript)) {
        const QString upper = stmt.simplified().toUpper();
        if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) continue;
        ITransaction* tra = nullptr;
        try {
            tra = att->startTransaction(&s.w, 0, nullptr);
            const QByteArray text = CodePage::encode(stmt);
            att->execute(&s.w, tra, unsigned(text.size()), text.constData(), unsigned(p.sqlDialect), nullptr,
                         nullptr, nullptr, nullptr);
            tra->commit(&s.w);
        } catch (const FbException& e) {
            const DatabaseError err = toError(e, QStringLiteral("Cannot create %1 at \"%2\": ").arg(p.database, stmt.left(60)));
            Status s2;
            try {
                if (tra) tra->rollback(&s2.w);
            } catch (const FbException&) {
                tra->release();
            }
            try {
                att->detach(&s2.w);
            } catch (const FbException&) {
                att->release();
            }
            throw err;
        }
    }
    try {
        att->detach(&s.w);
    } catch (const FbException& e) {
        att->release();
        throw toError(e);
    }
}

} // namespace plat
