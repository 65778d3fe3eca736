// Desktop services: the host folder, detached starts and the window-class look-up.
// The look-up tests need an X server: run this binary with QT_QPA_PLATFORM=xcb and DISPLAY
// set (e.g. under Xvfb); on any other platform they are skipped.
#include "platform/ui/Desktop.h"

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// Set just when the xcb header is found and Qt has its xcb feature. The X11 fixture and its tests
// depend on this macro alone, so a build without xcb still compiles and runs the rest.
#define HAVE_XCB_TESTS 1
#endif

namespace {

// Polls every 20 ms for up to 20 seconds. The file is checked before the deadline, so one that
// already exists gives true at once; false means the time ran out.
bool waitForFile(const QString& path) {
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// Writes an sh script and returns its path, or an empty string if the file cannot be opened, which
// the caller has to check. The file is closed before anyone runs it because Linux refuses to
// execute a file that is still open for writing.
QString writeScript(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(HostFolder, IsTheFolderOfTheRunningExecutableWithoutTrailingSlash) {
    const QString folder = plat::hostFolder();
    // The expected path has its symbolic links resolved, so hostFolder() has to return the
    // resolved folder even when the build folder is reached through a link.
    EXPECT_EQ(folder, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    EXPECT_FALSE(folder.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

// The child half of the next test; it runs only when that test starts it.
TEST(HostFolderReplaced, Child) {
    // The variable is what keeps a plain run of all tests from going on to the next line, which
    // deletes the executable of the running process.
    if (qEnvironmentVariableIsEmpty("BRISOLT_HOSTFOLDER_CHILD")) GTEST_SKIP() << "started by the test below";
    // On Linux a running program survives the removal of its file, but /proc/self/exe then reads
    // as the old path with " (deleted)" appended. hostFolder() is called in just that state.
    ASSERT_TRUE(QFile::remove(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))));
    std::printf("HOSTFOLDER=%s\n", qPrintable(plat::hostFolder()));
    std::fflush(stdout);
}

// A host whose executable was replaced while it runs (an upgrade) still reads its own
// folder, never the folder it happens to run in.
TEST(HostFolderReplaced, IsStillTheExecutablesFolderNotTheCurrentOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.path() + QStringLiteral("/host-copy");
    // The child deletes its own executable, so it must run from a copy and not from the test
    // binary itself.
    ASSERT_TRUE(QFile::copy(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRISOLT_HOSTFOLDER_CHILD"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    // QTemporaryDir makes its folder below the temp path, so the child's current folder is the
    // parent of the copy's folder. An answer taken from the current folder would therefore differ
    // from the expected one.
    p.setWorkingDirectory(QDir::tempPath());
    p.start(copy, {QStringLiteral("--gtest_filter=HostFolderReplaced.Child")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The copy is gone by now, so absolutePath() is used: it works on the path text, while a
    // canonical path needs an existing file. The closing newline makes the whole folder match, not
    // just the start of a longer path.
    EXPECT_TRUE(out.contains(QStringLiteral("HOSTFOLDER=") + QFileInfo(copy).absolutePath() + QLatin1Char('\n')))
        << out.toStdString();
}

TEST(StartDetached, StartsWithoutWaitingAndReportsWhetherItStarted) {
    QDir().mkpath(testenv::scratchDir() + "/start");
    const QString dir = testenv::scratchDir() + "/start";
    const QString marker = dir + "/started";
    const QString released = dir + "/release";
    // The program waits for a file that is only written after startDetached returned.
    const QString script = writeScript(
        dir, "Gravane.exe",
        QStringLiteral("touch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done").arg(marker, released).toUtf8());
    ASSERT_FALSE(script.isEmpty());
    // If this call waited for the program to end, it would not return: the script loops until the
    // release file exists, and that is created further down.
    EXPECT_TRUE(plat::startDetached(script));
    ASSERT_TRUE(waitForFile(marker));
    // The script only tests whether the file exists, so an empty one ends its loop and the
    // detached process does not outlive the test by long.
    QFile r(released);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    r.close();
}

TEST(StartDetached, AMissingOrUnrunnableProgramIsReportedNotThrown) {
    const QString dir = testenv::scratchDir();
    QFile plain(dir + "/not-executable");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("just text");
    plain.close();
    // Three ways to fail: no such file, a file without the execute bit, and an empty program name.
    for (const QString& program : {dir + "/no-such-program.exe", dir + "/not-executable", QString()}) {
        // Starts as true so that a call which throws, and so assigns nothing, fails the second
        // check too.
        bool started = true;
        EXPECT_NO_THROW(started = plat::startDetached(program));
        EXPECT_FALSE(started) << program.toStdString();
    }
}

TEST(WindowClass, IsNeverFoundOffTheXcbPlatform) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "on xcb";
    QWidget w;
    // With a window of this process on show, the false answers below come from the platform and
    // not from a lack of windows.
    w.show();
    EXPECT_FALSE(plat::topLevelWindowOfClassExists(QStringLiteral("TFormGravane")));
    EXPECT_FALSE(plat::topLevelWindowOfClassExists(QCoreApplication::applicationName()));
}

#ifdef HAVE_XCB_TESTS
namespace {

class XcbWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb and an X server (DISPLAY)";
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        // A connection of our own: windows of "another program".
        c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, so the error state has to be
        // asked for instead of testing for null.
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    void TearDown() override {
        // googletest calls TearDown even after SetUp skipped or failed, and c is still null if
        // that happened before the connection was made.
        if (c) {
            for (xcb_window_t w : made) xcb_destroy_window(c, w);
            xcb_flush(c);
            xcb_disconnect(c);
        }
    }
    // Creates a 50x50 window and returns once the server knows it. An empty cls leaves the window
    // without WM_CLASS, which is how the frame test gets a classless parent.
    xcb_window_t window(xcb_window_t parent, const QByteArray& instance, const QByteArray& cls, bool map) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!cls.isEmpty()) {
            // WM_CLASS holds two strings, instance then class, each ended by a zero byte.
            // "gravane" and "TFormGravane" give 7 + 1 + 12 + 1 = 21 bytes.
            const QByteArray value = instance + '\0' + cls + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                value.size(), value.constData());
        }
        if (map) xcb_map_window(c, w);
        // Only children of the root are noted for TearDown, since destroying a window destroys its
        // subwindows with it.
        if (parent == root) made.append(w);
        sync();
        return w;
    }
    // A round trip: the reply arrives after the server has handled all earlier requests of this
    // connection, so a look-up made over another connection sees their effect. The reply is
    // allocated by xcb and must be freed.
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    QList<xcb_window_t> made;
};

} // namespace

TEST_F(XcbWindows, FindsATopLevelByEitherPartOfItsClassShownOrNot) {
    EXPECT_FALSE(plat::topLevelWindowOfClassExists("TFormGravane"));
    const xcb_window_t w = window(root, "gravane", "TFormGravane", false);
    EXPECT_TRUE(plat::topLevelWindowOfClassExists("TFormGravane"));
    EXPECT_TRUE(plat::topLevelWindowOfClassExists("gravane"));
    // One letter short at the end, then one short at the start: the name has to match as a whole,
    // not as a prefix or suffix.
    EXPECT_FALSE(plat::topLevelWindowOfClassExists("TFormGravan"));
    EXPECT_FALSE(plat::topLevelWindowOfClassExists("FormGravane"));
    EXPECT_FALSE(plat::topLevelWindowOfClassExists(""));
    xcb_destroy_window(c, w);
    // Taken off the list so that TearDown does not destroy the same window twice.
    made.removeAll(w);
    sync();
    EXPECT_FALSE(plat::topLevelWindowOfClassExists("TFormGravane"));
}

TEST_F(XcbWindows, FindsAClientInsideAWindowManagerFrame) {
    const xcb_window_t frame = window(root, {}, {}, true);
    // The frame has no class of its own, so the look-up has to go on to its children to find this
    // one.
    window(frame, "gravane", "TFormGravane", true);
    EXPECT_TRUE(plat::topLevelWindowOfClassExists("TFormGravane"));
}

TEST_F(XcbWindows, AChildOfAClassedWindowIsNoTopLevel) {
    const xcb_window_t app = window(root, "other", "OtherProgram", true);
    // Same nesting as in the frame test, but the parent has a class. That makes the parent the
    // top-level window and ends the search there.
    window(app, "gravane", "TFormGravane", true);
    EXPECT_TRUE(plat::topLevelWindowOfClassExists("OtherProgram"));
    EXPECT_FALSE(plat::topLevelWindowOfClassExists("TFormGravane"));
}

TEST_F(XcbWindows, FindsTheProcessOwnQtWindows) {
    QWidget w;
    w.show();
    QCoreApplication::processEvents();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // xcb buffers requests, so this sends out whatever Qt still holds back about the new window
    // before the look-up.
    xcb_flush(x11->connection());
    // Qt names its windows' class after the application.
    const QString cls = QCoreApplication::applicationName();
    EXPECT_TRUE(plat::topLevelWindowOfClassExists(cls)) << cls.toStdString();
}
#endif
