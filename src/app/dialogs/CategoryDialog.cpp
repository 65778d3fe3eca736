#include "CategoryDialog.h"

#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "platform/core/Errors.h"
#include "platform/recordset/Field.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Skin.h"
#include "platform/ui/SkinForm.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace app {

namespace col = appdata::col;

namespace {

// An edit whose text is always upper case, typed or set.
void keepUpperCase(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int pos = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(pos);
    });
}

template <class W>
W* child(QDialog* d, const char* name) {
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w) throw plat::programFault(QStringLiteral("%1: component %2 missing").arg(d->objectName(), QLatin1String(name)));
    return w;
}

} // namespace

TCategoryDialog::TCategoryDialog(Table table, plat::Connection& connection, SharedState& shared, QWidget* parent)
    : table_(std::move(table)), shared_(shared), owner_(parent) {
    SQLDataSet1 = new plat::SqlDataSet(&connection, QStringLiteral("SQLDataSet1"), this);
    DataSetProvider3 = new plat::Provider(SQLDataSet1, QStringLiteral("DataSetProvider3"), this);
    ClientDataSet3 = new plat::ClientDataSet(QStringLiteral("ClientDataSet3"), this);
    SQLDataSet1->setObjectName(QStringLiteral("SQLDataSet1"));
    DataSetProvider3->setObjectName(QStringLiteral("DataSetProvider3"));
    ClientDataSet3->setObjectName(QStringLiteral("ClientDataSet3"));
    ClientDataSet3->setProvider(DataSetProvider3);
    ClientDataSet3->setCommandText(table_.designStatement);
}

void TCategoryDialog::bindControls() {
    label_ = child<QLabel>(this, "bsSkinStdLabel");
    code_ = child<QLineEdit>(this, "bsSkinEdit1");
    name_ = child<QLineEdit>(this, "bsSkinEdit2");
    flag_ = child<QLineEdit>(this, "bsSkinEdit3");
    sortOrd_ = child<QLineEdit>(this, "bsSkinEdit4");
    save_ = child<QPushButton>(this, "bsSkinButton1");
    cancel_ = child<QPushButton>(this, "bsSkinButton2");

    keepUpperCase(flag_);
    keepUpperCase(sortOrd_);
    code_->installEventFilter(this);
    name_->installEventFilter(this);
    connect(save_, &QPushButton::clicked, this, [this] { plat::guarded(this, [this] { bsSkinButton1Click(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { plat::guarded(this, [this] { bsSkinButton2Click(); }); });

    bsBusinessSkinForm1 = new plat::SkinForm(this, true);
    bsBusinessSkinForm1->setObjectName(QStringLiteral("bsBusinessSkinForm1"));
    setFixedSize(size());
    // Built alone and then handed to its owner, it takes the owner's skin as a whole: built
    // under the skin, its labels would not take the form's font.
    if (owner_) setParent(owner_, windowFlags());
    plat::Skin::apply(this);
}

void TCategoryDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    plat::centreOnScreen(this);
    FormShow();
}

void TCategoryDialog::FormShow() { code_->setFocus(Qt::OtherFocusReason); }

void TCategoryDialog::keyPressEvent(QKeyEvent* e) {
    // No button of these dialogs is a default or cancel button: Enter and Escape only
    // move the focus (in the code and name edits), they never close the dialog.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

bool TCategoryDialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && (watched == code_ || watched == name_)) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const int key = plat::keyDownCode(ke->key());
        if (key == plat::KeyCodeEnter || key == plat::KeyCodeEscape)
            plat::guarded(this, [&] { bsSkinEdit1KeyDown(static_cast<QLineEdit*>(watched), key); });
        return false;   // the key goes on to the edit
    }
    if (e->type() == QEvent::FocusOut && watched == code_) {
        // Leaving the control, not the window: a box or another window taking the
        // activation is no exit.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
            plat::guarded(this, [this] { bsSkinEdit1Exit(); });
    }
    return QDialog::eventFilter(watched, e);
}

void TCategoryDialog::bsSkinEdit1KeyDown(QLineEdit*, int key) {
    if (key == plat::KeyCodeEnter) plat::focusNextControl(this, true);
    if (key == plat::KeyCodeEscape) plat::focusNextControl(this, false);
}

void TCategoryDialog::bsSkinEdit1Exit() {
    QString code = code_->text();
    if (code.isEmpty()) return;
    const auto lookUp = [this](const QString& id) {
        appdata::bindStatement(*ClientDataSet3, table_.lookupStatement, {{table_.codeColumn, id}}).open();
    };
    // An over-long code is cut to its column as every other text is, and the edit shows the
    // code that is looked up and saved; the engine refuses a longer one outright.
    lookUp(QString());
    const QString cut =
        plat::fitToField(ClientDataSet3->fields()[ClientDataSet3->requireField(table_.codeColumn)], code);
    if (cut != code) {
        code = cut;
        code_->setText(code);
    }
    lookUp(code);
    if (ClientDataSet3->recordCount() > 0) {
        // A null name or flag reads as the empty text instead of stopping the look-up.
        name_->setText(ClientDataSet3->asString(table_.nameColumn));
        flag_->setText(ClientDataSet3->asString(col::WebShow));
        sortOrd_->setText(ClientDataSet3->asString(col::SortOrd));
    } else {
        name_->clear();
        flag_->setText(QStringLiteral("Y"));
        sortOrd_->setText(QStringLiteral("99"));
    }
}

void TCategoryDialog::bsSkinButton1Click() {
    // A click that did not take the focus from the code edit still looks the code up first.
    if (focusWidget() == code_) bsSkinEdit1Exit();
    if (sortOrd_->text().isEmpty()) sortOrd_->setText(QStringLiteral("99"));
    shared_.EditItemId = code_->text();
    shared_.EditItemName = name_->text();
    shared_.EditWebShow = flag_->text();
    shared_.EditSortOrd = sortOrd_->text();
    close();
}

void TCategoryDialog::bsSkinButton2Click() { close(); }

} // namespace app
