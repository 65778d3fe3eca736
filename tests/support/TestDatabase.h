#pragma once
// A fresh embedded database per test, cheaply: the schema is created once per test binary
// into a template file, and each TestDatabase copies the template.
#include "platform/sql/Connection.h"

#include <QString>
#include <memory>

class TestDatabase {
public:
    // Tests run with forced writes off, to stay fast; benchmarks measure databases as users
    // have them, with forced (synchronous) writes on.
    enum class Writes { Unforced, Forced };
    explicit TestDatabase(Writes writes = Writes::Unforced);   // copies the template to a new file
    ~TestDatabase();
    const QString& path() const { return path_; }
    plat::ConnectionParams params() const;
    // Writes a connection store with the entry "Tevrin" pointing at this database and
    // returns its path (also sets BRISOLT_CONNECTIONS to it).
    QString writeStore(const QString& entry = QStringLiteral("Tevrin")) const;
    // A second attachment: "another workstation".
    std::unique_ptr<plat::Connection> connect() const;
    // Runs statements ('?' parameters) on a short-lived attachment of its own.
    void exec(const QString& sql, const QVector<QVariant>& params = {}) const;
    plat::ResultSet query(const QString& sql, const QVector<QVariant>& params = {}) const;

private:
    QString path_;
};
