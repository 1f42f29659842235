// Writes the application icon as PNG for the desktop entry.
#include <QGuiApplication>

#include "platform/qt_dialog/app_icon.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    return updater::qt::PaintAppIcon(128).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
