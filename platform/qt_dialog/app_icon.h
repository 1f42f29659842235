#pragma once

#include <QIcon>
#include <QPixmap>

namespace updater::qt {

// The application icon, drawn rather than shipped as art: a controller
// outline with an arrow into it.
QPixmap PaintAppIcon(int size);
QIcon AppIcon();

}  // namespace updater::qt
