#pragma once
// The client record set: all rows of a result in memory, moves both ways, can be edited,
// keeps a change log of unapplied changes and raises record events in this order:
//   append/insert: (post or abandon the edit in progress) beforeInsert, row created with every
//                  field null, onNewRecord -> Insert state
//   edit:          beforeEdit -> Edit state (no rows: starts a new row instead)
//   post:          beforePost, required check, row stored, Browse, afterPost
//   cancel:        changes dropped, Browse, afterCancel
//   delete:        beforeDelete, row removed, Browse, afterDelete (inserting: events of cancel)
//   open, close:   afterOpen once all rows are in, afterClose once they are gone
// A handler refuses by throwing plat::Abort; the record set then stays as it was (a
// refused post stays in Edit/Insert with the entered values). Other exceptions pass on
// to the caller with the same guarantee.
#include "Field.h"
#include "Provider.h"

#include <QObject>
#include <QVariant>
#include <functional>

namespace plat {

class ClientDataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Event = std::function<void(ClientDataSet&)>;

    explicit ClientDataSet(const QString& name = {}, QObject* parent = nullptr);
    ~ClientDataSet() override;

    // Fields fixed in advance (CDS_PDITEM); without them the fields come from each result.
    void setFieldDefs(const FieldDefs& defs);
    const FieldDefs& fields() const { return fields_; }
    int fieldCount() const { return int(fields_.size()); }
    int fieldIndex(const QString& name) const;   // -1 when absent (case-insensitive)
    int requireField(const QString& name) const; // throws "<name>: Field 'X' not found"

    void setProvider(Provider* p) { provider_ = p; }
    Provider* provider() const { return provider_; }
    void setCommandText(const QString& text) { commandText_ = text; }
    const QString& commandText() const { return commandText_; }
    void setParam(const QString& name, const QVariant& value);
    void clearParams() { params_.clear(); }

    void open();
    // The same; each part of the rows is shown to eachPart as it arrives from a server,
    // while the next part is on its way (a fill that need not wait for all of them).
    void open(const std::function<void(const FetchedRows&)>& eachPart);
    void close();
    bool isActive() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    void execute();                              // runs the command text through the provider
    void loadFromFile(const QString& path);      // read-only: the file is never written

    int recordCount() const;        // rows held (a row being inserted included)
    int recNo() const { return cur_; }   // 0-based current row, -1 when none
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return eof_; }   // "at end": after next() past the last row, or no rows
    bool bof() const { return bof_; }
    void moveTo(int row);               // makes row current (posting an edit in progress first)
    bool locate(const QString& field, const QString& text);

    // Current row (the edit buffer while editing or inserting).
    QVariant value(int field) const;
    QVariant value(const QString& field) const;
    QString asString(const QString& field) const;   // null reads as ""
    QString fieldText(int field) const;              // the same by position
    qint64 asInteger(const QString& field) const;   // null reads as 0
    double asFloat(const QString& field) const;
    bool isNull(const QString& field) const;
    // Writes start an edit when browsing; texts are cut to the field's width in bytes on a
    // character boundary; conversion errors throw PlatformError.
    void setValue(int field, const QVariant& v);
    void setValue(const QString& field, const QVariant& v);
    void setAsString(const QString& field, const QString& text);
    void setAsFloat(const QString& field, double v);
    void setAsInteger(const QString& field, qint64 v);

    // Any row, for the grid.
    QVariant rowValue(int row, int field) const;
    // The current row as posted, whatever an edit in progress changed; null while inserting.
    QVariant oldValue(const QString& field) const;

    void append();
    void insert();       // new row before the current one
    void edit();
    void post();
    void cancel();
    void remove();       // delete
    bool modified() const { return modified_; }
    bool isReadOnly() const;               // loaded from a file

    int applyUpdates(int maxErrors);       // number of refused changes
    const QString& lastApplyError() const { return lastApplyError_; }
    int changeCount() const;
    void cancelUpdates();                  // discard pending changes

    // Record events.
    Event BeforeInsert, OnNewRecord, BeforeEdit, BeforePost, AfterPost, BeforeDelete,
        AfterDelete, AfterCancel, AfterOpen, AfterClose;

signals:
    void currentChanged(int row);
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void dataReset();
    void stateChanged();

private:
    void openWith(const std::function<void(const FetchedRows&)>* eachPart);
    void beginInsert(bool atEnd);
    void becomeOpen(const FieldDefs& fields, bool readOnly);
    // The current row's value in place (scratch, null, when there is none to point at).
    const QVariant& valueRef(int field, QVariant& scratch) const;
    struct Impl;
    std::unique_ptr<Impl> d;
    // Shared with the last result's shape and the provider's apply: read with at(), as a
    // non-const [] would copy the whole list.
    FieldDefs fields_;
    bool fixedFields_ = false;
    Provider* provider_ = nullptr;
    QString commandText_;
    QHash<QString, QVariant> params_;
    State state_ = State::Inactive;
    int cur_ = -1;
    bool eof_ = true, bof_ = true, modified_ = false;
    QString lastApplyError_;
};

} // namespace plat
