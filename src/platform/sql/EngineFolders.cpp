#include "EngineFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A folder that is a real folder (no link to elsewhere), this user's, and writable.
bool ownFolder(const QString& path) {
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           ::access(p.constData(), W_OK | X_OK) == 0;
}

// Makes the folders below root that are missing, each for this user alone; root must be
// this user's already, and so must every folder on the way.
bool makeOwnFolders(const QString& root, const QString& below) {
    if (!ownFolder(root)) return false;
    QString path = root;
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
        if (!ownFolder(path)) return false;
    }
    return true;
}

// The first place whose folders could be made: the base that lock and tmp go in.
QString userBase() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && makeOwnFolders(runtime, QStringLiteral("brisolt/firebird/lock")) &&
        makeOwnFolders(runtime, QStringLiteral("brisolt/firebird/tmp")))
        return runtime + QStringLiteral("/brisolt/firebird");

    const QString home = qEnvironmentVariable("HOME");
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    QString cacheRoot = cache, cacheBelow;
    if (!QDir::isAbsolutePath(cache) && QDir::isAbsolutePath(home)) {
        cache = home + QStringLiteral("/.cache");
        cacheRoot = home;
        cacheBelow = QStringLiteral(".cache/");
    }
    if (QDir::isAbsolutePath(cache) && makeOwnFolders(cacheRoot, cacheBelow + QStringLiteral("brisolt/firebird/lock")) &&
        makeOwnFolders(cacheRoot, cacheBelow + QStringLiteral("brisolt/firebird/tmp")))
        return cache + QStringLiteral("/brisolt/firebird");

    // A shared temporary folder: the folder of our name must be ours, or another user
    // could have made it to read our lock files.
    const QString tmp = QDir::tempPath();
    const QString mine = QStringLiteral("brisolt-%1").arg(::getuid());
    if (::mkdir(QFile::encodeName(tmp + QLatin1Char('/') + mine).constData(), 0700) != 0 && errno != EEXIST) return {};
    if (makeOwnFolders(tmp + QLatin1Char('/') + mine, QStringLiteral("firebird/lock")) &&
        makeOwnFolders(tmp + QLatin1Char('/') + mine, QStringLiteral("firebird/tmp")))
        return tmp + QLatin1Char('/') + mine + QStringLiteral("/firebird");
    return {};
}

EngineFolders decide() {
    EngineFolders f;
    f.lock.variable = "FIREBIRD_LOCK";
    f.tmp.variable = "FIREBIRD_TMP";
    QString base;
    bool baseTried = false;
    for (EngineFolder* folder : {&f.lock, &f.tmp}) {
        folder->fromHost = !qEnvironmentVariableIsEmpty(folder->variable);
        if (folder->fromHost) {
            folder->path = qEnvironmentVariable(folder->variable);
        } else {
            if (!baseTried) base = userBase();
            baseTried = true;
            if (base.isEmpty()) continue;
            folder->path = base + (folder == &f.lock ? QStringLiteral("/lock") : QStringLiteral("/tmp"));
            ::setenv(folder->variable, QFile::encodeName(folder->path).constData(), 1);
        }
        folder->writable = ::access(QFile::encodeName(folder->path).constData(), W_OK | X_OK) == 0;
    }
    return f;
}

} // namespace

const EngineFolders& useEngineFolders() {
    static const EngineFolders folders = decide();
    return folders;
}

} // namespace plat
