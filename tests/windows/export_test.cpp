// The machine export: the button's refusals, the dialog's entries and ticks, and what a
// confirmation leaves in PROD_ITEM_MCH, run with real clicks and keys in the dialog's own
// modal loop over a fresh database.
#include "WindowFixture.h"

#include "AppTexts.h"
#include "SharedState.h"
#include "dialogs/FrmExpMch.h"
#include "platform/recordset/ClientDataSet.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// One stored mark reduced to text. Equality covers all four fields, so comparing with old(...)
// shows that neither the state nor the stamps of a row were touched.
struct Mark {
    QString mch, state, date, time;
    bool operator==(const Mark&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as Mark. Failed comparisons then print the fields.
void PrintTo(const Mark& m, std::ostream* os) {
    *os << "{" << m.mch.toStdString() << " " << m.state.toStdString() << " " << m.date.toStdString() << " "
        << m.time.toStdString() << "}";
}

// Seeded marks carry a stamp far in the past, so a renewed row can be told from an untouched one.
const QString OldDate = QStringLiteral("2024/01/01");
// Same layout as the stamps the export writes: 8 digits, a dash, 6 digits, a blank and 3 digits
// make 19 characters, the length the first test checks.
const QString OldTime = QStringLiteral("20240101-080000 000");
// Sentence that the message of an undone or withheld confirmation has to contain, next to the
// reason itself.
const QString NothingChanged = QStringLiteral("本次匯出設定未存檔,各機號標記維持原狀");

// Texts come back in list order, so comparing the result checks the order of the machines as well
// as their wording.
QStringList entries(const TFormExpMch& f) {
    QStringList out;
    for (int i = 0; i < f.CheckListBox1()->count(); ++i) out.append(f.CheckListBox1()->item(i)->text());
    return out;
}

// Gives machine numbers, not entry texts, in list order. A number listed twice and ticked twice
// would appear twice.
QStringList ticked(const TFormExpMch& f) {
    QStringList out;
    for (int i = 0; i < f.CheckListBox1()->count(); ++i)
        if (f.CheckListBox1()->item(i)->checkState() == Qt::Checked)
            out.append(TFormExpMch::MachineNoOf(f.CheckListBox1()->item(i)->text()));
    return out;
}

// Sets the check state directly, without a click, and stops at the first entry with that number.
// An unknown number fails the test but does not end it, so the steps that close the dialog still
// run.
void tick(TFormExpMch& f, const QString& machineNo, bool on) {
    for (int i = 0; i < f.CheckListBox1()->count(); ++i) {
        QListWidgetItem* item = f.CheckListBox1()->item(i);
        if (TFormExpMch::MachineNoOf(item->text()) == machineNo) {
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
    }
    ADD_FAILURE() << "no entry for machine " << machineNo.toStdString();
}

} // namespace

class ExportTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        seedSample();
    }

    // Opens the window and selects a mid category so that its minor categories are loaded. The
    // ASSERT leaves only this helper: after a failure the calling test carries on.
    void openOn(const QString& mid = QStringLiteral("A101")) {
        openWindow();
        clickNode(mid);
        ASSERT_TRUE(cds()->isActive());
    }

