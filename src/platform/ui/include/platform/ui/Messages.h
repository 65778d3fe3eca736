#pragma once
// The one interface for message boxes, questions and modal dialogs, so that widget tests
// can read every text and answer it. The real implementation shows Qt message boxes:
// plain ones unskinned, the skinned message dialog with the skin.
#include <QString>

class QWidget;
class QDialog;

namespace plat {

class Messages {
public:
    enum class Kind { Plain, Error, Confirm, Warning };
    virtual ~Messages() = default;

    // Plain, unskinned message box with OK ("權限不足...!").
    virtual void plain(QWidget* parent, const QString& text) = 0;
    // The error box: stop icon, OK, the text as given (the guard adds the full stop).
    virtual void error(QWidget* parent, const QString& text) = 0;
    // Skinned confirmation, buttons Yes and No, Yes the default, No on Escape. True on Yes.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // Skinned warning with a single OK.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // Shows a dialog modally and returns its result.
    virtual int execDialog(QDialog* dialog) = 0;

    // Logs what it shows, then passes each call to target().
    static Messages& instance();
    // The boxes that instance() shows: the installed ones, else the real ones.
    static Messages& target();
    // Installs another implementation (tests); nullptr restores the real one.
    static void setInstance(Messages* m);
    // The title bar text of each kind of box.
    static QString title(Kind kind);
};

// The real boxes.
class QtMessages : public Messages {
public:
    void plain(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    int execDialog(QDialog* dialog) override;
};

} // namespace plat
