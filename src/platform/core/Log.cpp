#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace plat {

namespace {

std::mutex logMutex;

const char* label(LogEvent e) {
    switch (e) {
    case LogEvent::Shown: return "shown";
    case LogEvent::ApplyRefused: return "not saved";
    case LogEvent::ConnectionLost: return "connection lost";
    case LogEvent::Reconnected: return "reconnected";
    case LogEvent::Cancelled: return "cancelled";
    case LogEvent::Setup: return "setup";
    }
    return "event";
}

int priority(LogEvent e) {
    switch (e) {
    case LogEvent::Shown: return LOG_ERR;
    case LogEvent::Reconnected: return LOG_NOTICE;
    default: return LOG_WARNING;
    }
}

// One event, one line, whatever the text holds: a line break cannot forge a second event.
QString oneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (c == u'\n' || c == u'\r') out += QLatin1String(" / ");
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c < 0x20 || c == 0x7f) out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        else if (c >= 0x80 && c < 0xa0) out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        else out += QChar(c);
    }
    return out;
}

// syslog(3) drops its lines silently when nothing listens on /dev/log: ask first.
bool systemLogListens() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, "/dev/log", sizeof a.sun_path - 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        const int err = errno;
        ::close(fd);
        if (ok) return true;
        if (err != EPROTOTYPE) return false;
    }
    return false;
}

QString stateFile() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/brisolt/brisolt.log");
}

// The state folder is made when missing; the folder of a file BRISOLT_LOG names is not,
// so that a misspelt path shows as a missing log rather than a stray tree of folders.
void appendToFile(const QString& path, bool makeFolder, const QByteArray& line) {
    const QString folder = QFileInfo(path).absolutePath();
    if (makeFolder && !QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write per line, so that two processes on one file never interleave within a line.
    ssize_t n = 0;
    do n = ::write(fd, line.constData(), size_t(line.size()));
    while (n < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace

LogDestination logDestination() {
    LogDestination d;
    const QString named = qEnvironmentVariable("BRISOLT_LOG");
    if (!named.isEmpty()) {
        d.file = QFileInfo(named).absoluteFilePath();
        d.why = QStringLiteral("named by BRISOLT_LOG");
    } else if (systemLogListens()) {
        d.systemLog = true;
        d.why = QStringLiteral("/dev/log takes lines");
    } else {
        d.file = stateFile();
        d.why = QStringLiteral("no system log listens on /dev/log");
    }
    return d;
}

QString logLine(LogEvent event, const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("%1 %2[%3] brisolt %4: %5")
        .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs),
             QString::fromLocal8Bit(program_invocation_short_name))
        .arg(qint64(::getpid()))
        .arg(QLatin1String(label(event)), oneLine(text));
}

void logEvent(LogEvent event, const QString& text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(logMutex);
        const LogDestination d = logDestination();
        if (d.systemLog) {
            // No openlog(): the host may log under its own name, which stays.
            const QByteArray msg = QStringLiteral("brisolt %1: %2").arg(QLatin1String(label(event)), oneLine(text)).toUtf8();
            ::syslog(LOG_USER | priority(event), "%s", msg.constData());
        } else {
            appendToFile(d.file, qEnvironmentVariableIsEmpty("BRISOLT_LOG"), (logLine(event, text) + QLatin1Char('\n')).toUtf8());
        }
    } catch (...) {
    }
}

} // namespace plat
