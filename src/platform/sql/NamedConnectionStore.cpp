#include "NamedConnectionStore.h"

#include "platform/core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace plat {

QString NamedConnectionStore::defaultPath() {
    const QString env = qEnvironmentVariable("BRISOLT_CONNECTIONS");
    if (!env.isEmpty()) return env;
    // Beside the host's executable, also after it was replaced on disk; never the current
    // folder. Unknown: no path, so the load names the missing store.
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
    if (exe.isEmpty()) return {};
    return QFileInfo(exe).absolutePath() + QStringLiteral("/connections.ini");
}

NamedConnectionStore::NamedConnectionStore(QString path) : path_(std::move(path)) {}

namespace {

// A small reader of our own rather than QSettings: QSettings would read a comma in a
// password as a list separator and treat backslashes and quotes as escapes.
// A value may carry a comment after blanks ("10   ; seconds"); a ';' or '#' right after
// other characters is part of the value, and a value in double quotes is taken as it is.
QString iniValue(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"'))) {
        const qsizetype close = v.indexOf(QLatin1Char('"'), 1);
        if (close > 0) return v.mid(1, close - 1);
    }
    for (qsizetype i = 1; i < v.size(); ++i) {
        if ((v[i] == QLatin1Char(';') || v[i] == QLatin1Char('#')) && v[i - 1].isSpace()) {
            v.truncate(i);
            break;
        }
    }
    if (v.startsWith(QLatin1Char(';')) || v.startsWith(QLatin1Char('#'))) v.clear();
    return v.trimmed();
}

bool readSection(const QString& path, const QString& entry, QHash<QString, QString>& keys, bool& found) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    QString current;
    bool inEntry = false;
    found = false;
    for (QByteArray raw : all.split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            inEntry = current.compare(entry, Qt::CaseInsensitive) == 0;
            if (inEntry) {
                found = true;
                keys.clear();   // a repeated section: the last one wins
            }
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        keys.insert(line.left(eq).trimmed().toLower(), iniValue(line.mid(eq + 1)));
    }
    return true;
}

} // namespace

ConnectionParams NamedConnectionStore::load(const QString& entry) const {
    QHash<QString, QString> keys;
    bool found = false;
    if (!QFileInfo(path_).isFile() || !readSection(path_, entry, keys, found))
        throw PlatformError(QStringLiteral("Connection '%1': the connection store '%2' does not exist or cannot be read")
                                .arg(entry, path_));
    if (!found)
        throw PlatformError(QStringLiteral("Connection '%1' not found in the connection store '%2'")
                                .arg(entry, path_));
    ConnectionParams p;
    p.entry = entry;
    p.database = keys.value(QStringLiteral("database"));
    if (p.database.isEmpty())
        throw PlatformError(QStringLiteral("Connection '%1' in the connection store '%2' has no Database")
                                .arg(entry, path_));
    const QString user = keys.value(QStringLiteral("user_name"));
    if (!user.isEmpty()) p.userName = user;
    p.password = keys.value(QStringLiteral("password"));
    p.roleName = keys.value(QStringLiteral("rolename"));
    bool ok = false;
    const int dialect = keys.value(QStringLiteral("sqldialect")).toInt(&ok);
    if (ok) p.sqlDialect = dialect;
    const int timeout = keys.value(QStringLiteral("locktimeout")).toInt(&ok);
    if (ok) p.lockTimeoutSeconds = timeout;
    return p;
}

} // namespace plat
