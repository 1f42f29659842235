// The real Qt dialog driven through its widgets (offscreen), with the
// monitor running against the emulated device in fake time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/dialog_controller.h"
#include "app/dialog_layout.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/release_word.h"
#include "platform/qt_dialog/app_icon.h"
#include "platform/qt_dialog/dialog_units.h"
#include "platform/qt_dialog/qt_about_dialog.h"
#include "platform/qt_dialog/qt_update_dialog.h"
#include "platform/qt_dialog/run_dialog_program.h"
#include "tests/support/manual_clock.h"
#include "tests/support/update_rig.h"

// Rectangles in failure messages as x, y, width, height.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "{" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << "}";
}

namespace updater {
namespace {

using qt::QtUpdateDialog;
using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::ManualClock;
using testing::ReceiverProduct;

// Processes events until `done` holds; real time only as a watchdog.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The message box on the screen, if any.
QMessageBox* OpenMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Asks `widget` to repaint and tells whether it did: the UI thread is free.
bool RepaintsWhenAsked(QWidget& widget) {
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } counter;
    widget.installEventFilter(&counter);
    widget.update();
    const bool painted = WaitFor([&] { return counter.count > 0; });
    widget.removeEventFilter(&counter);
    return painted;
}

// Answers every message box with OK, remembering what it said.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QWidget& dialog) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &dialog] {
            auto* box = OpenMessageBox();
            if (!box) return;
            boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                             dialog.cursor().shape() == Qt::WaitCursor});
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(5);
    }
    struct Box {
        std::string caption;
        std::string text;
        bool waitCursorShown;
    };
    std::vector<Box> boxes;

private:
    QTimer m_timer;
};

// A release as the dialog shows it, "V1.16" for 0x0116, written out here so
// that the file's release is checked whatever the build packages.
std::string ShownRelease(std::uint32_t release) {
    char text[16];
    std::snprintf(text, sizeof text, "V%X.%02X", static_cast<unsigned>(release >> 8), static_cast<unsigned>(release & 0xFF));
    return text;
}

template <class Profile>
class QtDialogTest : public ::testing::Test {
protected:
    QtDialogTest() {
        view.SetHandlers({[this] { dlg.OnUpdateClicked(); }, [this] { return dlg.OnClose(); },
                          [this](MenuCommand command) { dlg.OnSystemMenu(command); }});
    }
    ~QtDialogTest() override { dlg.OnClose(); }

    void Start() {
        dlg.OnInitDialog();
        view.show();
        ASSERT_TRUE(clock.WaitUntilSleeping());
        QCoreApplication::processEvents();
    }

    std::shared_ptr<EmulatedDevice> Plug(EmulatedFaults faults = {}, std::uint32_t release = 0x0101) {
        device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<Profile>(release, faults));
        bus.AddDevice(device);
        return device;
    }

    // Lets the monitor search once and the UI show what it found.
    void Identify() {
        ASSERT_TRUE(clock.Step(1000));
        ASSERT_TRUE(WaitFor([&] { return !Text(DialogField::kDevice).empty(); }));
    }

    // Clicks Update, lets the monitor take its grace, and waits until the
    // update has shown its box and the monitor sleeps again.
    void ClickUpdate(MessageBoxAnswerer& answerer, std::size_t boxes = 1) {
        const auto sleeps = clock.SleepsStarted();
        QTest::mouseClick(UpdateButton(), Qt::LeftButton);
        EXPECT_FALSE(UpdateButton()->isEnabled());  // at once, before any device work
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
        clock.Advance(100);
        ASSERT_TRUE(WaitFor([&] { return answerer.boxes.size() >= boxes; }));
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 2));
        QCoreApplication::processEvents();
    }

    std::string Text(DialogField field) const {
        return static_cast<QLineEdit*>(view.Control(ControlOf(field)))->text().toStdString();
    }
    QPushButton* UpdateButton() const { return static_cast<QPushButton*>(view.Control(DialogControl::kUpdateButton)); }
    QProgressBar* Progress() const { return static_cast<QProgressBar*>(view.Control(DialogControl::kProgressBar)); }

    ManualClock clock;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    QtUpdateDialog view{qt::Caption(Profile::kProfile), qt::AppIcon(), qt::AboutLine(Profile::kProfile)};
    DialogController dlg{Profile::kProfile, Profile::Package(), {bus, clock, view.Port()}};
};

