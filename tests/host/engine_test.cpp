// The embedded engine under a host that sets no Firebird variables, as a user for whom the
// engine's default lock folder /tmp/firebird is not writable (as root: the user nobody,
// since /tmp/firebird is the system server's): a workstation host loads the library with
// dlopen and opens the demo database in-process. The folders the library picks, and those
// a host sets, are where the engine's lock files appear.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one run of the workstation left behind. ready, boxes and result are parsed from its
// standard output, while output keeps the raw text of both streams for the failure messages. A
// child that never started keeps the defaults, so the checks on ready and result fail.
struct Outcome {
    bool ready = false;
    QStringList boxes;
    QString result, output;
};

// Without root there is no user to switch to, so the child keeps the test's own uid. Root takes
// nobody's, or 65534 when the system lists no such user.
uid_t childUid() {
    if (::getuid() != 0) return ::getuid();
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}
gid_t childGid() {
    if (::getuid() != 0) return ::getgid();
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

// The folders and files below path, made this user's (the child's).
void handOver(const QString& path) {
    // Only root may give files away; for other users the child is the same user, who already owns
    // what the test made.
    if (::getuid() != 0) return;
    // The iterator below yields only what lies under path, so path itself is changed first.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), childUid(), childGid()), 0) << path.toStdString();
    // Hidden takes in dot folders such as .cache. lchown then changes a link itself instead of the
    // file it points to.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), childUid(), childGid()), 0);
}

// The workstation, as the child user, with only the environment given: READY once the
// window shows, then closed; every box it met is kept.
Outcome runWorkstation(const QString& dir, const QStringList& env) {
    QProcess p;
    // Begins empty instead of copying the test's environment, so a FIREBIRD_ variable or HOME set
    // there cannot decide which folders the library picks.
    QProcessEnvironment e;
    e.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("BRISOLT_CONNECTIONS"), dir + QStringLiteral("/connections.ini"));
    // Splits at the first '=' only, so a value may hold more of them: "A=b=c" gives A and "b=c".
    for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir);
    // Runs in the child between fork and exec, so the test process itself keeps its user.
    p.setChildProcessModifier([] {
        if (::getuid() != 0) return;
        const gid_t gid = childGid();
        // The groups and the gid go first: once setuid has given up root, the process may no
        // longer change them. On failure _exit ends the child at once instead of letting the
        // workstation run with root's rights.
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(childUid()) != 0) ::_exit(126);
    });
    p.start(dir + QStringLiteral("/workstation"), {dir + QStringLiteral("/libBrisolt.so")});
    Outcome r;
    if (!p.waitForStarted(10000)) {
        r.output = QStringLiteral("did not start");
        return r;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    bool closed = false;
    // One minute for the whole run, in waits of at most 100 ms, so the marker lines are looked for
    // soon after they arrive.
    while (t.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        // out accumulates, so a READY split over two reads is still found. It also stays in out
        // afterwards, which is why closed is needed to send the request just once.
        if (!closed && out.contains("READY\n")) {
            p.write("close\n");
            closed = true;
        }
        // RESULT may be seen before its line is complete; the read after the process has finished
        // picks up the rest.
        if (out.contains("RESULT")) break;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) p.kill();
    out += p.readAllStandardOutput();
    r.output = QString::fromUtf8(out) + QString::fromUtf8(p.readAllStandardError());
    // Parses standard output alone, so text on the error stream cannot pass for a marker. The
    // prefixes are cut off by length: "RESULT 0" gives "0".
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("READY")) r.ready = true;
        else if (line.startsWith(QLatin1String("MSG "))) r.boxes << line.mid(4);
        else if (line.startsWith(QLatin1String("RESULT "))) r.result = line.mid(7);
    }
    return r;
}

// Follows the system's rule that exactly one class of mode bits counts: the owner's, else the
// group's, else the others'. An owner of a folder with mode 577 is therefore refused although
// others may write. A path that cannot be examined counts as not writable.
bool writableFor(const QString& path, uid_t uid, gid_t gid) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (uid == 0) return true;
    if (st.st_uid == uid) return st.st_mode & S_IWUSR;
    if (st.st_gid == gid) return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so a
// private folder gives "700" and a shared sticky one "1777". "missing" can equal no octal number,
// so a comparison with it fails readably.
QString mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    return QString::number(st.st_mode & 07777, 8);
}

} // namespace

