#include "ItemTree.h"
#include "PdItemApply.h"

#include "SharedState.h"
#include "data/BindStatement.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "data/FormStatements.h"
#include "data/PowerValue.h"
#include "data/Columns.h"
#include "platform/recordset/Provider.h"
#include "platform/core/Errors.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Skin.h"
#include "platform/ui/SkinForm.h"
#include "ui_ItemTree.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace col = appdata::col;
namespace param = appdata::param;
namespace right = appdata::right;
namespace tbl = appdata::tbl;

using appdata::bindStatement;

namespace {

const QString RightsFileUnreadableText = QStringLiteral(
    "權限檔 Power.dat 無法讀取, 這次沒有載入任何權限, 所以視窗不能使用. 請系統管理員檢查或重新產生權限檔.");

// Every connected handler runs through the one guard.
template <class F>
auto handler(TFormItemTree* w, F f) {
    return [w, f] { plat::guarded(w, f); };
}

// The key handler shared by the five header controls; the key is never consumed.
class HeaderKeys : public QObject {
public:
    HeaderKeys(TFormItemTree* w) : QObject(w), w_(w) {}
    void watch(QWidget* control) {
        // An editable drop-down keeps the focus itself and hands keys to its line edit
        // directly, so watching the drop-down sees each key once.
        controls_.insert(control, control);
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            QWidget* control = controls_.value(o);
            const int code = plat::keyDownCode(static_cast<QKeyEvent*>(e)->key());
            plat::guarded(w_, [&] { w_->Edit1KeyDown(control, code); });
        }
        return false;
    }

private:
    TFormItemTree* w_;
    QHash<QObject*, QWidget*> controls_;
};

QObject* component(QObject* owner, const char* name) {
    auto* o = new QObject(owner);
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

// The record sets outlive the widgets while the base destructor runs: no event may reach
// a handler then.
void quietEvents(TFormItemTree* w) {
    w->Timer1->stop();
    plat::ClientDataSet* c = w->CDS_PDITEM;
    c->BeforeInsert = c->OnNewRecord = c->BeforeEdit = c->BeforePost = c->AfterPost = nullptr;
    c->BeforeDelete = c->AfterDelete = c->AfterCancel = c->AfterOpen = c->AfterClose = nullptr;
    w->DSP_PDITEM->ApplyRun = nullptr;
    plat::DBGrid* grid = w->bsSkinDBGrid1();
    grid->OnCellClick = nullptr;
    grid->OnTitleClick = nullptr;
    grid->OnKeyPress = nullptr;
}

} // namespace

