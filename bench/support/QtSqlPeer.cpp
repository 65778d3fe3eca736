/*
 * Opens and closes Qt database connections kept in Qt's own registry under a name, so close needs
 * only that name and does nothing for one never opened.
 */
#include "QtSqlPeer.h"

#include <QSqlError>
#include <stdexcept>

namespace qtpeer {

QSqlDatabase open(const plat::ConnectionParams& p, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    if (!db.isValid()) throw std::runtime_error("Qt's QIBASE driver is not installed (libqt6sql6-ibase)");
    db.setDatabaseName(p.database);
    db.setUserName(p.userName);
    db.setPassword(p.password);
    if (!db.open()) throw std::runtime_error(("QIBASE: " + db.lastError().text()).toStdString());
    return db;
}

void close(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
    }
    // Qt wants no handle left on the connection here, so the block above ends db first.
    QSqlDatabase::removeDatabase(name);
}

} // namespace qtpeer
