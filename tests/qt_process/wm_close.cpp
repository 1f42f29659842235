// Asks a window to close as a window manager does for its close button:
// the WM_DELETE_WINDOW client message of the WM_PROTOCOLS protocol.
//   wm_close WINDOW_ID
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Passing 0 for only_if_exists makes the server create a missing name, so XCB_ATOM_NONE comes back
// only when there is no reply, as after a lost connection.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // The reply is malloc'd by xcb and belongs to the caller, hence std::free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wm_close WINDOW_ID\n");
        return 2;
    }
    // Base 0 takes the prefix into account: "0x1a" and "26" both name window 26.
    const auto window = static_cast<xcb_window_t>(std::stoul(argv[1], nullptr, 0));
    // xcb_connect returns an object even on failure, so the error check below replaces a null
    // test; the null name selects DISPLAY.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wm_close: no X display\n");
        return 1;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the payload five 32-bit words; those not set below stay zero from the
    // initialiser.
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    if (message.type == XCB_ATOM_NONE || message.data.data32[0] == XCB_ATOM_NONE) {
        std::fprintf(stderr, "wm_close: the window manager's atoms are not there\n");
        xcb_disconnect(connection);
        return 1;
    }
    // Checked, so the server has taken the event before this client goes.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                             reinterpret_cast<const char*>(&message))),
        &std::free);
    xcb_disconnect(connection);
    if (error) {
        std::fprintf(stderr, "wm_close: the server refused the event (X error %d)\n", error->error_code);
        return 1;
    }
    // Success means the server accepted the event; the window's client may still keep it open.
    return 0;
}
