/*
 * Creates a test database on the Firebird server that environment variables describe, and writes
 * connection stores that name it. serverDatabase() returns the parameters it created the database
 * with, and writeStore() turns these into an ini file in the scratch folder.
 */
#include "TestServer.h"

#include "TestEnv.h"
#include "platform/sql/Connection.h"
#include "platform/sql/CreateDatabase.h"

#include <QCoreApplication>
#include <QFile>

namespace testenv {

std::optional<plat::ConnectionParams> serverDatabase(const QString& name, const QString& ddl) {
    if (qEnvironmentVariableIsEmpty("FBTEST_PORT")) return std::nullopt;
    QFile pwFile(qEnvironmentVariable("FBTEST_PASSWORD_FILE"));
    if (!pwFile.open(QIODevice::ReadOnly)) return std::nullopt;
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    // With host h, port 3051, data folder /data, name locks and process 42 this gives
    // h/3051:/data/locks-42.fdb.
    p.database = QStringLiteral("%1/%2:%3/%4-%5.fdb")
                     .arg(qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1")),
                          qEnvironmentVariable("FBTEST_PORT"), qEnvironmentVariable("FBTEST_DATA"), name)
                     .arg(QCoreApplication::applicationPid());
    p.password = QString::fromUtf8(pwFile.readAll()).trimmed();
    plat::createDatabase(p, ddl, false);
    return p;
}

QString writeStore(const plat::ConnectionParams& p, const QByteArray& extraLines) {
    const QString path = scratchDir() + QStringLiteral("/%1.connections.ini").arg(p.database.section(QLatin1Char('/'), -1));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // Access is narrowed to the owner before the password is written, not after.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write("[Tevrin]\nDatabase=" + p.database.toUtf8() + "\nUser_Name=" + p.userName.toUtf8() +
            "\nPassword=" + p.password.toUtf8() + "\n" + extraLines);
    return path;
}

} // namespace testenv
