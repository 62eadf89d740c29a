#pragma once

#include <QFont>
#include <QRect>

// Designs are in twips: 15 to a pixel at 96 dots per inch.
namespace Layout {

constexpr int twipsPerPixel = 15;

inline int px(double twips)
{
    return int(twips / twipsPerPixel + (twips >= 0 ? 0.5 : -0.5));
}

inline QRect rect(double left, double top, double width, double height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

inline QFont arial(double points, bool bold = true)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace Layout
