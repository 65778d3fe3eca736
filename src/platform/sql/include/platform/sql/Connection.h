#pragma once
// SQLConnection1 and its kind: one Firebird attachment through the OO API.
// Every execute runs in its own transaction, committed at once; only a Transaction object
// (used by an apply, and by the one all-or-nothing export) groups statements. The opens
// share one read-only read committed transaction that the connection keeps from its first
// open to its close: the engine counts such a transaction as committed from its start, so it
// holds back no garbage collection, and each open still sees what others had committed when
// it ran; but an open then costs one exchange with a server instead of three. Transactions:
// read committed, record versions, no commit retaining; the writing ones wait on locks with
// the entry's LockTimeout.
// Every call to a server is bounded (Watchdog.h). After a lost connection the
// attachment is dropped with its transactions and prepared statements, and the next call
// connects again from the store.
#include "NamedConnectionStore.h"
#include "platform/sql/DatabaseError.h"
#include "platform/core/FieldType.h"
#include "platform/core/Value.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

namespace Firebird { class IAttachment; class ITransaction; }
namespace plat::fb { class Statement; struct Status; struct RowLayout; }

namespace plat {

class Connection;

// "host/port:path", "host:path" and URL forms name a server; anything else is a file for
// the embedded engine.
bool isServerDatabase(const QString& database);
// Whether a connection with p compresses its traffic: as the entry says, else for a server on
// another machine only. Measured at 20,000 mid categories, compression cut the window's
// first show through a 2 Mbit/s link from 4.7 s to 1.1 s, and cost 10 ms on a server on
// this machine, where nothing is gained.
bool usesWireCompression(const ConnectionParams& p);

// One column of a result.
struct ColumnInfo {
    QString name;       // alias (upper case as Firebird reports it)
    QString relation;   // table the column comes from, empty for expressions
    FieldType type = FieldType::String;   // the field a record set makes of it
    int length = 0;     // bytes
    int scale = 0;      // negative for NUMERIC / DECIMAL
    bool nullable = true;
};

// The column of that name, case-insensitive; -1 when absent.
int columnIndex(const QVector<ColumnInfo>& columns, const QString& name);

// A fully fetched result: all rows in the order the database returned them.
struct ResultSet {
    QVector<ColumnInfo> columns;
    QVector<QVector<QVariant>> rows;
    int columnIndex(const QString& name) const { return plat::columnIndex(columns, name); }
};

// A fully fetched result kept as the engine gave it: every row's message bytes copied into
// one block, a value decoded only when it is read (as a ResultSet would hold it). Blobs are
// read with the rows, while their transaction lasts. Filled again by the next select into
// it, which reuses the block.
class FetchedRows {
public:
    FetchedRows();
    ~FetchedRows();
    FetchedRows(FetchedRows&&) noexcept;
    FetchedRows& operator=(FetchedRows&&) noexcept;

    QVector<ColumnInfo> columns;
    int size() const { return rows_; }
    bool isNull(int row, int column) const;
    // Decoded anew at each call.
    QVariant value(int row, int column) const;
    // The value has the very bytes of the one in the row above (row > 0).
    bool sameAsAbove(int row, int column) const;
    // No rows; the block stays for the next fill unless released.
    void clear();
    // The rows of part after these (a result fetched in parts); part is left empty.
    void append(FetchedRows&& part);
    void release();

private:
    friend class fb::Statement;
    const unsigned char* message(int row) const { return bytes_.data() + size_t(row) * stride_; }
    std::shared_ptr<const fb::RowLayout> layout_;
    std::vector<unsigned char> bytes_;
    size_t stride_ = 0;
    int rows_ = 0;
    std::vector<QVariant> blobs_;   // blob columns, row by row
};

// Begun by Connection::begin(); rolls back in its destructor unless committed.
class Transaction {
public:
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    ~Transaction();
    void commit();
    // Tells after a lost connection whether what the transaction wrote is in the database; its
    // reads run in settled, where a change still pending is waited for.
    using Confirm = std::function<bool(Connection&, Transaction& settled)>;
    // A commit whose answer is lost may have been committed or not. With confirm, the
    // connection is made again and confirm finds out: true, and the commit returns as done;
    // false, and it throws the lost connection (nothing of the transaction is in the database).
    void commit(const Confirm& confirm);
    void rollback();
    bool active() const;
    // Ended by a lost connection: what ran in it is gone, and nothing more may run in it.
    bool lost() const { return lost_; }
    Firebird::ITransaction* handle() const { return tra_; }

private:
    friend class Connection;
    Transaction(Connection* c, Firebird::ITransaction* t);
    // The connection knows its live transactions, so that closing it ends them first.
    void track();
    void untrack();
    void end(bool commit);
    Connection* conn_ = nullptr;
    Firebird::ITransaction* tra_ = nullptr;
    bool lost_ = false;
};

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // The entry name ("Tevrin") and the store; every open() reads the entry anew.
    void setConnectionName(const QString& entry) { entry_ = entry; }
    const QString& connectionName() const { return entry_; }
    void setStore(const NamedConnectionStore& store) {
        store_ = store;
        storeSet_ = true;
    }

