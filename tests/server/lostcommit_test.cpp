// A commit whose answer is lost: the server may have committed it or not, and the window must
// say which is true. A link between the workstation and the server forwards the commit and
// drops its answer (it was committed), or drops the commit itself (it was not), at the very
// request: the action's first transaction end.
#include "ServerSupport.h"
#include "LosingLink.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Answer, LostCommit, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CommittedAnswerLost" : "CommitLost"; });