    // Takes the minor category first and the machine second, the reverse of the column order in
    // the INSERT, so the values are swapped when bound.
    void seedMark(const QString& item, const QString& mch) const {
        db->exec(QStringLiteral("INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {mch, item, QStringLiteral("INSERT"), OldDate, OldTime});
    }

    // Sorted by machine number as text, which the tests rely on when they index the result: "02"
    // comes before "7".
    QList<Mark> marks(const QString& item = QStringLiteral("0001")) const {
        const plat::ResultSet r = db->query(
            QStringLiteral("SELECT MCH_NO, STATE, CHG_DATE, CHG_TIME FROM PROD_ITEM_MCH WHERE PD_ITEMID = ? "
                           "ORDER BY MCH_NO"),
            {item});
        QList<Mark> out;
        for (const auto& row : r.rows)
            out.append({plat::valueToText(row[0]), plat::valueToText(row[1]), plat::valueToText(row[2]),
                        plat::valueToText(row[3])});
        return out;
    }

    // The exact row seedMark leaves for this machine, used to show that a mark survived unchanged.
    static Mark old(const QString& mch) { return {mch, QStringLiteral("INSERT"), OldDate, OldTime}; }

    // Presses "匯出機號" with a real click; act runs inside the dialog's own modal loop and
    // must close it. Returns the dialog, which should be gone by then.
    QPointer<TFormExpMch> press(const std::function<void(TFormExpMch&)>& act) {
        // A QPointer turns null when the dialog is destroyed, which is how callers see that it was
        // freed. It is also null when the button refused and no dialog was made, so null alone
        // does not prove that one was shown.
        QPointer<TFormExpMch> seen;
        msgs.onDialog = [&](QDialog* d) {
            seen = qobject_cast<TFormExpMch*>(d);
            // The zero timer cannot fire before exec() below starts its event loop, so act works
            // on a dialog that is already running. With d as context, the timer is dropped if the
            // dialog dies first.
            QTimer::singleShot(0, d, [&, d] {
                if (seen) act(*seen);
                else ADD_FAILURE() << "not the export dialog: " << d->objectName().toStdString();
                // If act forgets to close the dialog, exec() would never return. Rejecting it here
                // turns a hang into a failed test.
                if (d->isVisible()) {
                    ADD_FAILURE() << "the test left the dialog open";
                    d->reject();
                }
            });
            return d->exec();
        };
        // The click returns only after the modal loop has ended, so act has run by then. When the
        // button refuses, the hook is not called and act does not run at all.
        QTest::mouseClick(w->SpeedButton42(), Qt::LeftButton);
        // Deletions requested with deleteLater are not carried out by a plain processEvents at
        // this loop level, so they are delivered explicitly before the pointer is returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        // The hook holds references to this function's locals and must not outlive the call.
        msgs.onDialog = nullptr;
        return seen;
    }

    static void confirmByButton(TFormExpMch& f) { QTest::mouseClick(f.BitBtn1(), Qt::LeftButton); }
};

TEST_F(ExportTest, FirstExportMarksTickedMachinesAsInsert) {
    // A fourth machine with a NULL name shows how an entry looks with an empty middle part:
    // "04,,二樓".
    db->exec(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {QStringLiteral("04"), QStringLiteral("KDS"), QVariant(), QStringLiteral("192.168.1.14"), 9100,
              QStringLiteral("二樓")});
    openOn();
    // Stamps taken before and after the press bracket the moment of writing.
    const QString dateBefore = TodayText(), timeBefore = ChangeTimeText();
    const QPointer<TFormExpMch> dialog = press([&](TFormExpMch& f) {
        EXPECT_EQ(f.objectName(), QStringLiteral("FormExpMch"));
        EXPECT_EQ(f.windowTitle(), QStringLiteral("匯出選擇_前台"));
        EXPECT_EQ(f.size(), QSize(297, 291));
        // A plain frame: the window system's, not the skin's caption.
        EXPECT_FALSE(f.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(f.findChild<QWidget*>(QStringLiteral("bsSkinCaption")), nullptr);
        EXPECT_EQ(f.Label1()->text(), QStringLiteral("0001 , 綠茶"));
        EXPECT_EQ(f.SpeedButton1()->text(), QStringLiteral("全選"));
        EXPECT_EQ(f.SpeedButton2()->text(), QStringLiteral("全消"));
        EXPECT_EQ(f.BitBtn1()->text(), QStringLiteral("確定"));
        EXPECT_EQ(f.BitBtn2()->text(), QStringLiteral("離開"));
        // Each entry is number, name and place joined by commas; MachineNoOf later takes the
        // number back out of this text.
        EXPECT_EQ(entries(f), (QStringList{QStringLiteral("01,一號收銀機,一樓"), QStringLiteral("02,二號收銀機,一樓"),
                                           QStringLiteral("03,三號收銀機,二樓"), QStringLiteral("04,,二樓")}));
        // The minor category has no stored marks yet, so no machine starts ticked.
        EXPECT_TRUE(ticked(f).isEmpty());
        EXPECT_EQ(f.Panel1()->height(), 25);
        EXPECT_EQ(f.Panel2()->height(), 41);
        EXPECT_EQ(f.CheckListBox1()->visualItemRect(f.CheckListBox1()->item(0)).height(), 19);
        tick(f, QStringLiteral("01"), true);
        tick(f, QStringLiteral("02"), true);
        confirmByButton(f);
    });
    const QString dateAfter = TodayText(), timeAfter = ChangeTimeText();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    // Shows that the dialog really opened, which a null pointer in the next check would not prove
    // by itself.
    EXPECT_EQ(msgs.dialogs, QStringList{QStringLiteral("FormExpMch")});
    EXPECT_TRUE(dialog.isNull()) << "the dialog was not freed";
    EXPECT_EQ(shared.ExpItemId, QStringLiteral("0001"));

    // Machines 03 and 04 were listed but left unticked, so they must have no row.
    const QList<Mark> m = marks();
    ASSERT_EQ(m.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m[i].mch, i == 0 ? QStringLiteral("01") : QStringLiteral("02"));
        EXPECT_EQ(m[i].state, QStringLiteral("INSERT"));
        // Both dates are accepted because midnight may pass between the two readings.
        EXPECT_TRUE(m[i].date == dateBefore || m[i].date == dateAfter) << m[i].date.toStdString();
        // Comparing as text gives the order in time, because the stamp has a fixed width and runs
        // from the year down to the smallest part.
        EXPECT_GE(m[i].time, timeBefore);
        EXPECT_LE(m[i].time, timeAfter);
        EXPECT_EQ(m[i].time.size(), 19);
    }
}

TEST_F(ExportTest, SecondExportRenewsKeptRemovesUntickedAndAddsNew) {
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    seedMark(QStringLiteral("0001"), QStringLiteral("02"));
    seedMark(QStringLiteral("0001"), QStringLiteral("09"));   // machine no longer in MCH_ITEM
    seedMark(QStringLiteral("0002"), QStringLiteral("01"));   // another minor category
    openOn();
    const QString timeBefore = ChangeTimeText();
    press([&](TFormExpMch& f) {
        // Machine 09 has a mark but no entry in the list, so it cannot show up among the ticks.
        EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
        tick(f, QStringLiteral("02"), false);
        tick(f, QStringLiteral("03"), true);
        f.CheckListBox1()->setFocus();
        // The key goes to the list, where the user would be ticking, and has to confirm the dialog
        // from there.
        QTest::keyClick(f.CheckListBox1(), Qt::Key_Return);   // Enter confirms
    });
    const QString timeAfter = ChangeTimeText();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();

    // Of the stored marks 01, 02 and 09, only 01 is still ticked and is renewed. 02 was unticked
    // and 09 has no entry, so both go; 03 is new. Two rows remain.
    const QList<Mark> m = marks();
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].mch, QStringLiteral("01"));
    EXPECT_EQ(m[0].state, QStringLiteral("UPDATE"));
    EXPECT_NE(m[0].date, OldDate);
    EXPECT_GE(m[0].time, timeBefore);
    EXPECT_LE(m[0].time, timeAfter);
    EXPECT_EQ(m[1].mch, QStringLiteral("03"));
    EXPECT_EQ(m[1].state, QStringLiteral("INSERT"));
    EXPECT_GE(m[1].time, timeBefore);
    // The same machine number under another minor category keeps its old stamp, so removals and
    // renewals are limited to the exported category.
    EXPECT_EQ(marks(QStringLiteral("0002")), QList<Mark>{old(QStringLiteral("01"))});
}

