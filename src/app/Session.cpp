#include "Session.h"

#include "SharedState.h"
#include "dialogs/FrmExpMch.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "itemtree/ItemTree.h"
#include "platform/sql/Connection.h"

namespace app {

Session::Session(SharedState& state, QString hostFolder) : state_(state) {
    // The connect goes on while the window is built: it is the start's longest wait.
    auto connection = std::make_unique<plat::Connection>();
    connection->setObjectName(QStringLiteral("SQLConnection1"));
    connection->setConnectionName(QStringLiteral("Tevrin"));
    connection->startOpen();
    connection_ = connection.get();
    window_ = std::make_unique<TFormItemTree>(std::move(connection), state_, std::move(hostFolder));
    // Owned by the main window, the dialogs take its skin instead of a copy of their own.
    top_ = makeTopItemDialog(window_.get());
    hi_ = makeHiItemDialog(window_.get());
    window_->useDialogs(*top_, *hi_, [this](QWidget* parent) { return makeExportDialog(parent); });
}

Session::~Session() {
    hi_.reset();
    top_.reset();
    window_.reset();
}

std::unique_ptr<TFormTopItem> Session::makeTopItemDialog(QWidget* parent) const {
    return std::make_unique<TFormTopItem>(*connection_, state_, parent);
}

std::unique_ptr<TFormHiItem> Session::makeHiItemDialog(QWidget* parent) const {
    return std::make_unique<TFormHiItem>(*connection_, state_, parent);
}

std::unique_ptr<TFormExpMch> Session::makeExportDialog(QWidget* parent) const {
    return std::make_unique<TFormExpMch>(*connection_, state_, parent);
}

} // namespace app