TFormItemTree::TFormItemTree(std::unique_ptr<plat::Connection> connection, SharedState& shared, QString hostFolder,
                             QWidget* parent)
    : QDialog(parent), shared_(shared), hostFolder_(std::move(hostFolder)), ui(new Ui::TFormItemTree) {
    SQLConnection1 = connection.release();
    SQLConnection1->setParent(this);

    plat::Skin::installFonts();
    ui->setupUi(this);
    setObjectName(QString::fromLatin1(FormName));
    setFont(plat::Skin::windowFont());

    // Data objects, all on the one connection.
    auto query = [this](const char* name) {
        auto* q = new plat::SqlQuery(SQLConnection1, QString::fromLatin1(name), this);
        q->setObjectName(QString::fromLatin1(name));
        return q;
    };
    auto provider = [this](plat::SqlQuery* source, const char* name) {
        auto* p = new plat::Provider(source, QString::fromLatin1(name), this);
        p->setObjectName(QString::fromLatin1(name));
        return p;
    };
    auto dataSet = [this](plat::Provider* p, const char* name) {
        auto* c = new plat::ClientDataSet(QString::fromLatin1(name), this);
        c->setObjectName(QString::fromLatin1(name));
        c->setProvider(p);
        return c;
    };
    SQLQuery1 = query("SQLQuery1");
    SQLQuery3 = query("SQLQuery3");
    SQLQuery4 = query("SQLQuery4");
    DataSetProvider1 = provider(SQLQuery4, "DataSetProvider1");
    ClientDataSet1 = dataSet(DataSetProvider1, "ClientDataSet1");
    SQLQuery2 = query("SQLQuery2");
    DataSetProvider2 = provider(SQLQuery2, "DataSetProvider2");
    ClientDataSet2 = dataSet(DataSetProvider2, "ClientDataSet2");
    SQL_PDITEM = new plat::SqlDataSet(SQLConnection1, QStringLiteral("SQL_PDITEM"), this);
    SQL_PDITEM->setObjectName(QStringLiteral("SQL_PDITEM"));
    DSP_PDITEM = provider(SQL_PDITEM, "DSP_PDITEM");
    CDS_PDITEM = dataSet(DSP_PDITEM, "CDS_PDITEM");
    DS_PDITEM = new plat::DataSource(CDS_PDITEM, QStringLiteral("DS_PDITEM"), this);
    DS_PDITEM->setObjectName(QStringLiteral("DS_PDITEM"));
    SQL_Query = query("SQL_Query");
    DSP_Query = provider(SQL_Query, "DSP_Query");
    CDS_Query = dataSet(DSP_Query, "CDS_Query");
    CDS_Power = dataSet(nullptr, "CDS_Power");
    const auto lockParent = [this](plat::Transaction& tra, const QString& table, const plat::FieldDefs& fields,
                                   const plat::Change& change) { LockParentOf(tra, table, fields, change); };
    DSP_PDITEM->BeforeUpdateRecord = lockParent;
    DSP_Query->BeforeUpdateRecord = lockParent;

    // Skin pack components: the stored skin, the data that applies it, the skinned frame
    // and the skinned message dialog.
    auto* stored = component(this, "bsCompressedStoredSkin1");
    stored->setProperty("fileName", QStringLiteral("SKIN.INI"));
    stored->setProperty("compressed", true);
    auto* skinData = component(this, "bsSkinData1");
    skinData->setProperty("compressedStoredSkin", QStringLiteral("bsCompressedStoredSkin1"));
    skinData->setProperty("skinnableForm", true);
    // The frame and caption are the skin's; the window system draws none.
    bsBusinessSkinForm1 = new plat::SkinForm(this, false);
    bsBusinessSkinForm1->setObjectName(QStringLiteral("bsBusinessSkinForm1"));
    auto* skinMessage = component(this, "bsSkinMessage1");
    skinMessage->setProperty("buttonSkinDataName", QStringLiteral("button"));
    skinMessage->setProperty("messageLabelSkinDataName", QStringLiteral("stdlabel"));
    skinMessage->setProperty("alphaBlend", false);

    // Timer1: stopped at creation, started by a browse refusal.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, handler(this, [this] { Timer1Timer(); }));

    // ActionList1 with its one action; no control is linked to it.
    auto* actionList = component(this, "ActionList1");
    Action1 = ui->Action1;
    Action1->setParent(actionList);
    Action1->setShortcut(QKeySequence(Qt::Key_F2));
    Action1->setShortcutContext(Qt::WindowShortcut);
    connect(Action1, &QAction::triggered, this, handler(this, [this] { Action1Execute(); }));

    // Pop-up menus and their items.
    bsSkinPopupMenu1 = ui->bsSkinPopupMenu1;
    bsSkinPopupMenu2 = ui->bsSkinPopupMenu2;
    N1 = ui->N1;
    N2 = ui->N2;
    Insert1 = ui->Insert1;
    Update1 = ui->Update1;
    N3 = ui->N3;
    N3->setSeparator(true);
    N4 = ui->N4;
    connect(N1, &QAction::triggered, this, handler(this, [this] { N1Click(); }));
    connect(N2, &QAction::triggered, this, handler(this, [this] { N2Click(); }));
    connect(Insert1, &QAction::triggered, this, handler(this, [this] { Insert1Click(); }));
    connect(Update1, &QAction::triggered, this, handler(this, [this] { Update1Click(); }));
    connect(N4, &QAction::triggered, this, handler(this, [this] { N4Click(); }));
    connect(bsSkinTreeView1(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        bsSkinPopupMenu2->popup(bsSkinTreeView1()->viewport()->mapToGlobal(p));
    });
    bsSkinDBGrid1()->setPopupMenu(bsSkinPopupMenu1);

    // Toolbar.
    SpeedButton1()->setIcon(plat::Skin::icon(QStringLiteral("save")));
    SpeedButton42()->setIcon(plat::Skin::icon(QStringLiteral("forward")));
    SpeedButton2()->setIcon(plat::Skin::icon(QStringLiteral("details")));
    connect(SpeedButton1(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton1Click(); }));
    connect(SpeedButton42(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton42Click(); }));
    connect(SpeedButton2(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton2Click(); }));

    // Header keys.
    auto* keys = new HeaderKeys(this);
    for (QWidget* c : {static_cast<QWidget*>(Edit1()), static_cast<QWidget*>(Edit2()),
                       static_cast<QWidget*>(ComboBox1()), static_cast<QWidget*>(ComboBox2()),
                       static_cast<QWidget*>(Edit3())})
        keys->watch(c);
    bsSkinStdLabel1()->adjustSize();
    ComboBox1()->setCurrentText(QStringLiteral("Y"));
    ComboBox2()->setCurrentText(QStringLiteral("應稅"));

    // ImageList1: the one 16 by 16 picture every node shows, a small folder on white.
    ImageList1 = new plat::ImageList(QSize(16, 16), Qt::white, this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    ImageList1->add([](QPainter& p) {
        p.setPen(QColor(0x80, 0x60, 0x10));
        p.setBrush(QColor(0xF0, 0xC8, 0x50));
        p.drawRect(1, 3, 6, 2);
        p.drawRect(1, 5, 13, 8);
    });

    // Tree: Arial 14, skinned scroll bars hidden until needed.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(14);
    bsSkinTreeView1()->setFont(arial);
    plat::Skin::setElement(bsSkinTreeView1()->horizontalScrollBar(), QStringLiteral("hscrollbar"));
    plat::Skin::setElement(bsSkinTreeView1()->verticalScrollBar(), QStringLiteral("vscrollbar"));

    // Grid: bound through DS_PDITEM; title font, row height, grid lines, scroll bars.
    plat::DBGrid* grid = bsSkinDBGrid1();
    grid->setDataSource(DS_PDITEM);
    grid->horizontalHeader()->setFont(plat::Skin::windowFont());
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setShowGrid(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plat::Skin::setElement(grid->horizontalScrollBar(), QStringLiteral("hscrollbar"));
    plat::Skin::setElement(grid->verticalScrollBar(), QStringLiteral("vscrollbar"));
    grid->OnKeyPress = [this](QChar& key) { plat::guarded(this, [&] { bsSkinDBGrid1KeyPress(key); }); };

    SetupTree();
    SetupGrid();
    plat::Skin::apply(this);   // grid lines in the window-text colour come with the skin

    // The connection is stored as connected: it opens with the window, before FormCreate.
    try {
        SQLConnection1->open();
    } catch (...) {
        quietEvents(this);
        delete ui;
        ui = nullptr;
        throw;
    }
    FormCreate();
}

TFormItemTree::~TFormItemTree() {
    if (ui) quietEvents(this);
    delete ui;
}

void TFormItemTree::useDialogs(TFormTopItem& top, TFormHiItem& hi, ExportDialogMaker makeExportDialog) {
    formTopItem_ = &top;
    formHiItem_ = &hi;
    makeExportDialog_ = std::move(makeExportDialog);
}

QLabel* TFormItemTree::bsSkinStdLabel1() const { return ui->bsSkinStdLabel1; }
QComboBox* TFormItemTree::ComboBox3() const { return ui->ComboBox3; }
QLineEdit* TFormItemTree::Edit1() const { return ui->Edit1; }
QLineEdit* TFormItemTree::Edit2() const { return ui->Edit2; }
QComboBox* TFormItemTree::ComboBox1() const { return ui->ComboBox1; }
QComboBox* TFormItemTree::ComboBox2() const { return ui->ComboBox2; }
QLineEdit* TFormItemTree::Edit3() const { return ui->Edit3; }
QToolButton* TFormItemTree::SpeedButton1() const { return ui->SpeedButton1; }
QToolButton* TFormItemTree::SpeedButton42() const { return ui->SpeedButton42; }
QToolButton* TFormItemTree::SpeedButton2() const { return ui->SpeedButton2; }
QTreeWidget* TFormItemTree::bsSkinTreeView1() const { return ui->bsSkinTreeView1; }
plat::DBGrid* TFormItemTree::bsSkinDBGrid1() const { return ui->bsSkinDBGrid1; }

// --- Rights ------------------------------------------------------------------------------


int TFormItemTree::GetPowerValue(const QString& formName, const QString& column) {
    return PowerValue(*CDS_Power, formName, column);
}

bool TFormItemTree::HasPower(const QString& column) {
    int value = 0;
    try {
        value = GetPowerValue(QString::fromLatin1(FormName), column);
    } catch (const plat::PlatformError& e) {
        plat::Messages::instance().error(this, plat::errorBoxText(e.text()));
        return false;
    }
    if (value == 1) return true;
    plat::Messages::instance().plain(this, QStringLiteral("權限不足...!"));
    return false;
}

// --- Lifecycle ---------------------------------------------------------------------------

void TFormItemTree::FormCreate() {
    plat::guarded(this, [this] {
        try {
            CDS_Power->loadFromFile(hostFolder_ + QStringLiteral("/Power.dat"));
        } catch (const plat::PlatformError& e) {
            // The reader's own words name the file and the fault: for support, after ours.
            throw plat::PlatformError(RightsFileUnreadableText, e.detail());
        }
        FillDepartments();
        FillCategoryTree();
    });
}

void TFormItemTree::FormShow() {
    const QString formName = QString::fromLatin1(FormName);
    plat::guarded(this, [&] {
        const appdata::Params form = {{param::FormName, formName}};
        bindStatement(*SQLQuery3, formsql::RegisteredForm, form).open();
        if (!SQLQuery3->asText(col::FormName).isEmpty()) return;
        bindStatement(*SQLQuery3, formsql::DeletePowerSet, form).execute();
        bindStatement(*SQLQuery3, formsql::DeleteOrgPowerSet, form).execute();
        bindStatement(*SQLQuery3, formsql::RegisterForm,
                      {{param::FormName, formName},
                       {param::FormCaption, windowTitle()},
                       {param::MasterTable, QString(tbl::ProdItem)}})
            .execute();
    });

    // A look-up error counts as a refusal: the error box, then the timer.
    bool browse = false;
    plat::guarded(this, [&] { browse = GetPowerValue(formName, right::Browse) == 1; });
    if (!browse) Timer1->start();

    plat::guarded(this, [this] {
        bindStatement(*SQLQuery1, formsql::PubParam).open();
        if (!SQLQuery1->isNull(col::ProductMch))
            shared_.ProductMchFlag = SQLQuery1->asText(col::ProductMch);
        if (shared_.ProductMchFlag.isEmpty()) shared_.ProductMchFlag = QStringLiteral("1");
        if (!SQLQuery1->isNull(col::ProdItemMch))
            shared_.ProdItemMchFlag = SQLQuery1->asText(col::ProdItemMch);
        if (shared_.ProdItemMchFlag.isEmpty()) shared_.ProdItemMchFlag = QStringLiteral("1");
    });
}

bool TFormItemTree::FormClose() {
    return plat::guarded(this, [this] {
        for (const QString& statement : formsql::DefaultSortOrders) bindStatement(*SQLQuery1, statement).execute();
    });
}

void TFormItemTree::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (shownOnce_) return;
    shownOnce_ = true;
    plat::centreOnScreen(this);   // before the window is mapped: it appears where it belongs
    FormShow();
}