TEST_F(ExportTest, SelectAllAndNoneThenConfirmingNothingRemovesEveryMark) {
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    seedMark(QStringLiteral("0001"), QStringLiteral("03"));
    seedMark(QStringLiteral("0002"), QStringLiteral("02"));
    openOn();
    press([&](TFormExpMch& f) {
        EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("03")}));
        QTest::mouseClick(f.SpeedButton1(), Qt::LeftButton);
        // Machine 02 had no stored mark, so its tick comes from the select-all button and not from
        // the opening.
        EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")}));
        QTest::mouseClick(f.SpeedButton2(), Qt::LeftButton);
        EXPECT_TRUE(ticked(f).isEmpty());
        confirmByButton(f);
    });
    // Confirming with nothing ticked is a valid choice that clears the category. It is neither
    // refused nor treated as leaving.
    EXPECT_TRUE(marks().isEmpty());
    // Machine 02 was ticked for a moment under 0001, yet its mark under 0002 stays as seeded.
    EXPECT_EQ(marks(QStringLiteral("0002")), QList<Mark>{old(QStringLiteral("02"))});
}

TEST_F(ExportTest, EmptyMachineListConfirmingRemovesEveryMark) {
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    // The machines go but the mark stays, so the dialog opens with an empty list while there is
    // still something to remove.
    db->exec(QStringLiteral("DELETE FROM MCH_ITEM"));
    openOn();
    press([&](TFormExpMch& f) {
        EXPECT_EQ(f.CheckListBox1()->count(), 0);
        confirmByButton(f);
    });
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ExportTest, LeavingWritesNothingAndReopeningShowsStoredTicks) {
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    seedMark(QStringLiteral("0001"), QStringLiteral("02"));
    const QList<Mark> before = marks();
    openOn();
    // Three ways out that must all count as cancelling: the button, the Escape key and closing the
    // window.
    const struct {
        const char* way;
        std::function<void(TFormExpMch&)> leave;
    } ways[] = {
        {"離開", [](TFormExpMch& f) { QTest::mouseClick(f.BitBtn2(), Qt::LeftButton); }},
        {"Escape", [](TFormExpMch& f) { QTest::keyClick(f.CheckListBox1(), Qt::Key_Escape); }},
        {"close box", [](TFormExpMch& f) { f.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const QPointer<TFormExpMch> dialog = press([&](TFormExpMch& f) {
            // Ticks are changed before leaving, so a write on the way out would show: 01 would be
            // missing and 03 added.
            tick(f, QStringLiteral("01"), false);
            tick(f, QStringLiteral("03"), true);
            way.leave(f);
        });
        EXPECT_TRUE(dialog.isNull()) << "the dialog was not freed";
        EXPECT_EQ(marks(), before);
        // Opens a second dialog to show that the ticks are read from the database again and the
        // abandoned changes are not remembered.
        press([&](TFormExpMch& f) {
            EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
            f.reject();
        });
    }
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

// The ticks at opening follow the stored marks as the database matches machine numbers: a
// mark stored with blanks after the number ticks its machine, and a mark of a machine no longer
// listed ticks nothing.
TEST_F(ExportTest, OpeningTicksTheMachinesTheStoredMarksNameAsTheDatabaseComparesThem) {
    // "02 " differs from the listed "02" as a QString but is equal in SQL, which ignores trailing
    // blanks when comparing. Machine 77 is not in the list.
    seedMark(QStringLiteral("0001"), QStringLiteral("02 "));
    seedMark(QStringLiteral("0001"), QStringLiteral("77"));
    openOn();
    press([&](TFormExpMch& f) {
        EXPECT_EQ(ticked(f), QStringList{QStringLiteral("02")});
        f.reject();
    });
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

// What a confirmation writes follows from what it did itself: a machine number met twice in
// the list is inserted once and then renewed, and a stored mark whose number has blanks after it
// counts as the ticked machine's and is renewed.
TEST_F(ExportTest, ANumberMetTwiceIsMarkedOnceAndAMarkWithBlanksIsRenewed) {
    // The number itself contains a comma. Because entries are joined by commas, MachineNoOf reads
    // "7" from both, which gives two entries for one machine.
    for (const char* no : {"7,a", "7,b"})
        db->exec(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) "
                                "VALUES (?, 'POS', 'x', '1.1.1.1', 1, 'y')"),
                 {QString::fromLatin1(no)});
    seedMark(QStringLiteral("0001"), QStringLiteral("02 "));
    openOn();
    press([&](TFormExpMch& f) {
        EXPECT_EQ(ticked(f), QStringList{QStringLiteral("02")});
        // tick() would stop at the first "7", so both entries are ticked by hand here.
        for (int i = 0; i < f.CheckListBox1()->count(); ++i)
            if (TFormExpMch::MachineNoOf(f.CheckListBox1()->item(i)->text()) == QStringLiteral("7"))
                f.CheckListBox1()->item(i)->setCheckState(Qt::Checked);
        confirmByButton(f);
    });
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    const QList<Mark> m = marks();
    // Three ticked entries give two rows, because the two entries for 7 share one mark.
    ASSERT_EQ(m.size(), 2);
    // The renewed mark holds the number as listed, without the blank that was seeded after it.
    EXPECT_EQ(m[0].mch, QStringLiteral("02"));
    EXPECT_EQ(m[0].state, QStringLiteral("UPDATE"));
    EXPECT_NE(m[0].time, OldTime);
    EXPECT_EQ(m[1].mch, QStringLiteral("7"));
    // No mark of 7 existed before. The first entry counts as new and the second finds it already
    // marked, so the state ends as UPDATE.
    EXPECT_EQ(m[1].state, QStringLiteral("UPDATE"));
}

// The marks of all ticked machines are written at once, renewed ones with their state as
// they are inserted: no mark is written and then changed, whatever the number of machines.
TEST_F(ExportTest, TheTickedMachinesAreMarkedInOneGo) {
    db->exec(QStringLiteral("CREATE TABLE MARK_WRITES (KIND VARCHAR(6))"));
    // Logs one row for each row written to the mark table, with the kind of statement that wrote
    // it. This shows intermediate writes that the final marks would hide.
    db->exec(QStringLiteral("CREATE TRIGGER T_MARK_WRITES FOR PROD_ITEM_MCH AFTER INSERT OR UPDATE AS "
                            "BEGIN INSERT INTO MARK_WRITES VALUES (IIF(INSERTING, 'INSERT', 'UPDATE')); END"));
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    // Seeding the mark fired the trigger too, so the log is emptied to count the confirmation's
    // writes alone.
    db->exec(QStringLiteral("DELETE FROM MARK_WRITES"));
    openOn();
    press([&](TFormExpMch& f) {
        tick(f, QStringLiteral("02"), true);
        tick(f, QStringLiteral("03"), true);
        confirmByButton(f);
    });
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    const QList<Mark> m = marks();
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].state, QStringLiteral("UPDATE"));
    EXPECT_EQ(m[1].state, QStringLiteral("INSERT"));
    EXPECT_EQ(m[2].state, QStringLiteral("INSERT"));
    // Machine 01 is renewed by an insert as well: its row carries the state UPDATE but was written
    // by an INSERT statement, so three machines make three inserts.
    EXPECT_EQ(db->query(QStringLiteral("SELECT COUNT(*) FROM MARK_WRITES WHERE KIND = 'INSERT'")).rows[0][0].toInt(), 3);
    EXPECT_EQ(db->query(QStringLiteral("SELECT COUNT(*) FROM MARK_WRITES WHERE KIND = 'UPDATE'")).rows[0][0].toInt(), 0);
}

