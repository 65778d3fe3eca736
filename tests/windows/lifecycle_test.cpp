// The main window's life over a real database: registration, machine flags, rights at
// showing and the deferred refusal, the close-time sort-order fill and its failures.
#include "WindowFixture.h"

#include "SharedState.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/core/Errors.h"
#include "platform/ui/SkinForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>

#include <optional>

using Kind = plat::Messages::Kind;

namespace {

// Also reads a single number such as SORT_ORD. No row and a null both give 0, so a test that
// expects 0 cannot tell these apart.
int count(const TestDatabase& db, const QString& sql, const QVector<QVariant>& params = {}) {
    const auto r = db.query(sql, params);
    return int(r.rows.value(0).value(0).toLongLong());
}

// Puts every shown message on its own line as "[kind] text", for the output of a failed check.
QString kinds(const plat::ScriptedMessages& m) {
    QString out;
    for (const auto& s : m.shown) out += QStringLiteral("[%1] %2\n").arg(int(s.kind)).arg(s.text);
    return out;
}

} // namespace

class Lifecycle : public WindowFixture {
protected:
    // Blanks one row in each of the three tables that the close fills. The rows come from
    // seedSample, so that must run first; otherwise the updates match nothing.
    void nullSortOrders() {
        db->exec(QStringLiteral("UPDATE PROD_TOPITEM SET SORT_ORD = NULL WHERE TOP_ITEMID = ?"), {QStringLiteral("A1")});
        db->exec(QStringLiteral("UPDATE PROD_HIITEM SET SORT_ORD = NULL WHERE PD_GRPID = ?"), {QStringLiteral("A102")});
        db->exec(QStringLiteral("UPDATE PROD_ITEM SET SORT_ORD = NULL WHERE PD_ITEMID = ?"), {QStringLiteral("0002")});
    }
    // A table name cannot be passed as a query parameter, so it is put into the text.
    int nullSorts(const char* table) {
        return count(*db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SORT_ORD IS NULL").arg(QLatin1String(table)));
    }
    // Updates of PROD_HIITEM fail while BLOCK_CLOSE holds a row.
    void blockCloseStatement() {
        db->exec(QStringLiteral("CREATE TABLE BLOCK_CLOSE (X INTEGER)"));
        db->exec(QStringLiteral("CREATE EXCEPTION E_BLOCK_CLOSE 'sort order fill refused'"));
        // The trigger fires for each updated row, so an update that matches no row does not fail.
        // A test needs a null sort order in PROD_HIITEM, set before this call, as the trigger
        // would refuse that update too.
        db->exec(QStringLiteral("CREATE TRIGGER T_BLOCK_CLOSE FOR PROD_HIITEM BEFORE UPDATE AS "
                                "BEGIN IF (EXISTS (SELECT 1 FROM BLOCK_CLOSE)) THEN EXCEPTION E_BLOCK_CLOSE; END"));
        // This row is the switch: deleting it lets updates through again while the trigger stays
        // in place.
        db->exec(QStringLiteral("INSERT INTO BLOCK_CLOSE (X) VALUES (1)"));
    }
    // The refusal closes the window from a timer, so the tests poll for it and let events run
    // meanwhile.
    bool waitHidden(int ms = 5000) {
        return QTest::qWaitFor([&] { return !w->isVisible(); }, ms);
    }
};

TEST_F(Lifecycle, FirstShowingRegistersTheWindowAndASecondWritesNothing) {
    seedSample();
    const QString power = QStringLiteral(
        "INSERT INTO POWER_SET (USER_ID, Form_name, S_BROWSE, S_INSERT, S_EDIT, S_DELETE) VALUES (?, ?, 1, 1, 1, 1)");
    const QString orgPower = QStringLiteral(
        "INSERT INTO ORG_POWER_SET (ORG_ID, Form_name, S_BROWSE, S_INSERT, S_EDIT, S_DELETE) VALUES (?, ?, 1, 1, 1, 1)");
    // FormOther is the control: its rights rows must survive what happens to those of
    // FormItemTree.
    for (const QString& form : {QStringLiteral("FormItemTree"), QStringLiteral("FormOther")}) {
        db->exec(power, {QStringLiteral("U1"), form});
        db->exec(orgPower, {QStringLiteral("O1"), form});
    }

    openWindow();
    EXPECT_TRUE(msgs.shown.isEmpty()) << kinds(msgs).toStdString();
    const auto reg = db->query(QStringLiteral("SELECT Form_name, Form_caption, master_table FROM SYS_FORMDATA"));
    ASSERT_EQ(reg.rows.size(), 1);
    EXPECT_EQ(reg.rows[0][0].toString(), QStringLiteral("FormItemTree"));
    EXPECT_EQ(reg.rows[0][1].toString(), QStringLiteral("商品分類設置"));
    EXPECT_EQ(reg.rows[0][2].toString(), QStringLiteral("PROD_ITEM"));
    for (const char* table : {"POWER_SET", "ORG_POWER_SET"}) {
        SCOPED_TRACE(table);
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Form_name = ?").arg(QLatin1String(table));
        // Registering a form for the first time deletes the rights rows stored under its name, for
        // users and for organisations alike.
        EXPECT_EQ(count(*db, sql, {QStringLiteral("FormItemTree")}), 0);
        EXPECT_EQ(count(*db, sql, {QStringLiteral("FormOther")}), 1);
    }

    // The row exists now: a second call leaves the rights tables alone.
    destroyWindow();
    // A new rights row and a changed caption act as markers: a second registration would delete
    // the one or overwrite the other.
    db->exec(power, {QStringLiteral("U2"), QStringLiteral("FormItemTree")});
    db->exec(QStringLiteral("UPDATE SYS_FORMDATA SET Form_caption = ? WHERE Form_name = ?"),
             {QStringLiteral("改過的標題"), QStringLiteral("FormItemTree")});
    openWindow();
    EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM POWER_SET WHERE Form_name = ?"),
                    {QStringLiteral("FormItemTree")}),
              1);
    const auto again = db->query(QStringLiteral("SELECT Form_caption FROM SYS_FORMDATA"));
    ASSERT_EQ(again.rows.size(), 1);
    EXPECT_EQ(again.rows[0][0].toString(), QStringLiteral("改過的標題"));
}

