/*
 * Decodes an extended dialog template from raw bytes into a DialogTemplateEx. A bounds-checked
 * cursor walks the buffer once, front to back, so fields must be read in layout order, even those
 * thrown away. A read past the end doesn't stop the parse: it sets a lasting failure flag and
 * yields zero, and the parser tests that flag before each control and again before it returns a
 * result.
 */
#include "tests/wine_smoke/dialog_template.h"

namespace smoke {

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool ok() const { return m_ok; }

    std::uint16_t Word() {
        if (m_at + 2 > m_size) return Fail();
        // Low byte first: the bytes 34 12 give 0x1234.
        std::uint16_t value = static_cast<std::uint16_t>(m_data[m_at] | m_data[m_at + 1] << 8);
        m_at += 2;
        return value;
    }
    std::uint32_t DoubleWord() {
        // The low half is read in its own statement because the operands of | have no fixed
        // evaluation order.
        std::uint32_t low = Word();
        return low | static_cast<std::uint32_t>(Word()) << 16;
    }
    // The cast to 16 bits keeps the sign, so 0xFFFF becomes -1.
    int Short() { return static_cast<std::int16_t>(Word()); }
    std::uint8_t Byte() {
        if (m_at + 1 > m_size) return static_cast<std::uint8_t>(Fail());
        return m_data[m_at++];
    }
    // A zero-terminated UTF-16 string; ours are ASCII.
    std::string String() {
        std::string text;
        for (std::uint16_t c = Word(); m_ok && c != 0; c = Word()) text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // A string, or 0xFFFF and an ordinal.
    std::string StringOrOrdinal(int& ordinal) {
        std::uint16_t first = Word();
        if (first == 0xFFFF) {
            ordinal = Word();
            return {};
        }
        if (first == 0) return {};
        // The first unit was an ordinary character, so step back and let String read it again. A
        // failed read returns 0 and has already left above.
        m_at -= 2;
        return String();
    }
    // Rounds up relative to the start of the buffer: 5 becomes 8, and 8 stays. This can pass the
    // end, which the next read catches.
    void AlignToDoubleWord() { m_at = (m_at + 3) & ~std::size_t{3}; }
    void Skip(std::size_t count) {
        if (m_at + count > m_size) Fail();
        else m_at += count;
    }

private:
    std::uint16_t Fail() {
        m_ok = false;
        // Moving to the end makes later reads fail too.
        m_at = m_size;
        return 0;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

std::string PredefinedClass(int ordinal) {
    switch (ordinal) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "#" + std::to_string(ordinal);
    }
}

constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT

}  // namespace

std::optional<DialogTemplateEx> ParseDialogTemplateEx(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    if (in.Word() != 1 || in.Word() != 0xFFFF) return std::nullopt;  // dlgVer, signature
    DialogTemplateEx dialog;
    in.DoubleWord();  // help ID
    in.DoubleWord();  // extended style
    dialog.style = in.DoubleWord();
    const int count = in.Word();
    in.Short();
    in.Short();
    dialog.width = in.Short();
    dialog.height = in.Short();
    int ordinal = -1;
    in.StringOrOrdinal(ordinal);  // menu
    in.StringOrOrdinal(ordinal);  // window class
    dialog.caption = in.String();
    // The font fields exist only with this bit set; reading them without it would eat into the
    // first control.
    if (dialog.style & kSetFont) {
        dialog.fontPoints = in.Word();
        in.Word();  // weight
        in.Byte();  // italic
        in.Byte();  // character set
        dialog.fontFace = in.String();
    }
    for (int i = 0; i < count && in.ok(); ++i) {
        in.AlignToDoubleWord();
        TemplateControl control;
        in.DoubleWord();  // help ID
        in.DoubleWord();  // extended style
        control.style = in.DoubleWord();
        control.x = in.Short();
        control.y = in.Short();
        control.width = in.Short();
        control.height = in.Short();
        control.id = static_cast<std::int32_t>(in.DoubleWord());
        int classOrdinal = -1;
        control.className = in.StringOrOrdinal(classOrdinal);
        if (classOrdinal >= 0) control.className = PredefinedClass(classOrdinal);
        control.text = in.StringOrOrdinal(control.textOrdinal);
        // The count is read first, which leaves the cursor at the data to be skipped.
        in.Skip(in.Word());  // creation data
        dialog.controls.push_back(control);
    }
    // The last control pushed may be cut short, so the whole dialog is dropped.
    if (!in.ok()) return std::nullopt;
    return dialog;
}

}  // namespace smoke