using Profiles = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(QtDialogTest, Profiles);

TYPED_TEST(QtDialogTest, StartsEmptyAndShowsTheDeviceWhenItArrives) {
    this->Start();
    EXPECT_EQ(this->view.windowTitle().toStdString(), TypeParam::kProfile.caption);
    EXPECT_EQ(this->Text(DialogField::kDevice), "");
    EXPECT_EQ(this->Text(DialogField::kDeviceVersion), "");
    EXPECT_EQ(this->Text(DialogField::kFileVersion), ShownRelease(TypeParam::Package().fileRelease));
    EXPECT_FALSE(this->UpdateButton()->isEnabled());

    this->Plug({}, 0x0107);
    this->Identify();
    EXPECT_EQ(this->Text(DialogField::kDevice), TypeParam::kProfile.deviceText);
    EXPECT_EQ(this->Text(DialogField::kDeviceVersion), "V1.07");
    EXPECT_TRUE(this->UpdateButton()->isEnabled());

    // A screenshot for people to look at.
    std::filesystem::create_directories(SCREENSHOT_DIR);
    const auto path = std::string(SCREENSHOT_DIR) + "/" + std::string(TypeParam::kProfile.name) + "_updater.png";
    EXPECT_TRUE(this->view.grab().save(QString::fromStdString(path), "PNG"));
}

TYPED_TEST(QtDialogTest, UpdateRunsToTheEndWithTheSuccessBox) {
    this->Plug();
    this->Start();
    this->Identify();
    MessageBoxAnswerer answerer(this->view);
    this->ClickUpdate(answerer);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "OK");
    EXPECT_EQ(answerer.boxes[0].text.rfind("Update and Verify OK!\nCheckSum:0x", 0), 0u);
    EXPECT_FALSE(answerer.boxes[0].waitCursorShown);
    EXPECT_EQ(this->Progress()->value(), TypeParam::kProgressRange);
    EXPECT_EQ(this->Progress()->maximum(), TypeParam::kProgressRange);
    EXPECT_EQ(this->Text(DialogField::kDeviceVersion), FormatRelease(TypeParam::Package().fileRelease));
    EXPECT_TRUE(this->device->Finished());  // the finish went out after the box closed
    EXPECT_NE(this->view.cursor().shape(), Qt::WaitCursor);
}

