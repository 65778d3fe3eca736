/*
 * Finds a Firebird server through the environment or a run folder, builds a sample database on it
 * and drives workstation processes against that database. ServerDatabase writes a connection store
 * and a rights file into a temporary folder; Workstation runs a copy of its executable there, with
 * the store's path in its environment. Commands go down the process's stdin and lines come back on
 * stdout, where readLine sorts boxes and the final result from replies. A test waits for ready()
 * before it sends, and the database object must outlive its workstations, as its folder holds
 * their files.
 */
#include "ServerSupport.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/datapacket/RightsPacket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QUuid>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/types.h>

std::optional<ServerEnv> ServerEnv::fromEnvironment() {
    const QString port = qEnvironmentVariable("FBTEST_PORT");
    const QString pwFile = qEnvironmentVariable("FBTEST_PASSWORD_FILE");
    if (port.isEmpty() || pwFile.isEmpty()) return std::nullopt;
    QFile f(pwFile);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    ServerEnv e;
    e.host = qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1"));
    e.port = port.toInt();
    e.dataDir = qEnvironmentVariable("FBTEST_DATA");
    // Trimmed, since a line break at the end of the file would otherwise become part of the
    // password.
    e.password = QString::fromUtf8(f.readAll()).trimmed();
    return e;
}

std::optional<ServerEnv> ServerEnv::fromRunFolder(const QString& run) {
    QFile f(run + QStringLiteral("/env"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QHash<QString, QString> keys;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Split at the first '=', so a value may hold more of them: "A=b=c" gives A the value
        // "b=c". Lines without '=' or with nothing before it are skipped.
        const int eq = line.indexOf('=');
        if (eq > 0) keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    // Without the key the file name is empty, the open fails and the caller gets nullopt.
    QFile pw(keys.value(QStringLiteral("FBTEST_PASSWORD_FILE")));
    if (!pw.open(QIODevice::ReadOnly)) return std::nullopt;
    ServerEnv e;
    e.host = keys.value(QStringLiteral("FBTEST_HOST"), QStringLiteral("127.0.0.1"));
    e.port = keys.value(QStringLiteral("FBTEST_PORT")).toInt();
    e.dataDir = keys.value(QStringLiteral("FBTEST_DATA"));
    e.password = QString::fromUtf8(pw.readAll()).trimmed();
    return e;
}

// A failed start leaves env_ empty and does not throw, so a test asks running() before it uses
// env(), which dereferences it.
PrivateServer::PrivateServer() {
    if (run_.isValid() && script("start")) env_ = ServerEnv::fromRunFolder(run_.path());
}

PrivateServer::~PrivateServer() {
    // A process held by SIGSTOP cannot act on a request to end, so it is continued first; SIGCONT
    // does no harm to one already running.
    thaw();
    script("stop");
}

bool PrivateServer::script(const char* what) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), {QStringLiteral(FBSERVER_SCRIPT), QString::fromLatin1(what), run_.path()});
    // The exit code means something only after a normal exit, so the exit status is tested first.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The pid is read afresh on each call, as a restart brings a new process. An empty or garbled file
