/*
 * Gives each test a private database file, copied from a template that is built from the schema on
 * first use and kept for the rest of the process. The file's path is the only state an object
 * holds: params() derives the connection settings from it, and connect(), exec() and query() each
 * open a new attachment with those settings. The files live in the process's scratch folder, so
 * the store files, which the destructor does not remove, go when that folder is deleted at exit.
 */
#include "TestDatabase.h"

#include "TestEnv.h"
#include "platform/sql/CreateDatabase.h"

#include <QAtomicInt>
#include <QFile>
#include <QMutex>
#include <QTextStream>
#include <stdexcept>

namespace {

QString schemaText() {
    QFile f(QStringLiteral(BRISOLT_SCHEMA_SQL));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the schema " BRISOLT_SCHEMA_SQL);
    return QString::fromUtf8(f.readAll());
}

plat::ConnectionParams paramsFor(const QString& path) {
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    p.database = path;
    p.userName = QStringLiteral("SYSDBA");
    p.sqlDialect = 3;
    // Short enough that a test of a lock wait does not drag; long enough for real waits.
    p.lockTimeoutSeconds = 5;
    return p;
}

// The schema is built once per test binary and kind of writes; each test copies the file,
// whose header keeps the forced writes setting.
const QString& templatePath(TestDatabase::Writes writes) {
    static QMutex mutex;
    static QString paths[2];
    const bool forced = writes == TestDatabase::Writes::Forced;
    QString& path = paths[forced ? 1 : 0];
    // Held while the template is built, so a second thread waits for the finished file instead of
    // copying a partial one.
    QMutexLocker lock(&mutex);
    if (path.isEmpty()) {
        const QString p = testenv::scratchDir() + (forced ? QStringLiteral("/template-forced.fdb")
                                                          : QStringLiteral("/template.fdb"));
        QFile::remove(p);
        plat::createDatabase(paramsFor(p), schemaText(), forced);
        // Set only after creation has succeeded: if it throws, the path stays empty, and the next
        // call removes any leftover file and tries again.
        path = p;
    }
    return path;
}

QAtomicInt counter;

} // namespace

TestDatabase::TestDatabase(Writes writes) {
    const QString tmpl = templatePath(writes);
    path_ = testenv::scratchDir() + QStringLiteral("/db-%1.fdb").arg(counter.fetchAndAddRelaxed(1));
    QFile::remove(path_);
    if (!QFile::copy(tmpl, path_)) throw std::runtime_error("cannot copy the template database");
    QFile(path_).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

TestDatabase::~TestDatabase() { QFile::remove(path_); }

plat::ConnectionParams TestDatabase::params() const { return paramsFor(path_); }

QString TestDatabase::writeStore(const QString& entry) const {
    const QString file = path_ + QStringLiteral(".connections.ini");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the store");
    QTextStream out(&f);
    out << "; written by the test fixture\n"
        << "[" << entry << "]\n"
        << "Database=" << path_ << "\n"
        << "User_Name=SYSDBA\n"
        << "Password=masterkey\n"
        << "SQLDialect=3\n"
        << "LockTimeout=" << params().lockTimeoutSeconds << "\n";
    out.flush();
    f.close();
    // The variable belongs to the whole process, so it names the store written last, whichever
    // fixture wrote it.
    qputenv("BRISOLT_CONNECTIONS", file.toLocal8Bit());
    return file;
}

std::unique_ptr<plat::Connection> TestDatabase::connect() const {
    auto c = std::make_unique<plat::Connection>();
    c->open(params());
    return c;
}

void TestDatabase::exec(const QString& sql, const QVector<QVariant>& params) const {
    plat::Connection c;
    c.open(this->params());
    c.execute(sql, params);
}

plat::ResultSet TestDatabase::query(const QString& sql, const QVector<QVariant>& params) const {
    plat::Connection c;
    c.open(this->params());
    return c.select(sql, params);
}
