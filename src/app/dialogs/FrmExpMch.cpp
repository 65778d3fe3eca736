/*
 * Lets the user tick the machines for one minor category's export and stores the ticks as marks,
 * one per machine. Entries come in through AddEntry(); at the first show FormShow() reads the
 * stored marks and leaves only the marked machines ticked. Confirming is one transaction: lock the
 * category's row, note the old marks, delete them, then write the ticked machines back, with one
 * statement in markAll() or, when that gives up, singly in markOneByOne(). Machine numbers are
 * compared without their trailing blanks throughout.
 */
#include "FrmExpMch.h"
#include "ui_FrmExpMch.h"

#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/BoundList.h"
#include "data/Columns.h"
#include "data/ExportStatements.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Skin.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QSet>
#include <QShowEvent>
#include <QStringList>

namespace app {

namespace col = appdata::col;
namespace param = appdata::param;

using appdata::bindStatement;

namespace {

// A text as the database compares it: blanks at its end do not count.
QString withoutTrailingBlanks(QString text) {
    // "01  " becomes "01", a text of blanks only becomes empty, and blanks at the front stay
    // because they do count.
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' ')) --n;
    text.truncate(n);
    return text;
}

constexpr int EntryHeight = 19;

const QString UnmarkedText = QStringLiteral("下列機號無法標記匯出: %1");
const QString ItemGoneText = QStringLiteral("該小類資料已被其他工作站刪除");
const QString NothingChangedText = QStringLiteral("本次匯出設定未存檔,各機號標記維持原狀");

} // namespace

// shared is kept by reference and must outlive the dialog. Its ExpItemId is read when the dialog
// is shown and again on confirming, so it must not change in between, or one category's ticks
// would be stored for another.
TFormExpMch::TFormExpMch(plat::Connection& connection, SharedState& shared, QWidget* parent)
    : QDialog(parent), shared_(shared), ui(new Ui::TFormExpMch) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("FormExpMch"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Freed whichever way it closes: the accept/reject path of QDialog eats the close event.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(297, 291);

    ui->Label1->setFont(plat::Skin::windowFont());
    ui->CheckListBox1->setFont(plat::Skin::windowFont(19));

    // Two queries, because a confirmation reads the lock and the old marks through SQLQuery2 while
    // SQLQuery1 does the writing.
    SQLQuery1 = new plat::SqlQuery(&connection, QStringLiteral("SQLQuery1"), this);
    SQLQuery1->setObjectName(QStringLiteral("SQLQuery1"));
    SQLQuery2 = new plat::SqlQuery(&connection, QStringLiteral("SQLQuery2"), this);
    SQLQuery2->setObjectName(QStringLiteral("SQLQuery2"));

    connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { plat::guarded(this, [this] { SpeedButton1Click(); }); });
    connect(ui->SpeedButton2, &QToolButton::clicked, this, [this] { plat::guarded(this, [this] { SpeedButton2Click(); }); });
    // "確定" closes with OK after its handler, also when the handler failed.
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] {
        setResult(QDialog::Accepted);
        plat::guarded(this, [this] { BitBtn1Click(); });
        done(QDialog::Accepted);
    });
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// The queries are children of the dialog and go with it; the ui object is not, so it is deleted
// here.
TFormExpMch::~TFormExpMch() { delete ui; }

QFrame* TFormExpMch::Panel1() const { return ui->Panel1; }
QToolButton* TFormExpMch::SpeedButton1() const { return ui->SpeedButton1; }
QToolButton* TFormExpMch::SpeedButton2() const { return ui->SpeedButton2; }
QLabel* TFormExpMch::Label1() const { return ui->Label1; }
QListWidget* TFormExpMch::CheckListBox1() const { return ui->CheckListBox1; }
QFrame* TFormExpMch::Panel2() const { return ui->Panel2; }
QPushButton* TFormExpMch::BitBtn1() const { return ui->BitBtn1; }
QPushButton* TFormExpMch::BitBtn2() const { return ui->BitBtn2; }

// The number is what stands before the first comma: "01,Hall,2" gives "01". Without a comma
// indexOf() returns -1, and left(-1) gives the whole entry.
QString TFormExpMch::MachineNoOf(const QString& entry) {
    return entry.left(entry.indexOf(QLatin1Char(',')));
}