// gives 0, which must not reach kill: 0 would signal the test's own process group and -1 nearly
// every process.
bool PrivateServer::signal(int sig) {
    QFile f(run_.path() + QStringLiteral("/pid"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
    return pid > 0 && ::kill(pid, sig) == 0;
}

bool PrivateServer::freeze() { return signal(SIGSTOP); }

bool PrivateServer::thaw() { return signal(SIGCONT); }

bool PrivateServer::restart() {
    thaw();
    if (!script("stop") || !script("start")) return false;
    const auto again = ServerEnv::fromRunFolder(run_.path());
    // env_ is kept as it was, so the restart counts only if the port is the same: stores already
    // written name that port.
    return again && env_ && again->port == env_->port;
}

namespace {

QString schemaText() {
    QFile f(QStringLiteral(BRISOLT_SCHEMA_SQL));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("schema missing");
    return QString::fromUtf8(f.readAll());
}

} // namespace

void writeRights(const QString& path) {
    plat::RightsRecord all;
    all.formName = QStringLiteral("FormItemTree");
    plat::writeDataPacketFile(path, plat::makeRightsPacket({all}), plat::PacketEncoding::Binary);
}

ServerDatabase::ServerDatabase(const ServerEnv& env, int lockTimeoutSeconds)
    : env_(env), lockTimeout_(lockTimeoutSeconds) {
    // A random name keeps tests that share the server apart. It has to be set before params() is
    // called, which builds the connection string from it.
    file_ = env.dataDir + QStringLiteral("/ws-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    plat::createDatabase(params(), schemaText());

    // The sample: one department, two major categories, three mid categories (A102 empty),
    // three minor categories, three machines, machine control on.
    exec(QStringLiteral("INSERT INTO prod_depart VALUES (?, ?, NULL)"), {QStringLiteral("D1"), QStringLiteral("生鮮部")});
    exec(QStringLiteral("INSERT INTO PROD_TOPITEM VALUES (?, ?, 'Y', 1, 'D1', NULL)"), {QStringLiteral("A1"), QStringLiteral("蔬菜")});
    exec(QStringLiteral("INSERT INTO PROD_TOPITEM VALUES (?, ?, 'Y', 2, 'D1', NULL)"), {QStringLiteral("B1"), QStringLiteral("水果")});
    // Codes are plain ASCII, but the names are UTF-8 bytes, which fromLatin1 would garble.
    for (auto [grp, name, top] : {std::tuple{"A101", "葉菜類", "A1"}, std::tuple{"A102", "根莖類", "A1"},
                                  std::tuple{"B101", "柑橘類", "B1"}})
        exec(QStringLiteral("INSERT INTO PROD_HIITEM VALUES (?, ?, 'Y', 1, ?, NULL)"),
             {QString::fromLatin1(grp), QString::fromUtf8(name), QString::fromLatin1(top)});
    // All three go into A101; grants_test deletes B101 as an empty mid category, so a row added
    // there would break it.
    for (auto [id, name] : {std::pair{"0001", "高麗菜"}, std::pair{"0002", "菠菜"}, std::pair{"0003", "空心菜"}})
        exec(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, M_SHOW, TAX_KIND, "
                            "DEF_PROFIT, SORT_ORD) VALUES (?, ?, 'A101', 'Y', ?, 10, 1)"),
             {QString::fromLatin1(id), QString::fromUtf8(name), QStringLiteral("應稅")});
    for (auto [no, name] : {std::pair{"01", "一號機"}, std::pair{"02", "二號機"}, std::pair{"03", "三號機"}})
        exec(QStringLiteral("INSERT INTO MCH_ITEM VALUES (?, 'POS', ?, '', 0, ?)"),
             {QString::fromLatin1(no), QString::fromUtf8(name), QStringLiteral("櫃台")});
    exec(QStringLiteral("INSERT INTO PUB_PARAM VALUES (?, '0', '0')"), {QStringLiteral("測試商店")});

    if (!tmp_.isValid()) throw std::runtime_error("no temp dir");
    hostDir_ = tmp_.path();
    store_ = hostDir_ + QStringLiteral("/connections.ini");
    {
        // The block ends the QSettings object before the permissions are set, so it writes nothing
        // after that.
        QSettings s(store_, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Tevrin"));
        const auto p = params();
        s.setValue(QStringLiteral("Database"), p.database);
        s.setValue(QStringLiteral("User_Name"), p.userName);
        s.setValue(QStringLiteral("Password"), p.password);
        s.setValue(QStringLiteral("SQLDialect"), 3);
        s.setValue(QStringLiteral("LockTimeout"), lockTimeout_);
        s.endGroup();
        s.sync();
    }
    // The store holds the password in plain text, so only the owner may read it.
    QFile::setPermissions(store_, QFile::ReadOwner | QFile::WriteOwner);
    writeRights(hostDir_ + QStringLiteral("/Power.dat"));
}

ServerDatabase::~ServerDatabase() = default;

// Changes the store alone: params() and connect() still use SYSDBA, so a test can run a
// workstation as another user and go on looking at the database with full rights.
void ServerDatabase::setStoreKey(const QString& key, const QVariant& value) const {
    QSettings s(store_, QSettings::IniFormat);
    s.setValue(QStringLiteral("Tevrin/") + key, value);
    s.sync();
}

plat::ConnectionParams ServerDatabase::params() const {
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    // Firebird's form for a remote database, host/port:file: host "db", port 3051 and file
    // "/d/ws-1.fdb" give "db/3051:/d/ws-1.fdb".
    p.database = QStringLiteral("%1/%2:%3").arg(env_.host).arg(env_.port).arg(file_);
    p.userName = QStringLiteral("SYSDBA");
    p.password = env_.password;
    p.lockTimeoutSeconds = lockTimeout_;
    return p;
}

std::unique_ptr<plat::Connection> ServerDatabase::connect() const {
    auto c = std::make_unique<plat::Connection>();
    c->open(params());
    return c;
}

void ServerDatabase::exec(const QString& sql, const QVector<QVariant>& params) const {
    // Each call opens a connection of its own, which lives until the end of this statement, so no
    // transaction spans two calls.
    connect()->execute(sql, params);
}

plat::ResultSet ServerDatabase::query(const QString& sql, const QVector<QVariant>& params) const {
    return connect()->select(sql, params);
}

QString ServerDatabase::scalarText(const QString& sql, const QVector<QVariant>& params) const {
    const auto r = query(sql, params);
    // No row, NULL and an empty text all come back as an empty string; use query() where the
    // difference matters.
    if (r.rows.isEmpty() || r.rows[0].isEmpty() || r.rows[0][0].isNull()) return {};
    return r.rows[0][0].toString();
}

// --- Workstation -----------------------------------------------------------------------

// How long a workstation may take to answer: generous, for a machine busy with other work.
constexpr int kReplyBound = 60000;

Workstation::Workstation(const ServerDatabase& db) : Workstation(db.storePath(), db.hostDir()) {}

Workstation::Workstation(const QString& storePath, const QString& hostDir) {
    // The host's folder is the folder of its executable: each workstation runs from a copy
    // in the test's host folder, beside Power.dat.
    const QString exe = hostDir + QStringLiteral("/workstation");
    // Copied once per folder: further workstations there start from the same file, which may be
    // running already.
    if (!QFile::exists(exe)) QFile::copy(QStringLiteral(WORKSTATION_BIN), exe);
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRISOLT_CONNECTIONS"), storePath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BRISOLT_LOG"), hostDir + QStringLiteral("/brisolt.log"));   // a test may read it
    proc_.setProcessEnvironment(env);
    // Only stderr goes through to the test's output; stdout stays on the pipe for readLine.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(exe, {QStringLiteral(BRISOLT_LIBRARY)});
}

Workstation::~Workstation() {
    if (proc_.state() != QProcess::NotRunning) {
        // Closing the pipe gives the process end of input. One that still runs after the bound is
        // killed, so no test leaves it behind.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(kReplyBound)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }
}

// Returns the next line that is neither a box nor the result. From "MSG Saved", "RESULT 0", "OK"
// it adds "Saved" to msgs_, sets result_ to 0 and returns "OK".
QString Workstation::readLine(int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int nl = buf_.indexOf('\n');
        if (nl >= 0) {
            // Decoded only once the line is complete, as a read may end in the middle of a UTF-8
            // character.
            const QString line = QString::fromUtf8(buf_.left(nl));
            buf_.remove(0, nl + 1);
            if (line.startsWith(QLatin1String("MSG "))) { msgs_ << line.mid(4); continue; }
            if (line.startsWith(QLatin1String("RESULT "))) { result_ = line.mid(7).toInt(); continue; }
            return line;
        }
        const int left = ms - int(t.elapsed());
        if (left <= 0) return QStringLiteral("TIMEOUT");
        // Output still unread comes first, so the last lines of a process that has ended are not
        // lost.
        if (proc_.state() == QProcess::NotRunning && !proc_.bytesAvailable())
            return QStringLiteral("EXITED");
        // Waits in slices of at most 200 ms, so that the loop soon notices when the process has
        // ended.
        proc_.waitForReadyRead(qMin(left, 200));
        buf_.append(proc_.readAllStandardOutput());
    }
}

bool Workstation::ready() {
    for (;;) {
        const QString l = readLine(kReplyBound);
        if (l == QLatin1String("READY")) return true;
        if (l == QLatin1String("TIMEOUT") || l == QLatin1String("EXITED")) return false;
    }
}

// Replies carry no mark of their command: the next plain line counts as the answer. After a
// "TIMEOUT" a late reply would be taken for that of the next command.
QString Workstation::send(const QString& cmd, int ms) {
    proc_.write((cmd + QLatin1Char('\n')).toUtf8());
    proc_.waitForBytesWritten(kReplyBound);
    return readLine(ms);
}

bool Workstation::waitForMessage(const QString& text, int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        // msgs_ is never emptied, so a box seen before this call counts too.
        for (const QString& m : msgs_)
            if (m.contains(text)) return true;
        if (t.elapsed() > ms) return false;
        // Boxes are noticed only while lines are read; the round trip makes readLine pass those
        // written before the reply.
        const QString l = send(QStringLiteral("sync"));
        if (l == QLatin1String("TIMEOUT") || l == QLatin1String("EXITED")) {
            readLine(100);
            for (const QString& m : msgs_)
                if (m.contains(text)) return true;
            return false;
        }
        proc_.waitForReadyRead(50);
    }
}

std::optional<int> Workstation::waitForResult(int ms) {
    QElapsedTimer t;
    t.start();
    while (!result_ && t.elapsed() < ms) {
        // readLine keeps the RESULT line to itself and reads on, so it usually comes back with
        // "EXITED" and result_ already set.
        const QString l = readLine(qMax(1, ms - int(t.elapsed())));
        if (l == QLatin1String("EXITED") || l == QLatin1String("TIMEOUT")) break;
    }
    // Waits for the process to end as well, so that crashed() afterwards judges its final state.
    proc_.waitForFinished(qMax(1, ms - int(t.elapsed())));
    return result_;
}

// False while the process runs, so ask after waitForResult(). An exit code other than 0 counts as
// a crash too.
bool Workstation::crashed() const {
    return proc_.state() == QProcess::NotRunning &&
           (proc_.exitStatus() == QProcess::CrashExit || proc_.exitCode() != 0);
}
