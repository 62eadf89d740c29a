/*
 * Draws the program icon, a film reel, with QPainter at five sizes, and builds it once into a
 * QIcon shared by every caller.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {

QPixmap reel(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate is a fraction of the side, so each size draws the same picture; at size 32
    // the disc starts at 1.28 and is 25.6 across.
    const double s = size;
    // A film reel: a dark disc with five holes, and a strip of film.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 44, 52));
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.80, s * 0.80));
    p.setBrush(QColor(230, 200, 90));
    const QPointF centre(s * 0.44, s * 0.44);
    for (int i = 0; i < 5; ++i) {
        // The five holes sit 72 degrees apart, starting at -90 degrees, the top of the disc, at
        // 0.24 of the side from the centre.
        const double a = i * 2 * 3.14159265 / 5 - 3.14159265 / 2;
        const QPointF c(centre.x() + std::cos(a) * s * 0.24, centre.y() + std::sin(a) * s * 0.24);
        p.drawEllipse(c, s * 0.09, s * 0.09);
    }
    p.drawEllipse(centre, s * 0.05, s * 0.05);
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(s * 0.55, s * 0.74, s * 0.43, s * 0.20));
    return pm;
}

} // namespace

QIcon programIcon()
{
    // This static local is built on the first call only; later calls return the same icon.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64})
            i.addPixmap(reel(size));
        return i;
    }();
    return icon;
}