void TFormExpMch::AddEntry(const QString& text) {
    auto* item = new QListWidgetItem(text, ui->CheckListBox1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    const QFontMetrics fm(ui->CheckListBox1->font());
    // The extra 2 * 19 = 38 pixels leave room for the tick box beside the text: a text 120 wide
    // makes an entry of 158 by 19.
    item->setSizeHint(QSize(fm.horizontalAdvance(text) + 2 * EntryHeight, EntryHeight));
}

void TFormExpMch::setAllTicks(bool ticked) {
    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// The marks are loaded once, at the first show the program itself asks for; loading them again
// when the window is restored would throw away the user's ticks. If loading fails, the reject is
// queued, so the dialog closes only after its show event has finished.
void TFormExpMch::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous() || property("shownOnce").toBool()) return;
    setProperty("shownOnce", true);
    // Ticks that do not show the stored marks must not be confirmed: close instead.
    if (!plat::guarded(this, [this] { FormShow(); }))
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TFormExpMch::closeEvent(QCloseEvent* e) {
    FormClose();
    QDialog::closeEvent(e);
}

void TFormExpMch::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TFormExpMch::SpeedButton1Click() { setAllTicks(true); }

void TFormExpMch::SpeedButton2Click() { setAllTicks(false); }

void TFormExpMch::FormShow() {
    // The loop below only takes ticks away, and new entries start unticked, so everything must be
    // ticked first.
    setAllTicks(true);
    bindStatement(*SQLQuery1, exportsql::SelectMarks, {{col::PdItemId, shared_.ExpItemId}}).open();
    if (SQLQuery1->isNull(col::PdItemId)) {
        setAllTicks(false);
        return;
    }
    // The marks just read decide every entry's tick, in one read whatever the number of
    // machines: an entry keeps its tick when a mark has its machine number, compared as the
    // database compares texts (blanks at the end do not count).
    QSet<QString> marked;
    for (; !SQLQuery1->atEnd(); SQLQuery1->next())
        marked.insert(withoutTrailingBlanks(SQLQuery1->asText(col::MchNo)));
    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!marked.contains(withoutTrailingBlanks(MachineNoOf(item->text())))) item->setCheckState(Qt::Unchecked);
    }
    SQLQuery1->close();
}

// Writes the mark of one machine: an insert if this transaction has not marked it yet, otherwise
// an update. A failed insert is returned as its error text so that the caller can go on with the
// next machine; a failed update and a lost connection are thrown. No value means success.
std::optional<QString> TFormExpMch::MarkMachineItem(plat::Transaction& tra, const QString& machineNo,
                                                    QSet<QString>& marked) {
    const QString key = withoutTrailingBlanks(machineNo);
    const bool absent = !marked.contains(key);
    bindStatement(*SQLQuery1, absent ? exportsql::InsertMark : exportsql::UpdateMark,
                  {{col::MchNo, machineNo},
                   {col::PdItemId, shared_.ExpItemId},
                   {col::State, absent ? exportsql::StateInsert : exportsql::StateUpdate},
                   {col::ChgDate, TodayText()},
                   {col::ChgTime, ChangeTimeText()}});
    if (!absent) {
        SQLQuery1->executeUncounted(&tra);
        return std::nullopt;
    }
    try {
        SQLQuery1->executeUncounted(&tra);
    } catch (const plat::DatabaseError& e) {
        // Nothing more can be tried on a lost connection.
        if (e.kind() == plat::DatabaseError::Kind::LostConnection) throw;
        return e.text();
    } catch (const plat::PlatformError& e) {
        return e.text();
    }
    // Noted only after the insert went through, so a machine that failed does not count as marked.
    marked.insert(key);
    return std::nullopt;
}

void TFormExpMch::BitBtn1Click() {
    try {
        confirm();
    } catch (const plat::Abort&) {
        // Caught ahead of the general handler so that it passes on unchanged, without the added
        // line of text.
        throw;
    } catch (const plat::PlatformError& e) {
        // The new exception carries only the text; a handler further out can no longer ask for the
        // kind of database error.
        throw plat::PlatformError(e.text() + QLatin1Char('\n') + NothingChangedText);
    }
}

void TFormExpMch::confirm() {
    // Anything thrown from here on leaves before the commit, so the deletion of the old marks is
    // not made final either.
    plat::Transaction tra = SQLQuery1->connection()->begin();

    // The minor category's row first: another confirmation of it, here or elsewhere, waits
    // until this one is committed and then reads the marks it left.
    bindStatement(*SQLQuery2, exportsql::LockItem, {{col::PdItemId, shared_.ExpItemId}}).openLocked(tra);
    // No row to lock means the category is gone. This must be found out before marks are written
    // for it.
    if (SQLQuery2->atEnd()) throw plat::PlatformError(ItemGoneText);

    // The marks as they stood, read in full before anything changes.
    bindStatement(*SQLQuery2, exportsql::SelectMarks, {{col::PdItemId, shared_.ExpItemId}}).open(&tra);
    QVector<std::pair<QString, QString>> before;   // PD_ITEMID, MCH_NO
    for (; !SQLQuery2->atEnd(); SQLQuery2->next())
        before.append({SQLQuery2->asText(col::PdItemId), SQLQuery2->asText(col::MchNo)});

    // All marks go, not just the unticked ones. With nothing ticked this deletion is already the
    // whole result.
    bindStatement(*SQLQuery1, exportsql::DeleteMarks, {{col::PdItemId, shared_.ExpItemId}}).executeUncounted(&tra);

    QStringList ticked;
    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) ticked.append(MachineNoOf(list->item(i)->text()));
    if (!markAll(tra, ticked, before)) markOneByOne(tra, ticked, before);
    SQLQuery1->close();
    SQLQuery2->close();
    // Its answer lost, the confirmation was done when the marks are the ticked machines.
    tra.commit([&](plat::Connection&, plat::Transaction& settled) {
        // Compared as sets, so order and repetition do not matter: ticked 01, 02, 01 matches
        // stored 02, 01. State, date and time are left out of the comparison.
        QSet<QString> wanted, marks;
        for (const QString& no : ticked) wanted.insert(withoutTrailingBlanks(no));
        bindStatement(*SQLQuery2, exportsql::SelectMarks, {{col::PdItemId, shared_.ExpItemId}}).open(&settled);
        for (; !SQLQuery2->atEnd(); SQLQuery2->next()) marks.insert(withoutTrailingBlanks(SQLQuery2->asText(col::MchNo)));
        SQLQuery2->close();
        return marks == wanted;
    });
}

