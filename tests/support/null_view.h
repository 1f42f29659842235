// A dialog view that does nothing, for measuring the logic's own cost.
#pragma once

#include "app/dialog_view.h"

namespace updater::testing {

// Not final: a bench counts the boxes it would show.
struct NullView : DialogView {
    void ShowMessageBox(std::string_view, std::string_view) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetProgressRange(int, int) override {}
    void SetProgressStep(int) override {}
    void SetProgressPos(int) override {}
    void ProgressStepIt() override {}
    void SetFieldText(DialogField, std::string_view) override {}
    void EnableUpdateButton(bool) override {}
    bool IsShiftDown() override { return false; }
};

}  // namespace updater::testing
