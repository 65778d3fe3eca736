// The library as a host meets it: loaded with dlopen, ShowForm called on this thread, its
// real message boxes answered and its window closed by a robot on a timer.
#include "WindowFixture.h"

#include "TestEnv.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/sql/Connection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <utility>

namespace {

using ShowFormFn = int32_t (*)(void);

// Answers every message box with its default button and, when asked, closes the main
// window once it has been shown.
class Robot {
public:
    // The timer fires only while an event loop runs on this thread, so the robot must exist before
    // showForm is called and does its work inside that call. The connection needs no context
    // object: timer_ is a member, so it stops and drops the connection when the robot leaves its
    // scope.
    explicit Robot(bool closeWindow) : closeWindow_(closeWindow) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    // The texts of the boxes in the order they were answered, one entry for each; tests compare
    // the whole list, so an extra box fails them.
    QStringList boxes;
    std::function<void()> onceShown;   // runs inside the modal showing, once
    bool sawWindow = false;
    bool sawMinimised = false;

private:
    // One step of the robot. A message box takes precedence: while one is up the tick ends early,
    // so the window is neither looked at nor closed underneath it, and its ticks do not count.
    void tick() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            // Calling done ends the box's own loop without a simulated click, so the code that
            // opened it goes on when this tick returns.
            box->done(QMessageBox::Ok);
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QLatin1String("FormItemTree") || !top->isVisible()) continue;
            sawWindow = true;
            // The member is emptied before the callback runs. The callback may call showForm
            // again, and a tick arriving from a nested loop would otherwise start it a second
            // time.
            if (onceShown) std::exchange(onceShown, nullptr)();
            if (top->isMinimized()) sawMinimised = true;
            // The counter moves only when closing was asked for. Ticks one to four leave the
            // window alone and the fifth closes it, about 200 ms after it was first seen; later
            // ticks repeat the close while it is still visible.
            if (closeWindow_ && ++shownTicks_ > 4) top->close();
        }
    }
    QTimer timer_;
    bool closeWindow_;
    int shownTicks_ = 0;
};

} // namespace

// Calls the library in the test's own process, so the widgets it makes can be found through this
// QApplication and its database work can be checked through db. The library handle is not closed
// in TearDown: the library stays loaded between tests, and a further dlopen gives the same
// instance with its static state.
class ShowFormCall : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The library finds Power.dat beside the running executable, which is this test.
        rightsFile = QCoreApplication::applicationDirPath() + QStringLiteral("/Power.dat");
        // QFile::copy refuses to overwrite, so a file left by an earlier run has to go first or
        // its old rights would stay in force.
        QFile::remove(rightsFile);
        QFile::copy(hostDir + QStringLiteral("/Power.dat"), rightsFile);
        // RTLD_NOW resolves the functions at once, so a missing one fails here with a readable
        // dlerror instead of in the middle of a call. RTLD_LOCAL keeps the library's symbols out
        // of the lookups of libraries loaded later.
        lib = dlopen(BRISOLT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        showForm = reinterpret_cast<ShowFormFn>(dlsym(lib, "ShowForm"));
        ASSERT_NE(showForm, nullptr);
    }
    void TearDown() override {
        QFile::remove(rightsFile);
        WindowFixture::TearDown();
    }
    // Varies the browse right and passes 1 for the other three. It must run before showForm, and
    // it copies again because SetUp placed its copy beside the executable before these rights were
    // written.
    void useRights(int browse) {
        writeRights(browse, 1, 1, 1);
        QFile::remove(rightsFile);
        QFile::copy(hostDir + QStringLiteral("/Power.dat"), rightsFile);
    }
    // Looks for the widget, not for its visibility: a window that was merely hidden still counts
    // as left, so a false result means it was destroyed.
    static bool windowLeft(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String(name)) return true;
        return false;
    }
    // The first column of the first row as a number. No row and a NULL both read as 0, so a test
    // expecting 0 should ask for a COUNT, which gives a row even when nothing matches.
    int scalar(const QString& sql, const QVector<QVariant>& params = {}) {
        return int(db->query(sql, params).rows.value(0).value(0).toLongLong());
    }

    QString rightsFile;
    void* lib = nullptr;
    ShowFormFn showForm = nullptr;
};