TEST_F(Lifecycle, MachineFlagsComeFromPubParamAndKeepEarlierValues) {
    struct Case {
        const char* name;
        bool row;
        QVariant product, item;     // the row's values (QVariant() is null)
        QString before1, before2;   // the flags an earlier call left
        QString want1, want2;
    };
    // In "one null" the product value "0" is taken, while the null leaves the item flag empty, and
    // an empty flag ends as "1". In "empty text becomes 1" the empty values first replace the
    // earlier "0", and then become "1" the same way.
    const Case cases[] = {
        {"no row, first call", false, {}, {}, "", "", "1", "1"},
        {"no row keeps earlier values", false, {}, {}, "0", "2", "0", "2"},
        {"null keeps earlier values", true, {}, {}, "0", "0", "0", "0"},
        {"values are taken", true, QStringLiteral("0"), QStringLiteral("1"), "", "", "0", "1"},
        {"values replace earlier ones", true, QStringLiteral("1"), QStringLiteral("0"), "0", "1", "1", "0"},
        {"one null", true, QStringLiteral("0"), {}, "", "", "0", "1"},
        {"empty text becomes 1", true, QStringLiteral(""), QStringLiteral(""), "0", "0", "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, so at most one row can supply the flags.
        db->exec(QStringLiteral("DELETE FROM PUB_PARAM"));
        if (c.row)
            db->exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
                     {QStringLiteral("店"), c.product, c.item});
        // The flags must be set before the window opens, because opening it reads and updates
        // them.
        shared.ProductMchFlag = c.before1;
        shared.ProdItemMchFlag = c.before2;
        openWindow();
        EXPECT_EQ(shared.ProductMchFlag, c.want1);
        EXPECT_EQ(shared.ProdItemMchFlag, c.want2);
        EXPECT_TRUE(msgs.shown.isEmpty()) << kinds(msgs).toStdString();
        destroyWindow();
    }
}