void TFormItemTree::closeEvent(QCloseEvent* e) {
    if (!FormClose()) {
        // A failed close-time statement cancels the close once; when it fails again (a
        // lost connection) the close goes on, so the window can always be closed. The
        // refusal of the browse right always closes.
        ++closeFailures_;
        if (closeFailures_ < 2 && !refused_) {
            e->ignore();
            return;
        }
    }
    Timer1->stop();
    e->accept();
    QDialog::done(QDialog::Rejected);
}

void TFormItemTree::reject() {}

void TFormItemTree::Timer1Timer() {
    Timer1->stop();
    plat::Messages::instance().plain(this, QStringLiteral("權限不足"));
    refused_ = true;
    setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    closeWhenBackInOwnLoop();
}

// The tick may come inside a dialog's or message box's loop: the window closes once that
// has ended and control is back in the window's own loop.
void TFormItemTree::closeWhenBackInOwnLoop() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        QPointer<TFormItemTree> self(this);
        QTimer::singleShot(50, this, [self] {
            if (self) self->closeWhenBackInOwnLoop();
        });
        return;
    }
    close();
}

// --- Keys --------------------------------------------------------------------------------

void TFormItemTree::Action1Execute() {
    if (!SpeedButton1()->isEnabled()) return;
    SpeedButton1Click();
}

void TFormItemTree::Edit1KeyDown(QWidget*, int key) {
    if (key == plat::KeyCodeEnter) plat::focusNextControl(this, true);
    if (key == plat::KeyCodeEscape) plat::focusNextControl(this, false);
}

void TFormItemTree::bsSkinDBGrid1KeyPress(QChar& key) {
    if (key == QLatin1Char('\r')) plat::postTabKey(bsSkinDBGrid1());   // Enter, as the grid hands it over
}

// --- Price program -----------------------------------------------------------------------

void TFormItemTree::SpeedButton2Click() {
    if (plat::topLevelWindowOfClassExists(QStringLiteral("TFormGravane"))) return;
    try {
        plat::startDetached(hostFolder_ + QStringLiteral("/Gravane.exe"));
    } catch (const plat::PlatformError&) {
        // A price program that cannot be started shows nothing.
    }
}
