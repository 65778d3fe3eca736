#pragma once
// The host installation's store of named connections: an INI file with one section per
// entry. Place: $BRISOLT_CONNECTIONS when set, else "connections.ini" in the host's
// folder (the folder of /proc/self/exe). The library only reads it. The file is UTF-8; a line
// that is not is read as code page 950, as stores written on a Big5 system are.
//
// Keys of an entry (section "[Tevrin]"):
//   Database     plain path -> embedded engine; "host/port:path" or "host:path" -> server
//   User_Name    default SYSDBA
//   Password     never printed, logged or put into an error text
//   SQLDialect   default 3
//   LockTimeout  seconds a statement waits for a row locked by another transaction (default 10)
//   ConnectTimeout  seconds a connect to a server waits for its answer (default 10)
//   StatementTimeout  seconds any call to a server may run before it is cancelled (default 60;
//                never less than LockTimeout + 2, so a lock wait ends first; 0: unbounded)
//                The three timeouts are at most kMaxTimeoutSeconds.
//   RoleName     optional
//   WireCompression  true or false: compress what travels to and from a server (default: true
//                for a server on another machine, false for one on this machine, where it only
//                costs time); the embedded engine ignores it
#include <QString>
#include <QStringList>
#include <optional>

namespace plat {

// The longest LockTimeout, ConnectTimeout or StatementTimeout an entry may set (about nine
// hours): the engine keeps a lock timeout in 16 bits, and a bound must fit in milliseconds. A
// larger value is taken as this one.
inline constexpr int kMaxTimeoutSeconds = 32767;

struct ConnectionParams {
    QString entry;
    QString database;
    QString userName = QStringLiteral("SYSDBA");
    QString password;
    QString roleName;
    int sqlDialect = 3;
    int lockTimeoutSeconds = 10;
    int connectTimeoutSeconds = 10;   // 0: the client library's own (minutes)
    int statementTimeoutSeconds = 60;
    std::optional<bool> wireCompression;   // unset: usesWireCompression() decides
    // The timeouts the store gave past kMaxTimeoutSeconds, as written ("LockTimeout=2147483647").
    QStringList clampedTimeouts;
};

class NamedConnectionStore {
public:
    static QString defaultPath();   // honours BRISOLT_CONNECTIONS
    explicit NamedConnectionStore(QString path = defaultPath());
    const QString& path() const { return path_; }
    // Throws PlatformError naming the entry and the file when the file or entry is missing
    // or the entry has no Database.
    ConnectionParams load(const QString& entry) const;
    // The keys of the entry that are none of acceptedKeys() (a misspelt one is ignored, and
    // its setting silently not made), as the file spells them. Empty when the file or the
    // entry cannot be read. The section's name and the keys match whatever their case.
    QStringList unknownKeys(const QString& entry) const;
    // The warning for one of them: the file, the entry, the key and the keys there are.
    QString unknownKeyText(const QString& entry, const QString& key) const;
    static const QStringList& acceptedKeys();

private:
    QString path_;
};

} // namespace plat
