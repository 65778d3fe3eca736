// The tests' window probe: a part by its objectName at any depth of its own window, never one
// of a dialog the window owns, and a loud failure instead of a null pointer.
#include "WindowProbe.h"

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

QObject* named(QObject* o, const char* name) {
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

// A window as ours are built: a part straight under it, parts under a holder of a subject, and
// an owned dialog with a part of the same name as the window's.
class WindowProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setObjectName(QStringLiteral("Window"));
        frame = named(new QObject(&window), "Frame");
        QObject* subject = named(new QObject(&window), "Subject");
        timer = static_cast<QTimer*>(named(new QTimer(subject), "Timer1"));
        action = static_cast<QAction*>(named(new QAction(named(new QObject(subject), "ActionList1")), "Action1"));
        dialog = static_cast<QDialog*>(named(new QDialog(&window), "Dialog"));
        dialogFrame = named(new QObject(dialog), "Frame");
        named(new QObject(dialog), "OnlyInTheDialog");
        named(new QObject(&window), "Twice");
        named(new QObject(subject), "Twice");
    }
    QDialog window;
    QObject* frame = nullptr;
    QTimer* timer = nullptr;
    QAction* action = nullptr;
    QDialog* dialog = nullptr;
    QObject* dialogFrame = nullptr;
};

} // namespace

TEST_F(WindowProbeTest, FindsTheWindowsOwnPartAtAnyDepth) {
    EXPECT_EQ(probe::part<QObject>(window, "Frame"), frame);   // the dialog's Frame is the dialog's
    EXPECT_EQ(probe::part<QTimer>(window, "Timer1"), timer);
    EXPECT_EQ(probe::part<QAction>(window, "Action1"), action);
    EXPECT_EQ(probe::part<QDialog>(window, "Dialog"), dialog);   // the dialog itself is a part
    EXPECT_EQ(probe::part<QObject>(*dialog, "Frame"), dialogFrame);
}

TEST_F(WindowProbeTest, ThrowsNamingWindowPartAndTypeWhenThePartIsNotThereOnce) {
    struct Case {
        const char* name;
        bool asTimer;
        const char* says;
    } cases[] = {
        {"Missing", false, "Window: no part named Missing of type QObject"},
        {"Frame", true, "Window: no part named Frame of type QTimer"},   // there, of another type
        {"OnlyInTheDialog", false, "Window: no part named OnlyInTheDialog of type QObject"},
        {"Twice", false, "Window: more than one part named Twice of type QObject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.asTimer)
                probe::part<QTimer>(window, c.name);
            else
                probe::part<QObject>(window, c.name);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
}
