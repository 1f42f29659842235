/*
 * Measures the font once, on construction, and scales template coordinates by the two base values
 * kept from it.
 */
#include "platform/qt_dialog/dialog_units.h"

#include <QFontMetrics>

namespace updater::qt {

namespace {
int MulDiv(int value, int numerator, int denominator) {
    // Rounded like the platform's dialog layout.
    const long long product = static_cast<long long>(value) * numerator;
    // Half the denominator is added to round to nearest: 5 units at base 7 give (35 + 2) / 4 = 9.
    return static_cast<int>((product + denominator / 2) / denominator);
}
}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // 52 letters over 26 is twice the average width, halved with rounding: 390 gives 15, then 8.
    m_baseX = (width / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    return QRect(MulDiv(x, m_baseX, 4), MulDiv(y, m_baseY, 8), MulDiv(width, m_baseX, 4),
                 MulDiv(height, m_baseY, 8));
}

QFont DialogFont(const char* face, int points) {
    QFont font(QString::fromLatin1(face), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace updater::qt
