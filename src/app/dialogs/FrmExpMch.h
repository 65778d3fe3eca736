#pragma once
// The machine export dialog "匯出選擇_前台": one entry per machine of MCH_ITEM, ticked when
// the machine has an export mark of ExpItemId; confirming rewrites the marks to match.
// Created for one export and freed when it closes.
#include "platform/sql/Connection.h"
#include "platform/sql/SqlQuery.h"

#include <QDialog>
#include <QSet>
#include <optional>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
namespace Ui { class TFormExpMch; }

namespace app {

struct SharedState;

class TFormExpMch : public QDialog {
    Q_OBJECT
public:
    // Its queries run on connection (the main window's SQLConnection1); the minor category
    // is shared's ExpItemId.
    TFormExpMch(plat::Connection& connection, SharedState& shared, QWidget* parent = nullptr);
    ~TFormExpMch() override;

    QFrame* Panel1() const;
    QToolButton* SpeedButton1() const;
    QToolButton* SpeedButton2() const;
    QLabel* Label1() const;
    QListWidget* CheckListBox1() const;
    QFrame* Panel2() const;
    QPushButton* BitBtn1() const;
    QPushButton* BitBtn2() const;

    // Appends one unticked entry.
    void AddEntry(const QString& text);

    void FormShow();             // the ticks from the minor category's marks
    void SpeedButton1Click();    // every machine ticked
    void SpeedButton2Click();    // every machine unticked
    // The whole confirmation runs in one transaction: it takes effect completely or not at
    // all. Throws (nothing changed) when a statement fails or a machine could not be marked.
    void BitBtn1Click();
    void FormClose();
    // Marks one machine in the confirmation's transaction; marked holds the machines the
    // confirmation has marked so far (as the database compares their numbers), which the
    // confirmation removed every mark before, so no look-up is needed. A mark that cannot be
    // inserted is no error here: its reason comes back, and the confirmation then fails as a
    // whole.
    std::optional<QString> MarkMachineItem(plat::Transaction& tra, const QString& machineNo, QSet<QString>& marked);

    // "01,一號收銀機,一樓" -> "01"
    static QString MachineNoOf(const QString& entry);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void setAllTicks(bool ticked);
    void confirm();
    // The ticked machines' marks in one statement; false when it could not run (nothing of it
    // is left then), and the machines are to be marked one by one.
    bool markAll(plat::Transaction& tra, const QStringList& ticked, const QVector<std::pair<QString, QString>>& before);
    // One statement per ticked machine and per renewed mark; names the machines that cannot be
    // marked.
    void markOneByOne(plat::Transaction& tra, const QStringList& ticked,
                      const QVector<std::pair<QString, QString>>& before);

    SharedState& shared_;
    Ui::TFormExpMch* ui;
    plat::SqlQuery* SQLQuery1;
    plat::SqlQuery* SQLQuery2;
};

} // namespace app