TEST_F(ExportTest, MachineControlFlags) {
    // Refusal needs both flags to be 1; either one at 0 lets the dialog open.
    const struct {
        const char* product;
        const char* prodItem;
        bool refused;
    } cases[] = {{"1", "1", true}, {"0", "1", false}, {"1", "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + "/" + c.prodItem);
        // The window is rebuilt for each case so that it opens with the flags already changed, and
        // the recorded messages start empty.
        destroyWindow();
        msgs.clear();
        msgs.dialogs.clear();
        db->exec(QStringLiteral("UPDATE PUB_PARAM SET PRODUCT_MCH = ?, PROD_ITEM_MCH = ?"),
                 {QString::fromLatin1(c.product), QString::fromLatin1(c.prodItem)});
        openOn();
        // A marker value: a refusal must leave it alone, while an accepted press must replace it
        // with the current code.
        shared.ExpItemId = QStringLiteral("earlier");
        // When the press is refused this function never runs; otherwise it just closes the dialog.
        press([&](TFormExpMch& f) { f.reject(); });
        if (c.refused) {
            ASSERT_EQ(msgs.shown.size(), 1);
            EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Plain);
            EXPECT_EQ(msgs.shown[0].text, QStringLiteral("沒有機號類別控管......"));
            EXPECT_TRUE(msgs.dialogs.isEmpty());
            EXPECT_EQ(shared.ExpItemId, QStringLiteral("earlier"));
        } else {
            EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(msgs.dialogs, QStringList{QStringLiteral("FormExpMch")});
            EXPECT_EQ(shared.ExpItemId, QStringLiteral("0001"));
        }
    }
}