TEST_F(ShowFormCall, ReturnsZeroAfterAClosingRegistersOnceAndDestroysItsWindows) {
    seedSample();
    // Clears the order numbers so that the count of NULLs after the call can show that the call
    // filled them in.
    db->exec(QStringLiteral("UPDATE PROD_ITEM SET SORT_ORD = NULL"));
    {
        // The block ends the robot before the checks, and the second call gets a new one whose
        // tick count starts at zero again.
        Robot robot(true);
        EXPECT_EQ(showForm(), 0);
        EXPECT_TRUE(robot.sawWindow);
        EXPECT_TRUE(robot.boxes.isEmpty()) << robot.boxes.join('\n').toStdString();
    }
    EXPECT_FALSE(windowLeft("FormItemTree"));
    EXPECT_FALSE(windowLeft("FormTopItem"));
    EXPECT_FALSE(windowLeft("FormHiItem"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA WHERE Form_name = ?"),
                     {QStringLiteral("FormItemTree")}),
              1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM WHERE SORT_ORD IS NULL")), 0);

    // A second call in the same process: the row exists, the rights tables stay as they are.
    db->exec(QStringLiteral("INSERT INTO POWER_SET (USER_ID, Form_name, S_BROWSE, S_INSERT, S_EDIT, S_DELETE) "
                            "VALUES (?, ?, 1, 1, 1, 1)"),
             {QStringLiteral("U1"), QStringLiteral("FormItemTree")});
    {
        Robot robot(true);
        EXPECT_EQ(showForm(), 0);
        EXPECT_TRUE(robot.sawWindow);
    }
    // The one row is the one inserted above. Together with the next count it shows that a second
    // call added neither a right nor a second registration.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM POWER_SET")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA")), 1);
}

// The robot is told not to close the window, so showForm can return only if the refusal itself
// ends it; otherwise the test would hang here.
TEST_F(ShowFormCall, RefusedBrowseRightEndsTheCallByItself) {
    seedSample();
    db->exec(QStringLiteral("UPDATE PROD_TOPITEM SET SORT_ORD = NULL"));
    useRights(0);
    Robot robot(false);
    EXPECT_EQ(showForm(), 0);
    // A tick that finds a message box returns before it looks at windows, so this also proves that
    // the window was visible at a moment when no box was active.
    EXPECT_TRUE(robot.sawWindow);
    EXPECT_EQ(robot.boxes, QStringList{QStringLiteral("權限不足")});
    // The order numbers are filled in and the form is registered even though the user is turned
    // away, so both are independent of the browse right.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PROD_TOPITEM WHERE SORT_ORD IS NULL")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA")), 1);
    EXPECT_FALSE(windowLeft("FormItemTree"));
}

TEST_F(ShowFormCall, AConnectionThatCannotOpenShowsTheErrorAndReturnsZero) {
    db->writeStore(QStringLiteral("Other"));   // the store has no entry "Tevrin"
    // Closing is asked for as a way out: should a window appear after all, the call still ends and
    // the check on sawWindow fails instead of the test hanging.
    Robot robot(true);
    EXPECT_EQ(showForm(), 0);
    EXPECT_FALSE(robot.sawWindow);
    ASSERT_EQ(robot.boxes.size(), 1);
    EXPECT_TRUE(robot.boxes[0].contains(QStringLiteral("Tevrin"))) << robot.boxes[0].toStdString();
    EXPECT_FALSE(windowLeft("FormItemTree"));
    EXPECT_FALSE(windowLeft("FormTopItem"));
}

// The box of a connect that failed, as the library logs it: one line with its time and the
// reason, and nothing of the entry's password, which sits in the store beside the path.
TEST_F(ShowFormCall, AnErrorBoxShownIsLoggedWithItsTimeAndNeverThePassword) {
    const QString password = QStringLiteral("Pw-log-secret-5150");
    const QString store = testenv::scratchDir() + QStringLiteral("/log-store.ini");
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Here the entry exists and its database file does not, so the failure comes from the connect
    // and not from the lookup of the name. Both values go into one arg call, so a percent sign in
    // the path cannot be taken for the second placeholder.
    f.write(QStringLiteral("[Tevrin]\nDatabase=%1/no-such.fdb\nUser_Name=SYSDBA\nPassword=%2\n")
                .arg(testenv::scratchDir(), password)
                .toUtf8());
    f.close();
    const QString logFile = testenv::scratchDir() + QStringLiteral("/showform.log");
    // The log is removed first because the test counts its lines, and one left from an earlier run
    // would be counted too.
    QFile::remove(logFile);
    const QByteArray oldLog = qgetenv("BRISOLT_LOG");
    qputenv("BRISOLT_LOG", logFile.toLocal8Bit());
    qputenv("BRISOLT_CONNECTIONS", store.toLocal8Bit());
    // The guard puts the log variable back on any way out, including an ASSERT that returns early.
    // A null value means it was not set before, which differs from set but empty, so it is unset
    // again.
    const auto restore = qScopeGuard([&] {
        if (oldLog.isNull()) qunsetenv("BRISOLT_LOG");
        else qputenv("BRISOLT_LOG", oldLog);
    });
    Robot robot(true);
    EXPECT_EQ(showForm(), 0);
    ASSERT_EQ(robot.boxes.size(), 1);

    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "nothing logged";
    const QString all = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(all.contains(password)) << all.toStdString();
    // Other log lines are allowed; the filter keeps those of error boxes, and exactly one must
    // remain for the one box answered.
    const QStringList shown = all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(QStringLiteral(" brisolt shown: error box: "));
    ASSERT_EQ(shown.size(), 1) << all.toStdString();
    // The pattern is anchored at the start only: time with milliseconds and zone, program name,
    // process number, then the beginning of the message. The end of the line is compared with the
    // box below.
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) windows_showform_test\\[%1\\] "
        "brisolt shown: error box: 無法連線到資料庫: .* / 技術資訊: Tevrin \\(").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(line.match(shown[0]).hasMatch()) << shown[0].toStdString();
    // The box's text, its line breaks written as " / ".
    QString boxText = robot.boxes[0];
    boxText.replace(QLatin1Char('\n'), QLatin1String(" / "));
    EXPECT_TRUE(shown[0].endsWith(boxText)) << shown[0].toStdString() << "\n" << boxText.toStdString();
}

