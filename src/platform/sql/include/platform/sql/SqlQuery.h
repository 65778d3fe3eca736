#pragma once
// The plain query: an SQL text held as lines, named parameters (":NAME", translated to
// '?' outside quotes and comments; a name may occur more than once), and a forward-only
// cursor over the result. open() fetches the whole result in its own committed
// transaction. Errors name the component: "<objectName>: Field 'X' not found".
#include "Connection.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace plat {

// ":NAME" -> "?" with the parameter names in order of occurrence.
struct ParsedSql {
    QString sql;
    QStringList names;   // upper case
};
ParsedSql parseNamedParameters(const QString& text);

class SqlQuery : public QObject {
    Q_OBJECT
public:
    explicit SqlQuery(Connection* connection, const QString& name = {}, QObject* parent = nullptr);

    Connection* connection() const { return conn_; }

    void reset();                          // close and empty the SQL text and parameters
    void addLine(const QString& line);
    void setSql(const QString& text);      // replaces all lines (split on line breaks)
    QString sql() const;                   // lines joined by "\n"
    void setParam(const QString& name, const QVariant& value);   // name without ':'
    // Replaces every parameter; the names as setParam keeps them (upper case, no ':').
    void setParams(const QHash<QString, QVariant>& params) { params_ = params; }
    void clearParams();

    void open(Transaction* tra = nullptr);
    // Runs it as open() does, its rows handed to into undecoded; the query itself stays closed.
    void fetchInto(FetchedRows& into, Transaction* tra = nullptr,
                   const std::function<void(const FetchedRows&)>* each = nullptr);   // see Connection::select
    // A SELECT ... WITH LOCK in tra. It waits up to LockTimeout for a row another transaction
    // holds; when that one commits meanwhile, Firebird reports an update conflict, and the
    // statement is run again: read committed then sees what the holder left (the row, now
    // locked here, or no row).
    void openLocked(Transaction& tra);
    qint64 execute(Transaction* tra = nullptr);   // rows touched
    void executeUncounted(Transaction* tra = nullptr);   // the same, without asking the engine for the count
    void close();
    bool isOpen() const { return open_; }

    bool atEnd() const;                   // true after the last row (and on an empty result)
    void next();
    int rowCount() const { return int(result_.rows.size()); }

    int columnCount() const { return int(result_.columns.size()); }
    const QVector<ColumnInfo>& columns() const { return result_.columns; }
    const ResultSet& result() const { return result_; }
    int columnIndex(const QString& name) const;        // throws "<name>: Field 'X' not found"
    // On an empty result or at end every column reads null.
    QVariant value(int column) const;
    QVariant value(const QString& column) const;
    QString asText(int column) const { return valueToText(value(column)); }
    QString asText(const QString& column) const { return valueToText(value(column)); }
    bool isNull(const QString& column) const { return plat::isNull(value(column)); }

private:
    QVector<QVariant> boundValues(const ParsedSql& p) const;
    void requireOpen() const;

    // The text translated once; again only when it changed (windows set the same text anew
    // before every run).
    const ParsedSql& parsed() const;

    Connection* conn_;
    QStringList lines_;
    // The text lines_ were split from, while no line was added since: a text set anew
    // (a provider sets its record set's text before every open) is not split again.
    QString text_;
    bool linesAreText_ = false;
    mutable ParsedSql parsed_;
    mutable QStringList parsedLines_;   // the lines parsed_ was translated from
    mutable bool parsedValid_ = false;
    QHash<QString, QVariant> params_;
    ResultSet result_;
    int pos_ = 0;
    bool open_ = false;
};

// The SQL data set: one command on the connection, used only as a provider's source.
class SqlDataSet : public SqlQuery {
    Q_OBJECT
public:
    using SqlQuery::SqlQuery;
    void setCommandText(const QString& text) { setSql(text); }
    QString commandText() const { return sql(); }
};

} // namespace plat