TYPED_TEST(QtDialogTest, AFailingUpdateShowsItsErrorAndKeepsTheButton) {
    EmulatedFaults faults;
    faults.wrongChecksumBlock = {3};
    this->Plug(faults);
    this->Start();
    this->Identify();
    MessageBoxAnswerer answerer(this->view);
    this->ClickUpdate(answerer);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "Error");
    // The fixed message first; under it, where and why.
    const std::string text = answerer.boxes[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Checksum error!");
    EXPECT_NE(text.find("\nreport "), std::string::npos) << text;
    EXPECT_NE(text.find("(block 3, checksum reply): the device's checksum differs from the package's"), std::string::npos)
        << text;
    EXPECT_EQ(this->Progress()->value(), 3);  // blocks 0 to 2 verified
    EXPECT_NE(this->view.cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(WaitFor([&] { return this->UpdateButton()->isEnabled(); }));
    EXPECT_FALSE(this->device->Finished());
}

TYPED_TEST(QtDialogTest, RemovalWhileIdleEmptiesTheFields) {
    this->Plug();
    this->Start();
    this->Identify();
    this->device->Unplug();
    ASSERT_TRUE(this->clock.Step(200));
    ASSERT_TRUE(WaitFor([&] { return this->Text(DialogField::kDevice).empty(); }));
    EXPECT_EQ(this->Text(DialogField::kDeviceVersion), "");
    EXPECT_FALSE(this->UpdateButton()->isEnabled());
    EXPECT_EQ(this->Progress()->value(), 0);
}

TYPED_TEST(QtDialogTest, ADeviceThatStopsAnsweringIsUnknown) {
    EmulatedFaults faults;
    faults.failReadAt = {2};
    this->Plug(faults);
    this->Start();
    this->Identify();
    EXPECT_EQ(this->Text(DialogField::kDevice), "Unknown Device !");
    EXPECT_FALSE(this->UpdateButton()->isEnabled());
}

TYPED_TEST(QtDialogTest, UpdateAfterThePlugWasPulledShowsNothing) {
    this->Plug();
    this->Start();
    this->Identify();
    this->device->Unplug();
    MessageBoxAnswerer answerer(this->view);
    const auto sleeps = this->clock.SleepsStarted();
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 1));
    this->clock.Advance(100);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 2));
    ASSERT_TRUE(WaitFor([&] { return this->Text(DialogField::kDevice).empty(); }));
    EXPECT_TRUE(answerer.boxes.empty());
}

// While the monitor's thread flashes, the window keeps handling events: the
// button is disabled, the wait cursor is over the dialog, and the progress
// moves block by block.
TYPED_TEST(QtDialogTest, TheWindowStaysResponsiveDuringAnUpdate) {
    EmulatedFaults faults;
    faults.silentReadAt = {9};  // an erase or write reply that never comes, a block in
    this->Plug(faults);
    this->Start();
    this->Identify();
    MessageBoxAnswerer answerer(this->view);
    const auto sleeps = this->clock.SleepsStarted();
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 1));
    this->clock.Advance(100);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 2));  // blocked in the silent read
    ASSERT_TRUE(WaitFor([&] { return this->Progress()->value() > 0; }));
    ASSERT_TRUE(RepaintsWhenAsked(*this->Progress()));
    EXPECT_FALSE(this->UpdateButton()->isEnabled());
    EXPECT_EQ(this->view.cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(answerer.boxes.empty());
    this->clock.Advance(kReadTimeoutMs);
    ASSERT_TRUE(WaitFor([&] { return answerer.boxes.size() == 1; }));
    EXPECT_EQ(answerer.boxes[0].caption, "OK");
}

// Enter presses Update while it is enabled, wherever the focus is (the
// first focus is the read-only Device field); otherwise it does nothing.
// It never closes the dialog.
TYPED_TEST(QtDialogTest, EnterPressesUpdateOnlyWhileEnabledAndNeverCloses) {
    this->Plug();
    this->Start();
    this->view.activateWindow();
    this->view.Control(DialogControl::kDeviceField)->setFocus();
    QTest::keyClick(&this->view, Qt::Key_Return);  // nothing found yet: Update is disabled
    EXPECT_TRUE(this->view.isVisible());
    EXPECT_TRUE(this->dlg.MonitorRunning());
    EXPECT_FALSE(this->dlg.Closing());

    this->Identify();
    ASSERT_TRUE(this->UpdateButton()->isDefault());
    MessageBoxAnswerer answerer(this->view);
    const auto sleeps = this->clock.SleepsStarted();
    QTest::keyClick(this->view.Control(DialogControl::kDeviceField), Qt::Key_Return);
    EXPECT_TRUE(this->view.isVisible());
    EXPECT_FALSE(this->UpdateButton()->isEnabled());  // pressed: the update has begun
    EXPECT_FALSE(this->UpdateButton()->isDefault());
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 1));
    this->clock.Advance(100);
    ASSERT_TRUE(WaitFor([&] { return answerer.boxes.size() == 1; }));
    EXPECT_EQ(answerer.boxes[0].caption, "OK");

    QTest::keyClick(&this->view, Qt::Key_Enter);
    EXPECT_TRUE(this->view.isVisible());
    EXPECT_FALSE(this->dlg.Closing());
}

