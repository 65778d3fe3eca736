// The test support's scratch folders: a killed run's folder is removed by a later run, and
// nothing of a live process, of another shape or of an older form is touched.
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that waits until it is killed; the caller kills and reaps it.
pid_t startWaitingChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) ::pause();
    }
    return pid;
}

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

QString makeFolder(const QString& parent, const QString& name, bool withLockFile) {
    const QString path = parent + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/firebird_lock")));
    if (withLockFile) {
        QFile f(path + QStringLiteral("/firebird_lock/fb_lock_x"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lock");
    }
    return path;
}

QString scratchName(qint64 pid, const char* suffix) {
    return QStringLiteral("brisolt-test-%1-%2").arg(pid).arg(QLatin1String(suffix));
}

} // namespace

TEST(TestScratch, CarriesTheProcessIdInTheTemporaryFolder) {
    const QFileInfo mine(testenv::scratchDir());
    EXPECT_TRUE(mine.isDir());
    EXPECT_EQ(mine.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(mine.fileName().startsWith(QStringLiteral("brisolt-test-%1-").arg(::getpid())))
        << qPrintable(mine.fileName());
    // A cleanup by any run leaves a live process's folder alone, this one's included.
    testenv::removeStaleScratch(QDir::tempPath());
    EXPECT_TRUE(mine.exists());
}

TEST(TestScratch, RemovesOnlyTheFoldersOfProcessesThatAreGone) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const pid_t killed = startWaitingChild();
    ASSERT_GT(killed, 0);
    const pid_t alive = startWaitingChild();
    ASSERT_GT(alive, 0);

    const QString killedDir = makeFolder(parent.path(), scratchName(killed, "AbC123"), true);
    const QString killedEmpty = makeFolder(parent.path(), scratchName(killed, "zzzzzz"), false);
    killAndReap(killed);

    struct Kept {
        QString name;
        const char* why;
    };
    const Kept kept[] = {
        {scratchName(alive, "Qw3rty"), "a live process's folder"},
        {scratchName(::getpid(), "Own123"), "this process's folder"},
        {QStringLiteral("brisolt-test-Xy12ab"), "the older form, without a pid"},
        {QStringLiteral("brisolt-test-%1").arg(killed), "no suffix"},
        {QStringLiteral("brisolt-test-%1-abc").arg(killed), "a suffix of another length"},
        {QStringLiteral("brisolt-test-1x%1-abcdef").arg(killed), "not a number"},
        {QStringLiteral("other-%1-abcdef").arg(killed), "another prefix"},
    };
    for (const Kept& k : kept) makeFolder(parent.path(), k.name, true);
    // A plain file of a matching name is not a folder of ours.
    const QString file = parent.path() + QLatin1Char('/') + scratchName(killed, "file01");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    testenv::removeStaleScratch(parent.path());

    EXPECT_FALSE(QFileInfo::exists(killedDir));
    EXPECT_FALSE(QFileInfo::exists(killedEmpty));
    for (const Kept& k : kept)
        EXPECT_TRUE(QFileInfo(parent.path() + QLatin1Char('/') + k.name + QStringLiteral("/firebird_lock/fb_lock_x")).exists())
            << k.why << ": " << qPrintable(k.name);
    EXPECT_TRUE(QFileInfo::exists(file));

    // Once the live one is gone too, its folder goes at the next run.
    killAndReap(alive);
    testenv::removeStaleScratch(parent.path());
    EXPECT_FALSE(QFileInfo::exists(parent.path() + QLatin1Char('/') + kept[0].name));
    EXPECT_TRUE(QFileInfo::exists(parent.path() + QLatin1Char('/') + kept[1].name));
}
