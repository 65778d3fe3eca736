// The grid's parts: the in-place editors and the cells' painting (DBGridDelegate), the texts
// it keeps laid out, and the titles' header. The view itself is in DBGrid.cpp.
#include "DBGridParts.h"

#include "Skin.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionHeader>

namespace plat {

namespace grid {

QString editorText(QWidget* editor) {
    if (auto* cb = qobject_cast<QComboBox*>(editor)) return cb->currentText();
    if (auto* le = qobject_cast<QLineEdit*>(editor)) return le->text();
    return {};
}

const CellTexts::Text& CellTexts::get(const QString& text, const QFont& font, const QTextOption& option, int width) {
    if (font != font_) {
        texts_.clear();
        font_ = font;
    }
    // Bounded: a screen shows a few hundred cells.
    if (texts_.size() >= 4096) texts_.clear();
    Key key{text, width, int(option.alignment()) | int(option.textDirection()) << 16 | int(option.wrapMode()) << 20};
    auto it = texts_.find(key);
    if (it != texts_.end()) return *it->second;
    auto made = std::make_unique<Text>();
    QTextLayout& l = made->layout;
    l.setText(text);
    l.setFont(font);
    l.setTextOption(option);
    l.setCacheEnabled(true);   // keeps the shaped glyphs for each draw
    qreal height = 0;
    l.beginLayout();
    for (QTextLine line = l.createLine(); line.isValid(); line = l.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        made->naturalWidth = qMax(made->naturalWidth, line.naturalTextWidth());
        ++made->lines;
    }
    l.endLayout();
    made->bounds = l.boundingRect().size().toSize();
    return *texts_.emplace(std::move(key), std::move(made)).first->second;
}

namespace {

// The titles' header keeps its size hint until the titles, their font or the style change.
// The stock header measures every title again whenever a section is resized, and so at
// each resize of the grid while its last section stretches: before its titles are drawn,
// each measure loads their glyphs anew.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        const auto stale = [this] { hint_ = QSize(); };
        connect(this, &QHeaderView::sectionCountChanged, this, stale);
        connect(this, &QHeaderView::sectionMoved, this, stale);
        connect(this, &QHeaderView::sortIndicatorChanged, this, stale);
        // A hidden section is measured no more, a shown one again.
        connect(this, &QHeaderView::sectionResized, this, [this](int, int from, int to) {
            if (from == 0 || to == 0) hint_ = QSize();
        });
    }

    void setModel(QAbstractItemModel* model) override {
        for (const auto& c : modelLinks_) disconnect(c);
        modelLinks_.clear();
        hint_ = QSize();
        QHeaderView::setModel(model);
        if (!model) return;
        const auto stale = [this] { hint_ = QSize(); };
        modelLinks_ << connect(model, &QAbstractItemModel::headerDataChanged, this, stale);
        modelLinks_ << connect(model, &QAbstractItemModel::modelReset, this, stale);
        modelLinks_ << connect(model, &QAbstractItemModel::layoutChanged, this, stale);
    }

    QSize sizeHint() const override {
        if (!hint_.isValid()) hint_ = QHeaderView::sizeHint();
        return hint_;
    }

protected:
    // A title wider than its column shows its beginning, cut at the right, never its middle
    // (the centring of a fitting title would cut it at both ends) nor an ellipsis.
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        QStyleOptionHeader section = *option;   // its rect is set only after this call
        section.rect = QRect(0, 0, sectionSize(logicalIndex), height());
        const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this);
        if (option->fontMetrics.horizontalAdvance(option->text) <= label.width()) return;
        option->textAlignment = (option->textAlignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
        if (auto* v2 = qstyleoption_cast<QStyleOptionHeaderV2*>(option)) v2->textElideMode = Qt::ElideNone;
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
    }

    bool event(QEvent* e) override {
        forgetOn(e);
        return QHeaderView::event(e);
    }
    // A new font reaches the viewport first, whose event lays the grid out again.
    bool viewportEvent(QEvent* e) override {
        forgetOn(e);
        return QHeaderView::viewportEvent(e);
    }

private:
    void forgetOn(const QEvent* e) {
        switch (e->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::Polish: hint_ = QSize(); break;
        default: break;
        }
    }

