/*
 * Finds or starts the database server for a benchmark process and hands out parameters that reach
 * it directly or through a delaying proxy. A server started here publishes its settings as
 * environment variables, so the code after that reads them the same way in both cases. link()
 * makes each proxy towards server() on first use, and Link::via changes only the address in the
 * parameters.
 */
#include "NetServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace benchnet {

Server::Server() {
    if (qEnvironmentVariableIsEmpty("FBTEST_PORT")) {
        // A non-empty own_ marks a server started here, and the destructor stops only such a one.
        // The process id keeps parallel runs apart.
        own_ = QDir::tempPath() + QStringLiteral("/brisolt-bench-fb-%1").arg(QCoreApplication::applicationPid());
        if (QProcess::execute(QStringLiteral("bash"), {QStringLiteral(FBSERVER_SCRIPT), QStringLiteral("start"), own_}) != 0)
            throw std::runtime_error("the private Firebird server did not start");
        QFile env(own_ + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly)) throw std::runtime_error("the server wrote no env file");
        for (const QByteArray& line : env.readAll().split('\n')) {
            // Splits at the first '=' only: A=b=c sets A to b=c. Blank lines and lines without a
            // name are skipped.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) qputenv(line.left(eq).constData(), line.mid(eq + 1));
        }
    }
    host_ = qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1"));
    port_ = qEnvironmentVariableIntValue("FBTEST_PORT");
    QFile pw(qEnvironmentVariable("FBTEST_PASSWORD_FILE"));
    if (!pw.open(QIODevice::ReadOnly)) throw std::runtime_error("no server password file");
    // Drops the line end a text file usually closes with, which is no part of the password.
    password_ = QString::fromUtf8(pw.readAll()).trimmed();
}

// At exit, after the application: no Qt process machinery there.
Server::~Server() {
    if (own_.isEmpty()) return;
    const QByteArray dir = own_.toLocal8Bit();
    const QByteArray stop = "bash '" FBSERVER_SCRIPT "' stop '" + dir + "'";
    if (std::system(stop.constData()) != 0) std::fprintf(stderr, "the private server did not stop\n");
    QDir(own_).removeRecursively();
}

QString Server::dataDir() const { return qEnvironmentVariable("FBTEST_DATA"); }

plat::ConnectionParams Server::database(const QString& name) const {
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    p.database = QStringLiteral("%1/%2:%3/%4-%5.fdb")
                     .arg(host_)
                     .arg(port_)
                     .arg(dataDir(), name)
                     .arg(QCoreApplication::applicationPid());
    p.password = password_;
    return p;
}

Server& server() {
    static Server s;
    return s;
}

QString Link::name() const { return delayMs == 0 ? QStringLiteral("direct") : QStringLiteral("%1 ms").arg(delayMs); }

plat::ConnectionParams Link::via(const plat::ConnectionParams& p) const {
    if (!proxy) return p;
    plat::ConnectionParams q = p;
    q.database = QStringLiteral("127.0.0.1/%1:%2").arg(proxy->port()).arg(p.database.section(QLatin1Char(':'), 1));
    return q;
}

void Link::reset() const {
    if (proxy) proxy->resetCounters();
}

void Link::settingUp() const {
    if (proxy) proxy->setDelayMs(0);
}

void Link::measuring() const {
    if (proxy) proxy->setDelayMs(delayMs);
}

// A direct link has nothing that counts, so its 0 does not mean that no round trips took place.
double Link::turns() const { return proxy ? double(proxy->counters().turns) : 0; }

Link& link(int delayMs) {
    static std::map<int, std::unique_ptr<Link>> all;
    auto& l = all[delayMs];
    if (!l) {
        l = std::make_unique<Link>();
        l->delayMs = delayMs;
        // Delay 0 gets no proxy and does not start the server by itself. The others have no
        // bandwidth cap and listen on a free port.
        if (delayMs > 0)
            l->proxy = std::make_unique<bench::LinkProxy>(server().host().toStdString(), server().port(),
                                                          bench::LinkOptions{delayMs, 0, 0});
    }
    return *l;
}

} // namespace benchnet