TEST_F(ExportTest, NoCurrentMinorCategoryIsRefused) {
    // Each case arranges a window without a stored current minor category. A row that exists only
    // in the grid counts as none, even with a code typed in.
    const struct {
        const char* situation;
        std::function<void()> arrange;
    } cases[] = {
        {"no mid category selected", [] {}},
        {"mid category without minor categories", [this] { clickNode(QStringLiteral("A102")); }},
        {"new row without a code",
         [this] {
             clickNode(QStringLiteral("A101"));
             cds()->append();
             // Confirms that the row is still an unposted insert. Inside a lambda the ASSERT ends
             // only the lambda.
             ASSERT_EQ(cds()->state(), plat::ClientDataSet::State::Insert);
         }},
        {"new row with a code typed, not posted",
         [this] {
             clickNode(QStringLiteral("A101"));
             cds()->append();
             cds()->setAsString(QStringLiteral("PD_ITEMID"), QStringLiteral("0100"));
             cds()->setAsString(QStringLiteral("PD_ITEMNAME"), QStringLiteral("新名"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        destroyWindow();
        msgs.clear();
        msgs.dialogs.clear();
        // The window is opened without selecting a node, which by itself makes the first case.
        openWindow();
        c.arrange();
        press([&](TFormExpMch& f) { f.reject(); });
        EXPECT_EQ(msgs.texts(), QStringList{QStringLiteral("請選擇小類資料......")});
        EXPECT_TRUE(msgs.dialogs.isEmpty());
        // A refused press must not publish a code, not even the typed 0100.
        EXPECT_TRUE(shared.ExpItemId.isEmpty());
    }
}

// An edit in progress is not in the database yet: code and label both show the row as stored.
TEST_F(ExportTest, ARowBeingEditedIsExportedAsStored) {
    openOn();
    cds()->edit();
    // Both code and name are changed, so the label would read "0100 , 新名" if the dialog took the
    // values being edited.
    cds()->setAsString(QStringLiteral("PD_ITEMID"), QStringLiteral("0100"));
    cds()->setAsString(QStringLiteral("PD_ITEMNAME"), QStringLiteral("新名"));
    QString label;
    press([&](TFormExpMch& f) {
        label = f.Label1()->text();
        f.reject();
    });
    EXPECT_EQ(label, QStringLiteral("0001 , 綠茶"));
    EXPECT_EQ(shared.ExpItemId, QStringLiteral("0001"));
    // The export neither posts nor cancels the edit; the user can go on with it.
    EXPECT_EQ(cds()->state(), plat::ClientDataSet::State::Edit);
}

// A renewal fails for one machine, whether written as a renewed mark or as a change of a new
// one: the removals and the new marks made before it must not stay.
TEST_F(ExportTest, FailureMidConfirmationLeavesEveryMarkAsItWas) {
    db->exec(QStringLiteral("CREATE EXCEPTION EX_MARK_REFUSED 'mark refused by the test'"));
    // Refuses machine 02 only when its mark is a renewal. Seeding passes because seedMark writes
    // the state INSERT.
    db->exec(QStringLiteral("CREATE TRIGGER T_MARK_REFUSED FOR PROD_ITEM_MCH BEFORE INSERT OR UPDATE AS "
                            "BEGIN IF (NEW.MCH_NO = '02' AND NEW.STATE = 'UPDATE') THEN EXCEPTION EX_MARK_REFUSED; END"));
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    seedMark(QStringLiteral("0001"), QStringLiteral("02"));
    seedMark(QStringLiteral("0002"), QStringLiteral("02"));
    openOn();
    const QPointer<TFormExpMch> dialog = press([&](TFormExpMch& f) {
        // With everything ticked, 01 and 02 are renewals and 03 is new, so the failure on 02 comes
        // with other work in the same confirmation.
        QTest::mouseClick(f.SpeedButton1(), Qt::LeftButton);
        confirmByButton(f);
    });
    EXPECT_TRUE(dialog.isNull()) << "the dialog did not close after the failure";
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Error);
    EXPECT_TRUE(msgs.shown[0].text.contains(QStringLiteral("mark refused by the test"))) << msgs.shown[0].text.toStdString();
    EXPECT_TRUE(msgs.shown[0].text.contains(NothingChanged));
    // Comparing whole rows shows that the old stamps are back too, and that 03 got no mark.
    EXPECT_EQ(marks(), (QList<Mark>{old(QStringLiteral("01")), old(QStringLiteral("02"))}));
    EXPECT_EQ(marks(QStringLiteral("0002")), QList<Mark>{old(QStringLiteral("02"))});
}

// Another workstation deleted the minor category while the dialog was open: marks for a
// code no minor category has would be orphans, so the confirmation writes none.
TEST_F(ExportTest, AMinorCategoryDeletedElsewhereGetsNoMarks) {
    openOn();
    const QPointer<TFormExpMch> dialog = press([&](TFormExpMch& f) {
        // Runs inside the modal loop, after the dialog has taken the code 0001 and before the
        // confirmation uses it.
        db->exec(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = '0001'"));
        QTest::mouseClick(f.SpeedButton1(), Qt::LeftButton);
        confirmByButton(f);
    });
    EXPECT_TRUE(dialog.isNull());
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown[0].text.startsWith(QStringLiteral("該小類資料已被其他工作站刪除"))) << msgs.shown[0].text.toStdString();
    EXPECT_TRUE(msgs.shown[0].text.contains(NothingChanged));
    EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ExportTest, MachinesThatCannotBeMarkedAreNamedAndNothingChanges) {
    db->exec(QStringLiteral("CREATE EXCEPTION EX_MARK_REFUSED 'mark refused by the test'"));
    // Refuses any insert for machine 03, while the marks for 01 and 02 could be written.
    db->exec(QStringLiteral("CREATE TRIGGER T_MARK_REFUSED FOR PROD_ITEM_MCH BEFORE INSERT AS "
                            "BEGIN IF (NEW.MCH_NO = '03') THEN EXCEPTION EX_MARK_REFUSED; END"));
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    openOn();
    press([&](TFormExpMch& f) {
        tick(f, QStringLiteral("02"), true);
        tick(f, QStringLiteral("03"), true);
        EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")}));
        confirmByButton(f);
    });
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Error);
    const QString text = msgs.shown[0].text;
    // The line break straight after 03 shows that it is the sole machine named, although 01 and 02
    // were ticked as well.
    EXPECT_TRUE(text.startsWith(QStringLiteral("下列機號無法標記匯出: 03\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(NothingChanged)) << text.toStdString();
    // 02 could have been marked but has no row, and 01 keeps its old stamp instead of a renewed
    // one.
    EXPECT_EQ(marks(), QList<Mark>{old(QStringLiteral("01"))});
}

// Another workstation holds an uncommitted mark of machine 03: the new mark of 03 is refused
// after the removals have run, and the confirmation is undone as a whole.
TEST_F(ExportTest, MarkLockedByAnotherWorkstationUndoesTheWholeConfirmation) {
    {
        // The inner scope matters: destroying the QSettings object writes the value to the file
        // before the connection below is opened.
        QSettings store(db->writeStore(), QSettings::IniFormat);
        store.setValue(QStringLiteral("Tevrin/LockTimeout"), 1);
    }
    seedMark(QStringLiteral("0001"), QStringLiteral("01"));
    seedMark(QStringLiteral("0001"), QStringLiteral("02"));
    std::unique_ptr<plat::Connection> other = db->connect();
    {
        // Declared after the connection it belongs to, so it is destroyed first even if the test
        // ends early.
        plat::Transaction held = other->begin();
        other->execute(QStringLiteral("INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {QStringLiteral("03"), QStringLiteral("0001"), QStringLiteral("INSERT"), OldDate, OldTime},
                       &held);
        openOn();
        press([&](TFormExpMch& f) {
            EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
            // Unticking 02 gives the confirmation a removal to do, which must be undone when 03
            // fails.
            tick(f, QStringLiteral("02"), false);
            tick(f, QStringLiteral("03"), true);
            confirmByButton(f);
        });
        // Released only after the press, so the row stays locked during the whole confirmation.
        // Rolling back also keeps this foreign mark out of the final check.
        held.rollback();
    }
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Error);
    EXPECT_TRUE(msgs.shown[0].text.startsWith(QStringLiteral("下列機號無法標記匯出: 03\n")))
        << msgs.shown[0].text.toStdString();
    EXPECT_EQ(marks(), (QList<Mark>{old(QStringLiteral("01")), old(QStringLiteral("02"))}));
}

// Ticks that could not be read would show every machine ticked; the dialog closes instead
// of offering them for confirmation.
TEST_F(ExportTest, MarksThatCannotBeReadCloseTheDialog) {
    openOn();
    // Dropped after the window has opened, so the first thing to fail is the dialog's own reading
    // of the marks.
    db->exec(QStringLiteral("DROP TABLE PROD_ITEM_MCH"));
    bool closedByItself = true;
    QPointer<QDialog> seen;
    // press() is not used because its timer expects to act on an open dialog, while here the
    // dialog has to close with no help.
    msgs.onDialog = [&](QDialog* d) {
        seen = d;
        // Safety net: after ten seconds the dialog is closed by force and the test fails instead
        // of hanging. If the dialog is freed earlier, the timer goes with it.
        QTimer::singleShot(10000, d, [&, d] {
            closedByItself = false;
            d->reject();
        });
        return d->exec();
    };
    QTest::mouseClick(w->SpeedButton42(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    msgs.onDialog = nullptr;
    // The dialog was shown and then closed, which is a different outcome from the refusals that
    // never open one.
    EXPECT_EQ(msgs.dialogs, QStringList{QStringLiteral("FormExpMch")});
    EXPECT_TRUE(closedByItself);
    EXPECT_TRUE(seen.isNull());
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Error);
    EXPECT_TRUE(msgs.shown[0].text.contains(QStringLiteral("PROD_ITEM_MCH"))) << msgs.shown[0].text.toStdString();
}

// The real modal showing: the dialog's own loop runs, it frees itself once, and the button
// handler finds it gone.
TEST_F(ExportTest, RealModalShowingConfirmsAndFreesTheDialog) {
    openOn();
    // With the recording instance removed, the dialog is shown the way the program shows it and no
    // hook runs.
    plat::Messages::setInstance(nullptr);
    QPointer<TFormExpMch> seen;
    // Queued before the click, the timer fires inside the modal loop that the click starts. It has
    // to find the dialog itself, since no hook hands it over.
    QTimer::singleShot(0, w, [&] {
        seen = qobject_cast<TFormExpMch*>(QApplication::activeModalWidget());
        if (!seen) return;
        tick(*seen, QStringLiteral("03"), true);
        // Key_Enter is the keypad key; the earlier test sends Key_Return, so both are covered.
        QTest::keyClick(seen->CheckListBox1(), Qt::Key_Enter);
    });
    // Safety net against a hang. It captures nothing and searches the top-level windows, so it
    // does not depend on locals of this test that may be gone when it fires.
    QTimer::singleShot(10000, w, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TFormExpMch*>(top); d && d->isVisible()) d->reject();
    });
    QTest::mouseClick(w->SpeedButton42(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    // Put back before the checks, so that the recorder is in place again even if an ASSERT below
    // ends the test.
    plat::Messages::setInstance(&msgs);
    EXPECT_TRUE(seen.isNull());
    const QList<Mark> m = marks();
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].mch, QStringLiteral("03"));
    EXPECT_EQ(m[0].state, QStringLiteral("INSERT"));
    // Looks for any export dialog still alive, which also catches one that the pointer above never
    // saw.
    for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TFormExpMch*>(top), nullptr);
}
