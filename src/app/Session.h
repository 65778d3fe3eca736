#pragma once
// The one place that builds the windows. The connection to the entry "Tevrin" is started
// first and the main window and its two category dialogs are built on it while it opens;
// each window gets the shared state from here and from nowhere else.
#include <QString>
#include <memory>

class QWidget;
namespace plat { class Connection; }

namespace app {

class TFormExpMch;
class TFormHiItem;
class TFormItemTree;
class TFormTopItem;
struct SharedState;

class Session {
public:
    // Power.dat and Gravane.exe are found in hostFolder; state outlives the session (the
    // library keeps one for all its calls). Throws when the connection cannot be opened.
    Session(SharedState& state, QString hostFolder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TFormItemTree& window() const { return *window_; }
    TFormTopItem& topItemDialog() const { return *top_; }
    TFormHiItem& hiItemDialog() const { return *hi_; }
    plat::Connection& connection() const { return *connection_; }   // the window's SQLConnection1
    SharedState& shared() const { return state_; }

    // More dialogs on the session's connection and state. The window's machine export makes
    // one for each export through this.
    std::unique_ptr<TFormTopItem> makeTopItemDialog(QWidget* parent) const;
    std::unique_ptr<TFormHiItem> makeHiItemDialog(QWidget* parent) const;
    std::unique_ptr<TFormExpMch> makeExportDialog(QWidget* parent = nullptr) const;

private:
    SharedState& state_;
    plat::Connection* connection_ = nullptr;   // owned by the window, one of its data objects
    // The dialogs go before the window that owns their connection.
    std::unique_ptr<TFormItemTree> window_;
    std::unique_ptr<TFormTopItem> top_;
    std::unique_ptr<TFormHiItem> hi_;
};

} // namespace app
