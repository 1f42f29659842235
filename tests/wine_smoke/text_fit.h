// Whether a control shows its whole text: the text measured in the dialog's
// font against the control's client rectangle, from outside its process.
#pragma once

#include <windows.h>

#include <string>

namespace smoke {

// The dialog template's font as the dialog manager makes it at `dpi`.
HFONT MakeDialogFont(const char* face, int points, int dpi);

// The font's height in pixels: the height of a label one line (8 dialog
// units) high laid out in it.
int FontHeight(HFONT font);

// What of the control's text would be cut off in `font`, or "" when it all
// shows. Controls that draw no text of their own are never cut.
std::string TextOverflow(HWND control, HFONT font);

}  // namespace smoke
