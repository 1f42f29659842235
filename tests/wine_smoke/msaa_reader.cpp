/*
 * Asks a window's client object for its name, value and role, and returns them as UTF-8 text and a
 * number. COM is initialised on the calling thread for this one read, and the interface is
 * released before COM is shut down. What can't be read keeps its default.
 */
#include "tests/wine_smoke/msaa_reader.h"

#include <oleacc.h>

namespace smoke {

namespace {

// mingw-w64's liboleacc.a exports IID_IAccessible as an import thunk, not the
// GUID (an interface asked for with it is refused), so it is spelt here.
constexpr IID kAccessibleInterface{0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Takes ownership of the BSTR and frees it. The first conversion call only measures; with an
// explicit length, no terminator is counted.
std::string Narrow(BSTR text) {
    if (text == nullptr) return "";
    const int length = static_cast<int>(SysStringLen(text));
    std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    SysFreeString(text);
    return out;
}

}  // namespace

AccessibleView ReadAccessible(HWND window) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    AccessibleView view;
    IAccessible* accessible = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kAccessibleInterface,
                                             reinterpret_cast<void**>(&accessible))) &&
        accessible != nullptr) {
        view.found = true;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        if (accessible->get_accName(self, &text) == S_OK) view.name = Narrow(text);
        // Narrow has freed the name, so the old pointer must not linger.
        text = nullptr;
        if (accessible->get_accValue(self, &text) == S_OK) view.value = Narrow(text);
        VARIANT role;
        VariantInit(&role);
        if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) view.role = role.lVal;
        VariantClear(&role);
        accessible->Release();
    }
    // S_FALSE (already initialised) also counts as success and needs its matching call; a failed
    // initialisation must not have one.
    if (SUCCEEDED(com)) CoUninitialize();
    return view;
}

}  // namespace smoke
