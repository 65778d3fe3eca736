/*
 * Runs the item category window: builds its data objects, skin parts, menus and keys, then hands
 * most work to four subjects that share one connection and one shared state. The constructor fixes
 * the order of life: widgets first, then the subjects, then the open connection, then the rights
 * and the first fill of the tree. The first show registers the form, checks the browse right and
 * reads two machine flags; a refusal starts a timer that ends in closing the window. Closing goes
 * through closeEvent, which runs the sort order statements first. Most of the remaining methods
 * only pass the call on to a subject.
 */
#include "ItemTree.h"

#include "CategoryCommands.h"
#include "CategoryTree.h"
#include "DataObjects.h"
#include "MachineExport.h"
#include "MinorCategoryGrid.h"
#include "ScratchData.h"
#include "WindowRights.h"

#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/PowerValue.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "data/FormStatements.h"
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
#include <QTimer>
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

namespace app {

namespace col = appdata::col;
namespace param = appdata::param;
namespace right = appdata::right;
namespace tbl = appdata::tbl;

using appdata::bindStatement;

namespace {

// FormCreate throws this text in place of the reader's own message, which travels along as the
// detail.
const QString RightsFileUnreadableText = QStringLiteral(
    "權限檔 Power.dat 無法讀取, 這次沒有載入任何權限, 所以視窗不能使用. 請系統管理員檢查或重新產生權限檔.");

// Every connected handler runs through the one guard.
template <class F>
auto handler(TFormItemTree* w, F f) {
    // The window is captured as a plain pointer, so the result must be connected with the window
    // as context object; the connection then ends with the window. f is copied into the closure
    // and may be a temporary.
    return [w, f] { plat::guarded(w, f); };
}

// The key handler shared by the five header controls; the key is never consumed.
class HeaderKeys : public QObject {
public:
    // Parented to the window, so the filter is deleted with it and needs no owner of its own.
    HeaderKeys(TFormItemTree* w) : QObject(w), w_(w) {}
    void watch(QWidget* control) {
        // An editable drop-down keeps the focus itself and hands keys to its line edit
        // directly, so watching the drop-down sees each key once.
        controls_.insert(control, control);
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            // The filter receives a QObject, while the handler wants the widget; the map gives it
            // back without a cast. An object that was not passed to watch would give null.
            QWidget* control = controls_.value(o);
            // Qt's key number is translated here because Edit1KeyDown compares with the platform's
            // key codes, not with Qt::Key values.
            const int code = plat::keyDownCode(static_cast<QKeyEvent*>(e)->key());
            plat::guarded(w_, [&] { w_->Edit1KeyDown(control, code); });
        }
        return false;
    }

private:
    TFormItemTree* w_;
    QHash<QObject*, QWidget*> controls_;
};

// Makes a plain QObject that carries only a name and whatever properties are set on it. Names the
// class does not declare are stored by Qt as dynamic properties, so setProperty returns false for
// them although the value is kept. The owner deletes it.
QObject* component(QObject* owner, const char* name) {
    auto* o = new QObject(owner);
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

} // namespace

TFormItemTree::TFormItemTree(std::unique_ptr<plat::Connection> connection, SharedState& shared, QString hostFolder,
                             QWidget* parent)
    : QDialog(parent), shared_(shared), hostFolder_(std::move(hostFolder)), ui(new Ui::TFormItemTree) {
    // Ownership passes from the unique_ptr to the window's child list. The connection is therefore
    // deleted by the base destructor, after the body of the window's own destructor has run.
    SQLConnection1 = connection.release();
    SQLConnection1->setParent(this);

    plat::Skin::installFonts();
    // The control accessors read through ui, so nothing may call them before this line has created
    // the widgets.
    ui->setupUi(this);
    setObjectName(QString::fromLatin1(FormName));
    setFont(plat::Skin::windowFont());

    // Data objects of the window itself, all on the one connection; the subjects make theirs.
    SQLQuery1 = dataobj::query(*SQLConnection1, "SQLQuery1", this);
    // The rights and the scratch data must exist before the subjects below, which are given
    // references to them.
    rights_ = std::make_unique<WindowRights>(this);
    scratch_ = std::make_unique<ScratchData>(*SQLConnection1, this);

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
    // One second passes between the refusal and its message. Timer1Timer stops the timer at its
    // first tick, so it acts once per start.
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
    ui->N3->setSeparator(true);
    // The closures hold the window and look up grid_ or commands_ only when they run. That is why
    // they can be connected here, before the subjects are made.
    connect(ui->N1, &QAction::triggered, this, handler(this, [this] { N1Click(); }));
    connect(ui->N2, &QAction::triggered, this, handler(this, [this] { N2Click(); }));
    connect(ui->Insert1, &QAction::triggered, this, handler(this, [this] { Insert1Click(); }));
    connect(ui->Update1, &QAction::triggered, this, handler(this, [this] { Update1Click(); }));
    connect(ui->N4, &QAction::triggered, this, handler(this, [this] { N4Click(); }));
    // For a scrolling widget Qt reports the point in viewport coordinates, so it is mapped from
    // the viewport; mapping from the tree itself would shift the menu by the frame and header.
    connect(bsSkinTreeView1(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        ui->bsSkinPopupMenu2->popup(bsSkinTreeView1()->viewport()->mapToGlobal(p));
    });
    bsSkinDBGrid1()->setPopupMenu(ui->bsSkinPopupMenu1);

    // Toolbar.
    SpeedButton1()->setIcon(plat::Skin::icon(QStringLiteral("save")));
    SpeedButton42()->setIcon(plat::Skin::icon(QStringLiteral("forward")));
    SpeedButton2()->setIcon(plat::Skin::icon(QStringLiteral("details")));
    connect(SpeedButton1(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton1Click(); }));
    connect(SpeedButton42(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton42Click(); }));
    connect(SpeedButton2(), &QToolButton::clicked, this, handler(this, [this] { SpeedButton2Click(); }));

    // Header keys.
    auto* keys = new HeaderKeys(this);
    // The casts give the list one element type; without them the line edits and drop-downs could
    // not share an initializer list.
    for (QWidget* c : {static_cast<QWidget*>(Edit1()), static_cast<QWidget*>(Edit2()),
                       static_cast<QWidget*>(ComboBox1()), static_cast<QWidget*>(ComboBox2()),
                       static_cast<QWidget*>(Edit3())})
        keys->watch(c);
    bsSkinStdLabel1()->adjustSize();
    // Starting values are set before any subject exists, so none can react to the change. On a
    // drop-down that is not editable, setCurrentText does nothing when its list lacks the text.
    ComboBox1()->setCurrentText(QStringLiteral("Y"));
    ComboBox2()->setCurrentText(QStringLiteral("應稅"));

    // The subjects, on the window's controls.
    grid_ = new MinorCategoryGrid(*SQLConnection1, shared_, *rights_, *scratch_,
                                  {bsSkinDBGrid1(), bsSkinStdLabel1(), Edit1(), Edit2(), ComboBox1(), ComboBox2(),
                                   Edit3(), SpeedButton1()},
                                  this);
    // The order of creation follows the references: the tree needs the grid, the commands need the
    // tree and the grid, and the export needs the grid.
    tree_ = new CategoryTree(*SQLConnection1, shared_, {ComboBox3(), bsSkinTreeView1(), bsSkinStdLabel1()}, *grid_, this);
    commands_ = new CategoryCommands(*SQLConnection1, shared_, *rights_, *scratch_, {ComboBox3(), bsSkinStdLabel1()},
                                     *tree_, *grid_, this);
    export_ = new MachineExport(shared_, *scratch_, *grid_, this);
    plat::Skin::apply(this);   // grid lines in the window-text colour come with the skin

    // The connection is stored as connected: it opens with the window, before FormCreate.
    try {
        SQLConnection1->open();
    } catch (...) {
        // A constructor that throws never reaches its own destructor, so the same clean-up is done
        // here. The base destructor still runs and deletes the child objects, which is why the
        // events must be quiet first.
        quietEvents();
        delete ui;
        ui = nullptr;
        throw;
    }
    // Comes after the open because it fills the drop-down and the tree. Its errors stay inside its
    // own guard, so a failed load still leaves a constructed window.
    FormCreate();
}

