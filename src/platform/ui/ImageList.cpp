#include "ImageList.h"

#include <QPainter>

namespace plat {

int ImageList::add(const std::function<void(QPainter&)>& draw) {
    QPixmap pm(size_);
    pm.fill(background_);
    {
        QPainter p(&pm);
        draw(p);
    }
    images_.append(pm);
    icons_.append(QIcon(pm));   // one icon per picture: every node shares its cache
    return count() - 1;
}

} // namespace plat
