#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace testenv {

namespace {

const QLatin1String kPrefix("brisolt-test-");

// The pid in a scratch folder's name, or 0 when the name is not one of ours.
qint64 ownerPid(const QString& name) {
    if (!name.startsWith(kPrefix)) return 0;
    const int dash = name.indexOf(QLatin1Char('-'), kPrefix.size());
    // QTemporaryDir replaces the six X of the template.
    if (dash < 0 || name.size() - dash - 1 != 6) return 0;
    const QStringView digits = QStringView(name).mid(kPrefix.size(), dash - kPrefix.size());
    if (digits.isEmpty()) return 0;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return 0;
    bool ok = false;
    const qint64 pid = digits.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// Only "no such process" counts: a process of another user (EPERM) is alive.
bool gone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

QTemporaryDir* scratch() {
    static QTemporaryDir* dir = [] {
        removeStaleScratch(QDir::tempPath());
        auto* d = new QTemporaryDir(QDir::tempPath() + QLatin1Char('/') + kPrefix +
                                    QString::number(::getpid()) + QLatin1String("-XXXXXX"));
        std::atexit([] { delete scratch(); });
        return d;
    }();
    return dir;
}

} // namespace

void removeStaleScratch(const QString& parent) {
    // Listed before any process is looked at: a folder listed belonged to a process that
    // had started, so a pid found gone afterwards cannot be a newcomer's that reuses it.
    const QFileInfoList entries =
        QDir(parent).entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& e : entries) {
        const qint64 pid = ownerPid(e.fileName());
        if (pid == 0 || pid == ::getpid() || e.ownerId() != ::getuid() || !gone(pid)) continue;
        // Another run may be removing it too; whatever is left is gone either way.
        QDir(e.absoluteFilePath()).removeRecursively();
    }
}

QString scratchDir() { return scratch()->path(); }

void prepareProcess() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString base = scratchDir();
    for (const char* var : {"FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        if (!qEnvironmentVariableIsSet(var)) {
            const QString d = base + "/" + QString::fromLatin1(var).toLower();
            QDir().mkpath(d);
            qputenv(var, d.toLocal8Bit());
        }
    }
}

} // namespace testenv
