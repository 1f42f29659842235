/*
 * Paints the icon as vector shapes on a 64 by 64 grid and collects renderings at five sizes in one
 * QIcon, so small icons are drawn at their own size instead of being shrunk. Later shapes cover
 * earlier ones, so the drawing order matters.
 */
#include "platform/qt_dialog/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace updater::qt {

QPixmap PaintAppIcon(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until filled, and the shapes leave the corners
    // uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 16 the factor is 0.25, so the 2-unit outline comes out half a pixel wide.
    painter.scale(size / 64.0, size / 64.0);

    // Body of a game controller.
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);  // the grips overlap the body: a union, not holes
    body.addRoundedRect(QRectF(6, 22, 52, 24), 12, 12);
    body.addEllipse(QRectF(4, 30, 20, 26));
    body.addEllipse(QRectF(40, 30, 20, 26));
    painter.setPen(QPen(QColor(20, 40, 80), 2));
    painter.setBrush(QColor(60, 110, 190));
    // Merged into one outline first; otherwise the pen would also stroke the edges where the grips
    // cross the body.
    painter.drawPath(body.simplified());

    // Direction pad and buttons.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(13, 31, 10, 4));
    painter.drawRect(QRectF(16, 28, 4, 10));
    painter.drawEllipse(QRectF(43, 28, 5, 5));
    painter.drawEllipse(QRectF(49, 33, 5, 5));

    // Down arrow: new firmware going in.
    painter.setBrush(QColor(40, 170, 80));
    QPolygonF arrow;
    arrow << QPointF(28, 2) << QPointF(36, 2) << QPointF(36, 12) << QPointF(42, 12) << QPointF(32, 22)
          << QPointF(22, 12) << QPointF(28, 12);
    painter.drawPolygon(arrow);
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(PaintAppIcon(size));
    return icon;
}

}  // namespace updater::qt