    void open();                         // throws PlatformError / DatabaseError
    // Starts the connect from the store on a thread of its own, so that the caller builds
    // its windows meanwhile; the next open() waits for it and throws what it met. A close
    // before that detaches what it made.
    void startOpen();
    void open(const ConnectionParams&);  // without the store (tests, tools): never reconnects
    void close() noexcept;
    bool isOpen() const { return att_ != nullptr; }

    Transaction begin();
    // A read-only snapshot: its statements see the database as it was when it began, also
    // while other transactions commit (a read committed statement may see part of a commit).
    Transaction beginSnapshot();

    // Runs one statement in tra, or else: a plain SELECT in the connection's read
    // transaction, anything else in its own transaction, committed at once.
    // SQL uses '?' placeholders; params are bound in order. Statements are prepared
    // once per text and cached for the life of the attachment.
    ResultSet select(const QString& sql, const QVector<QVariant>& params, Transaction* tra = nullptr);
    // The same, the rows kept undecoded in into.
    // With each: every part of the rows, as it arrives, is shown to each on the calling
    // thread (while a server sends the next) before it joins into. each runs while this
    // connection's call is under way: it must not use the connection.
    void select(const QString& sql, const QVector<QVariant>& params, FetchedRows& into, Transaction* tra = nullptr,
                const std::function<void(const FetchedRows&)>* each = nullptr);
    // Returns the number of rows the statement touched, which the engine is asked for after
    // the run: over a network that is a round trip of its own.
    qint64 execute(const QString& sql, const QVector<QVariant>& params, Transaction* tra = nullptr);
    // The same where nobody reads the count, without that round trip.
    void executeUncounted(const QString& sql, const QVector<QVariant>& params, Transaction* tra = nullptr);
    // The same for an INSERT, UPDATE or DELETE whose text ends in RETURNING 1: the rows it
    // touched (0, 1, or 2 for more than one, then undone) come back with its own answer, where
    // execute asks the engine for them again, another round trip over a network.
    qint64 executeReturning(const QString& sql, const QVector<QVariant>& params, Transaction* tra = nullptr);

    Firebird::IAttachment* attachment() const { return att_; }

private:
    struct Attached;
    struct PendingOpen;
    Transaction beginSettled();
    static Attached connectTo(const ConnectionParams& p);
    void adopt(Attached&& a);
    Transaction begin(const QByteArray& tpb);
    // The shared read transaction, begun when there is none (again after a lost connection).
    Firebird::ITransaction* readTransaction();
    void attach(const ConnectionParams& p);
    // Runs call bounded; a call that ran out or lost the connection drops the attachment.
    void watched(const std::function<void()>& call);
    // One statement's run, watched; a conflict told apart from a lock wait that ran out.
    void runStatement(const std::function<void()>& body);
    enum class Count { Asked, Returned, None };
    qint64 executeCounting(const QString& sql, const QVector<QVariant>& params, Transaction* tra, Count count);
    // A select in its own read-only transaction (or tra); fetch takes the rows.
    void runSelect(const QString& sql, const QVector<QVariant>& params, Transaction* tra,
                   const std::function<void(fb::Status&, fb::Statement&, Firebird::ITransaction*)>& fetch);
    void dropAttachment() noexcept;
    void endAttachment(bool lost) noexcept;
    void requireOpen();   // connects again after a lost connection
    int boundMs() const;
    DatabaseError waitAware(const DatabaseError& e, qint64 holder, const QElapsedTimer& timer);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<PendingOpen> pending_;
    QString entry_ = QStringLiteral("Tevrin");
    NamedConnectionStore store_;
    bool storeSet_ = false;   // without setStore the default place is looked up at each open
    bool fromStore_ = false;  // opened from the store, so it may connect again by itself
    bool lost_ = false;       // the attachment was dropped by a lost connection
    Firebird::IAttachment* att_ = nullptr;
    friend class Transaction;
};

} // namespace plat