TEST(EmbeddedEngine, OpensTheDemoUnderAHostThatSetsNoFirebirdVariables) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + QStringLiteral("/demo");
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Taken out so that the caller's own settings do not steer how the demo is made.
        for (const char* v : {"FIREBIRD_LOCK", "FIREBIRD_TMP", "BRISOLT_CONNECTIONS", "DISPLAY"}) env.remove(QLatin1String(v));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(BRISOLT_HOST), {QStringLiteral("--demo"), dir, QStringLiteral("--check")});
        ASSERT_TRUE(host.waitForFinished(120000));
        ASSERT_EQ(host.exitCode(), 0) << host.readAll().toStdString();
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSTATION_BIN), dir + QStringLiteral("/workstation")));
    QFile::setPermissions(dir + QStringLiteral("/workstation"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    // QTemporaryDir makes its folder for the owner alone. Execute for group and others lets a
    // different user reach the demo below it by path, without being able to list the folder.
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                          QFile::ExeOther);
    const QString t = tmp.path();
    const uid_t uid = childUid();
    // The fault these folders remedy is real for this user here: the engine's default
    // lock folder belongs to someone else.
    const bool defaultRefused = QFileInfo::exists(QStringLiteral("/tmp/firebird")) &&
                                !writableFor(QStringLiteral("/tmp/firebird"), uid, childGid());
    // Without a refusal only the closing part of the test is skipped; the cases for the folders
    // run either way.
    if (!defaultRefused) std::fprintf(stderr, "note: /tmp/firebird is writable for uid %u here\n", unsigned(uid));

    struct Case {
        const char* name;
        QStringList make;   // folders made for the user first (mode 700)
        QStringList env;
        QString lock;       // where the lock files must appear
        QStringList madeByLibrary;   // folders the library made: for this user alone
    };
    // Holds the uid, so users sharing a temporary folder get separate ones: uid 65534 gives
    // brisolt-65534 under the folder that TMPDIR names.
    const QString userTmp = QStringLiteral("%1/t/brisolt-%2").arg(t).arg(uid);
    // The cases share one tree but expect their locks in different folders, so files left by one
    // cannot satisfy another. Two of them name a home the test does not make, so there the lock
    // folder has to come from the XDG variable.
    const Case cases[] = {
        {"XDG_RUNTIME_DIR", {t + "/run"}, {"XDG_RUNTIME_DIR=" + t + "/run", "HOME=" + t + "/nohome"},
         t + "/run/brisolt/firebird/lock", {t + "/run/brisolt", t + "/run/brisolt/firebird/tmp"}},
        {"the cache in the home folder", {t + "/home"}, {"HOME=" + t + "/home"},
         t + "/home/.cache/brisolt/firebird/lock", {t + "/home/.cache", t + "/home/.cache/brisolt/firebird/tmp"}},
        {"XDG_CACHE_HOME", {t + "/cache"}, {"HOME=" + t + "/nohome", "XDG_CACHE_HOME=" + t + "/cache"},
         t + "/cache/brisolt/firebird/lock", {t + "/cache/brisolt"}},
        {"no home: the temporary folder", {t + "/t"}, {"HOME=/nonexistent", "TMPDIR=" + t + "/t"},
         userTmp + "/firebird/lock", {userTmp, userTmp + "/firebird/tmp"}},
        {"folders the host set are kept", {t + "/hostlock", t + "/hosttmp", t + "/home2"},
         {"HOME=" + t + "/home2", "FIREBIRD_LOCK=" + t + "/hostlock", "FIREBIRD_TMP=" + t + "/hosttmp"},
         t + "/hostlock", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& d : c.make) {
            ASSERT_TRUE(QDir().mkpath(d));
            QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Repeated for each case, because under root the folders just made belong to root and the
        // child could not write to them.
        handOver(t);
        // The distance from the array's start is the case's index, giving log-0 to log-4, so a
        // message logged in one case is not read in the next.
        const QString log = t + QStringLiteral("/log-%1").arg(&c - cases);
        QStringList env = c.env;
        env << QStringLiteral("BRISOLT_LOG=") + log;
        const Outcome r = runWorkstation(dir, env);
        EXPECT_TRUE(r.ready) << r.output.toStdString();
        EXPECT_EQ(r.boxes, QStringList()) << r.output.toStdString();
        EXPECT_EQ(r.result, QStringLiteral("0")) << r.output.toStdString();
        QFile logged(log);
        // A run that wrote no log passes here; only a log that exists is searched for the engine's
        // error.
        if (logged.open(QIODevice::ReadOnly)) {
            const QByteArray text = logged.readAll();
            EXPECT_FALSE(text.contains("operating system directive")) << text.toStdString();
        }
        // A folder that does not exist counts as empty, so this also proves that the library made
        // it. For hostlock, which the test made itself, the files inside are the proof.
        EXPECT_FALSE(QDir(c.lock).isEmpty()) << "no lock files in " << c.lock.toStdString();
        EXPECT_EQ(QFileInfo(c.lock).ownerId(), uid);
        for (const QString& d : c.madeByLibrary) EXPECT_EQ(mode(d), QStringLiteral("700")) << d.toStdString();
    }

    // The same host pointed at the engine's default: the failure the folders avoid.
    if (defaultRefused) {
        // HOME is the folder already used with success in the second case, so the refusal comes
        // from FIREBIRD_LOCK.
        const Outcome r = runWorkstation(dir, {QStringLiteral("HOME=") + t + QStringLiteral("/home"),
                                           QStringLiteral("FIREBIRD_LOCK=/tmp/firebird"),
                                           QStringLiteral("BRISOLT_LOG=") + t + QStringLiteral("/log-default")});
        EXPECT_FALSE(r.ready) << r.output.toStdString();
        // Has to stop the test on failure, since the next line reads the first box.
        ASSERT_EQ(r.boxes.size(), 1) << r.output.toStdString();
        EXPECT_TRUE(r.boxes[0].contains(QStringLiteral("operating system directive"))) << r.boxes[0].toStdString();
        QFile logged(t + QStringLiteral("/log-default"));
        // Unlike in the cases above the log must exist here, because the line about the shown box
        // is expected in it.
        ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
        EXPECT_TRUE(logged.readAll().contains("brisolt shown: error box: ")) ;
    }
}