TEST_F(Lifecycle, ASecondCallStartsWithTheStateTheFirstLeftButAFreshWindow) {
    seedSample();
    db->exec(QStringLiteral("UPDATE PUB_PARAM SET PRODUCT_MCH = ?, PROD_ITEM_MCH = ?"),
             {QStringLiteral("0"), QStringLiteral("2")});
    openWindow();
    EXPECT_EQ(shared.ProductMchFlag, QStringLiteral("0"));
    // Stands in for a selection made in the first window. The second window must find these values
    // unchanged.
    shared.SelLevel = 1;
    shared.SelTopItemId = QStringLiteral("A1");
    shared.SelGrpId = QStringLiteral("A101");
    shared.SelNodeText = QStringLiteral("A101,茶飲");
    w->close();
    ASSERT_FALSE(w->isVisible());
    destroyWindow();

    // With nulls in the row the database supplies nothing, so the "0" and "2" expected below can
    // only come from the shared state.
    db->exec(QStringLiteral("UPDATE PUB_PARAM SET PRODUCT_MCH = NULL, PROD_ITEM_MCH = NULL"));
    openWindow();
    EXPECT_EQ(shared.ProductMchFlag, QStringLiteral("0"));
    EXPECT_EQ(shared.ProdItemMchFlag, QStringLiteral("2"));
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(shared.SelTopItemId, QStringLiteral("A1"));
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    EXPECT_EQ(shared.SelNodeText, QStringLiteral("A101,茶飲"));
    // The node text survives in the shared state, but the new window does not show it: its label
    // starts at "--".
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
}

TEST_F(Lifecycle, MissingRightsFileShowsTheErrorLeavesTheWindowEmptyAndRefuses) {
    seedSample();
    removeRights();
    openWindow();
    // The load error at creation, then the failed browse look-up.
    ASSERT_GE(msgs.shown.size(), 1) << kinds(msgs).toStdString();
    EXPECT_EQ(msgs.shown[0].kind, Kind::Error);
    EXPECT_TRUE(msgs.shown[0].text.endsWith(QLatin1Char('.')) || msgs.shown[0].text.endsWith(QLatin1Char('!')))
        << msgs.shown[0].text.toStdString();
    // Only the start, the file name and the final punctuation are checked, which leaves the rest
    // of the wording free.
    EXPECT_TRUE(msgs.shown[0].text.startsWith(QStringLiteral("權限檔")) && msgs.shown[0].text.contains(QStringLiteral("Power.dat")))
        << msgs.shown[0].text.toStdString();
    EXPECT_EQ(w->bsSkinTreeView1()->topLevelItemCount(), 0);
    EXPECT_EQ(w->ComboBox3()->count(), 0);
    // A refused window is shown at first; the refusal waits for Timer1.
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(part<QTimer>("Timer1")->isActive());
    // Up to this point there are only errors. The refusal is told apart by its Plain kind and
    // comes last.
    for (const auto& m : msgs.shown) EXPECT_EQ(m.kind, Kind::Error);

    ASSERT_TRUE(waitHidden());
    ASSERT_FALSE(msgs.shown.isEmpty());
    EXPECT_EQ(msgs.shown.last().kind, Kind::Plain);
    EXPECT_EQ(msgs.shown.last().text, QStringLiteral("權限不足"));
}

