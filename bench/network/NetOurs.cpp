// The actions counted on ours alone: category save and delete through the tree's pop-up, the
// tax kind copied down the grid, the machine export opened, the window closed.
#include "NetBench.h"

#include "dialogs/FrmExpMch.h"

#include <QCoreApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

namespace netbench {

// ---- the other actions, counted on ours alone ---------------------------------------------
// What a plain program would do for them is the statements above again; these rows give the
// window's round trips and times.

// -- a major category saved through the tree's pop-up ("新增") and the tree rebuilt; the
// dialog's answers are the ones its OK would leave, and each run saves a new code, removed
// again untimed after it
void buildCategorySave(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<Window>(c);
    auto admin = std::make_shared<plat::Connection>();
    admin->open(c.params);
    auto n = std::make_shared<int>(0);
    const int roots = c.roots;
    const auto code = [n] { return QStringLiteral("NEW%1").arg(*n); };
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ++*n;
                      const QString id = code();
                      messages().onDialog = [id, ours](QDialog*) {
                          ours->shared.EditItemId = id;
                          ours->shared.EditItemName = QStringLiteral("Saved");
                          ours->shared.EditWebShow = QStringLiteral("Y");
                          ours->shared.EditSortOrd = QStringLiteral("1");
                          return int(QDialog::Accepted);
                      };
                      ours->w->Insert1Click();
                      messages().onDialog = nullptr;
                      check(ours->w->bsSkinTreeView1()->topLevelItemCount() == roots + 1, "category not saved");
                  },
                  [=] { admin->execute(QStringLiteral("DELETE FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"), {code()}); }}};
    cmp.cleanups.push_back([ours, admin] {});
}

// -- a major category without mid categories deleted through the pop-up ("刪除") and the tree
// rebuilt; each run deletes one made untimed before it
void buildCategoryDelete(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<Window>(c);
    auto admin = std::make_shared<plat::Connection>();
    admin->open(c.params);
    auto n = std::make_shared<int>(0);
    const int roots = c.roots;
    const auto prepare = [=] {
        ++*n;
        const QString id = QStringLiteral("DEL%1").arg(*n);
        admin->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                      "VALUES (?, 'Gone', 'Y', 1, 'D0')"),
                       {id});
        ours->w->FillCategoryTree();
        ours->click(id);   // the selection the delete acts on
    };
    prepare();
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ours->w->N4Click();
                      check(ours->w->bsSkinTreeView1()->topLevelItemCount() == roots, "category not deleted");
                  },
                  prepare}};
    // The one made after the last run goes too, so that the catalogue stays as it was.
    cmp.cleanups.push_back([ours, admin] {
        admin->execute(QStringLiteral("DELETE FROM PROD_TOPITEM WHERE TOP_ITEMID STARTING WITH 'DEL'"), {});
    });
}

// -- the tax kind of the first row copied down the grid (a title click with the tax kind's cell
// current); every row is posted and applied on its own, so its round trips follow the rows
void buildTaxKind(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = windowOnGrid(c);
    auto flip = std::make_shared<bool>(false);
    // The first row's kind turned, untimed, before each run, so that the run changes every
    // row below it.
    const auto turnFirst = [=] {
        *flip = !*flip;
        ours->cds()->first();
        ours->cds()->edit();
        ours->cds()->setAsString(QStringLiteral("TAX_KIND"), *flip ? QStringLiteral("TAXFREE") : QStringLiteral("TAXED"));
        ours->cds()->post();
        check(ours->cds()->changeCount() == 0, "first row not applied");
    };
    turnFirst();
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      ours->clickCell(0, "TAX_KIND");
                      messages().shown.clear();
                      messages().answers.append(true);
                      ours->w->bsSkinDBGrid1TitleClick(ours->column("TAX_KIND"));
                      check(messages().answers.isEmpty(), "the propagation asked nothing");
                      // The question alone: no row was refused.
                      check(ours->cds()->changeCount() == 0 && messages().shown.size() == 1, "tax kind not applied");
                  },
                  turnFirst}};
}

// -- the machine export dialog opened ("匯出機號") and left
void buildExportOpen(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = windowOnGrid(c);
    const int machines = c.machines;
    cmp.peers = {{QStringLiteral("ours"), [=] {
        int listed = -1;
        messages().onDialog = [&listed](QDialog* d) {
            // Shown, so that it reads the marks, and left at once.
            QTimer::singleShot(0, d, [d, &listed] {
                if (auto* f = qobject_cast<TFormExpMch*>(d)) listed = f->CheckListBox1()->count();
                d->reject();
            });
            return d->exec();
        };
        ours->w->SpeedButton42Click();
        messages().onDialog = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        check(listed == machines, "export dialog not filled");
    }}};
}

// -- the window closed: the close-time statements; each run closes a window opened untimed
void buildClose(Comparison& cmp, const Catalogue& c, const Link& l) {
    c.useStore(l);
    auto ours = std::make_shared<std::unique_ptr<Window>>(std::make_unique<Window>(c));
    const Catalogue* cat = &c;
    cmp.peers = {{QStringLiteral("ours"), [=] {
                      check((*ours)->w->FormClose(), "close-time statements failed");
                  },
                  [=] { *ours = std::make_unique<Window>(*cat); }}};
    cmp.cleanups.push_back([ours] { ours->reset(); });
}

} // namespace netbench
