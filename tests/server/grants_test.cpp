// The shop's database user with no more than the shipped grants script gives it: every kind of
// change the window makes goes through, with no error box; without one of those grants the
// change it covers is refused.
#include "ServerSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The grants script's statements for the given user, as a shop would run it after sed.
QStringList grantsScript(const QString& user) {
    QFile f(QStringLiteral(BRISOLT_GRANTS_SQL));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("GRANT "))) out << QString(line).replace(QStringLiteral("SHOPUSER"), user).chopped(1);
    return out;
}

class ShopUser : public ::testing::Test {
protected:
    void SetUp() override {
        env = ServerEnv::fromEnvironment();
        if (!env) GTEST_SKIP() << "no Firebird server: run through scripts/test.sh";
        db = std::make_unique<ServerDatabase>(*env);
        // A user name and password cannot be parameters of CREATE USER.
        db->exec(QStringLiteral("CREATE OR ALTER USER BRISOLT_GRANTS_SHOP PASSWORD 'Grants-shop-3131'"));
        const QStringList grants = grantsScript(QStringLiteral("BRISOLT_GRANTS_SHOP"));
        ASSERT_EQ(grants.size(), 11);
        for (const QString& g : grants) db->exec(g);
        db->setStoreKey(QStringLiteral("User_Name"), QStringLiteral("BRISOLT_GRANTS_SHOP"));
        db->setStoreKey(QStringLiteral("Password"), QStringLiteral("Grants-shop-3131"));
    }
    void TearDown() override {
        if (db) db->exec(QStringLiteral("DROP USER BRISOLT_GRANTS_SHOP"));
    }
    std::optional<ServerEnv> env;
    std::unique_ptr<ServerDatabase> db;
};

} // namespace

TEST_F(ShopUser, WithTheGrantsScriptEveryChangeOfTheWindowGoesThrough) {
    db->exec(QStringLiteral("UPDATE PROD_ITEM SET SORT_ORD = NULL WHERE PD_ITEMID = '0002'"));
    Workstation a(*db);
    ASSERT_TRUE(a.ready());   // the form registered: POWER_SET, ORG_POWER_SET, SYS_FORMDATA
    SEND_OK(a, "click A101");
    // A minor category overwritten and one added.
    SEND_OK(a, "set Edit2 店員改名");
    SEND_OK(a, "answers yes");
    SEND_OK(a, "key F2");
    ASSERT_TRUE(eventually([&] { return itemName(*db, "0001") == QStringLiteral("店員改名"); }))
        << a.messages().join(QLatin1Char('\n')).toStdString();
    SEND_OK(a, "set Edit1 0100");
    SEND_OK(a, "set Edit2 新品");
    SEND_OK(a, "key F2");
    ASSERT_TRUE(eventually([&] { return itemName(*db, "0100") == QStringLiteral("新品"); }));
    // Export marks: the minor category locked, its marks replaced.
    SEND_OK(a, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return a.send("modal") == QLatin1String("OK FormExpMch"); }));
    SEND_OK(a, "tick 01 02");
    SEND_OK(a, "press BitBtn1");
    ASSERT_TRUE(eventually([&] { return marks(*db, QStringLiteral("0100")).size() == 2; }))
        << a.messages().join(QLatin1Char('\n')).toStdString();
    // An empty mid category deleted.
    SEND_OK(a, "click B101");
    SEND_OK(a, "trigger N4");
    ASSERT_TRUE(eventually([&] {
        return db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'B101'")) == "0";
    })) << a.messages().join(QLatin1Char('\n')).toStdString();
    SEND_OK(a, "close");
    EXPECT_EQ(a.waitForResult(), 0);

    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA WHERE Form_name = 'FormItemTree'")), "1");
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = '0002'")), "99");
    for (const QString& m : a.messages()) EXPECT_FALSE(m.contains(QLatin1String("permission"))) << m.toStdString();
}

TEST_F(ShopUser, WithoutAGrantTheChangeItCoversIsRefused) {
    db->exec(QStringLiteral("REVOKE UPDATE ON PROD_ITEM FROM BRISOLT_GRANTS_SHOP"));
    Workstation a(*db);
    ASSERT_TRUE(a.ready());
    SEND_OK(a, "click A101");
    SEND_OK(a, "set Edit2 店員改名");
    SEND_OK(a, "answers yes");
    SEND_OK(a, "key F2");
    EXPECT_TRUE(a.waitForMessage(QStringLiteral("變更未儲存"))) << a.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(itemName(*db, "0001"), QStringLiteral("高麗菜"));
    EXPECT_TRUE(a.waitForMessage(QStringLiteral("no permission for UPDATE access to TABLE PROD_ITEM")));
}
