// The log's one-line writer: where it writes, that each event stays one line whatever its
// text holds, and that lines written from many threads at once arrive whole.
#include "platform/core/Log.h"

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Sets an environment variable for one test and puts the old value back after it.
class EnvFor {
public:
    // The old value is read before the body changes anything. had_ is kept beside it because
    // qgetenv gives an empty array both for an unset variable and for one set to empty text, and
    // the destructor has to tell the two apart.
    EnvFor(const char* name, const QString& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        // A null QString unsets the variable; an empty one that is not null would set it to empty
        // text.
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value.toLocal8Bit());
    }
    ~EnvFor() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

QStringList linesOf(const QString& path) {
    // A file that cannot be opened gives no lines, so a missing log fails the size checks of the
    // tests. Skipping empty parts drops the piece after the last line end.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A file left under this name is removed first, as the tests compare the number of lines in the
// whole file.
QString scratchFile(const char* name) {
    const QString path = testenv::scratchDir() + QLatin1Char('/') + QLatin1String(name);
    QFile::remove(path);
    return path;
}

} // namespace

TEST(Log, EachEventIsOneLineWithItsTimeWhateverItsTextHolds) {
    const QString file = scratchFile("one-line.log");
    EnvFor log("BRISOLT_LOG", file);
    struct Case {
        plat::LogEvent event;
        QString text;
        const char* written;   // what follows the time and the program
    };
    const Case cases[] = {
        {plat::LogEvent::Shown, QStringLiteral("error box: 無法連線\nsecond line"), "brisolt shown: error box: 無法連線 / second line"},
        {plat::LogEvent::ApplyRefused, QStringLiteral("PROD_ITEM: a\r\nb"), "brisolt not saved: PROD_ITEM: a / b"},
        {plat::LogEvent::ConnectionLost, QStringLiteral("tab\there, escape \x1b[2J"), "brisolt connection lost: tab\\there, escape \\x1b[2J"},
        {plat::LogEvent::Reconnected, QString(QChar(0x9b)) + QStringLiteral("x"), "brisolt reconnected: \\u009bx"},
        {plat::LogEvent::Cancelled, QStringLiteral("bound"), "brisolt cancelled: bound"},
        {plat::LogEvent::Setup, QStringLiteral("store"), "brisolt setup: store"},
    };
    for (const Case& c : cases) plat::logEvent(c.event, c.text);
    const QStringList lines = linesOf(file);
    // The sizes must agree before the loop below, which pairs line i with case i.
    ASSERT_EQ(lines.size(), std::size(cases)) << lines.join('\n').toStdString();
    // Group 1 is the zone, either Z or an offset such as +08:00; group 2 is what the cases give as
    // written. The process id fills %1.
    const QRegularExpression head(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) unit_sql\\[%1\\] (.*)$")
                                      .arg(QCoreApplication::applicationPid()));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = head.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), QString::fromUtf8(cases[i].written));
    }
    // The mask keeps only the read and write bits of group and others, and none may remain: mode
    // 0600 passes, 0644 fails.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
}

TEST(Log, LinesFromManyThreadsAtOnceArriveWhole) {
    const QString file = scratchFile("threads.log");
    EnvFor log("BRISOLT_LOG", file);
    // 8 threads of 200 lines make 1600. Each line ends in 300 x's, so a line cut or mixed with
    // another fails the pattern, which wants exactly that many up to the end.
    constexpr int Threads = 8, Each = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < Each; ++i)
                plat::logEvent(plat::LogEvent::Cancelled, QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(300, QLatin1Char('x'))));
        });
    // The threads must have ended before the file is read and before the guard changes the
    // environment again.
    for (std::thread& t : threads) t.join();
    const QStringList lines = linesOf(file);
    ASSERT_EQ(lines.size(), Threads * Each);
    QSet<QString> seen;
    const QRegularExpression tail(QStringLiteral(" brisolt cancelled: (thread \\d+ line \\d+) x{300}$"));
    for (const QString& l : lines) {
        const QRegularExpressionMatch m = tail.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        // The count alone would also fit one line written twice and another lost; 1600 different
        // thread and line pairs rule that out.
        seen.insert(m.captured(1));
    }
    EXPECT_EQ(seen.size(), Threads * Each);
}

TEST(Log, WithoutBrisoltLogItGoesToTheSystemLogOrTheStateFolder) {
    EnvFor log("BRISOLT_LOG", QString());
    const QString state = testenv::scratchDir() + QStringLiteral("/state");
    EnvFor xdg("XDG_STATE_HOME", state);
    const plat::LogDestination d = plat::logDestination();
    struct stat st {};
    // st_mode is looked at only when stat succeeded.
    const bool socketThere = ::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
    // With the system log chosen, the test checks just that choice and writes no event there.
    if (d.systemLog) {
        EXPECT_TRUE(socketThere);
        return;
    }
    EXPECT_EQ(d.file, state + QStringLiteral("/brisolt/brisolt.log"));
    // The test itself makes neither the state folder nor the one inside it; writing the event has
    // to.
    plat::logEvent(plat::LogEvent::Setup, QStringLiteral("to the state folder"));
    const QStringList lines = linesOf(d.file);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("brisolt setup: to the state folder")));
    // Made for this user alone.
    EXPECT_EQ(QFileInfo(state + QStringLiteral("/brisolt")).permissions() & (QFile::ReadOther | QFile::ExeOther),
              QFileDevice::Permissions());
}

TEST(Log, AFileThatCannotBeWrittenDropsTheLineAndNothingThrows) {
    EnvFor log("BRISOLT_LOG", testenv::scratchDir() + QStringLiteral("/no-such-folder/x/y.log"));
    // The folder of a named file is not made: the line is dropped.
    EXPECT_NO_THROW(plat::logEvent(plat::LogEvent::Shown, QStringLiteral("dropped")));
    EXPECT_FALSE(QFileInfo::exists(testenv::scratchDir() + QStringLiteral("/no-such-folder/x/y.log")));
}