// Every way of closing the dialog returns at once, in every state; the
// window goes once the monitor has ended: at once, after a read's time
// limit, or once an update that has begun has ended, painting until then.
TYPED_TEST(QtDialogTest, ClosingNeverWaitsAndTheWindowGoesWhenTheMonitorEnds) {
    enum class State { kSearching, kConnected, kBlockedInRead, kFlashing, kSuccessBoxOpen, kErrorBoxOpen };
    for (State state : {State::kSearching, State::kConnected, State::kBlockedInRead, State::kFlashing,
                        State::kSuccessBoxOpen, State::kErrorBoxOpen}) {
        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE("state " + std::to_string(static_cast<int>(state)) + " way " + std::to_string(way));
            ManualClock fakeClock;
            EmulatedHidBus hidBus;
            EmulatedFaults faults;
            if (state == State::kBlockedInRead) faults.silentReadAt = {1};
            if (state == State::kFlashing) faults.silentReadAt = {9};  // an erase or write reply, a block in
            if (state == State::kErrorBoxOpen) faults.failWriteAt = {20};
            std::shared_ptr<EmulatedDevice> ours;
            if (state != State::kSearching) {
                ours = std::make_shared<EmulatedDevice>(fakeClock, DeviceConfigFor<TypeParam>(0x0101, faults));
                hidBus.AddDevice(ours);
            }
            QtUpdateDialog dialog{qt::Caption(TypeParam::kProfile), qt::AppIcon(), qt::AboutLine(TypeParam::kProfile)};
            auto logic = std::make_unique<DialogController>(TypeParam::kProfile, TypeParam::Package(),
                                                            DialogPorts{hidBus, fakeClock, dialog.Port()});
            dialog.SetHandlers({[&] { logic->OnUpdateClicked(); }, [&] { return logic->OnClose(); },
                                [&](MenuCommand command) { logic->OnSystemMenu(command); }});
            logic->OnInitDialog();
            dialog.show();
            ASSERT_TRUE(fakeClock.WaitUntilSleeping());
            if (state != State::kSearching) {
                ASSERT_TRUE(fakeClock.Step(1000));
            }
            auto* update = static_cast<QPushButton*>(dialog.Control(DialogControl::kUpdateButton));
            const bool updating = state == State::kFlashing || state == State::kSuccessBoxOpen ||
                                  state == State::kErrorBoxOpen;
            if (updating) {
                ASSERT_TRUE(WaitFor([&] { return update->isEnabled(); }));
                const auto sleeps = fakeClock.SleepsStarted();
                QTest::mouseClick(update, Qt::LeftButton);
                ASSERT_TRUE(fakeClock.WaitForSleepsStarted(sleeps + 1));
                fakeClock.Advance(100);
                if (state == State::kFlashing) {
                    ASSERT_TRUE(fakeClock.WaitForSleepsStarted(sleeps + 2));
                }
            }
            auto close = [&] {
                if (way == 0) dialog.close();  // close button, Alt+F4
                if (way == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
            };
            if (state == State::kSuccessBoxOpen || state == State::kErrorBoxOpen) {
                // The box is open in its own loop; the close comes from there.
                bool closedFromBox = false;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (!OpenMessageBox() || closedFromBox) return;
                    closedFromBox = true;
                    close();
                });
                poll.start(5);
                ASSERT_TRUE(WaitFor([&] { return closedFromBox && !dialog.isVisible(); }));
                EXPECT_EQ(OpenMessageBox(), nullptr);
            } else {
                const auto start = std::chrono::steady_clock::now();
                close();
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
                if (state == State::kBlockedInRead || state == State::kFlashing) {
                    // The monitor waits in a read: the window stays, and keeps painting.
                    QCoreApplication::processEvents();
                    EXPECT_TRUE(dialog.isVisible());
                    EXPECT_TRUE(logic->Closing());
                    EXPECT_EQ(dialog.windowTitle().contains(QStringLiteral("closes when the update ends")),
                              state == State::kFlashing);
                    EXPECT_TRUE(RepaintsWhenAsked(*dialog.Control(DialogControl::kProgressBar)));
                    fakeClock.Advance(kReadTimeoutMs);
                }
                ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
            }
            EXPECT_TRUE(WaitFor([&] { return logic->Closing(); }));
            logic->CloseAndWait();  // returns at once: the monitor has ended
            if (state == State::kFlashing || state == State::kSuccessBoxOpen) {
                EXPECT_TRUE(ours->Finished());
            }
            if (state == State::kErrorBoxOpen) {
                EXPECT_FALSE(ours->Finished());
            }
            logic.reset();
            QCoreApplication::processEvents();
        }
    }
}

