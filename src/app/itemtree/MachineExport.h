#pragma once
// The toolbar button "匯出機號": the machine export dialog for the minor category under the
// grid cursor, filled with every machine.
#include <QObject>
#include <functional>
#include <memory>

namespace app {

class MinorCategoryGrid;
class ScratchData;
class TFormExpMch;
struct SharedState;

class MachineExport : public QObject {
    Q_OBJECT
public:
    using DialogMaker = std::function<std::unique_ptr<TFormExpMch>(QWidget* parent)>;
    MachineExport(SharedState& shared, ScratchData& scratch, MinorCategoryGrid& grid, QWidget* window);

    void useDialogMaker(DialogMaker make) { makeDialog_ = std::move(make); }
    void SpeedButton42Click();   // the machine export dialog for the current minor category

private:
    SharedState& shared_;
    ScratchData& scratch_;
    MinorCategoryGrid& grid_;
    QWidget* window_;
    DialogMaker makeDialog_;
};

} // namespace app
