#include "host/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace velicor::host {

namespace {

const QColor kAccent(0xf2, 0x8c, 0x18);
const QColor kDark(0x0b, 0x0b, 0x0c);

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath p(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closeSubpath();
    return p;
}

}  // namespace

QImage logoImage(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 1024.0, size / 1024.0);
    p.setPen(Qt::NoPen);

    QPainterPath disc;
    disc.addEllipse(QPointF(512, 512), 478, 478);
    p.fillPath(disc, kAccent);
    p.setClipPath(disc);

    QPainterPath body(QPointF(300, 1024));
    body.cubicTo(300, 820, 340, 740, 430, 705);
    body.lineTo(594, 705);
    body.cubicTo(684, 740, 724, 820, 724, 1024);
    body.closeSubpath();
    p.fillPath(body, kDark);
    p.fillPath(triangle({318, 470}, {286, 262}, {478, 372}), kDark);
    p.fillPath(triangle({706, 470}, {738, 262}, {546, 372}), kDark);
    p.fillPath(triangle({336, 448}, {318, 310}, {440, 384}), QColor(0x26, 0x26, 0x28));
    p.fillPath(triangle({688, 448}, {706, 310}, {584, 384}), QColor(0x26, 0x26, 0x28));
    p.setBrush(kDark);
    p.drawEllipse(QPointF(512, 545), 240, 222);

    QPen whisker(QColor(0x1e, 0x1e, 0x20), 14, Qt::SolidLine, Qt::RoundCap);
    p.setPen(whisker);
    p.drawLine(QPointF(298, 575), QPointF(200, 560));
    p.drawLine(QPointF(298, 610), QPointF(206, 622));
    p.drawLine(QPointF(300, 645), QPointF(222, 682));
    p.drawLine(QPointF(726, 575), QPointF(824, 560));
    p.drawLine(QPointF(726, 610), QPointF(818, 622));
    p.drawLine(QPointF(724, 645), QPointF(802, 682));
    p.setPen(Qt::NoPen);

    for (double x : {428.0, 596.0}) {
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(x, 548), 54, 54);
        p.setBrush(kDark);
        p.drawEllipse(QPointF(x, 554), 22, 40);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x - 18, 528), 13, 13);
    }
    p.fillPath(triangle({494, 632}, {530, 632}, {512, 654}), QColor(0x4a, 0x4a, 0x4e));
    p.end();
    return img;
}

}  // namespace velicor::host