// A second close during an update stops it before its next report: no
// finish, and the device stays in its bootloader.
TYPED_TEST(QtDialogTest, ASecondCloseDuringAnUpdateStopsItBeforeTheNextReport) {
    EmulatedFaults faults;
    faults.silentReadAt = {9};
    this->Plug(faults);
    this->Start();
    this->Identify();
    const auto sleeps = this->clock.SleepsStarted();
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 1));
    this->clock.Advance(100);
    ASSERT_TRUE(this->clock.WaitForSleepsStarted(sleeps + 2));  // in the silent read
    this->view.close();
    this->view.close();
    EXPECT_TRUE(this->view.isVisible());
    auto sent = [&] {
        std::size_t n = 0;
        for (const auto& line : this->device->Trace().Lines()) n += line.rfind(">", 0) == 0;
        return n;
    };
    const auto sentBefore = sent();
    this->clock.Advance(kReadTimeoutMs);
    ASSERT_TRUE(WaitFor([&] { return !this->view.isVisible(); }));
    EXPECT_FALSE(this->device->Finished());
    EXPECT_TRUE(this->device->Present());
    EXPECT_EQ(sent(), sentBefore);
}

// The pixel rectangles written out, measured once with the font the offscreen
// platform gives the dialogs here (DejaVu Sans at 11 px, dialog base units 7
// by 13): a conversion that rounds, scales or swaps otherwise moves them.
// Each is the template's dialog units through x * 7 / 4 and y * 13 / 8,
// rounded to the nearest pixel.
constexpr std::array<QRect, kUpdateDialogControls.size()> kExpectedControlPixels{{
    {133, 255, 105, 26},  // Update
    {7, 11, 362, 101},    // Device Information:
    {46, 41, 51, 13},     // Device:
    {114, 33, 247, 23},   // the device
    {46, 80, 107, 13},    // Device Version:
    {179, 75, 182, 23},   // the device's release
    {7, 122, 361, 62},    // File Information:
    {44, 153, 96, 13},    // File Version:
    {177, 148, 182, 23},  // the file's release
    {5, 195, 364, 96},    // Update Progress
    {16, 221, 345, 24},   // the progress bar
}};
constexpr QSize kExpectedDialogPixels{376, 299};