TEST(LibraryExports, ShowFormIsTheOnlyExportedSymbol) {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    QStringLiteral(BRISOLT_LIBRARY_PATH)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList ours;
    // The linker's own markers of the image's sections are not ours.
    const QStringList linker = {QStringLiteral("__bss_start"), QStringLiteral("_edata"), QStringLiteral("_end"),
                                QStringLiteral("_init"), QStringLiteral("_fini")};
    // A line of nm has an address, a type letter and a name, such as "0000000000001139 T
    // ShowForm". Lines with fewer than three parts are skipped, among them the empty one after the
    // last line break.
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 3) continue;
        const QString name = QString::fromLatin1(parts.last());
        if (!linker.contains(name)) ours << name;
    }
    // Comparing the whole list fails both when ShowForm is absent and when any further symbol
    // becomes visible.
    EXPECT_EQ(ours, QStringList{QStringLiteral("ShowForm")});
}

TEST(Host, WithoutADisplaySaysSoInsteadOfCrashing) {
    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    // All three variables go, since any one of them could still offer the toolkit a platform to
    // start on.
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(var));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BRISOLT_HOST_PATH), {});
    ASSERT_TRUE(host.waitForFinished(30000));
    // Checked apart from the code, because an exit code means something only when the process
    // ended by itself and not by a signal.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 3);
    EXPECT_TRUE(host.readAllStandardError().contains("no display"));
}

TEST_F(ShowFormCall, ACallWhileAnotherRunsReturnsAtOnce) {
    seedSample();
    Robot robot(true);
    // The value 99 cannot be mistaken for a result: the 0 checked later must have come from the
    // nested call.
    int nested = 99;
    int windows = 0;
    robot.onceShown = [&] {
        nested = showForm();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("FormItemTree")) ++windows;
    };
    EXPECT_EQ(showForm(), 0);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(robot.boxes.isEmpty()) << robot.boxes.join('\n').toStdString();
}

TEST(Host, DemoInstallationHoldsEverythingItNeeds) {
    // Declared before the host process and the connection, so the folder is removed last, after
    // both are done with it.
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/demo");
    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    // The Firebird variables are dropped too, so the installation cannot lean on directories that
    // the test run set up for itself.
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "FIREBIRD_LOCK", "FIREBIRD_TMP"})
        env.remove(QString::fromLatin1(var));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BRISOLT_HOST_PATH), {QStringLiteral("--demo"), dir});
    ASSERT_TRUE(host.waitForFinished(120000));
    const QByteArray err = host.readAllStandardError();
    EXPECT_EQ(host.exitCode(), 3) << err.toStdString();   // prepared, then: no display
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();

    for (const char* f : {"brisolt-host", "libBrisolt.so", "Power.dat", "connections.ini", "demo.fdb"})
        EXPECT_TRUE(QFile::exists(dir + QLatin1Char('/') + QLatin1String(f))) << f;
    const plat::DataPacket rights = plat::readDataPacketFile(dir + QStringLiteral("/Power.dat"));
    // The sizes are asserted before the indexing below. The row holds the form's name first and
    // then its four rights, each 1.
    ASSERT_EQ(rights.rows.size(), 1);
    ASSERT_EQ(rights.fields.size(), 5);
    EXPECT_EQ(rights.rows[0][0].toString(), QStringLiteral("FormItemTree"));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(rights.rows[0][i].toLongLong(), 1) << rights.fields[i].name.toStdString();

    plat::Connection c;
    // Opening through the store file the host wrote shows that its entry leads to a usable
    // database, not merely that the files exist.
    c.setStore(plat::NamedConnectionStore(dir + QStringLiteral("/connections.ini")));
    ASSERT_NO_THROW(c.open());
    auto scalar = [&](const char* sql) {
        return c.select(QString::fromLatin1(sql), {}).rows.value(0).value(0);
    };
    // Lower bounds rather than exact counts, so the demo data can grow without breaking the test.
    EXPECT_GE(scalar("SELECT COUNT(*) FROM prod_depart").toLongLong(), 3);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM PROD_HIITEM").toLongLong(), 5);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM PRODUCT").toLongLong(), 1);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM MCH_ITEM").toLongLong(), 2);
    EXPECT_EQ(c.select(QStringLiteral("SELECT TOP_ITEMNAME FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"),
                       {QStringLiteral("A01")}).rows.value(0).value(0).toString(),
              QStringLiteral("蔬果"));
    // Products use some of the minor categories.
    EXPECT_GE(scalar("SELECT COUNT(DISTINCT p.PD_ITEMID) FROM PRODUCT p JOIN PROD_ITEM i ON i.PD_ITEMID = p.PD_ITEMID")
                  .toLongLong(),
              2);
    c.close();
}