TFormItemTree::~TFormItemTree() {
    if (ui) quietEvents();
    // This frees only the struct of pointers; the widgets are children of the window and go with
    // the base destructor.
    delete ui;
}

// The record sets outlive the widgets while the base destructor runs: no event may reach
// a handler then.
void TFormItemTree::quietEvents() {
    // Uses Timer1 and grid_ without a check, so it may be called only once both have been created.
    Timer1->stop();
    grid_->quiet();
}

// The window keeps none of these: the two dialogs go to the commands, the maker to the export.
void TFormItemTree::useDialogs(TFormTopItem& top, TFormHiItem& hi, ExportDialogMaker makeExportDialog) {
    commands_->useDialogs(top, hi);
    export_->useDialogMaker(std::move(makeExportDialog));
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
    return rights_->GetPowerValue(formName, column);
}

bool TFormItemTree::HasPower(const QString& column) { return rights_->HasPower(column); }

// --- Lifecycle ---------------------------------------------------------------------------

void TFormItemTree::FormCreate() {
    plat::guarded(this, [this] {
        try {
            // A failure here skips both fills below, so the drop-down and the tree stay empty.
            rights_->load(hostFolder_ + QStringLiteral("/Power.dat"));
        } catch (const plat::PlatformError& e) {
            // The reader's own words name the file and the fault: for support, after ours.
            throw plat::PlatformError(RightsFileUnreadableText, e.detail());
        }
        tree_->FillDepartments();
        tree_->FillCategoryTree();
    });
}

