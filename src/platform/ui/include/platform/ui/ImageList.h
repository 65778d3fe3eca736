#pragma once
// A window's list of same-sized pictures, drawn on a background colour; controls take
// their pictures from it by position.
#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QVector>
#include <functional>

class QPainter;

namespace plat {

class ImageList : public QObject {
public:
    ImageList(QSize size, QColor background, QObject* parent = nullptr)
        : QObject(parent), size_(size), background_(background) {}
    QSize imageSize() const { return size_; }
    QColor background() const { return background_; }
    int count() const { return int(images_.size()); }
    // Adds a picture painted by draw on the list's background; returns its position.
    int add(const std::function<void(QPainter&)>& draw);
    QPixmap pixmap(int index) const { return images_.value(index); }
    QIcon icon(int index) const { return index >= 0 && index < count() ? icons_[index] : QIcon(); }

private:
    QSize size_;
    QColor background_;
    QVector<QPixmap> images_;
    QVector<QIcon> icons_;
};

} // namespace plat