TEST_F(Lifecycle, BrowseRightDecidesWhetherTheWindowIsRefused) {
    struct Case {
        const char* name;
        int browse;
        QString formName;
        bool refused;
    };
    // Only the exact value 1 under the exact form name grants browsing. 2 and -1 are refused like
    // 0, and so is a name that differs in letter case.
    const Case cases[] = {
        {"granted", 1, QStringLiteral("FormItemTree"), false},
        {"zero", 0, QStringLiteral("FormItemTree"), true},
        {"two", 2, QStringLiteral("FormItemTree"), true},
        {"minus one", -1, QStringLiteral("FormItemTree"), true},
        {"letter case differs", 1, QStringLiteral("formitemtree"), true},
        {"another form only", 1, QStringLiteral("FormOther"), true},
    };
    seedSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused case fills the sort orders on closing, so they are blanked again for every
        // case.
        nullSortOrders();
        // The rights file must be in place before openWindow, since the window loads it when it is
        // created.
        writeRights(c.browse, 1, 1, 1, c.formName);
        msgs.clear();
        // Started before the window opens, so the measured time includes the whole delay until the
        // refusal.
        QElapsedTimer clock;
        clock.start();
        openWindow();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(part<QTimer>("Timer1")->isActive(), c.refused);
        if (!c.refused) {
            // Longer than the 1000 ms interval of Timer1, so a refusal that was wrongly under way
            // would have shown by now.
            QTest::qWait(1300);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(msgs.shown.isEmpty()) << kinds(msgs).toStdString();
            // The blanked row is still null, so the close-time work has not run while the window
            // is open.
            EXPECT_EQ(nullSorts("PROD_ITEM"), 1);
            destroyWindow();
            continue;
        }
        ASSERT_TRUE(waitHidden());
        const bool minimised = (w->windowState() & Qt::WindowMinimized) != 0;
        // The interval is 1000 ms; the lower limit leaves room for a timer that fires a little
        // early.
        EXPECT_GE(clock.elapsed(), 900);
        ASSERT_EQ(msgs.shown.size(), 1) << kinds(msgs).toStdString();
        EXPECT_EQ(msgs.shown[0].kind, Kind::Plain);
        EXPECT_EQ(msgs.shown[0].text, QStringLiteral("權限不足"));
        EXPECT_TRUE(minimised);
        EXPECT_FALSE(part<QTimer>("Timer1")->isActive());
        EXPECT_EQ(w->result(), int(QDialog::Rejected));
        // The close-time work ran all the same, and the window was registered.
        EXPECT_EQ(nullSorts("PROD_TOPITEM"), 0);
        EXPECT_EQ(nullSorts("PROD_HIITEM"), 0);
        EXPECT_EQ(nullSorts("PROD_ITEM"), 0);
        EXPECT_EQ(count(*db, QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA")), 1);
        destroyWindow();
    }
}

TEST_F(Lifecycle, RefusalDuringADialogClosesTheWindowOnceTheDialogHasEnded) {
    seedSample();
    writeRights(0, 1, 1, 1);
    openWindow();
    bool refusalShownDuringDialog = false;
    bool windowOpenWhileDialogRuns = false;
    QDialog dialog(w);
    // Runs as each message is shown and notes whether the dialog was still up at that moment.
    msgs.onMessage = [&](Kind, const QString& text) {
        if (text == QStringLiteral("權限不足") && dialog.isVisible()) refusalShownDuringDialog = true;
    };
    // Two seconds is later than the refusal at about one second, so the refusal falls inside the
    // dialog's run and the window is looked at after it.
    QTimer::singleShot(2000, &dialog, [&] {
        windowOpenWhileDialogRuns = w->isVisible();
        dialog.accept();
    });
    // exec runs its own event loop, and in that loop Timer1 fires.
    dialog.exec();
    EXPECT_TRUE(refusalShownDuringDialog);
    EXPECT_TRUE(windowOpenWhileDialogRuns);
    EXPECT_TRUE(waitHidden(2000));
    // The handler refers to local variables of this test, so it must not outlive them.
    msgs.onMessage = nullptr;
}

TEST_F(Lifecycle, ClosingFillsEveryNullSortOrderAndTouchesNothingElse) {
    seedSample();
    nullSortOrders();
    openWindow();
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), int(QDialog::Rejected));
    EXPECT_TRUE(msgs.shown.isEmpty()) << kinds(msgs).toStdString();
    for (const char* table : {"PROD_TOPITEM", "PROD_HIITEM", "PROD_ITEM"}) EXPECT_EQ(nullSorts(table), 0) << table;
    // Null becomes 99, while rows that had a value keep it: A2 stays 2 and item 0003 stays 3.
    EXPECT_EQ(count(*db, QStringLiteral("SELECT SORT_ORD FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"), {QStringLiteral("A1")}), 99);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT SORT_ORD FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"), {QStringLiteral("A2")}), 2);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT SORT_ORD FROM PROD_HIITEM WHERE PD_GRPID = ?"), {QStringLiteral("A102")}), 99);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = ?"), {QStringLiteral("0002")}), 99);
    EXPECT_EQ(count(*db, QStringLiteral("SELECT SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = ?"), {QStringLiteral("0003")}), 3);
}

