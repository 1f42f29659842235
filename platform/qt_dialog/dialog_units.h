// Dialog units to pixels, from the dialog font's metrics, the way dialog
// templates are laid out: x units are a quarter of the font's average
// character width, y units an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

namespace updater::qt {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    QRect ToPixels(int x, int y, int width, int height) const;
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX;
    int m_baseY;
};

// The dialogs' font: the template's face and size where the system has it,
// else the closest the font system offers.
QFont DialogFont(const char* face, int points);

}  // namespace updater::qt