// Three separate guards: an error in the registration does not stop the browse check, and neither
// stops the reading of the flags.
void TFormItemTree::FormShow() {
    const QString formName = QString::fromLatin1(FormName);
    plat::guarded(this, [&] {
        const appdata::Params form = {{param::FormName, formName}};
        bindStatement(scratch_->query(), formsql::RegisteredForm, form).open();
        // Leaves only this closure, not FormShow. An empty name means the form is not registered
        // yet.
        if (!scratch_->query().asText(col::FormName).isEmpty()) return;
        // The deletes come before the registration. If one fails, the form stays unregistered and
        // the next window to open repeats the whole step.
        bindStatement(scratch_->query(), formsql::DeletePowerSet, form).executeUncounted();
        bindStatement(scratch_->query(), formsql::DeleteOrgPowerSet, form).executeUncounted();
        bindStatement(scratch_->query(), formsql::RegisterForm,
                      {{param::FormName, formName},
                       {param::FormCaption, windowTitle()},
                       {param::MasterTable, QString(tbl::ProdItem)}})
            .executeUncounted();
    });

    // A look-up error counts as a refusal: the error box, then the timer.
    bool browse = false;
    // Only the value 1 grants; any other number refuses, and an exception leaves browse at its
    // initial false.
    plat::guarded(this, [&] { browse = rights_->GetPowerValue(formName, right::Browse) == 1; });
    // FormShow carries on after this; the refusal itself is shown by Timer1Timer once the event
    // loop runs.
    if (!browse) Timer1->start();

    plat::guarded(this, [this] {
        bindStatement(*SQLQuery1, formsql::PubParam).open();
        // Null and empty differ. With the flag at "0", a null column leaves "0"; an empty column
        // overwrites it with empty text, which the next test turns into "1".
        if (!SQLQuery1->isNull(col::ProductMch))
            shared_.ProductMchFlag = SQLQuery1->asText(col::ProductMch);
        if (shared_.ProductMchFlag.isEmpty()) shared_.ProductMchFlag = QStringLiteral("1");
        if (!SQLQuery1->isNull(col::ProdItemMch))
            shared_.ProdItemMchFlag = SQLQuery1->asText(col::ProdItemMch);
        if (shared_.ProdItemMchFlag.isEmpty()) shared_.ProdItemMchFlag = QStringLiteral("1");
    });
}

// Returns false when a statement fails; those after it in the list are then not run.
bool TFormItemTree::FormClose() {
    return plat::guarded(this, [this] {
        for (const QString& statement : formsql::DefaultSortOrders) bindStatement(*SQLQuery1, statement).executeUncounted();
    });
}

void TFormItemTree::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Qt can send further show events, for instance after the window was hidden or minimised. The
    // flag is set before FormShow, so a show event arriving while an error box is open there
    // cannot start it again.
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
        // The first failure makes the count 1 and the window stays; the second makes it 2 and the
        // close goes on. With refused_ set, even the first failure no longer holds it.
        if (closeFailures_ < 2 && !refused_) {
            e->ignore();
            return;
        }
    }
    // A close within the second before the tick would otherwise be followed by the refusal
    // message.
    Timer1->stop();
    e->accept();
    // Ends a running exec and hides the dialog. QDialog's own closeEvent is not used because it
    // closes through reject, which is empty here, and would then ignore the event as the window is
    // still visible.
    QDialog::done(QDialog::Rejected);
}

// QDialog calls this on Escape. HeaderKeys lets the key through after moving the focus, so without
// the empty override Escape in a header field could also close the window.
void TFormItemTree::reject() {}

void TFormItemTree::Timer1Timer() {
    // Stopped before the message, so no second tick can arrive while the message is open.
    Timer1->stop();
    plat::Messages::instance().plain(this, QStringLiteral("權限不足"));
    // Must be set before the close, as closeEvent reads it to decide whether a failed statement
    // may hold the window.
    refused_ = true;
    setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    closeWhenBackInOwnLoop();
}

// The tick may come inside a dialog's or message box's loop: the window closes once that
// has ended and control is back in the window's own loop.
void TFormItemTree::closeWhenBackInOwnLoop() {
    QWidget* modal = QApplication::activeModalWidget();
    // The window may itself be the active modal one; that does not count as a foreign loop, or it
    // would wait for itself forever.
    if (modal && modal != this) {
        QPointer<TFormItemTree> self(this);
        // Looks again after 50 ms. One call queues at most one more, so the checks do not pile up,
        // and the pointer turns null if the window is deleted meanwhile.
        QTimer::singleShot(50, this, [self] {
            if (self) self->closeWhenBackInOwnLoop();
        });
        return;
    }
    close();
}