TEST_F(Lifecycle, AFailingCloseStatementKeepsTheWindowOnceAndLetsTheRepeatedCloseGoOn) {
    seedSample();
    nullSortOrders();
    blockCloseStatement();
    openWindow();
    ASSERT_TRUE(msgs.shown.isEmpty()) << kinds(msgs).toStdString();

    // The three updates run in the order PROD_TOPITEM, PROD_HIITEM, PROD_ITEM, and the second one
    // fails here. The first keeps its effect, the error is shown, and the window stays.
    w->close();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, Kind::Error);
    EXPECT_TRUE(msgs.shown[0].text.contains(QStringLiteral("sort order fill refused"))) << msgs.shown[0].text.toStdString();
    // The statements after the failing one did not run.
    EXPECT_EQ(nullSorts("PROD_TOPITEM"), 0);
    EXPECT_EQ(nullSorts("PROD_HIITEM"), 1);
    EXPECT_EQ(nullSorts("PROD_ITEM"), 1);

    // It keeps failing (as after a lost connection): the error box, then the close goes on.
    w->close();
    // The same error is shown a second time, but now it no longer holds the window back.
    EXPECT_EQ(msgs.shown.size(), 2);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Lifecycle, ACloseAfterAFailedOneRunsAllThreeStatementsAgain) {
    seedSample();
    nullSortOrders();
    blockCloseStatement();
    openWindow();
    w->close();
    ASSERT_TRUE(w->isVisible());
    // Turns the trigger's refusal off, so the next close can succeed.
    db->exec(QStringLiteral("DELETE FROM BLOCK_CLOSE"));
    // The first statement already succeeded in the failed close. A new null in its table is filled
    // only if that statement runs again and not just the remaining two.
    db->exec(QStringLiteral("UPDATE PROD_TOPITEM SET SORT_ORD = NULL WHERE TOP_ITEMID = ?"), {QStringLiteral("A2")});
    w->close();
    EXPECT_FALSE(w->isVisible());
    // The single message is the error of the first close; the second close added none.
    EXPECT_EQ(msgs.shown.size(), 1);
    for (const char* table : {"PROD_TOPITEM", "PROD_HIITEM", "PROD_ITEM"}) EXPECT_EQ(nullSorts(table), 0) << table;
}

TEST_F(Lifecycle, RefusalClosesEvenWhenTheCloseStatementFails) {
    seedSample();
    // The trigger needs a row to update, so one null in PROD_HIITEM is enough to make the close
    // fail.
    db->exec(QStringLiteral("UPDATE PROD_HIITEM SET SORT_ORD = NULL WHERE PD_GRPID = ?"), {QStringLiteral("A102")});
    blockCloseStatement();
    writeRights(0, 0, 0, 0);
    openWindow();
    // One refusal is enough to hide the window despite the error, whereas the user's own close has
    // to be repeated.
    ASSERT_TRUE(waitHidden());
    // The order matters: the refusal text comes first, then the error raised while closing.
    ASSERT_EQ(msgs.shown.size(), 2) << kinds(msgs).toStdString();
    EXPECT_EQ(msgs.shown[0].text, QStringLiteral("權限不足"));
    EXPECT_EQ(msgs.shown[1].kind, Kind::Error);
}

