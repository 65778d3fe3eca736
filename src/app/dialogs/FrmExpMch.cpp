#include "FrmExpMch.h"
#include "ui_FrmExpMch.h"

#include "itemtree/ItemTree.h"
#include "SharedState.h"
#include "data/ExportStatements.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/ui/Guard.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QShowEvent>

namespace {

QFont mingFont(int pixels) {
    QFont f(QStringLiteral("細明體"));
    f.setPixelSize(pixels);
    return f;
}

constexpr int EntryHeight = 19;

const QString UnmarkedText = QStringLiteral("下列機號無法標記匯出: %1");
const QString ItemGoneText = QStringLiteral("該小類資料已被其他工作站刪除");
const QString NothingChangedText = QStringLiteral("本次匯出設定未存檔,各機號標記維持原狀");

plat::Connection* mainConnection() {
    TFormItemTree* main = FindFormItemTree();
    if (!main) throw plat::PlatformError(QStringLiteral("FormItemTree: window not found"));
    return main->SQLConnection1;
}

} // namespace

TFormExpMch::TFormExpMch(plat::Connection* connection, QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormExpMch) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("FormExpMch"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Freed whichever way it closes: the accept/reject path of QDialog eats the close event.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(297, 291);

    ui->Label1->setFont(mingFont(13));
    ui->CheckListBox1->setFont(mingFont(19));

    plat::Connection* c = connection ? connection : mainConnection();
    SQLQuery1 = new plat::SqlQuery(c, QStringLiteral("SQLQuery1"), this);
    SQLQuery1->setObjectName(QStringLiteral("SQLQuery1"));
    SQLQuery2 = new plat::SqlQuery(c, QStringLiteral("SQLQuery2"), this);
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

TFormExpMch::~TFormExpMch() { delete ui; }

QFrame* TFormExpMch::Panel1() const { return ui->Panel1; }
QToolButton* TFormExpMch::SpeedButton1() const { return ui->SpeedButton1; }
QToolButton* TFormExpMch::SpeedButton2() const { return ui->SpeedButton2; }
QLabel* TFormExpMch::Label1() const { return ui->Label1; }
QListWidget* TFormExpMch::CheckListBox1() const { return ui->CheckListBox1; }
QFrame* TFormExpMch::Panel2() const { return ui->Panel2; }
QPushButton* TFormExpMch::BitBtn1() const { return ui->BitBtn1; }
QPushButton* TFormExpMch::BitBtn2() const { return ui->BitBtn2; }

QString TFormExpMch::MachineNoOf(const QString& entry) {
    return entry.left(entry.indexOf(QLatin1Char(',')));
}

void TFormExpMch::AddEntry(const QString& text) {
    auto* item = new QListWidgetItem(text, ui->CheckListBox1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    const QFontMetrics fm(ui->CheckListBox1->font());
    item->setSizeHint(QSize(fm.horizontalAdvance(text) + 2 * EntryHeight, EntryHeight));
}

void TFormExpMch::setAllTicks(bool ticked) {
    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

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
    setAllTicks(true);
    SQLQuery1->reset();
    SQLQuery1->setSql(exportsql::SelectMarks);
    SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery1->open();
    if (SQLQuery1->isNull(QStringLiteral("PD_ITEMID"))) {
        setAllTicks(false);
        return;
    }
    // One look-up per entry; the text stays, only the machine number changes.
    SQLQuery1->reset();
    SQLQuery1->setSql(exportsql::SelectMark);
    SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        SQLQuery1->setParam(QStringLiteral("MCH_NO"), MachineNoOf(item->text()));
        SQLQuery1->open();
        if (SQLQuery1->isNull(QStringLiteral("PD_ITEMID"))) item->setCheckState(Qt::Unchecked);
    }
    SQLQuery1->close();
}

void TFormExpMch::MarkMachineItem(const QString& machineNo) {
    SQLQuery1->reset();
    SQLQuery1->setSql(exportsql::SelectMark);
    SQLQuery1->setParam(QStringLiteral("MCH_NO"), machineNo);
    SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery1->open(tra_);
    const bool absent = SQLQuery1->isNull(QStringLiteral("MCH_NO"));
    SQLQuery1->reset();
    SQLQuery1->setSql(absent ? exportsql::InsertMark : exportsql::UpdateMark);
    SQLQuery1->setParam(QStringLiteral("MCH_NO"), machineNo);
    SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery1->setParam(QStringLiteral("STATE"), absent ? exportsql::StateInsert : exportsql::StateUpdate);
    SQLQuery1->setParam(QStringLiteral("CHG_DATE"), TodayText());
    SQLQuery1->setParam(QStringLiteral("CHG_TIME"), ChangeTimeText());
    if (!absent) {
        SQLQuery1->execute(tra_);
        return;
    }
    try {
        SQLQuery1->execute(tra_);
    } catch (const plat::DatabaseError& e) {
        // Nothing more can be tried on a lost connection.
        if (e.kind() == plat::DatabaseError::Kind::LostConnection) throw;
        if (unmarked_.isEmpty()) firstInsertError_ = e.text();
        unmarked_.append(machineNo);
    } catch (const plat::PlatformError& e) {
        if (unmarked_.isEmpty()) firstInsertError_ = e.text();
        unmarked_.append(machineNo);
    }
}

void TFormExpMch::BitBtn1Click() {
    unmarked_.clear();
    firstInsertError_.clear();
    try {
        confirm();
    } catch (const plat::Abort&) {
        throw;
    } catch (const plat::PlatformError& e) {
        throw plat::PlatformError(e.text() + QLatin1Char('\n') + NothingChangedText);
    }
}

void TFormExpMch::confirm() {
    plat::Transaction tra = SQLQuery1->connection()->begin();
    tra_ = &tra;
    struct Detach {
        plat::Transaction*& t;
        ~Detach() { t = nullptr; }
    } detach{tra_};

    // The minor category's row first: another confirmation of it, here or elsewhere, waits
    // until this one is committed and then reads the marks it left.
    SQLQuery2->reset();
    SQLQuery2->setSql(exportsql::LockItem);
    SQLQuery2->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery2->openLocked(tra);
    if (SQLQuery2->atEnd()) throw plat::PlatformError(ItemGoneText);

    // The marks as they stood, read in full before anything changes.
    SQLQuery2->reset();
    SQLQuery2->setSql(exportsql::SelectMarks);
    SQLQuery2->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery2->open(&tra);
    QVector<std::pair<QString, QString>> before;   // PD_ITEMID, MCH_NO
    for (; !SQLQuery2->atEnd(); SQLQuery2->next())
        before.append({SQLQuery2->asText(QStringLiteral("PD_ITEMID")), SQLQuery2->asText(QStringLiteral("MCH_NO"))});

    SQLQuery1->reset();
    SQLQuery1->setSql(exportsql::DeleteMarks);
    SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), ExpItemId);
    SQLQuery1->execute(&tra);

    QListWidget* list = ui->CheckListBox1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) MarkMachineItem(MachineNoOf(list->item(i)->text()));
    if (!unmarked_.isEmpty())
        throw plat::PlatformError(UnmarkedText.arg(unmarked_.join(QStringLiteral(", "))) + QLatin1Char('\n') +
                                  firstInsertError_);

    for (const auto& [itemId, machineNo] : before) {
        SQLQuery1->reset();
        SQLQuery1->setSql(exportsql::SelectMark);
        SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), itemId);
        SQLQuery1->setParam(QStringLiteral("MCH_NO"), machineNo);
        SQLQuery1->open(&tra);
        if (SQLQuery1->isNull(QStringLiteral("PD_ITEMID"))) continue;   // unticked: stays removed
        SQLQuery1->reset();
        SQLQuery1->setSql(exportsql::UpdateMark);
        SQLQuery1->setParam(QStringLiteral("STATE"), exportsql::StateUpdate);
        SQLQuery1->setParam(QStringLiteral("CHG_DATE"), TodayText());
        SQLQuery1->setParam(QStringLiteral("CHG_TIME"), ChangeTimeText());
        SQLQuery1->setParam(QStringLiteral("PD_ITEMID"), itemId);
        SQLQuery1->setParam(QStringLiteral("MCH_NO"), machineNo);
        SQLQuery1->execute(&tra);
    }
    SQLQuery1->close();
    SQLQuery2->close();
    tra.commit();
}
