#include "Provider.h"

#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/sql/DatabaseError.h"
#include "platform/core/Value.h"
#include "platform/sql/SqlLexer.h"

#include <QScopeGuard>
#include <optional>

namespace plat {

// Large values are left out of the row match.
bool matchable(const FieldDef& f) { return f.type != FieldType::Blob && f.type != FieldType::Memo; }

// Decoded with QString::fromUtf8 in apply, so the literal must be stored as UTF-8 bytes.
const char* const RowChangedText = "該筆資料已被其他工作站修改或刪除";

namespace {

// A quote inside the name is doubled: a"b becomes "a""b". Firebird compares quoted names with
// exact case in dialect 3, so names must come in the case the database stores.
QString quoted(const QString& identifier) {
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}


struct Statement {
    QString sql;
    QVector<QVariant> params;
};

// The shape of a change: its kind and, per field, 'S' written, 'N' matched as null, 'V'
// matched as a value, '-' neither. Equal shapes on the same table and fields give equal
// statement texts.
QByteArray shapeOf(const FieldDefs& fields, const Change& c, bool& nothingToWrite) {
    // Stands in for a value missing from a list shorter than the fields, so such a field counts as
    // null.
    static const QVariant none;
    const int nf = int(fields.size());
    // One byte for the kind and one per field; the loop fills every position, so no initial value
    // is needed.
    QByteArray key(1 + nf, Qt::Uninitialized);
    char* out = key.data();
    *out++ = char('0' + int(c.kind));
    nothingToWrite = false;
    bool anySet = false;
    for (int i = 0; i < nf; ++i) {
        const QVariant& o = i < c.oldValues.size() ? c.oldValues[i] : none;
        char m = '-';
        switch (c.kind) {
        case ChangeKind::Insert:
            m = 'S';
            break;
        case ChangeKind::Modify: {
            const QVariant& n = i < c.newValues.size() ? c.newValues[i] : none;
            const bool set = !sameValue(o, n);
            anySet = anySet || set;
            // Lower case means written and matched at once: old null and new 5 give 'n', that is
            // SET X = ? together with X IS NULL. A changed Blob or Memo gets 'S', written but not
            // matched.
            m = matchable(fields[i]) ? (isNull(o) ? (set ? 'n' : 'N') : (set ? 'v' : 'V')) : (set ? 'S' : '-');
            break;
        }
        case ChangeKind::Delete:
            m = matchable(fields[i]) ? (isNull(o) ? 'N' : 'V') : '-';
            break;
        }
        *out++ = m;
    }
    // An UPDATE without a SET list is not valid SQL, so the caller has to skip this change.
    if (c.kind == ChangeKind::Modify && !anySet) nothingToWrite = true;
    return key;
}

bool isSet(char m) { return m == 'S' || m == 'n' || m == 'v'; }
bool isMatchedNull(char m) { return m == 'N' || m == 'n'; }
bool isMatchedValue(char m) { return m == 'V' || m == 'v'; }

// The row as it was read: every matchable field equal to its old value, null matching null.
QString whereOf(const FieldDefs& fields, const char* marks) {
    QString sql;
    for (int i = 0; i < fields.size(); ++i) {
        if (!isMatchedNull(marks[i]) && !isMatchedValue(marks[i])) continue;
        sql += sql.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        sql += quoted(fields[i].name) + (isMatchedNull(marks[i]) ? QLatin1String(" IS NULL") : QLatin1String(" = ?"));
    }
    return sql;
}

// The text for a shape; marks has one character per field.
// Each text ends in RETURNING 1, so that the rows a change touched come back with its own
// answer (see Connection::executeReturning).
QString textOf(const QString& table, const FieldDefs& fields, ChangeKind kind, const char* marks) {
    static const QLatin1String Returning(" RETURNING 1");
    QString sql;
    if (kind == ChangeKind::Insert) {
        QString cols, qs;
        for (int i = 0; i < fields.size(); ++i) {
            if (i) { cols += QLatin1String(", "); qs += QLatin1String(", "); }
            cols += quoted(fields[i].name);
            qs += QLatin1Char('?');
        }
        return QLatin1String("INSERT INTO ") + quoted(table) + QLatin1String(" (") + cols +
               QLatin1String(") VALUES (") + qs + QLatin1Char(')') + Returning;
    }
    if (kind == ChangeKind::Modify) {
        sql = QLatin1String("UPDATE ") + quoted(table) + QLatin1String(" SET ");
        bool first = true;
        for (int i = 0; i < fields.size(); ++i) {
            if (!isSet(marks[i])) continue;
            if (!first) sql += QLatin1String(", ");
            first = false;
            sql += quoted(fields[i].name) + QLatin1String(" = ?");
        }
    } else {
        sql = QLatin1String("DELETE FROM ") + quoted(table);
    }
    return sql + whereOf(fields, marks) + Returning;
}

// The parameters in the order of the text's marks.
void bindValues(Statement& s, const FieldDefs& fields, const Change& c, const char* marks) {
    const int n = int(fields.size());
    s.params.reserve(n * 2);
    if (c.kind == ChangeKind::Insert) {
        for (int i = 0; i < n; ++i) s.params.append(i < c.newValues.size() ? c.newValues[i] : QVariant());
        return;
    }
    // The new values go first because SET stands before WHERE. For the marks "VvN" the order is
    // new B, old A, old B.
    if (c.kind == ChangeKind::Modify)
        for (int i = 0; i < n; ++i)
            if (isSet(marks[i])) s.params.append(i < c.newValues.size() ? c.newValues[i] : QVariant());
    // A 'V' or 'v' mark comes only from an old value that is present and not null, so the index
    // needs no range check here.
    for (int i = 0; i < n; ++i)
        if (isMatchedValue(marks[i])) s.params.append(c.oldValues[i]);
}

// How many rows hold image in every matchable field, in settled.
qint64 rowsLike(Connection& c, Transaction& settled, const QString& table, const FieldDefs& fields,
                const QVector<QVariant>& image) {
    Change like;
    like.kind = ChangeKind::Delete;
    like.oldValues = image;
    bool unused = false;
    const QByteArray shape = shapeOf(fields, like, unused);
    Statement s;
    s.sql = QLatin1String("SELECT COUNT(*) FROM ") + quoted(table) + whereOf(fields, shape.constData() + 1);
    bindValues(s, fields, like, shape.constData() + 1);
    const ResultSet r = c.select(s.sql, s.params, &settled);
    return r.rows.isEmpty() ? 0 : r.rows[0][0].toLongLong();
}

// After a commit whose answer was lost: every change that went into it is in the database
// (the row as written there, the row as read gone), or it was not committed.
bool changesThere(Connection& c, Transaction& settled, const QString& table, const FieldDefs& fields,
                  const QVector<Change>& changes, const QVector<int>& refused) {
    for (int i = 0; i < changes.size(); ++i) {
        if (refused.contains(i)) continue;
        const Change& ch = changes[i];
        bool nothingToWrite = false;
        shapeOf(fields, ch, nothingToWrite);
        if (nothingToWrite) continue;
        bool sameImages = ch.kind == ChangeKind::Modify;
        for (int f = 0; sameImages && f < fields.size(); ++f)
            if (matchable(fields[f]) && !sameValue(ch.oldValues.value(f), ch.newValues.value(f))) sameImages = false;
        if (ch.kind != ChangeKind::Delete && rowsLike(c, settled, table, fields, ch.newValues) == 0) return false;
        if (ch.kind != ChangeKind::Insert && !sameImages && rowsLike(c, settled, table, fields, ch.oldValues) > 0)
            return false;
    }
    return true;
}

// Why a change met no row. A value read from bytes that code page 950 writes otherwise (another
// program wrote them) never matches its row again: when the row still stands once such
// fields are left out of the match, that is the reason, and no other workstation is to blame.
QString unmatched(Connection* conn, Transaction& tra, const QString& table, const FieldDefs& fields,
                  const Change& c, const char* marks) {
    const QString changed = QString::fromUtf8(RowChangedText);
    QByteArray loose(marks, fields.size());
    int field = -1;
    char32_t ch = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (!isMatchedValue(marks[i]) || c.oldValues[i].typeId() != QMetaType::QString) continue;
        const char32_t found = CodePage::firstReadFromOtherBytes(c.oldValues[i].toString());
        if (!found) continue;
        loose[i] = '-';
        if (field < 0) {
            field = i;
            ch = found;
        }
    }
    if (field < 0) return changed;
    const QString where = whereOf(fields, loose.constData());
    if (where.isEmpty()) return changed;
    QVector<QVariant> params;
    for (int i = 0; i < fields.size(); ++i)
        if (isMatchedValue(loose[i])) params.append(c.oldValues[i]);
    qint64 rows = 0;
    try {
        const ResultSet r = conn->select(QLatin1String("SELECT COUNT(*) FROM ") + quoted(table) + where, params, &tra);
        rows = r.rows.isEmpty() ? 0 : r.rows[0][0].toLongLong();
    } catch (const PlatformError&) {
        return changed;
    }
    if (rows != 1) return changed;
    const QString shown = QString::fromUcs4(&ch, 1);
    return PlatformError(QStringLiteral("這筆資料無法存入: 欄位「%1」含有其他程式寫入的字元「%2」, 它在資料庫中的字碼與本系統寫入的不同, "
                                        "所以本系統比對不到原來的資料. 其他工作站並沒有修改這筆資料. "
                                        "請用寫入它的程式修正這個欄位, 或請系統管理員在資料庫中改正.")
                             .arg(fields[field].label(), shown),
                         QStringLiteral("%1.%2 holds '%3' (U+%4) read from bytes that code page 950 writes otherwise; "
                                        "the row matches only without that field")
                             .arg(table, fields[field].name, shown,
                                  QString::number(uint(ch), 16).toUpper().rightJustified(4, QLatin1Char('0'))))
        .text();
}

} // namespace

