#include "NamedConnectionStore.h"

#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>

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
// other characters is part of the value. A value in double quotes is taken as it is, a
// quote inside it written twice; a value whose quote never closes is read as it stands.
// Text after the closing quote other than a comment is refused (it would cut a password
// that holds a single quote character).
QString iniValue(const QString& raw, bool& stray) {
    stray = false;
    QString v = raw.trimmed();
    if (v.startsWith(QLatin1Char('"'))) {
        QString text;
        for (qsizetype i = 1; i < v.size(); ++i) {
            if (v[i] != QLatin1Char('"')) {
                text += v[i];
            } else if (i + 1 < v.size() && v[i + 1] == QLatin1Char('"')) {
                text += v[i++];
            } else {
                const QStringView rest = QStringView(v).mid(i + 1).trimmed();
                stray = !rest.isEmpty() && !rest.startsWith(QLatin1Char(';')) && !rest.startsWith(QLatin1Char('#'));
                return stray ? QString() : text;
            }
        }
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

// badKey: the first key of the entry whose quoted value has text after its closing quote
// (most often a quote inside it written once); spelled: the entry's keys as the file writes them.
bool readSection(const QString& path, const QString& entry, QHash<QString, QString>& keys, bool& found,
                 QString& badKey, QStringList* spelled = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    QString current;
    bool inEntry = false;
    found = false;
    for (QByteArray raw : all.split('\n')) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString line = utf8.decode(raw);
        // A password typed on a Big5 system: its text, not replacement characters that would
        // reach the server as a wrong password.
        if (utf8.hasError()) line = CodePage::decode(raw);
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed();
            inEntry = current.compare(entry, Qt::CaseInsensitive) == 0;
            if (inEntry) {
                found = true;
                keys.clear();   // a repeated section: the last one wins
                badKey.clear();
                if (spelled) spelled->clear();
            }
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        bool stray = false;
        const QString key = line.left(eq).trimmed();
        keys.insert(key.toLower(), iniValue(line.mid(eq + 1), stray));
        if (spelled) spelled->append(key);
        if (stray && badKey.isEmpty()) badKey = key;
    }
    return true;
}

} // namespace

const QStringList& NamedConnectionStore::acceptedKeys() {
    static const QStringList keys = {QStringLiteral("Database"),       QStringLiteral("User_Name"),
                                     QStringLiteral("Password"),       QStringLiteral("SQLDialect"),
                                     QStringLiteral("LockTimeout"),    QStringLiteral("ConnectTimeout"),
                                     QStringLiteral("StatementTimeout"), QStringLiteral("RoleName"),
                                     QStringLiteral("WireCompression")};
    return keys;
}

QStringList NamedConnectionStore::unknownKeys(const QString& entry) const {
    QHash<QString, QString> keys;
    bool found = false;
    QString badKey;
    QStringList spelled, unknown;
    if (!readSection(path_, entry, keys, found, badKey, &spelled)) return {};
    for (const QString& key : spelled)
        if (!acceptedKeys().contains(key, Qt::CaseInsensitive) && !unknown.contains(key)) unknown << key;
    return unknown;
}

QString NamedConnectionStore::unknownKeyText(const QString& entry, const QString& key) const {
    return QStringLiteral("%1, entry \"%2\": unknown key %3, ignored; the keys are %4")
        .arg(path_, entry, key, acceptedKeys().join(QStringLiteral(", ")));
}

