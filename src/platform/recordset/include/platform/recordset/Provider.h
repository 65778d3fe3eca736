#pragma once
// Links a client record set to its source (a plain query or an SQL data set): runs the
// record set's command text on the source, hands over the rows, and turns pending changes
// into generated statements on the table named in the SELECT. Apply runs in one
// transaction; each statement must touch exactly one row, else roll back and stop.
#include "Field.h"
#include "platform/sql/SqlQuery.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <map>

namespace plat {

enum class ChangeKind { Insert, Modify, Delete };

struct Change {
    ChangeKind kind;
    QVector<QVariant> oldValues;    // Modify, Delete: the row as it was read
    QVector<QVariant> newValues;    // Insert, Modify
};

struct ApplyResult {
    int errorCount = 0;   // refused changes (apply stops at the first refusal past maxErrors)
    QString firstError;   // database text, or the "changed or deleted by another workstation" text
    int appliedCount = 0;
    bool committed = false;   // false: rolled back, every change still pending
    QVector<int> refused;     // indexes into the changes of those refused (when committed)
};

// Whether an apply matches the field to find a change's row: large values are left out.
bool matchable(const FieldDef& f);

// The refusal text of a change whose row no longer has its old values.
extern const char* const RowChangedText;

class Provider : public QObject {
    Q_OBJECT
public:
    explicit Provider(SqlQuery* source, const QString& name = {}, QObject* parent = nullptr);
    SqlQuery* source() const { return source_; }

    // Runs commandText with the given parameters (named as the record set keeps them: upper
    // case, without ':') and puts all its rows into rows.
    // With each: see Connection::select.
    void fetch(const QString& commandText, const QHash<QString, QVariant>& params, FetchedRows& rows,
               const std::function<void(const FetchedRows&)>* each = nullptr);
    qint64 execute(const QString& commandText, const QHash<QString, QVariant>& params);
    // The table named after FROM in the command text; throws when there is none.
    static QString tableName(const QString& commandText);
    ApplyResult apply(const QString& commandText, const FieldDefs& fields,
                      const QVector<Change>& changes, int maxErrors);

    // Runs in the apply's transaction before each change's statement (checks that must hold
    // in the same transaction as the change); an exception refuses the change with its text.
    std::function<void(Transaction&, const QString& table, const FieldDefs&, const Change&)> BeforeUpdateRecord;

    // Offered a run of several changes first, in the apply's transaction, so that its owner
    // can write them in a few statements instead of one each. Returns -1 to leave them to
    // the statement per change, else how many from the start it wrote: fewer than all
    // refuses the next one as changed by another workstation and leaves the rest pending.
    // An exception refuses the whole run with its text.
    std::function<int(Transaction&, const QString& table, const FieldDefs&, const QVector<Change>&)> ApplyRun;

private:
    SqlQuery* source_;
    // Generated statement texts by table and field names, then by kind and which fields are
    // set or null (a map: the last apply's entry is held by address).
    std::map<QByteArray, QHash<QByteArray, QString>> statementTexts_;
    // The last apply's command text and fields, with the table and statement texts they give
    // (fields kept shared, so that the same list is known by its data).
    QString shapeText_;
    FieldDefs shapeFields_;
    QString shapeTable_;
    QHash<QByteArray, QString>* shapeTexts_ = nullptr;
};

} // namespace plat
