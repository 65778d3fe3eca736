// The one way the windows give a record set or a query its next statement: nothing of the
// statement before (rows, text, parameters) may survive it.
#include "Fixture.h"
#include "data/BindStatement.h"

namespace {

// The open fails on the unbound parameter, not on anything else.
template <class Open>
void expectUnboundGroup(Open open) {
    try {
        open();
        ADD_FAILURE() << "opened with the parameter of the earlier statement";
    } catch (const plat::PlatformError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("GRP"))) << e.text().toStdString();
    }
}

const QString kSelectNames = QStringLiteral("SELECT PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = :ID");

} // namespace

TEST_F(RecordSetTest, BindStatementGivesARecordSetOnlyItsNewStatementAndParameters) {
    openThree();
    addItem(QStringLiteral("B1"), QStringLiteral("乙"), QStringLiteral("G2"));

    appdata::bindStatement(*cds, kSelectGroup);
    EXPECT_FALSE(cds->isActive());
    expectUnboundGroup([&] { cds->open(); });

    appdata::bindStatement(*cds, kSelectGroup, {{QStringLiteral("GRP"), QStringLiteral("G2")}}).open();
    EXPECT_EQ(ids(), QStringList{QStringLiteral("B1")});
}

TEST_F(RecordSetTest, BindStatementGivesAQueryOnlyItsNewStatementAndParameters) {
    addItem(QStringLiteral("A1"), QStringLiteral("一號"));
    addItem(QStringLiteral("A2"), QStringLiteral("二號"));
    plat::SqlQuery q(&conn, QStringLiteral("SQLQuery3"));

    appdata::bindStatement(q, kSelectGroup, {{QStringLiteral("GRP"), QStringLiteral("G1")}}).open();
    ASSERT_TRUE(q.isOpen());
    appdata::bindStatement(q, kSelectGroup);
    EXPECT_FALSE(q.isOpen());
    expectUnboundGroup([&] { q.open(); });

    // Another text replaces the earlier one whole.
    appdata::bindStatement(q, kSelectNames, {{QStringLiteral("ID"), QStringLiteral("A2")}}).open();
    EXPECT_EQ(q.asText(QStringLiteral("PD_ITEMNAME")), QStringLiteral("二號"));
}
