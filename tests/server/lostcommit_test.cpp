// A commit whose answer is lost: the server may have committed it or not, and the window must
// say which is true. A link between the workstation and the server forwards the commit and
// drops its answer (it was committed), or drops the commit itself (it was not), at the very
// request: the action's first transaction end.
#include "ServerSupport.h"
#include "LosingLink.h"

#include <gtest/gtest.h>
#include <set>

namespace {

constexpr int kGenerousMs = 90000;
const QString NotSaved = QStringLiteral("變更未儲存");

class LostCommit : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const auto env = ServerEnv::fromEnvironment();
        if (!env) GTEST_SKIP() << "no Firebird server: run through scripts/test.sh";
        db = std::make_unique<ServerDatabase>(*env, 1);
        link = std::make_unique<testenv::LosingLink>(env->port);
        ASSERT_NE(link->port(), 0);
        const QString file = db->params().database.section(QLatin1Char(':'), 1);
        db->setStoreKey(QStringLiteral("Database"), QStringLiteral("127.0.0.1/%1:%2").arg(link->port()).arg(file));
        db->setStoreKey(QStringLiteral("StatementTimeout"), 3);
        ws = std::make_unique<Workstation>(*db);
        ASSERT_TRUE(ws->ready());
    }
    std::unique_ptr<ServerDatabase> db;
    std::unique_ptr<testenv::LosingLink> link;
    std::unique_ptr<Workstation> ws;
};

// The header of an existing minor category saved with F2: the grid's apply.
void saveHeader(Workstation& ws, const QString& name) {
    SEND_OK(ws, "click A101");
    SEND_OK(ws, "set Edit1 0002");
    SEND_OK(ws, QStringLiteral("set Edit2 ") + name);
    SEND_OK(ws, "answers yes");
    SEND_OK_WITHIN(ws, "key F2", kGenerousMs);
    SEND_OK_WITHIN(ws, "sync", kGenerousMs);
}

} // namespace

TEST_P(LostCommit, TheHeaderSaveTellsWhetherItWasSaved) {
    const bool committed = GetParam();
    saveHeader(*ws, QStringLiteral("先存一次"));
    ASSERT_TRUE(eventually([&] { return itemName(*db, "0002") == QStringLiteral("先存一次"); }, kGenerousMs));
    const qsizetype boxes = ws->messages().filter(NotSaved).size();

    link->loseNextEnd(committed);
    saveHeader(*ws, QStringLiteral("答覆遺失"));
    ASSERT_TRUE(eventually([&] { return link->lost(); }, kGenerousMs));
    // Answered once the save's handler is done: the call, its cancel, the new connection.
    SEND_OK_WITHIN(*ws, "sync", kGenerousMs);
    const QString seen = ws->messages().join(QLatin1Char('\n'));
    if (committed) {
        EXPECT_EQ(itemName(*db, "0002"), QStringLiteral("答覆遺失"));
        EXPECT_EQ(ws->messages().filter(NotSaved).size(), boxes) << seen.toStdString();
    } else {
        EXPECT_EQ(itemName(*db, "0002"), QStringLiteral("先存一次"));
        // "Not saved", and the grid reloaded from the database.
        EXPECT_GT(ws->messages().filter(NotSaved).size(), boxes) << seen.toStdString();
    }
    // The window goes on over the link.
    saveHeader(*ws, QStringLiteral("之後再存"));
    EXPECT_TRUE(eventually([&] { return itemName(*db, "0002") == QStringLiteral("之後再存"); }, kGenerousMs))
        << ws->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(ws->crashed());
}

// The export's confirmation: all its marks in one transaction.
TEST_P(LostCommit, TheExportConfirmationTellsWhetherItWasSaved) {
    const bool committed = GetParam();
    const QString nothingChanged = QStringLiteral("本次匯出設定未存檔");
    const auto confirmExport = [&](const char* ticks) {
        SEND_OK(*ws, "click A101");
        SEND_OK(*ws, "press SpeedButton42");
        ASSERT_TRUE(eventually([&] { return ws->send("modal") == QLatin1String("OK FormExpMch"); }, kGenerousMs));
        SEND_OK(*ws, QString::fromLatin1(ticks));
        SEND_OK(*ws, "press BitBtn1");
        SEND_OK_WITHIN(*ws, "sync", kGenerousMs);
        ASSERT_TRUE(eventually([&] { return ws->send("modal") == QLatin1String("OK FormItemTree"); }, kGenerousMs));
    };
    const std::set<QString> first{QStringLiteral("01")};
    confirmExport("tick 01");
    ASSERT_TRUE(eventually([&] { return marks(*db, QStringLiteral("0001")) == first; }, kGenerousMs));
    const qsizetype boxes = ws->messages().filter(nothingChanged).size();

    link->loseNextEnd(committed);
    confirmExport("tick 02 03");
    EXPECT_TRUE(link->lost());
    const QString seen = ws->messages().join(QLatin1Char('\n'));
    if (committed) {
        EXPECT_EQ(marks(*db, QStringLiteral("0001")), (std::set<QString>{QStringLiteral("02"), QStringLiteral("03")}));
        EXPECT_EQ(ws->messages().filter(nothingChanged).size(), boxes) << seen.toStdString();
    } else {
        EXPECT_EQ(marks(*db, QStringLiteral("0001")), first);
        EXPECT_GT(ws->messages().filter(nothingChanged).size(), boxes) << seen.toStdString();
    }
    EXPECT_FALSE(ws->crashed());
}