TEST_F(Lifecycle, RightsLookUpTakesTheFirstRecordOfTheFormExactly) {
    plat::RightsRecord other{QStringLiteral("FormOther"), 1, 1, 1, 1};
    plat::RightsRecord first{QStringLiteral("FormItemTree"), 1, 0, 2, QVariant()};
    plat::RightsRecord second{QStringLiteral("FormItemTree"), 0, 1, 1, 1};
    plat::RightsRecord lower{QStringLiteral("formitemtree"), 1, 1, 1, 1};
    // The record in other letter case stands before the two matching ones, so a look-up that
    // ignored case would stop at it and return 1 for S_INSERT instead of 0.
    plat::writeDataPacketFile(hostDir + QStringLiteral("/Power.dat"),
                              plat::makeRightsPacket({other, lower, first, second}), plat::PacketEncoding::Binary);
    openWindow();
    const QString form = QStringLiteral("FormItemTree");
    EXPECT_EQ(w->GetPowerValue(form, QStringLiteral("S_BROWSE")), 1);
    EXPECT_EQ(w->GetPowerValue(form, QStringLiteral("S_INSERT")), 0);
    // The stored number is returned as it is, not reduced to yes or no. The second matching record
    // holds 1, so 2 also proves which record was read.
    EXPECT_EQ(w->GetPowerValue(form, QStringLiteral("S_EDIT")), 2);
    EXPECT_EQ(w->GetPowerValue(form, QStringLiteral("S_DELETE")), 0);   // empty reads 0
    EXPECT_EQ(w->GetPowerValue(QStringLiteral("FormNone"), QStringLiteral("S_BROWSE")), 0);
    EXPECT_EQ(w->GetPowerValue(QStringLiteral("formitemtree"), QStringLiteral("S_BROWSE")), 1);
    // A column that does not exist is an error once the form's record is found, not a right of 0.
    EXPECT_THROW(w->GetPowerValue(form, QStringLiteral("S_PRINT")), plat::PlatformError);

    // HasPower: the refusal text in a plain box, a look-up error in the error box only.
    msgs.clear();
    EXPECT_TRUE(w->HasPower(QStringLiteral("S_BROWSE")));
    // S_EDIT is 2 in the record found, and only 1 counts as granted, so the plain refusal box
    // appears.
    EXPECT_FALSE(w->HasPower(QStringLiteral("S_EDIT")));
    // The look-up throws here; HasPower turns that into an error box and the answer false.
    EXPECT_FALSE(w->HasPower(QStringLiteral("S_PRINT")));
    ASSERT_EQ(msgs.shown.size(), 2) << kinds(msgs).toStdString();
    EXPECT_EQ(msgs.shown[0].kind, Kind::Plain);
    EXPECT_EQ(msgs.shown[0].text, QStringLiteral("權限不足...!"));
    EXPECT_EQ(msgs.shown[1].kind, Kind::Error);
    EXPECT_NE(msgs.shown[1].text, QStringLiteral("權限不足...!"));
}

// A right is a whole number: a value that only rounds or wraps to 1 must not grant it.
TEST_F(Lifecycle, RightsThatAreNoWholeNumberAreErrorsNotGrants) {
    struct Case {
        plat::FieldType type;
        int byteSize;
        QVariant value;
        std::optional<int> expected;   // nullopt: the look-up fails
    };
    // 1.4 would round to 1, and 4294967297 is 2^32 + 1, which cut down to 32 bits leaves 1. Text
    // may have blanks around the number but no other characters, and empty text reads 0.
    const Case cases[] = {
        {plat::FieldType::Float, 8, 1.0, 1},
        {plat::FieldType::Float, 8, 1.4, std::nullopt},
        {plat::FieldType::Float, 8, 0.5, std::nullopt},
        {plat::FieldType::Boolean, 2, true, std::nullopt},
        {plat::FieldType::Integer, 8, qint64(4294967297LL), std::nullopt},
        {plat::FieldType::String, 10, QStringLiteral(" 1 "), 1},
        {plat::FieldType::String, 10, QStringLiteral("1x"), std::nullopt},
        {plat::FieldType::String, 10, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::valueToText(c.value).toStdString());
        // The packet is built by hand because the type of the S_EDIT column changes from case to
        // case.
        plat::DataPacket p;
        plat::PacketField name;
        name.name = QStringLiteral("Form_name");
        name.width = name.byteSize = 30;
        plat::PacketField right;
        right.name = QStringLiteral("S_EDIT");
        right.type = c.type;
        right.byteSize = c.byteSize;
        // A text column needs its width set as well as its byte size; the other types here set
        // only the byte size.
        if (c.type == plat::FieldType::String) right.width = c.byteSize;
        p.fields = {name, right};
        p.rows = {{QStringLiteral("FormItemTree"), c.value}};
        plat::writeDataPacketFile(hostDir + QStringLiteral("/Power.dat"), p, plat::PacketEncoding::Binary);
        // An open window keeps the rights it loaded, so it is replaced after the file has been
        // rewritten.
        destroyWindow();
        openWindow();
        if (c.expected) {
            EXPECT_EQ(w->GetPowerValue(QStringLiteral("FormItemTree"), QStringLiteral("S_EDIT")), *c.expected);
        } else {
            // The direct look-up throws, and HasPower, which catches the error, must still answer
            // false.
            EXPECT_THROW(w->GetPowerValue(QStringLiteral("FormItemTree"), QStringLiteral("S_EDIT")), plat::PlatformError);
            msgs.clear();
            EXPECT_FALSE(w->HasPower(QStringLiteral("S_EDIT")));
        }
        // Without a record of the form every right reads 0, whatever the column.
        EXPECT_EQ(w->GetPowerValue(QStringLiteral("FormNone"), QStringLiteral("S_PRINT")), 0);
    }
}