// The source is held as a bare pointer and may be null; fetch and execute then throw, as does
// apply when it has changes.
Provider::Provider(SqlQuery* source, const QString& name, QObject* parent)
    : QObject(parent), source_(source) {
    setObjectName(name);
}

static void requireSource(const Provider& p) {
    if (!p.source()) {
        const QString n = p.objectName();
        throw programFault((n.isEmpty() ? QString() : n + QLatin1String(": ")) +
                            QLatin1String("Missing data provider or data packet"));
    }
}

// An empty command text leaves the source's own SQL in place; the parameters are replaced either
// way.
static void prepareSource(SqlQuery* src, const QString& commandText, const QHash<QString, QVariant>& params) {
    src->close();
    if (!commandText.isEmpty()) src->setSql(commandText);   // the record set supplies the text
    src->setParams(params);   // the record set keeps its names as the query does
}

// The source takes the record set's parameters for the run only: were they still shared
// afterwards, the record set's next setParam would copy the whole set.
void Provider::fetch(const QString& commandText, const QHash<QString, QVariant>& params, FetchedRows& rows,
                     const std::function<void(const FetchedRows&)>* each) {
    requireSource(*this);
    prepareSource(source_, commandText, params);
    const auto release = qScopeGuard([this] { source_->clearParams(); });
    source_->fetchInto(rows, nullptr, each);
}

