// The installations the host's tests run on, and the reading of its report.
#include "Installation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Makes throwaway installations out of one shared demo, runs programs on them as child processes
// and compares the host's report with a Case. The first Installation triggers Demo, whose
// constructor has the host build the demo folder; each Installation then copies from it, so a test
// can break its own files while the demo stays whole. Child processes go through runProgram, whose
// Output is what expectReport reads. Setup problems are recorded as gtest failures, not thrown, so
// a caller keeps running unless it checks for them.
QProcessEnvironment childEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The installation's own engine folders and store, no display but the offscreen one.
    for (const char* name : {"BRISOLT_CONNECTIONS", "FIREBIRD_LOCK", "FIREBIRD_TMP", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // DISPLAY and WAYLAND_DISPLAY are gone by now, so Qt needs a platform that opens no window
    // system. Display cases replace or remove this key afterwards.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Blocks until the child ends. exitCode keeps its initial -1 whenever the wait returns false,
// whether time ran out or the program never started.
Output runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Output o;
    if (!p.waitForFinished(120000)) {
        // The second wait lets the killed child be reaped before the QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        o.out = QStringLiteral("(timed out)");
        return o;
    }
    // exitCode() means nothing after a crash; -1 cannot be mistaken for the 0 or 1 that
    // expectReport compares with.
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// A failed ASSERT returns from this function only; callers go on and must look at HasFatalFailure
// themselves.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

Demo& Demo::instance() {
    static Demo d;
    return d;
}

// The result is stored, not asserted, so that one test can judge it.
Demo::Demo() {
    made_ = runProgram(QStringLiteral(BRISOLT_HOST), {QStringLiteral("--demo"), dir(), QStringLiteral("--check")},
                       childEnvironment());
}

Installation::Installation() {
    const QString from = Demo::instance().dir();
    for (const char* f : {"brisolt-host", "libBrisolt.so", "demo.fdb", "Power.dat"}) {
        const QString name = QString::fromLatin1(f);
        if (!QFile::copy(from + QLatin1Char('/') + name, path(name))) ADD_FAILURE() << "cannot copy " << f;
    }
    // Grants the owner execute permission whatever mode the copy arrived with; runProgram starts
    // this file directly.
    QFile::setPermissions(path(QStringLiteral("brisolt-host")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(path(QStringLiteral("firebird/lock")));
    QDir().mkpath(path(QStringLiteral("firebird/tmp")));
    // Written afresh rather than copied, so that Database names this copy's demo.fdb.
    writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nSQLDialect=3\nLockTimeout=10\n")
                   .arg(path(QStringLiteral("demo.fdb"))));
}

void Installation::writeStore(const QString& text) { writeFile(path(QStringLiteral("connections.ini")), text.toUtf8()); }

// With -b isql stops at the first failing statement and exits non-zero, which the last line turns
// into a fatal failure. isql has exited on return, so the host can open the file next.
void Installation::ddl(const QString& script) {
    writeFile(path(QStringLiteral("ddl.sql")), script.toUtf8());
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), path(QStringLiteral("firebird/lock")));
    env.insert(QStringLiteral("FIREBIRD_TMP"), path(QStringLiteral("firebird/tmp")));
    const Output o = runProgram(QStringLiteral(ISQL_PROGRAM),
                                {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-u"),
                                 QStringLiteral("SYSDBA"), QStringLiteral("-i"), path(QStringLiteral("ddl.sql")),
                                 path(QStringLiteral("demo.fdb"))},
                                env);
    ASSERT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
}

int Installation::silentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is 0, so bind picks a free port and getsockname reads it back. Nothing calls
    // accept; the kernel alone completes the handshakes.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ADD_FAILURE() << "no loopback listener";
    return ntohs(a.sin_port);
}

int Installation::droppingListener() {
    // Held as a member so the listener outlives this call and is still there when the host
    // connects.
    dropping_ = std::make_unique<testenv::LoopbackListener>(testenv::LoopbackListener::Kind::Dropping);
    if (dropping_->port() == 0) ADD_FAILURE() << "no loopback listener with a full backlog";
    return dropping_->port();
}

Installation::~Installation() {
    if (listener_ >= 0) ::close(listener_);
}

Output Installation::check(const QProcessEnvironment& env) const { return host({QStringLiteral("--check")}, env); }

Output Installation::host(const QStringList& args, const QProcessEnvironment& env) const {
    return runProgram(path(QStringLiteral("brisolt-host")), args, env);
}

namespace {

// The password of a store, so the output can be searched for it.
QString passwordIn(const Installation& inst) {
    QFile f(inst.path(QStringLiteral("connections.ini")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Needs at least one character after the equals sign, so a blank or absent password yields an
    // empty string and no search.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(?m)^Password=(.+)$")).match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

void expectReport(const Installation& inst, const Output& o, const Case& c) {
    SCOPED_TRACE(c.name);
    // Takes its argument by value because replace edits in place: DIR/Power.dat becomes the full
    // path in this copy.
    const auto here = [&](QString s) { return s.replace(QStringLiteral("DIR"), inst.dir()); };
    const QString all = o.out + o.err;
    EXPECT_EQ(o.exitCode, c.fails.isEmpty() ? 0 : 1) << all.toStdString();
    // The total catches unexpected failures, the loop below missing or doubled ones. Prefixes are
    // escaped because they hold dots and parentheses.
    const QStringList fails = o.failLines();
    EXPECT_EQ(fails.size(), c.fails.size()) << o.out.toStdString();
    for (const QString& f : c.fails)
        EXPECT_EQ(fails.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(here(f)))).size(), 1)
            << "no single line starting " << here(f).toStdString() << "\n" << o.out.toStdString();
    for (const QString& p : c.present)
        EXPECT_FALSE(o.lines().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(here(p)))).isEmpty())
            << "no line starting " << here(p).toStdString() << "\n" << o.out.toStdString();
    const QString password = passwordIn(inst);
    if (!password.isEmpty()) {
        EXPECT_FALSE(all.contains(password)) << "the password was printed";
    }
}
