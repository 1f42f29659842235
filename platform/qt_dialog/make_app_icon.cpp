// Writes the application icon as a PNG of one size, for the icon theme.
// Usage: make_app_icon SIZE OUTPUT.png
#include <QGuiApplication>
#include <QString>

#include "platform/qt_dialog/app_icon.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) return 2;
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (!ok || size < 16 || size > 1024) return 2;
    return updater::qt::PaintAppIcon(size).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