TEST_F(Lifecycle, RightsLookUpWithoutARightsFileFails) {
    removeRights();
    openWindow();
    // A missing file is an error for every look-up, unlike a loaded file without a record of the
    // form, which reads 0.
    EXPECT_THROW(w->GetPowerValue(QStringLiteral("FormItemTree"), QStringLiteral("S_BROWSE")), plat::PlatformError);
    // Opening without the file has already shown messages; they are dropped so that only the one
    // from HasPower is counted.
    msgs.clear();
    EXPECT_FALSE(w->HasPower(QStringLiteral("S_INSERT")));
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, Kind::Error);
}

// The whole window is centred on the available area; one taller or wider than the area
// keeps its top left corner on it.
TEST_F(Lifecycle, TheWindowIsCentredOnTheScreenAndKeptOnIt) {
    openWindow();
    // The expected position is worked out from this screen size, so another size would make the
    // numbers below meaningless.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    const QRect whole = w->frameGeometry();
    ASSERT_GT(whole.width(), 800);
    // Wider than 800, the window would get a negative left edge when centred: a width of 880 gives
    // -40, which becomes 0. The height is still centred, so 520 would give a top of 140.
    EXPECT_EQ(whole.topLeft(), QPoint(0, (800 - whole.height()) / 2));
}

