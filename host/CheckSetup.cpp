/*
 * Collects findings about the store's keys, the embedded engine's folders and the log into one
 * list, without printing anything. setupFindings runs the three steps in that order, and the
 * caller reports the list as it stands. No step depends on another's result, and only the folder
 * step can add a Fail, and then only for an embedded database.
 */
#include "CheckSetup.h"

#include "platform/core/Log.h"
#include "platform/sql/EngineFolders.h"
#include "platform/sql/NamedConnectionStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <unistd.h>

namespace check {

namespace {

using Status = Finding::Status;

void storeKeys(QVector<Finding>& out, const QString& storePath, const QString& entry) {
    // Adds nothing for a missing store, which checkStore reports itself.
    if (storePath.isEmpty() || !QFileInfo(storePath).isFile()) return;
    const plat::NamedConnectionStore store(storePath);
    for (const QString& key : store.unknownKeys(entry))
        out.append({Status::Warn, QStringLiteral("connection store"), store.unknownKeyText(entry, key)});
}

void engineFolders(QVector<Finding>& out, bool embedded) {
    const QString what = QStringLiteral("embedded engine's folders");
    const plat::EngineFolders& f = plat::useEngineFolders();
    QStringList parts, problems;
    // A folder without a path goes into both lists and skips the write test, as there is nothing
    // to test. One bad folder is enough to make the whole finding a problem, but the text still
    // shows both.
    for (const plat::EngineFolder* folder : {&f.lock, &f.tmp}) {
        const QString name = QLatin1String(folder->variable);
        if (folder->path.isEmpty()) {
            parts << QStringLiteral("%1 not set").arg(name);
            problems << QStringLiteral("no folder of this user could be made for %1, so the engine uses its default, "
                                       "which another user may own")
                            .arg(name);
            continue;
        }
        parts << QStringLiteral("%1=%2 (%3)").arg(name, folder->path,
                                                  folder->fromHost ? QStringLiteral("set by the host")
                                                                   : QStringLiteral("this user's"));
        if (!folder->writable) problems << QStringLiteral("%1 cannot be written by this user").arg(folder->path);
    }
    QString text = parts.join(QStringLiteral(", "));
    if (problems.isEmpty()) {
        out.append({Status::Ok, what, text});
        return;
    }
    text += QStringLiteral(": ") + problems.join(QStringLiteral("; "));
    // The same problem weighs differently: it stops an embedded database from opening, while a
    // server connection does not use these folders.
    if (embedded)
        out.append({Status::Fail, what, text + QStringLiteral("; the embedded engine cannot open the database")});
    else
        out.append({Status::Note, what, text + QStringLiteral(" (the entry uses a server: only the embedded engine needs them)")});
}

// Where the next line would go, and whether it can.
void logPlace(QVector<Finding>& out) {
    const QString what = QStringLiteral("log");
    const plat::LogDestination d = plat::logDestination();
    if (d.systemLog) {
        out.append({Status::Ok, what, QStringLiteral("the system log through syslog (%1)").arg(d.why)});
        return;
    }
    const QFileInfo file(d.file);
    // The state folder is made at the first line; a folder BRISOLT_LOG names must be there.
    QString folder = file.absolutePath();
    // Climbs to the nearest folder that exists, since that is where the missing ones would be
    // made. For /home/u/a/b/log with only /home/u present, /home/u is tested. The root ends the
    // climb.
    if (qEnvironmentVariableIsEmpty("BRISOLT_LOG"))
        while (!QFileInfo::exists(folder) && folder != QDir::rootPath()) folder = QFileInfo(folder).absolutePath();
    // An existing file needs write permission itself; a new one needs write and search permission
    // on its folder. A missing folder named by BRISOLT_LOG fails this test and leads to the
    // warning.
    const bool writable = file.exists() ? ::access(QFile::encodeName(d.file).constData(), W_OK) == 0
                                        : ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    if (writable) out.append({Status::Ok, what, QStringLiteral("%1 (%2)").arg(d.file, d.why)});
    else
        out.append({Status::Warn, what, QStringLiteral("%1 (%2) cannot be written: what goes wrong is not recorded")
                                            .arg(d.file, d.why)});
}

} // namespace

// The embedded flag changes only how serious a folder problem is.
QVector<Finding> setupFindings(const QString& storePath, const QString& entry, bool embedded) {
    QVector<Finding> out;
    storeKeys(out, storePath, entry);
    engineFolders(out, embedded);
    logPlace(out);
    return out;
}

} // namespace check
