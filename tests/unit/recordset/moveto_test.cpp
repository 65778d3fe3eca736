// A move that settles the edit in progress first (posting it, abandoning a new row, an event
// handler changing rows on the way) lands on the row that was shown at the number asked for.
#include "Fixture.h"

#include <functional>
#include <utility>

using plat::ClientDataSet;

namespace {
const QString ID = QStringLiteral("PD_ITEMID");
const QString NAME = QStringLiteral("PD_ITEMNAME");

struct MoveCase {
    const char* what;
    std::function<void()> before;   // the state the move starts from
};
} // namespace

TEST_F(RecordSetTest, MoveLandsOnTheRowShownAtTheNumberWhateverSettlingTheEditDid) {
    for (int i = 1; i <= 5; ++i) addItem(QStringLiteral("A%1").arg(i), QStringLiteral("名%1").arg(i));
    int made = 0;
    const auto newId = [&] { return QStringLiteral("N%1").arg(++made); };
    int leftAt = -2;   // where a handler left the current row
    // Handlers that change rows on the way, leaving the current row away from the one asked for.
    const auto deleteFirst = [&](ClientDataSet& ds) {
        ds.first();
        ds.remove();
        ds.last();
        leftAt = ds.recNo();
    };
    bool added = false;
    const auto addFirst = [&](ClientDataSet& ds) {
        if (std::exchange(added, true)) return;   // its own post raises it again
        ds.first();
        ds.insert();
        ds.setAsString(ID, newId());
        ds.post();
        ds.last();
        leftAt = ds.recNo();
    };
    const auto apply = [](ClientDataSet& ds) { EXPECT_EQ(ds.applyUpdates(0), 0) << ds.lastApplyError().toStdString(); };
    const auto rename = [&] { cds->setAsString(NAME, QStringLiteral("改名")); };

    const MoveCase cases[] = {
        {"browsing", [&] { cds->moveTo(2); }},
        {"an unchanged edit", [&] { cds->moveTo(2); cds->edit(); }},
        {"a changed edit", [&] { cds->moveTo(2); rename(); }},
        {"a changed edit applied after its post", [&] { cds->moveTo(2); rename(); cds->AfterPost = apply; }},
        {"an abandoned new row", [&] { cds->moveTo(2); cds->insert(); }},
        {"an abandoned new row before the first", [&] { cds->insert(); }},
        {"an abandoned appended row", [&] { cds->append(); }},
        {"a new row posted", [&] { cds->moveTo(2); cds->insert(); cds->setAsString(ID, newId()); }},
        {"a new row posted and applied",
         [&] {
             cds->moveTo(2);
             cds->insert();
             cds->setAsString(ID, newId());
             cds->AfterPost = apply;
         }},
        {"an appended row posted", [&] { cds->append(); cds->setAsString(ID, newId()); }},
        {"a row deleted before",
         [&] {
             cds->moveTo(1);
             cds->remove();
             cds->moveTo(2);
             cds->insert();
         }},
        {"updates cancelled before",
         [&] {
             cds->moveTo(1);
             cds->remove();
             cds->moveTo(0);
             rename();
             cds->post();
             cds->cancelUpdates();
             cds->moveTo(3);
             cds->insert();
         }},
        {"a reopen before",
         [&] {
             cds->moveTo(1);
             cds->insert();
             cds->setAsString(ID, newId());
             cds->post();
             cds->close();
             cds->open();
             cds->moveTo(3);
             cds->insert();
         }},
        {"AfterPost deleting the first row", [&] { cds->moveTo(3); rename(); cds->AfterPost = deleteFirst; }},
        {"AfterPost deleting the first row after a new row",
         [&] {
             cds->moveTo(3);
             cds->insert();
             cds->setAsString(ID, newId());
             cds->AfterPost = deleteFirst;
         }},
        {"AfterPost adding a row before the first", [&] { cds->moveTo(3); rename(); cds->AfterPost = addFirst; }},
        // Two shifts on the way: the abandoned row and the deleted or added one.
        {"AfterCancel adding a row before the first", [&] { cds->moveTo(3); cds->insert(); cds->AfterCancel = addFirst; }},
        {"AfterCancel deleting the first row", [&] { cds->moveTo(3); cds->insert(); cds->AfterCancel = deleteFirst; }},
    };
    for (const MoveCase& c : cases) {
        for (int k = 0;; ++k) {
            cds->close();
            recordEvents();
            cds->open();
            leftAt = -2;
            added = false;
            c.before();
            const QStringList shown = ids();
            if (k >= shown.size()) break;
            if (k == cds->recNo()) continue;
            const QString target = shown[k];
            cds->moveTo(k);
            const QStringList now = ids();
            const int at = int(now.indexOf(target));
            if (at >= 0) {
                EXPECT_EQ(cds->recNo(), at) << c.what << ", move to " << k;
                EXPECT_EQ(cds->asString(ID), target) << c.what << ", move to " << k;
            } else {
                // The row asked for is gone: the move stays where the handler left it.
                EXPECT_EQ(cds->recNo(), leftAt) << c.what << ", move to " << k;
            }
            EXPECT_EQ(cds->state(), ClientDataSet::State::Browse) << c.what << ", move to " << k;
            EXPECT_FALSE(now.contains(QString())) << c.what << ": a new row left behind";
        }
    }
}