qint64 Provider::execute(const QString& commandText, const QHash<QString, QVariant>& params) {
    requireSource(*this);
    prepareSource(source_, commandText, params);
    const auto release = qScopeGuard([this] { source_->clearParams(); });
    return source_->execute();
}

QString Provider::tableName(const QString& text) {
    // The first FROM outside parentheses names the table.
    int depth = 0;
    bool afterFrom = false;
    SqlLexer lexer(text);
    SqlToken t;
    while (lexer.next(t)) {
        switch (t.kind) {
        case SqlToken::Space:
        case SqlToken::Comment: continue;
        case SqlToken::QuotedName: {
            const QString name = lexer.name(t);
            if (afterFrom && depth == 0 && !name.isEmpty()) return name;
            break;
        }
        case SqlToken::Word: {
            if (afterFrom && depth == 0) return lexer.name(t);
            afterFrom = depth == 0 && lexer.text(t).compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0;
            continue;
        }
        case SqlToken::Punct:
            if (lexer.text(t) == u"(") ++depth;
            else if (lexer.text(t) == u")") --depth;
            break;
        default: break;
        }
        afterFrom = false;
    }
    throw programFault(QStringLiteral("Unable to find the table to update in '%1'").arg(text.simplified()));
}

ApplyResult Provider::apply(const QString& commandText, const FieldDefs& fields,
                            const QVector<Change>& changes, int maxErrors) {
    ApplyResult res;
    if (changes.isEmpty()) {
        res.committed = true;
        return res;
    }
    requireSource(*this);
    // A record set applies again and again with the same text and fields: its table and
    // its statement texts are found once.
    const QString text = commandText.isEmpty() ? source_->sql() : commandText;
    if (!shapeTexts_ || text != shapeText_ || fields.constData() != shapeFields_.constData() ||
        fields.size() != shapeFields_.size()) {
        const QString table = tableName(text);
        QByteArray names = table.toUtf8();
        for (const FieldDef& f : fields) { names += '\0'; names += f.name.toUtf8(); }
        shapeTable_ = table;
        shapeTexts_ = &statementTexts_[names];
        shapeText_ = text;
        shapeFields_ = fields;
    }
    const QString& table = shapeTable_;
    QHash<QByteArray, QString>& texts = *shapeTexts_;
    Connection* conn = source_->connection();

    const auto logRefusal = qScopeGuard([&] {
        if (res.errorCount == 0) return;
        try {
            logEvent(LogEvent::ApplyRefused,
                     QStringLiteral("%1: %2 of %3 change(s) refused, %4: %5")
                         .arg(table)
                         .arg(res.errorCount)
                         .arg(changes.size())
                         .arg(res.committed ? QStringLiteral("the others saved") : QStringLiteral("none saved"),
                              res.firstError));
        } catch (...) {   // at the end of an apply: the result stands whatever the log does
        }
    });
    auto refuseAll = [&](const QString& text) {
        res.errorCount = qMax(res.errorCount, 1);
        if (res.firstError.isEmpty()) res.firstError = text;
        res.committed = false;
        res.refused.clear();
        res.appliedCount = 0;
    };

    std::optional<Transaction> tra;
    try {
        tra.emplace(conn->begin());
    } catch (const PlatformError& e) {
        refuseAll(e.text());
        return res;
    }
    auto rollback = [&] {
        try { tra->rollback(); } catch (const PlatformError&) {}   // the transaction is gone either way
        res.committed = false;
    };

    int taken = -1;
    if (ApplyRun && changes.size() > 1) {
        try {
            taken = ApplyRun(*tra, table, fields, changes);
        } catch (const PlatformError& e) {
            rollback();
            refuseAll(e.text());
            return res;
        }
        if (taken >= 0) {
            res.appliedCount = taken;
            if (taken < changes.size()) {
                res.errorCount = 1;
                res.firstError = QString::fromUtf8(RowChangedText);
                for (int i = taken; i < changes.size(); ++i) res.refused.append(i);
            }
        }
    }
    for (int i = 0; taken < 0 && i < changes.size(); ++i) {
        Statement s;
        bool nothingToWrite = false;
        const QByteArray shape = shapeOf(fields, changes[i], nothingToWrite);
        if (nothingToWrite) {
            ++res.appliedCount;
            continue;
        }
        const char* marks = shape.constData() + 1;
        auto cached = texts.constFind(shape);
        if (cached == texts.constEnd())
            cached = texts.insert(shape, textOf(table, fields, changes[i].kind, marks));
        s.sql = *cached;
        bindValues(s, fields, changes[i], marks);
        qint64 touched = 0;
        QString refusal;
        bool fatal = false;
        try {
            if (BeforeUpdateRecord) BeforeUpdateRecord(*tra, table, fields, changes[i]);
            touched = conn->executeReturning(s.sql, s.params, &*tra);
            if (touched == 0) refusal = unmatched(conn, *tra, table, fields, changes[i], marks);
            else if (touched > 1) {
                // Cannot be undone on its own: the whole apply goes back.
                refusal = QString::fromUtf8(RowChangedText);
                fatal = true;
            }
        } catch (const DatabaseError& e) {
            refusal = e.text();
            if (e.kind() == DatabaseError::Kind::LostConnection) fatal = true;
        } catch (const PlatformError& e) {
            refusal = e.text();   // e.g. a text that code page 950 cannot hold
        }
        if (refusal.isEmpty()) {
            ++res.appliedCount;
            continue;
        }
        ++res.errorCount;
        if (res.firstError.isEmpty()) res.firstError = refusal;
        res.refused.append(i);
        if (fatal || (maxErrors >= 0 && res.errorCount > maxErrors)) {
            rollback();
            res.refused.clear();
            res.appliedCount = 0;
            return res;
        }
    }
    try {
        tra->commit([&](Connection& c, Transaction& settled) {
            return changesThere(c, settled, table, fields, changes, res.refused);
        });
        res.committed = true;
    } catch (const PlatformError& e) {
        rollback();
        refuseAll(e.text());
    }
    return res;
}

} // namespace plat