TYPED_TEST(QtDialogTest, ControlsFollowTheDialogTemplate) {
    const QFontInfo font(this->view.font());
    if (font.family() != QStringLiteral("DejaVu Sans") || font.pixelSize() != 11)
        GTEST_SKIP() << "the rectangles were measured with DejaVu Sans at 11 px; this system gives "
                     << font.family().toStdString() << " at " << font.pixelSize() << " px";
    const qt::DialogUnits units(this->view.font());
    EXPECT_EQ(units.BaseX(), 7);
    EXPECT_EQ(units.BaseY(), 13);
    EXPECT_EQ(this->view.size(), kExpectedDialogPixels);
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
        const auto& control = kUpdateDialogControls[i];
        SCOPED_TRACE(std::string("control ") + control.text + " " + std::to_string(static_cast<int>(control.control)));
        QWidget* widget = this->view.ControlAt(i);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), kExpectedControlPixels[i]);
        EXPECT_EQ(widget->isEnabled(), !(control.style & kStyleDisabled));
        switch (control.kind) {
        case ControlKind::kPushButton:
            EXPECT_EQ(static_cast<QPushButton*>(widget)->text().toStdString(), control.text);
            break;
        case ControlKind::kGroupBox:
            EXPECT_EQ(static_cast<QGroupBox*>(widget)->title().toStdString(), control.text);
            break;
        case ControlKind::kStatic:
            EXPECT_EQ(static_cast<QLabel*>(widget)->text().toStdString(), control.text);
            break;
        case ControlKind::kEdit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask,
                      (control.style & kStyleCentered) ? Qt::AlignHCenter : Qt::AlignLeft);
            break;
        }
        case ControlKind::kProgress:
            EXPECT_FALSE(static_cast<QProgressBar*>(widget)->isTextVisible());
            break;
        case ControlKind::kIcon:
        case ControlKind::kList:
            break;
        }
    }
}

TYPED_TEST(QtDialogTest, F1OpensTheAboutBox) {
    this->Start();
    std::string title, line;
    QTimer::singleShot(20, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!about) return;
        title = about->windowTitle().toStdString();
        for (auto* label : about->findChildren<QLabel*>())
            if (!label->text().isEmpty()) line = label->text().toStdString();
        about->accept();
    });
    QTest::keyClick(&this->view, Qt::Key_F1);
    EXPECT_EQ(title, "About");
    EXPECT_NE(line.find(std::string(TypeParam::kProfile.caption)), std::string::npos);
    // The version --version prints, whole.
    EXPECT_NE(line.find(", Version " UPDATER_VERSION "\n"), std::string::npos) << line;
    EXPECT_TRUE(this->view.isVisible());
}

// Tab walks the controls top to bottom, and Update takes the focus when it
// becomes usable (Enter or Space then presses it), but never from a control
// the user moved to: a field a screen-reader user is reading keeps the focus
// when an update ends.
TYPED_TEST(QtDialogTest, UpdateTakesTheFocusWhenEnabledUnlessTheUserMovedIt) {
    EmulatedFaults faults;
    faults.wrongChecksumBlock = {3};  // each update fails, and Update comes back
    this->Plug(faults);
    this->Start();
    this->view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&this->view));
    QWidget* deviceField = this->view.Control(DialogControl::kDeviceField);
    QWidget* deviceVersion = this->view.Control(DialogControl::kDeviceVersionField);
    QWidget* fileVersion = this->view.Control(DialogControl::kFileVersionField);
    EXPECT_EQ(QApplication::focusWidget(), deviceField);  // Update is disabled yet

    this->Identify();
    EXPECT_EQ(QApplication::focusWidget(), this->UpdateButton());
    std::vector<std::pair<QWidget*, QImage>> focusedLooks;
    for (QWidget* next : {deviceField, deviceVersion, fileVersion, static_cast<QWidget*>(this->UpdateButton())}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->accessibleName().toStdString();
        focusedLooks.emplace_back(next, next->grab().toImage());
    }
    // The focus shows: each field looks different without it. (Update, the
    // default button, is drawn highlighted with the focus or without.)
    for (const auto& [widget, focused] : focusedLooks) {
        if (widget == this->UpdateButton()) continue;
        (widget == deviceField ? deviceVersion : deviceField)->setFocus(Qt::OtherFocusReason);
        EXPECT_NE(widget->grab().toImage(), focused) << "the field at y " << widget->y();
    }
    this->UpdateButton()->setFocus(Qt::OtherFocusReason);

    // Pressed from the keyboard: the focus goes on while it is disabled, and
    // comes back when the update has ended.
    MessageBoxAnswerer answerer(this->view);
    auto updateFromTheKeyboard = [&] {
        const auto sleeps = this->clock.SleepsStarted();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!this->clock.WaitForSleepsStarted(sleeps + 1)) return false;
        this->clock.Advance(100);
        if (!WaitFor([&] { return answerer.boxes.size() == 1 && this->UpdateButton()->isEnabled(); })) return false;
        answerer.boxes.clear();
        // The box took the activation; a window manager hands it back.
        this->view.activateWindow();
        return QTest::qWaitForWindowActive(&this->view);
    };
    ASSERT_TRUE(updateFromTheKeyboard());
    EXPECT_EQ(QApplication::focusWidget(), this->UpdateButton());

    // The user tabbed to a field: it keeps the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), deviceVersion);
    ASSERT_TRUE(updateFromTheKeyboard());
    EXPECT_EQ(QApplication::focusWidget(), deviceVersion);
}

