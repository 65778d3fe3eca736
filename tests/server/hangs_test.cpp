// A server that hangs (frozen with SIGSTOP: its sockets stay open, nothing answers) or
// restarts under a workstation: each action comes back within the entry's bounds with the
// error box, the window keeps answering, and once the server is back the next action works
// in the same window. Each test freezes a server of its own, never the shared one.
#include "ServerSupport.h"
#include "Listeners.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Far above the bounds set below (a call: 8 s, then 2 s for the cancel; a connect: 5 s),
// far below what an unbounded call waits (the client library's minutes). The bounds leave
// a busy machine room for every call that the server does answer.
constexpr int kGenerousMs = 90000;
const QString NoAnswer = QStringLiteral("資料庫伺服器在");

class HangingServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ServerEnv::fromEnvironment()) GTEST_SKIP() << "no Firebird server: run through scripts/test.sh";
        server = std::make_unique<PrivateServer>();
        ASSERT_TRUE(server->running());
        db = std::make_unique<ServerDatabase>(server->env(), 1);
        db->setStoreKey(QStringLiteral("StatementTimeout"), 8);
        db->setStoreKey(QStringLiteral("ConnectTimeout"), 5);
        ws = std::make_unique<Workstation>(*db);
        ASSERT_TRUE(ws->ready());
    }
    void TearDown() override {
        if (server) server->thaw();
        ws.reset();
    }
    // Waits for a box with text; the workstation answers it.
    void expectBox(const QString& text) {
        EXPECT_TRUE(ws->waitForMessage(text, kGenerousMs)) << ws->messages().join(QLatin1Char('\n')).toStdString();
    }
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<ServerDatabase> db;
    std::unique_ptr<Workstation> ws;
};

} // namespace