    mutable QSize hint_;
    QVector<QMetaObject::Connection> modelLinks_;
};

} // namespace

QHeaderView* newTitleHeader(QWidget* parent) { return new TitleHeader(parent); }

} // namespace grid

using grid::CellTexts;
using grid::editorText;

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    QStringList pick;
    if (grid_->ds_ && index.column() < grid_->ds_->columns().size())
        pick = grid_->ds_->columns().at(index.column()).pickList;
    QWidget* w;
    if (!pick.isEmpty()) {
        auto* cb = new QComboBox(parent);
        cb->setEditable(true);
        cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setCompleter(nullptr);
        cb->setFrame(false);
        cb->addItems(pick);
        Skin::setElement(cb->view(), QStringLiteral("listbox"));
        cb->lineEdit()->installEventFilter(const_cast<DBGridDelegate*>(this));
        w = cb;
    } else {
        auto* le = new QLineEdit(parent);
        le->setFrame(false);
        w = le;
    }
    w->setObjectName(QStringLiteral("InplaceEditor"));
    grid_->editorOpened(w, index);
    return w;
}

void DBGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    if (auto* cb = qobject_cast<QComboBox*>(editor))
        if (cb->lineEdit()) cb->lineEdit()->removeEventFilter(const_cast<DBGridDelegate*>(this));
    grid_->editorClosed(editor);
    QStyledItemDelegate::destroyEditor(editor, index);
}

void DBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::EditRole).toString();
    // Filled once: a later change notice of the row must not overwrite what is being typed.
    if (editor->property("filled").toBool()) return;
    editor->setProperty("filled", true);
    if (auto* cb = qobject_cast<QComboBox*>(editor)) {
        cb->setEditText(text);
        cb->lineEdit()->selectAll();
    } else if (auto* le = qobject_cast<QLineEdit*>(editor)) {
        le->setText(text);
        le->selectAll();
    }
}

void DBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    model->setData(index, editorText(editor), Qt::EditRole);
}

void DBGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

void DBGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    const auto others = QStyleOptionViewItem::ViewItemFeatures(opt.features) &
                        ~(QStyleOptionViewItem::WrapText | QStyleOptionViewItem::Alternate);
    const bool plain = !opt.text.isEmpty() && opt.showDecorationSelected &&
                       others == QStyleOptionViewItem::HasDisplay &&
                       !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing));
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        return;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QTextOption to;
    to.setWrapMode(opt.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap : QTextOption::ManualWrap);
    to.setTextDirection(opt.direction);
    to.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    const CellTexts::Text& t = texts_.get(opt.text, opt.font, to, textRect.width());
    if (t.lines != 1 || t.naturalWidth > textRect.width()) {   // elided or several lines: the style's way
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        return;
    }
    QStyleOptionViewItem cell = opt;   // the background and selection alone
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, p, w);

    QPalette::ColorGroup cg = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active)) cg = QPalette::Inactive;
    const QRect lineRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, t.bounds, textRect);
    p->save();
    p->setClipRect(opt.rect);
    p->setPen(opt.palette.color(cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    t.layout.draw(p, QPointF(textRect.x(), lineRect.top()));
    p->restore();
}

bool DBGridDelegate::eventFilter(QObject* obj, QEvent* ev) {
    QWidget* editor = grid_->editor_.data();
    auto* combo = qobject_cast<QComboBox*>(editor);
    const bool innerLine = combo && obj == combo->lineEdit();
    if (ev->type() == QEvent::KeyPress && editor && (obj == editor || innerLine)) {
        if (obj == combo) return false;   // came up from its line edit, already handled there
        return grid_->gridKey(obj, static_cast<QKeyEvent*>(ev));
    }
    if (innerLine) return QStyledItemDelegate::eventFilter(combo, ev);
    return QStyledItemDelegate::eventFilter(obj, ev);
}

} // namespace plat
