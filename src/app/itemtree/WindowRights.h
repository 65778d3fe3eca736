#pragma once
// The rights the host grants this window, read from its rights file into CDS_Power.
#include <QString>

class QWidget;
namespace plat { class ClientDataSet; }

namespace app {

class WindowRights {
public:
    // CDS_Power is made a child of window, which also owns the boxes of a refusal.
    explicit WindowRights(QWidget* window);

    void load(const QString& path);   // throws when the file cannot be read
    int GetPowerValue(const QString& formName, const QString& column);
    // True when the right is granted; otherwise "權限不足...!" in a plain box (or the
    // look-up error in the error box) and false. The caller then aborts its operation.
    bool HasPower(const QString& column);

private:
    QWidget* window_;
    plat::ClientDataSet* CDS_Power;
};

} // namespace app