TEST(Host, EndsOnSigtermWhileTheWindowIsOpen) {
    QTemporaryDir tmp;
    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* var : {"FIREBIRD_LOCK", "FIREBIRD_TMP", "BRISOLT_CONNECTIONS"}) env.remove(QString::fromLatin1(var));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BRISOLT_HOST_PATH), {QStringLiteral("--demo"), tmp.path() + QStringLiteral("/demo")});
    ASSERT_TRUE(host.waitForStarted(10000));
    // Once the installation is ready the same process runs the window and waits there.
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The output is gathered across reads because the sentence may arrive in pieces. Each wait
    // lasts at most 200 ms, so the 60 second limit is looked at regularly even when the host is
    // silent.
    while (!out.contains("Demo installation ready") && t.elapsed() < 60000) {
        host.waitForReadyRead(200);
        out += host.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Demo installation ready")) << out.toStdString();
    EXPECT_FALSE(host.waitForFinished(2000));   // the window is open
    ::kill(pid_t(host.processId()), SIGTERM);
    // The result is kept so that a host which ignored the signal is killed before the ASSERT
    // leaves the test; no process stays behind.
    const bool ended = host.waitForFinished(10000);
    if (!ended) host.kill();
    ASSERT_TRUE(ended);
    // The shell's convention for an end by signal, 143 with SIGTERM as 15, given here by the host
    // as its own exit code.
    EXPECT_EQ(host.exitCode(), 128 + SIGTERM);
}

TEST(Host, AnUnreachableDisplayEndsTheCallWithZeroInsteadOfAborting) {
    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":997"));   // no server there
    const QString logFile = testenv::scratchDir() + QStringLiteral("/no-display.log");
    QFile::remove(logFile);
    env.insert(QStringLiteral("BRISOLT_LOG"), logFile);
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BRISOLT_HOST_PATH), {QStringLiteral("--lib"), QStringLiteral(BRISOLT_LIBRARY_PATH)});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    // Zero and not the 3 of a host with no display variable at all: a display is named here, so
    // ShowForm is called and it is the call that finds nobody answering.
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(host.readAllStandardError().contains("cannot connect to the display"));
    EXPECT_TRUE(host.readAllStandardOutput().contains("ShowForm returned 0"));
    // Said on stderr, which a shop's host may not keep: the log has it too.
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("brisolt setup: ShowForm: cannot connect to the display :997; the window cannot be shown\n"));
}

// Hosts in which the toolkit would abort the process: the call says why and returns 0.
TEST(Host, AHostTheWindowCannotLiveInGetsZeroInsteadOfAnAbort) {
    // One host and its surroundings. The names in unset are removed before the pairs in set are
    // added, what labels a failure, and said is a piece of text expected on stderr.
    struct Case {
        const char* what;
        QString program;
        QStringList args;
        QStringList unset;
        QList<QPair<QString, QString>> set;
        const char* said;
    };
    const QString lib = QStringLiteral(BRISOLT_LIBRARY_PATH);
    const Case cases[] = {
        {"a toolkit application without widgets", QStringLiteral(GUI_HOST_PATH), {lib}, {},
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, "not a widget application"},
        {"only a Wayland display, without Wayland support", QStringLiteral(BRISOLT_HOST_PATH),
         {QStringLiteral("--lib"), lib}, {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")},
         {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-97")}}, "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess host;
        auto env = QProcessEnvironment::systemEnvironment();
        for (const QString& v : c.unset) env.remove(v);
        for (const auto& [k, v] : c.set) env.insert(k, v);
        host.setProcessEnvironment(env);
        host.start(c.program, c.args);
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        // The host gives 0 in the Wayland case as well, although the message is "no display":
        // ShowForm was reached and returned, as the line on stdout confirms.
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_TRUE(host.readAllStandardError().contains(c.said));
        EXPECT_TRUE(host.readAllStandardOutput().contains("ShowForm returned 0"));
    }
}