// --- Keys --------------------------------------------------------------------------------

void TFormItemTree::Action1Execute() {
    // The action is not linked to the button, so the shortcut has to check the button's state
    // itself.
    if (!SpeedButton1()->isEnabled()) return;
    SpeedButton1Click();
}

// Enter and Escape move the focus in opposite directions; other keys do nothing here. The control
// is not needed, since the move starts from the window.
void TFormItemTree::Edit1KeyDown(QWidget*, int key) {
    if (key == plat::KeyCodeEnter) plat::focusNextControl(this, true);
    if (key == plat::KeyCodeEscape) plat::focusNextControl(this, false);
}

// The key is passed on by reference, so a change the grid makes to it reaches the caller.
void TFormItemTree::bsSkinDBGrid1KeyPress(QChar& key) { grid_->bsSkinDBGrid1KeyPress(key); }

// --- Price program -----------------------------------------------------------------------

void TFormItemTree::SpeedButton2Click() {
    // A price window that is already open makes the click do nothing, so repeated clicks do not
    // start more copies.
    if (plat::topLevelWindowOfClassExists(QStringLiteral("TFormGravane"))) return;
    try {
        // Only a PlatformError is swallowed below; any other exception reaches the guard of the
        // button's handler.
        plat::startDetached(hostFolder_ + QStringLiteral("/Gravane.exe"));
    } catch (const plat::PlatformError&) {
        // A price program that cannot be started shows nothing.
    }
}

// --- Forwards to the subjects ------------------------------------------------------------

void TFormItemTree::FillDepartments() { tree_->FillDepartments(); }
// Without a department this covers all of them. The forwards add no guard of their own: an
// exception that leaves a subject goes on to the caller, and for the menus and buttons that is the
// guard in handler.
void TFormItemTree::FillCategoryTree(const std::optional<QString>& department) { tree_->FillCategoryTree(department); }
void TFormItemTree::ComboBox3Change() { tree_->ComboBox3Change(); }
void TFormItemTree::bsSkinTreeView1Click() { tree_->bsSkinTreeView1Click(); }

void TFormItemTree::Insert1Click() { commands_->Insert1Click(); }
void TFormItemTree::Update1Click() { commands_->Update1Click(); }
void TFormItemTree::N4Click() { commands_->N4Click(); }
void TFormItemTree::SaveTopItem(const QString& id, const QString& name, const QString& webShow, const QString& sortOrd) {
    commands_->SaveTopItem(id, name, webShow, sortOrd);
}
void TFormItemTree::SaveHiItem(const QString& id, const QString& name, const QString& topItemId,
                               const QString& webShow, const QString& sortOrd) {
    commands_->SaveHiItem(id, name, topItemId, webShow, sortOrd);
}

void TFormItemTree::CDS_PDITEMBeforeInsert() { grid_->CDS_PDITEMBeforeInsert(); }
void TFormItemTree::CDS_PDITEMNewRecord() { grid_->CDS_PDITEMNewRecord(); }
void TFormItemTree::CDS_PDITEMBeforeEdit() { grid_->CDS_PDITEMBeforeEdit(); }
void TFormItemTree::CDS_PDITEMBeforePost() { grid_->CDS_PDITEMBeforePost(); }
void TFormItemTree::CDS_PDITEMAfterPost() { grid_->CDS_PDITEMAfterPost(); }
void TFormItemTree::CDS_PDITEMBeforeDelete() { grid_->CDS_PDITEMBeforeDelete(); }
void TFormItemTree::CDS_PDITEMAfterDelete() { grid_->CDS_PDITEMAfterDelete(); }
void TFormItemTree::CDS_PDITEMAfterCancel() { grid_->CDS_PDITEMAfterCancel(); }
void TFormItemTree::CDS_PDITEMAfterOpen() { grid_->CDS_PDITEMAfterOpen(); }
void TFormItemTree::CDS_PDITEMAfterClose() { grid_->CDS_PDITEMAfterClose(); }
void TFormItemTree::N1Click() { grid_->N1Click(); }
void TFormItemTree::N2Click() { grid_->N2Click(); }
void TFormItemTree::FillHeader() { grid_->FillHeader(); }
// Reached from the button and from F2 through Action1Execute, so both take the same path into the
// grid.
void TFormItemTree::SpeedButton1Click() { grid_->SpeedButton1Click(); }
void TFormItemTree::bsSkinDBGrid1CellClick() { grid_->bsSkinDBGrid1CellClick(); }
void TFormItemTree::bsSkinDBGrid1TitleClick(int column) { grid_->bsSkinDBGrid1TitleClick(column); }

void TFormItemTree::SpeedButton42Click() { export_->SpeedButton42Click(); }

} // namespace app
