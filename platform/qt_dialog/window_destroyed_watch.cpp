/*
 * Watches the application's native events for the destruction of one X window and calls a callback
 * when it happens. The filter is installed for the object's lifetime and lets each event through
 * to Qt.
 */
#include "platform/qt_dialog/window_destroyed_watch.h"

#include <QCoreApplication>
#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define UPDATER_HAS_XCB 1
#endif

namespace updater::qt {

namespace {
// The high bit marks an event another client sent.
constexpr std::uint8_t kEventTypeMask = 0x7F;
}  // namespace

// The id is taken once, since the widget could answer with another later.
WindowDestroyedWatch::WindowDestroyedWatch(QWidget& window, std::function<void()> destroyed)
    : m_window(static_cast<std::uint32_t>(window.winId())), m_destroyed(std::move(destroyed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowDestroyedWatch::~WindowDestroyedWatch() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool WindowDestroyedWatch::nativeEventFilter([[maybe_unused]] const QByteArray& eventType,
                                             [[maybe_unused]] void* message, qintptr*) {
#ifdef UPDATER_HAS_XCB
    // Checked before the cast: other platforms pass messages of a different layout.
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & kEventTypeMask) != XCB_DESTROY_NOTIFY) return false;
    if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == m_window) m_destroyed();
#endif
    return false;  // Qt sees it as well
}

}  // namespace updater::qt