// A category's delete: the check for subcategories and the delete in one transaction.
TEST_P(LostCommit, ACategoryDeleteTellsWhetherItWasDone) {
    const bool committed = GetParam();
    const auto a102 = [&] {
        return db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'A102'"));
    };
    SEND_OK(*ws, "click A102");
    const qsizetype boxes = ws->messages().size();
    link->loseNextEnd(committed);
    SEND_OK_WITHIN(*ws, "trigger N4", kGenerousMs);
    SEND_OK_WITHIN(*ws, "sync", kGenerousMs);
    EXPECT_TRUE(link->lost());
    const QString seen = ws->messages().join(QLatin1Char('\n'));
    if (committed) {
        EXPECT_EQ(a102(), QStringLiteral("0"));
        EXPECT_EQ(ws->messages().size(), boxes) << seen.toStdString();
        EXPECT_TRUE(ws->send(QStringLiteral("click A102")).startsWith(QLatin1String("ERR no node")));
    } else {
        EXPECT_EQ(a102(), QStringLiteral("1"));
        EXPECT_GT(ws->messages().size(), boxes) << seen.toStdString();
        SEND_OK(*ws, "click A102");
    }
    EXPECT_FALSE(ws->crashed());
}

// A new major and a new mid category saved from their dialogs: each insert in one
// transaction, the mid category's under its major category's lock.
TEST_P(LostCommit, ACategorySaveTellsWhetherItWasSaved) {
    const bool committed = GetParam();
    const struct {
        const char* action;
        const char* dialog;
        const char* code;
        const char* count;
    } cases[] = {
        {"trigger Insert1", "OK FormTopItem", "B9", "SELECT COUNT(*) FROM PROD_TOPITEM WHERE TOP_ITEMID = 'B9'"},
        {"trigger Update1", "OK FormHiItem", "A109",
         "SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'A109' AND TOP_ITEMID = 'A1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SEND_OK(*ws, "click A1");
        const qsizetype boxes = ws->messages().size();
        SEND_OK_WITHIN(*ws, QString::fromLatin1(c.action), kGenerousMs);
        ASSERT_TRUE(eventually([&] { return ws->send(QStringLiteral("modal")) == QLatin1String(c.dialog); }, kGenerousMs));
        SEND_OK(*ws, QStringLiteral("set bsSkinEdit1 ") + QLatin1String(c.code));
        SEND_OK(*ws, "set bsSkinEdit2 答覆遺失");
        link->loseNextEnd(committed);
        SEND_OK(*ws, "press bsSkinButton1");
        ASSERT_TRUE(eventually([&] { return link->lost(); }, kGenerousMs));
        SEND_OK_WITHIN(*ws, "sync", kGenerousMs);
        const QString seen = ws->messages().join(QLatin1Char('\n'));
        const QString there = db->scalarText(QString::fromLatin1(c.count));
        // The tree rebuilt after the save shows the category exactly when it is there.
        const QString click = ws->send(QStringLiteral("click ") + QLatin1String(c.code));
        if (committed) {
            EXPECT_EQ(there, QStringLiteral("1"));
            EXPECT_EQ(ws->messages().size(), boxes) << seen.toStdString();
            EXPECT_TRUE(click.startsWith(QLatin1String("OK"))) << click.toStdString();
        } else {
            EXPECT_EQ(there, QStringLiteral("0"));
            EXPECT_GT(ws->messages().size(), boxes) << seen.toStdString();
            EXPECT_TRUE(click.startsWith(QLatin1String("ERR no node"))) << click.toStdString();
        }
    }
    EXPECT_FALSE(ws->crashed());
}

INSTANTIATE_TEST_SUITE_P(Answer, LostCommit, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CommittedAnswerLost" : "CommitLost"; });