TEST_F(Lifecycle, WindowHasTheLayoutAndComponentsOfItsDescription) {
    openWindow();
    EXPECT_EQ(w->objectName(), QStringLiteral("FormItemTree"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("商品分類設置"));
    EXPECT_EQ(part<plat::SkinForm>("bsBusinessSkinForm1")->clientRect().size(), QSize(870, 489));
    const char* const names[] = {
        "bsSkinPanel1", "bsSkinPanel2", "bsSkinPanel3", "bsSkinPanel4", "bsSkinPanel5", "bsSkinPanel6",
        "bsSkinStdLabel1", "ComboBox3", "Edit1", "Edit2", "ComboBox1", "ComboBox2", "Edit3",
        "SpeedButton1", "SpeedButton42", "SpeedButton2", "Label24", "bsSkinTreeView1", "bsSkinDBGrid1",
        "bsSkinPopupMenu1", "bsSkinPopupMenu2", "N1", "N2", "Insert1", "Update1", "N3", "N4", "Timer1",
        "ActionList1", "Action1", "SQLConnection1", "SQLQuery1", "SQLQuery2", "SQLQuery3", "SQLQuery4",
        "DataSetProvider1", "DataSetProvider2", "ClientDataSet1", "ClientDataSet2", "SQL_PDITEM",
        "DSP_PDITEM", "CDS_PDITEM", "DS_PDITEM", "SQL_Query", "DSP_Query", "CDS_Query", "CDS_Power",
        "bsSkinData1", "bsCompressedStoredSkin1", "bsBusinessSkinForm1", "bsSkinMessage1"};
    // Looked up as QObject because the list mixes widgets with actions, timers and data
    // components.
    for (const char* n : names) EXPECT_NE(w->findChild<QObject*>(QString::fromLatin1(n)), nullptr) << n;

    // A missing widget gives an empty rectangle, so the comparison fails instead of crashing.
    // Positions are relative to the widget's parent.
    auto geo = [&](const char* n) {
        auto* wid = w->findChild<QWidget*>(QString::fromLatin1(n));
        return wid ? wid->geometry() : QRect();
    };
    EXPECT_EQ(geo("bsSkinPanel1").height(), 57);
    EXPECT_EQ(geo("bsSkinPanel2").width(), 11);
    EXPECT_EQ(geo("bsSkinPanel3").width(), 11);
    EXPECT_EQ(geo("bsSkinPanel4").height(), 22);
    EXPECT_EQ(geo("bsSkinPanel5").width(), 174);
    // The panels fill the client area exactly: 870 - 11 - 11 - 174 = 674 in width and 489 - 57 -
    // 22 = 410 in height. Changing one of them means changing this size too.
    EXPECT_EQ(geo("bsSkinPanel6").size(), QSize(674, 410));
    EXPECT_EQ(geo("SpeedButton1"), QRect(604, 3, 63, 48));
    EXPECT_EQ(geo("SpeedButton42"), QRect(737, 3, 61, 48));
    EXPECT_EQ(geo("SpeedButton2"), QRect(802, 3, 61, 48));
    EXPECT_EQ(geo("Edit1").topLeft(), QPoint(269, 4));
    EXPECT_EQ(geo("Edit3").topLeft(), QPoint(533, 28));
    EXPECT_EQ(geo("ComboBox3").topLeft(), QPoint(10, 32));
    EXPECT_EQ(geo("Label24").topLeft(), QPoint(605, 5));

    // Reads the skin element from a property of the object; a missing object or property gives an
    // empty text, which matches none of the expected names.
    auto skinOf = [&](const char* n) {
        auto* o = w->findChild<QObject*>(QString::fromLatin1(n));
        return o ? o->property("skinElement").toString() : QString();
    };
    EXPECT_EQ(skinOf("bsSkinPanel3"), QStringLiteral("panel"));
    EXPECT_EQ(skinOf("bsSkinStdLabel1"), QStringLiteral("stdlabel"));
    EXPECT_EQ(skinOf("bsSkinTreeView1"), QStringLiteral("treeview"));
    EXPECT_EQ(skinOf("bsSkinDBGrid1"), QStringLiteral("grid"));

    // The starting values of a new window, read before any node has been clicked.
    EXPECT_EQ(w->ComboBox1()->currentText(), QStringLiteral("Y"));
    EXPECT_EQ(w->ComboBox2()->currentText(), QStringLiteral("應稅"));
    EXPECT_EQ(w->Edit3()->text(), QStringLiteral("0"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
    EXPECT_EQ(w->font().family(), QStringLiteral("細明體"));
    EXPECT_EQ(w->font().pixelSize(), 13);
    // This interval is the delay between showing the window and refusing it, on which the waiting
    // times of the refusal tests rest.
    EXPECT_EQ(part<QTimer>("Timer1")->interval(), 1000);
    EXPECT_EQ(action("Action1")->shortcut(), QKeySequence(Qt::Key_F2));
    QStringList items;
    // A separator is written as "-", so its place in the menu is checked along with the texts.
    for (QAction* a : menu("bsSkinPopupMenu2")->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("大類編輯"), QStringLiteral("子類編輯"), QStringLiteral("-"),
                                  QStringLiteral("刪除")}));
    items.clear();
    for (QAction* a : menu("bsSkinPopupMenu1")->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("新增"), QStringLiteral("刪除")}));
    // The three buttons and the tree take no focus from the Tab key, which keeps them from
    // becoming stops between the header fields.
    for (QWidget* b : {static_cast<QWidget*>(w->SpeedButton1()), static_cast<QWidget*>(w->SpeedButton42()),
                       static_cast<QWidget*>(w->SpeedButton2())})
        EXPECT_FALSE(b->focusPolicy() & Qt::TabFocus) << b->objectName().toStdString();
    EXPECT_FALSE(w->bsSkinTreeView1()->focusPolicy() & Qt::TabFocus);
}
