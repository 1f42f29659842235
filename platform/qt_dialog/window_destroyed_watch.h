// Tells when the dialog's X window is destroyed by another program (as
// `xdotool windowclose` does): Qt goes on with a widget that has no window,
// and the process would never end. Elsewhere than on X it does nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace updater::qt {

class WindowDestroyedWatch final : public QAbstractNativeEventFilter {
public:
    // `window` must have its native window already (shown, or winId called).
    WindowDestroyedWatch(QWidget& window, std::function<void()> destroyed);
    ~WindowDestroyedWatch() override;
    WindowDestroyedWatch(const WindowDestroyedWatch&) = delete;
    WindowDestroyedWatch& operator=(const WindowDestroyedWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t m_window;
    std::function<void()> m_destroyed;
};

}  // namespace updater::qt
