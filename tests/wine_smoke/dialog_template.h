// Reads an extended dialog template (DLGTEMPLATEEX) as the resource compiler
// wrote it into a program, so its controls can be compared with the
// dialog's layout table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace smoke {

struct TemplateControl {
    std::uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int id = 0;
    std::string className;  // predefined classes by name: "Button", "Edit", "Static", ...
    std::string text;
    int textOrdinal = -1;  // a resource ordinal in place of the text (an icon)
};

struct DialogTemplateEx {
    std::uint32_t style = 0;
    int width = 0, height = 0;
    std::string caption;
    int fontPoints = 0;
    std::string fontFace;
    std::vector<TemplateControl> controls;
};

std::optional<DialogTemplateEx> ParseDialogTemplateEx(const std::uint8_t* data, std::size_t size);

}  // namespace smoke