// Writes all marks with one statement and returns false when that cannot be done, leaving the work
// to markOneByOne(). Example: ticked 01, 02, 01 with old marks 02 and 03 gives once = 01, 02 and
// kept = 01, 02, 03. Both machines are then in kept, 01 for being ticked twice and 02 for its old
// mark; 03 is not in once, as it is no longer ticked.
bool TFormExpMch::markAll(plat::Transaction& tra, const QStringList& ticked,
                          const QVector<std::pair<QString, QString>>& before) {
    // A number ticked twice ends as a renewed mark, as when its second mark met the first.
    QStringList once;
    QSet<QString> seen, kept;
    for (const QString& no : ticked) {
        // A number containing the separator would read as two entries of the bound list, so such
        // numbers are left to the single statements.
        if (no.contains(appdata::ListSeparator)) return false;
        const QString key = withoutTrailingBlanks(no);
        if (seen.contains(key)) {
            kept.insert(key);
            continue;
        }
        seen.insert(key);
        once.append(no);
    }
    for (const auto& mark : before) {
        if (mark.second.contains(appdata::ListSeparator)) return false;
        kept.insert(withoutTrailingBlanks(mark.second));
    }
    // The old marks are already deleted, so there is nothing left to write and the job counts as
    // done.
    if (once.isEmpty()) return true;
    try {
        bindStatement(*SQLQuery1, exportsql::InsertMarks,
                      {{param::Ticked, appdata::boundList(once)},
                       {col::PdItemId, shared_.ExpItemId},
                       {param::Kept, appdata::boundList(QStringList(kept.cbegin(), kept.cend()))},
                       {param::StateKept, exportsql::StateUpdate},
                       {param::StateNew, exportsql::StateInsert},
                       {col::ChgDate, TodayText()},
                       {col::ChgTime, ChangeTimeText()}})
            .executeUncounted(&tra);
    } catch (const plat::DatabaseError& e) {
        if (e.kind() == plat::DatabaseError::Kind::LostConnection) throw;
        return false;   // the statement left nothing behind: machine by machine tells which fails
    } catch (const plat::PlatformError&) {
        return false;
    }
    return true;
}

// The slower way, which can name the machines that fail. It tries every ticked machine before it
// reports, so one message lists them all, and then renews the marks that existed before.
void TFormExpMch::markOneByOne(plat::Transaction& tra, const QStringList& ticked,
                               const QVector<std::pair<QString, QString>>& before) {
    // What the marks are now follows from what this transaction did since it removed them all.
    QSet<QString> marked;
    QStringList unmarked;
    QString firstInsertError;
    for (const QString& machineNo : ticked) {
        if (const std::optional<QString> why = MarkMachineItem(tra, machineNo, marked)) {
            // Only the first reason is shown: if 01 and 03 fail, the message lists both numbers,
            // followed by the error of 01.
            if (unmarked.isEmpty()) firstInsertError = *why;
            unmarked.append(machineNo);
        }
    }
    // One failed machine stops the whole confirmation, including the inserts that worked, because
    // the throw skips the commit.
    if (!unmarked.isEmpty())
        throw plat::PlatformError(UnmarkedText.arg(unmarked.join(QStringLiteral(", "))) + QLatin1Char('\n') +
                                  firstInsertError);

    for (const auto& [itemId, machineNo] : before) {
        if (!marked.contains(withoutTrailingBlanks(machineNo))) continue;   // unticked: stays removed
        // The mark was just inserted as new although the machine had one before; this gives it the
        // update state, as markAll() does through its kept list. With old marks 02 and 03 and only
        // 02 ticked, 02 is updated and 03 was skipped above.
        bindStatement(*SQLQuery1, exportsql::UpdateMark,
                      {{col::State, exportsql::StateUpdate},
                       {col::ChgDate, TodayText()},
                       {col::ChgTime, ChangeTimeText()},
                       {col::PdItemId, itemId},
                       {col::MchNo, machineNo}})
            .executeUncounted(&tra);
    }
}

} // namespace app
