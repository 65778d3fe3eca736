/*
 * Creates the database through the provider, then runs the DDL script over the attachment that
 * call returns. The script is cut into statements first, and each one gets its own transaction,
 * begun, executed and committed before the next. The first failure stops the run: its error is
 * built, the transaction rolled back, the attachment detached and the error thrown. The database
 * is not dropped then, so statements already committed stay in it.
 */
#include "CreateDatabase.h"

#include "Firebird.h"
#include "SqlLexer.h"
#include "platform/core/CodePage.h"

#include <QScopeGuard>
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
    const auto flush = [&] {
        // Blank pieces are dropped, so ";;" yields no statement.
        if (!cur.trimmed().isEmpty()) out << cur.trimmed();
        cur.clear();
    };
    SqlLexer lexer(script);
    SqlToken t;
    while (lexer.next(t)) {
        const QStringView text = lexer.text(t);
        if (t.kind == SqlToken::Comment) {
            // A line comment leaves its line break, which is not part of it.
            if (text.startsWith(u"/*")) cur += QLatin1Char(' ');
        } else if (t.kind == SqlToken::Punct && text == u";") {
            flush();
        } else {
            cur += text;
        }
    }
    // The last statement counts even without a closing ';'.
    flush();
    return out;
}

} // namespace

void createDatabase(const ConnectionParams& p, const QString& ddlScript, bool forcedWrites) {
    Status s;
    IAttachment* att = nullptr;
    const QByteArray db = databaseBytes(p.database);
    try {
        IXpbBuilder* dpb = makeDpb(s, p);
        const auto disposeDpb = qScopeGuard([dpb] { dpb->dispose(); });
        dpb->insertInt(&s.w, isc_dpb_force_write, forcedWrites ? 1 : 0);
        IProvider* prov = master()->getDispatcher();
        const auto releaseProvider = qScopeGuard([prov] { prov->release(); });
        att = prov->createDatabase(&s.w, db.constData(), dpb->getBufferLength(&s.w), dpb->getBuffer(&s.w));
    } catch (const FbException& e) {
        throw toError(e, QStringLiteral("Cannot create %1: ").arg(p.database));
    }
    // DDL is committed statement by statement so that later statements see earlier tables.
    for (const QString& stmt : splitScript(ddlScript)) {
        const QString upper = stmt.simplified().toUpper();
        // Each statement is committed below anyway, so the script's own COMMIT has nothing left to
        // end.
        if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) continue;
        ITransaction* tra = nullptr;
        try {
            tra = att->startTransaction(&s.w, 0, nullptr);
            const QByteArray text = CodePage::encode(stmt);
            att->execute(&s.w, tra, unsigned(text.size()), text.constData(), unsigned(p.sqlDialect), nullptr,
                         nullptr, nullptr, nullptr);
            tra->commit(&s.w);
        } catch (const FbException& e) {
            // Built before the cleanup, which reports into its own status s2 and so cannot disturb
            // the error to throw.
            const DatabaseError err = toError(e, QStringLiteral("Cannot create %1 at \"%2\": ").arg(p.database, stmt.left(60)));
            Status s2;
            try {
                if (tra) tra->rollback(&s2.w);
            } catch (const FbException&) {
                // A successful rollback or detach releases its interface itself; after a failed
                // one the reference is still held and must be released here.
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