TEST_F(HangingServer, TreeClickComesBackAndTheNextClickWorksOnceThawed) {
    ASSERT_TRUE(server->freeze());
    QElapsedTimer t;
    t.start();
    SEND_OK_WITHIN(*ws, "click A101", kGenerousMs);
    expectBox(NoAnswer);
    EXPECT_LT(t.elapsed(), kGenerousMs);
    SEND_OK(*ws, "sync");

    ASSERT_TRUE(server->thaw());
    SEND_OK(*ws, "click A102");
    SEND_OK(*ws, "click A101");
    EXPECT_EQ(ws->send("text Edit1"), QStringLiteral("OK 0001")) << ws->messages().join(QLatin1Char('\n')).toStdString();

    // What happened, in the workstation's log and in its order.
    QFile log(db->hostDir() + QStringLiteral("/brisolt.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(log.readAll());
    const QStringList events = {QStringLiteral(" brisolt cancelled: a database call ran past its bound of 8 s"),
                                QStringLiteral(" brisolt connection lost: Tevrin ("),
                                QStringLiteral(" brisolt shown: error box: ") + NoAnswer,
                                QStringLiteral(" brisolt reconnected: Tevrin (")};
    qsizetype at = 0;
    for (const QString& e : events) {
        const qsizetype found = all.indexOf(e, at);
        EXPECT_GE(found, 0) << "no " << e.toStdString() << " after the events before it in\n" << all.toStdString();
        if (found >= 0) at = found;
    }
}

TEST_F(HangingServer, HeaderSaveIsNotHalfWrittenAndSavesOnceThawed) {
    SEND_OK(*ws, "click A101");
    SEND_OK(*ws, "set Edit1 0002");
    SEND_OK(*ws, "set Edit2 凍結改名");
    SEND_OK(*ws, "answers yes");
    ASSERT_TRUE(server->freeze());
    SEND_OK(*ws, "key F2");
    expectBox(QStringLiteral("類別代號已建檔"));
    expectBox(QStringLiteral("變更未儲存"));
    SEND_OK_WITHIN(*ws, "sync", kGenerousMs);

    ASSERT_TRUE(server->thaw());
    EXPECT_EQ(itemName(*db, "0002"), QStringLiteral("菠菜"));
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM")), QStringLiteral("3"));

    SEND_OK(*ws, "click A101");
    SEND_OK(*ws, "set Edit1 0002");
    SEND_OK(*ws, "set Edit2 解凍改名");
    SEND_OK(*ws, "answers yes");
    SEND_OK(*ws, "key F2");
    EXPECT_TRUE(eventually([&] { return itemName(*db, "0002") == QStringLiteral("解凍改名"); }, kGenerousMs))
        << ws->messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(HangingServer, ExportConfirmationIsAllOrNothingAndRunsOnceThawed) {
    SEND_OK(*ws, "click A101");
    SEND_OK(*ws, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return ws->send("modal") == QLatin1String("OK FormExpMch"); }, kGenerousMs));
    SEND_OK(*ws, "tick 01 02 03");
    ASSERT_TRUE(server->freeze());
    SEND_OK(*ws, "press BitBtn1");
    expectBox(NoAnswer);
    SEND_OK_WITHIN(*ws, "sync", kGenerousMs);

    ASSERT_TRUE(server->thaw());
    EXPECT_EQ(marks(*db, QStringLiteral("0001")), std::set<QString>{});
    if (ws->send("modal") != QLatin1String("OK FormExpMch")) {
        SEND_OK(*ws, "press SpeedButton42");
        ASSERT_TRUE(eventually([&] { return ws->send("modal") == QLatin1String("OK FormExpMch"); }, kGenerousMs));
        SEND_OK(*ws, "tick 01 02 03");
    }
    SEND_OK(*ws, "press BitBtn1");
    const std::set<QString> all{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    EXPECT_TRUE(eventually([&] { return marks(*db, QStringLiteral("0001")) == all; }, kGenerousMs))
        << ws->messages().join(QLatin1Char('\n')).toStdString();
}

// The close-time statements meet a frozen server: the error box, the window stays open;
// the server restarts, and the next close runs them on a new connection and ends the call.
TEST_F(HangingServer, CloseComesBackAndClosesOnceTheServerRestarted) {
    db->exec(QStringLiteral("UPDATE PROD_ITEM SET SORT_ORD = NULL WHERE PD_ITEMID = '0003'"));
    ASSERT_TRUE(server->freeze());
    SEND_OK(*ws, "close");
    expectBox(NoAnswer);
    EXPECT_EQ(ws->send("modal", kGenerousMs), QStringLiteral("OK FormItemTree"));

    ASSERT_TRUE(server->restart());
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = '0003'")), QString());
    SEND_OK(*ws, "close");
    EXPECT_EQ(ws->waitForResult(kGenerousMs), 0) << ws->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = '0003'")),
              QStringLiteral("99"));
    EXPECT_FALSE(ws->crashed());
}

// A restart while the window stands idle leaves it a dead attachment on which nothing has
// run yet: the next action connects again by itself and goes on, with no box.
TEST_F(HangingServer, AnIdleWindowGoesOnAfterARestartWithoutABox) {
    SEND_OK(*ws, "click A101");
    ASSERT_TRUE(server->restart());
    db->exec(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = ? WHERE PD_ITEMID = '0001'"),
             {QStringLiteral("重啟之後")});
    SEND_OK(*ws, "click A102");
    SEND_OK(*ws, "click A101");
    EXPECT_EQ(ws->send("text Edit2"), QStringLiteral("OK 重啟之後"));
    EXPECT_TRUE(ws->messages().isEmpty()) << ws->messages().join(QLatin1Char('\n')).toStdString();
}

// The route to the server lost while the window is open: the attachment is gone (the server
// restarted) and every connect again meets a server whose connection attempts go unanswered.
// Each action that connects gives up within ConnectTimeout + 2 s with the box, the window
// keeps answering, and once the route is back the close ends the call.
TEST_F(HangingServer, ConnectsAgainToAnUnansweringServerAreBounded) {
    const testenv::LoopbackListener dropping(testenv::LoopbackListener::Kind::Dropping);
    ASSERT_NE(dropping.port(), 0);
    SEND_OK(*ws, "click A101");
    db->setStoreKey(QStringLiteral("Database"), QStringLiteral("127.0.0.1/%1:/nowhere/shop.fdb").arg(dropping.port()));
    ASSERT_TRUE(server->restart());

    // ConnectTimeout=5 and 2 s, with room for a busy machine; unbounded it is about two minutes.
    constexpr int kConnectBoundMs = 7000 + 10000;
    const auto boxWithin = [&](const char* cmd) {
        const qsizetype seen = ws->messages().size();
        QElapsedTimer t;
        t.start();
        SEND_OK_WITHIN(*ws, cmd, kGenerousMs);
        EXPECT_TRUE(eventually([&] { return ws->send(QStringLiteral("sync")).startsWith(QLatin1String("OK")) &&
                                            ws->messages().size() > seen; },
                               kGenerousMs))
            << cmd;
        EXPECT_LT(t.elapsed(), kConnectBoundMs) << cmd;
        ASSERT_GT(ws->messages().size(), seen);
        const QString box = ws->messages().last();
        EXPECT_TRUE(box.startsWith(QStringLiteral("無法連線到資料庫")) && box.contains(QStringLiteral("Tevrin (")))
            << box.toStdString();
    };
    boxWithin("click A102");
    boxWithin("close");
    EXPECT_EQ(ws->send(QStringLiteral("modal"), kGenerousMs), QStringLiteral("OK FormItemTree"));

    db->setStoreKey(QStringLiteral("Database"), db->params().database);
    SEND_OK(*ws, "close");
    EXPECT_EQ(ws->waitForResult(kGenerousMs), 0) << ws->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(ws->crashed());
}
