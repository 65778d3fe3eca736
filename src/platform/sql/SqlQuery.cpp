/*
 * Keeps an SQL text with named parameters and their values, runs it through a Connection, and
 * steps through the rows it gives. Each run closes the previous result, has parsed() turn the
 * names into question marks, and lets boundValues line the values up with them. After open,
 * value() reads the current row and next() moves on until atEnd(); the other ways of running leave
 * the query closed. Changing the text also closes it but keeps the parameter values, which only
 * reset and clearParams drop.
 */
#include "SqlQuery.h"

#include "SqlLexer.h"
#include "platform/core/Errors.h"

namespace plat {

// A name is listed once for each place it stands in: A = :ID OR B = :ID becomes A = ? OR B = ?
// with the names ID, ID. The list thus matches the question marks one for one.
ParsedSql parseNamedParameters(const QString& text) {
    ParsedSql out;
    out.sql.reserve(text.size());
    SqlLexer lexer(text);
    SqlToken t;
    while (lexer.next(t)) {
        if (t.kind == SqlToken::Parameter) {
            out.names << lexer.name(t);
            out.sql += QLatin1Char('?');
        } else {
            out.sql += lexer.text(t);
        }
    }
    return out;
}

SqlQuery::SqlQuery(Connection* connection, const QString& name, QObject* parent)
    : QObject(parent), conn_(connection) {
    if (!name.isEmpty()) setObjectName(name);
}

void SqlQuery::reset() {
    close();
    lines_.clear();
    linesAreText_ = false;
    params_.clear();
}

void SqlQuery::addLine(const QString& line) {
    close();
    lines_ << line;
    // text_ no longer matches the lines, so the shortcut in setSql must not be taken.
    linesAreText_ = false;
}

void SqlQuery::setSql(const QString& text) {
    close();
    // The same text again saves the split, but the query has been closed all the same.
    if (linesAreText_ && text == text_) return;
    lines_ = text.split(QLatin1Char('\n'));
    // Drops the CR of Windows line ends: A, CR, LF, B is kept as A and B, and sql() joins them
    // with a bare LF. text_ keeps the text as given, for the comparison above.
    for (QString& l : lines_)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    text_ = text;
    linesAreText_ = true;
}

QString SqlQuery::sql() const { return lines_.join(QLatin1Char('\n')); }

void SqlQuery::setParam(const QString& name, const QVariant& value) {
    QString key = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    // Keys are kept in upper case without the colon, so :id and ID are one parameter and the later
    // value wins. boundValues looks the parsed names up as they are.
    params_.insert(key.toUpper(), value);
}

void SqlQuery::clearParams() { params_.clear(); }

static QString prefixed(const QObject* o, const QString& text) {
    return o->objectName().isEmpty() ? text : o->objectName() + QStringLiteral(": ") + text;
}

QVector<QVariant> SqlQuery::boundValues(const ParsedSql& p) const {
    QVector<QVariant> values;
    values.reserve(p.names.size());
    for (const QString& name : p.names) {
        auto it = params_.constFind(name);
        // A parameter never set is an error and is not sent as null; a null value must be set
        // explicitly.
        if (it == params_.constEnd())
            throw programFault(prefixed(this, QStringLiteral("No value for parameter '%1'").arg(name)));
        values << *it;
    }
    return values;
}

void SqlQuery::requireOpen() const {
    if (!open_) throw PlatformError(prefixed(this, QStringLiteral("Cannot perform this operation on a closed dataset")));
}

static void requireConnection(const QObject* q, Connection* c) {
    if (!c) throw programFault(prefixed(q, QStringLiteral("Missing connection")));
}

const ParsedSql& SqlQuery::parsed() const {
    // Compares the lines themselves, so code that changes them has no flag to clear. The reference
    // returned is to the member and changes with the next parse.
    if (!parsedValid_ || parsedLines_ != lines_) {
        parsed_ = parseNamedParameters(sql());
        parsedLines_ = lines_;
        parsedValid_ = true;
    }
    return parsed_;
}

void SqlQuery::open(Transaction* tra) {
    close();
    requireConnection(this, conn_);
    const ParsedSql& p = parsed();
    result_ = conn_->select(p.sql, boundValues(p), tra);
    pos_ = 0;
    // Set last: if the parse, a missing value or the select throws, the query stays closed and
    // empty.
    open_ = true;
}

// The rows go to the caller's store, so atEnd() stays true and value() throws afterwards.
void SqlQuery::fetchInto(FetchedRows& into, Transaction* tra, const std::function<void(const FetchedRows&)>* each) {
    close();
    requireConnection(this, conn_);
    const ParsedSql& p = parsed();
    conn_->select(p.sql, boundValues(p), into, tra, each);
}

// Tries at most five times, all in the same transaction and without a pause of its own. Errors
// other than an update conflict are thrown on at once.
void SqlQuery::openLocked(Transaction& tra) {
    for (int attempt = 1;; ++attempt) {
        try {
            open(&tra);
            return;
        } catch (const DatabaseError& e) {
            // Another holder may have taken the row in between: a few more tries, then the
            // conflict is the answer.
            if (e.kind() != DatabaseError::Kind::UpdateConflict || attempt >= 5) throw;
        }
    }
}

qint64 SqlQuery::execute(Transaction* tra) {
    close();
    requireConnection(this, conn_);
    const ParsedSql& p = parsed();
    return conn_->execute(p.sql, boundValues(p), tra);
}

void SqlQuery::executeUncounted(Transaction* tra) {
    close();
    requireConnection(this, conn_);
    const ParsedSql& p = parsed();
    conn_->executeUncounted(p.sql, boundValues(p), tra);
}

void SqlQuery::close() {
    open_ = false;
    pos_ = 0;
    result_ = ResultSet();
}

// True for a closed query too, so a loop that tests it first does not run.
bool SqlQuery::atEnd() const { return !open_ || pos_ >= result_.rows.size(); }

void SqlQuery::next() {
    requireOpen();
    // Stops one past the last row: with 3 rows pos_ runs from 0 to 3, and further calls change
    // nothing.
    if (pos_ < result_.rows.size()) ++pos_;
}

int SqlQuery::columnIndex(const QString& name) const {
    const int i = result_.columnIndex(name);
    if (i < 0) throw PlatformError(prefixed(this, QStringLiteral("Field '%1' not found").arg(name)));
    return i;
}

QVariant SqlQuery::value(int column) const {
    requireOpen();
    if (column < 0 || column >= result_.columns.size())
        throw programFault(prefixed(this, QStringLiteral("Field index out of range: %1").arg(column)));
    // Past the last row, or with no rows, a valid column reads as null; a bad index has already
    // thrown above.
    if (pos_ >= result_.rows.size()) return QVariant();
    return result_.rows[pos_][column];
}

QVariant SqlQuery::value(const QString& column) const { return value(columnIndex(column)); }

} // namespace plat