// The room a control's style leaves for its text, and the text, for the
// controls that show one.
struct TextRoom {
    QRect room;
    QString text;
    bool wraps = false;
};

std::optional<TextRoom> RoomForText(QWidget& widget) {
    QStyle* style = widget.style();
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        if (label->text().isEmpty()) return std::nullopt;  // the About box's icon
        return TextRoom{label->contentsRect(), label->text(), label->wordWrap()};
    }
    if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return TextRoom{style->subElementRect(QStyle::SE_PushButtonContents, &option, button), button->text()};
    }
    if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        // The title's own rectangle is as wide as the text: what of it lies
        // within the box is the room.
        const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        return TextRoom{title & group->rect(), group->title()};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        // QLineEdit keeps two pixels on each side within its contents.
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, edit).adjusted(2, 0, -2, 0);
        return TextRoom{contents, edit->text()};
    }
    return std::nullopt;
}

// Every text of `window` fits its control, as the font's metrics measure it.
void ExpectTextsFit(QWidget& window) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto room = RoomForText(*widget);
        if (!room) continue;
        SCOPED_TRACE(room->text.toStdString());
        const QFontMetricsF metrics(widget->font(), widget);
        if (room->wraps) {
            EXPECT_LE(static_cast<QLabel*>(widget)->heightForWidth(room->room.width()), room->room.height());
            continue;
        }
        const QSizeF needed = metrics.size(0, room->text);
        EXPECT_LE(needed.width(), room->room.width());
        EXPECT_LE(needed.height(), room->room.height());
    }
}

// The scale of this run, as ctest sets it (QT_SCALE_FACTOR).
QString ScaleName() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() ? QStringLiteral("1") : scale;
}

void SaveScreenshot(QWidget& window, const std::string& name) {
    std::filesystem::create_directories(SCREENSHOT_DIR);
    const QString path = QStringLiteral(SCREENSHOT_DIR "/%1@%2x.png").arg(QString::fromStdString(name), ScaleName());
    EXPECT_TRUE(window.grab().save(path, "PNG")) << path.toStdString();
}

// No text is clipped at this run's scale (ctest runs this at 1, 1.25, 1.5
// and 2), in the dialog showing a device and in the About box; screenshots
// of both are left for people to look at.
TYPED_TEST(QtDialogTest, EveryTextFitsItsControlAtThisScale) {
    SCOPED_TRACE("scale " + ScaleName().toStdString());
    this->Plug({}, 0x0107);
    this->Start();
    this->Identify();
    QCoreApplication::processEvents();
    ExpectTextsFit(this->view);
    SaveScreenshot(this->view, std::string(TypeParam::kProfile.name) + "_updater");

    qt::QtAboutDialog about(this->view.windowIcon(), qt::AboutLine(TypeParam::kProfile), &this->view);
    about.show();
    QCoreApplication::processEvents();
    ExpectTextsFit(about);
    SaveScreenshot(about, std::string(TypeParam::kProfile.name) + "_about");
}