ConnectionParams NamedConnectionStore::load(const QString& entry) const {
    QHash<QString, QString> keys;
    bool found = false;
    QString badKey;
    // The user reads what cannot be done and whom to ask; support reads the entry, the file and the key.
    const auto refuse = [](const QString& sentence, const QString& detail) { return PlatformError(sentence, detail); };
    if (!QFileInfo(path_).isFile() || !readSection(path_, entry, keys, found, badKey))
        throw refuse(QStringLiteral("找不到連線設定檔, 無法連線到資料庫. 請系統管理員檢查安裝."),
                     QStringLiteral("Connection '%1': the connection store '%2' does not exist or cannot be read")
                         .arg(entry, path_));
    if (!found)
        throw refuse(QStringLiteral("連線設定檔中沒有這個視窗使用的連線設定, 無法連線到資料庫. 請系統管理員檢查連線設定."),
                     QStringLiteral("Connection '%1' not found in the connection store '%2'").arg(entry, path_));
    if (!badKey.isEmpty())
        throw refuse(QStringLiteral("連線設定中有一個值的引號沒有成對, 無法讀取連線設定, 也無法連線到資料庫. "
                                    "請系統管理員修正連線設定檔."),
                     QStringLiteral("Connection '%1' in the connection store '%2': the quotes of the value of %3 do not "
                                    "pair up. A value in double quotes ends at its one closing quote, followed only by "
                                    "blanks or a comment; a quote inside it is written twice (\"\")")
                         .arg(entry, path_, badKey));
    // A misspelt key is a setting silently not made: worth a line in the log at each connect.
    for (const QString& key : unknownKeys(entry)) logEvent(LogEvent::Setup, unknownKeyText(entry, key));
    ConnectionParams p;
    p.entry = entry;
    p.database = keys.value(QStringLiteral("database"));
    if (p.database.isEmpty())
        throw refuse(QStringLiteral("連線設定中沒有資料庫的位置, 無法連線到資料庫. 請系統管理員檢查連線設定."),
                     QStringLiteral("Connection '%1' in the connection store '%2' has no Database").arg(entry, path_));
    const QString user = keys.value(QStringLiteral("user_name"));
    if (!user.isEmpty()) p.userName = user;
    p.password = keys.value(QStringLiteral("password"));
    p.roleName = keys.value(QStringLiteral("rolename"));
    bool ok = false;
    const int dialect = keys.value(QStringLiteral("sqldialect")).toInt(&ok);
    if (ok) p.sqlDialect = dialect;
    // Seconds; a value past the longest bound is kept as that bound and named, so --check
    // can say so. A negative one stays what it means (no limit, or ignored).
    const auto seconds = [&](const char* key, const char* name, int& into, bool negativeAllowed) {
        const QString text = keys.value(QString::fromLatin1(key));
        bool isNumber = false;
        const qlonglong v = text.toLongLong(&isNumber);
        if (!isNumber || (v < 0 && !negativeAllowed)) return;
        if (v > kMaxTimeoutSeconds) {
            into = kMaxTimeoutSeconds;
            p.clampedTimeouts << QStringLiteral("%1=%2").arg(QLatin1String(name), text);
        } else {
            into = int(std::max<qlonglong>(v, -1));
        }
    };
    seconds("locktimeout", "LockTimeout", p.lockTimeoutSeconds, true);
    seconds("connecttimeout", "ConnectTimeout", p.connectTimeoutSeconds, false);
    seconds("statementtimeout", "StatementTimeout", p.statementTimeoutSeconds, true);
    const QString compression = keys.value(QStringLiteral("wirecompression")).toLower();
    if (compression == QLatin1String("false") || compression == QLatin1String("no") || compression == QLatin1String("0"))
        p.wireCompression = false;
    else if (compression == QLatin1String("true") || compression == QLatin1String("yes") || compression == QLatin1String("1"))
        p.wireCompression = true;
    else if (!compression.isEmpty() && compression != QLatin1String("true") && compression != QLatin1String("yes") &&
             compression != QLatin1String("1"))
        throw refuse(QStringLiteral("連線設定中的 WireCompression 只能是 true 或 false, 無法連線到資料庫. "
                                    "請系統管理員修正連線設定."),
                     QStringLiteral("Connection '%1' in the connection store '%2': WireCompression must be true or false")
                         .arg(entry, path_));
    return p;
}

} // namespace plat
