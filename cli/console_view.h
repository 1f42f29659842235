// The dialog view on a terminal: message boxes become lines on standard
// output (success) or standard error (errors), the progress bar a single
// redrawn line when the output is a terminal.
#pragma once

#include <ostream>
#include <string>

#include "app/dialog_view.h"

namespace updater::cli {

class ConsoleView final : public DialogView {
public:
    struct Settings {
        bool progressBar = false;     // standard output is a terminal
        bool allowDowngrade = false;  // stands for a held Shift key
        bool quietSuccess = false;    // JSON mode: the success text goes into the JSON only
    };
    ConsoleView(std::ostream& out, std::ostream& err, Settings settings)
        : m_out(out), m_err(err), m_settings(settings) {}

    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override { m_step = step; }
    void SetProgressPos(int pos) override;
    void ProgressStepIt() override;
    void SetFieldText(DialogField field, std::string_view text) override;
    void EnableUpdateButton(bool) override {}
    bool IsShiftDown() override { return m_settings.allowDowngrade; }

    const std::string& LastMessage() const { return m_lastMessage; }
    const std::string& LastCaption() const { return m_lastCaption; }
    const std::string& DeviceVersionText() const { return m_deviceVersion; }

    // Ends a progress line that is still open.
    void FinishProgressLine();

private:
    void DrawProgress();

    std::ostream& m_out;
    std::ostream& m_err;
    Settings m_settings;
    int m_low = 0;
    int m_high = 100;
    int m_step = 1;
    int m_pos = 0;
    bool m_lineOpen = false;
    std::string m_lastMessage;
    std::string m_lastCaption;
    std::string m_deviceVersion;
};

// The bar itself, for a position within [low, high]: "[####......]  12/31  38%".
std::string FormatProgressBar(int low, int high, int pos, int width = 30);

}  // namespace updater::cli