// With several devices the list comes under the device's group and what is
// below moves down by its rows, every list line whole at this run's scale;
// the user's line is what Update takes; and once one device is left, the
// dialog is the one-device dialog again, to the pixel.
TYPED_TEST(QtDialogTest, EveryTextFitsItsControlAtThisScaleWithTheDeviceList) {
    SCOPED_TRACE("scale " + ScaleName().toStdString());
    std::vector<std::shared_ptr<EmulatedDevice>> devices;
    for (std::uint32_t i = 0; i < 3; ++i) {
        devices.push_back(std::make_shared<EmulatedDevice>(this->clock, DeviceConfigFor<TypeParam>(0x0133 - i)));
        this->bus.AddDevice(devices.back());
    }
    this->Start();
    const QSize oneDeviceSize = this->view.size();
    std::vector<QRect> oneDeviceGeometry;
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i)
        oneDeviceGeometry.push_back(this->view.ControlAt(i)->geometry());
    this->Identify();
    auto* list = static_cast<QListWidget*>(this->view.Control(DialogControl::kDeviceList));
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->item(0)->text().toStdString(), "All 3 " + std::string(TypeParam::kProfile.name) + "s");

    const qt::DialogUnits units(this->view.font());
    EXPECT_EQ(this->view.size(),
              units.ToPixels(0, 0, kUpdateDialogTemplate.width, kUpdateDialogTemplate.height + kDeviceListHeight).size());
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
        const auto& control = kUpdateDialogControls[i];
        SCOPED_TRACE(control.text);
        EXPECT_EQ(this->view.ControlAt(i)->geometry(),
                  units.ToPixels(control.x, RowWithDeviceList(control.y, true), control.width, control.height));
    }
    QCoreApplication::processEvents();
    ExpectTextsFit(this->view);
    const QFontMetricsF metrics(list->font(), list);
    for (int row = 0; row < list->count(); ++row) {
        SCOPED_TRACE(list->item(row)->text().toStdString());
        const QRect line = list->visualItemRect(list->item(row));
        EXPECT_LE(metrics.horizontalAdvance(list->item(row)->text()), line.width());
        EXPECT_TRUE(list->viewport()->rect().contains(line)) << "every line in sight without scrolling";
    }
    SaveScreenshot(this->view, std::string(TypeParam::kProfile.name) + "_updater_several");

    // The line chosen names the device Update takes; the first, all of them.
    DialogView& port = this->view.Port();
    EXPECT_EQ(port.ChosenDevices().size(), 3u);
    list->setCurrentRow(2);
    ASSERT_EQ(port.ChosenDevices().size(), 1u);
    EXPECT_EQ(list->item(2)->text().toStdString().rfind(port.ChosenDevices()[0] + ", ", 0), 0u);

    devices[0]->Unplug();
    devices[1]->Unplug();
    ASSERT_TRUE(this->clock.Step(1000));
    ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
    EXPECT_TRUE(port.ChosenDevices().empty());
    EXPECT_EQ(this->Text(DialogField::kDevice), TypeParam::kProfile.deviceText);
    EXPECT_EQ(this->view.size(), oneDeviceSize);
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i)
        EXPECT_EQ(this->view.ControlAt(i)->geometry(), oneDeviceGeometry[i]) << kUpdateDialogControls[i].text;
}

// The dialog opens in the middle of its screen, and the About box in the
// middle of the dialog (a frame's decoration may shift them a pixel or two).
TYPED_TEST(QtDialogTest, TheDialogOpensCentredAndItsAboutBoxOverIt) {
    this->Start();
    QCoreApplication::processEvents();
    auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 4; };
    const QPoint screenCentre = this->view.screen()->availableGeometry().center();
    EXPECT_TRUE(near(this->view.frameGeometry().center(), screenCentre))
        << "dialog at " << this->view.frameGeometry().center().x() << "," << this->view.frameGeometry().center().y();

    qt::QtAboutDialog about(this->view.windowIcon(), qt::AboutLine(TypeParam::kProfile), &this->view);
    about.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(about.frameGeometry().center(), this->view.frameGeometry().center()))
        << "About box at " << about.frameGeometry().center().x() << "," << about.frameGeometry().center().y();
}

}  // namespace
}  // namespace updater

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
