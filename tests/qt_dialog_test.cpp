// The real Qt dialog driven through its widgets (offscreen), with the
// monitor running against the emulated device in fake time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/dialog_layout.h"
#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/release_word.h"
#include "platform/qt_dialog/app_icon.h"
#include "platform/qt_dialog/dialog_units.h"
#include "platform/qt_dialog/qt_update_dialog.h"
#include "platform/qt_dialog/run_dialog_program.h"
#include "tests/support/manual_clock.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using qt::QtUpdateDialog;
using testing::DeviceConfigFor;
using testing::ManualClock;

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

// Answers every modal message box with OK, remembering what it said.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                             QApplication::overrideCursor() != nullptr});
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

template <class Profile>
class QtDialogTest : public ::testing::Test {
protected:
    QtDialogTest() {
        g_DeviceRelease = 0;
        g_CheckSum = 0;
        view.SetHandlers({[this] { dlg.OnBnClickedUpdate(); }, [this] { dlg.OnClose(); },
                          [this](unsigned id) { return dlg.OnSysCommand(id); }});
    }
    ~QtDialogTest() override { dlg.StopMonitor(); }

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
        ASSERT_TRUE(WaitFor([&] { return !Text(IDC_EDIT_DEVICE).empty(); }));
    }

    std::string Text(int id) const {
        return static_cast<QLineEdit*>(view.Control(id))->text().toStdString();
    }
    QPushButton* UpdateButton() const { return static_cast<QPushButton*>(view.Control(IDC_BUTTON_UPDATE)); }
    QProgressBar* Progress() const { return static_cast<QProgressBar*>(view.Control(IDC_PROGRESS_UPDATE)); }

    ManualClock clock;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    QtUpdateDialog view{qt::Caption<Profile>(), qt::AppIcon(), qt::AboutLine<Profile>()};
    CUpdateFirmwareDlg<Profile> dlg{{bus, clock, view.Port()}};
};

using Profiles = ::testing::Types<ReceiverProfile, GamepadProfile>;
TYPED_TEST_SUITE(QtDialogTest, Profiles);

TYPED_TEST(QtDialogTest, StartsEmptyAndShowsTheDeviceWhenItArrives) {
    this->Start();
    EXPECT_EQ(this->view.windowTitle().toStdString(), TypeParam::kCaption);
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE), "");
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE_VERSION), "");
    EXPECT_EQ(this->Text(IDC_EDIT_FILE_VERSION), TypeParam::kBlockCount == 30 ? "V1.16" : "V1.34");
    EXPECT_FALSE(this->UpdateButton()->isEnabled());

    this->Plug({}, 0x0107);
    this->Identify();
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE), TypeParam::kDeviceText);
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE_VERSION), "V1.07");
    EXPECT_TRUE(this->UpdateButton()->isEnabled());

    // A screenshot for people to look at.
    std::filesystem::create_directories(SCREENSHOT_DIR);
    const auto path = std::string(SCREENSHOT_DIR) + "/" + std::string(TypeParam::kName) + "_updater.png";
    EXPECT_TRUE(this->view.grab().save(QString::fromStdString(path), "PNG"));
}

TYPED_TEST(QtDialogTest, UpdateRunsToTheEndWithTheSuccessBox) {
    this->Plug();
    this->Start();
    this->Identify();
    MessageBoxAnswerer answerer;
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "OK");
    EXPECT_EQ(answerer.boxes[0].text.rfind("Update and Verify OK!\nCheckSum:0x", 0), 0u);
    EXPECT_FALSE(answerer.boxes[0].waitCursorShown);
    EXPECT_EQ(this->Progress()->value(), TypeParam::kProgressRange);
    EXPECT_EQ(this->Progress()->maximum(), TypeParam::kProgressRange);
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE_VERSION), FormatRelease(TypeParam::Package().fileRelease));
    EXPECT_TRUE(this->device->Finished());  // the finish went out after the box closed
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(this->dlg.m_bBusy);
}

TYPED_TEST(QtDialogTest, AFailingUpdateShowsItsErrorAndKeepsTheButton) {
    EmulatedFaults faults;
    faults.wrongChecksumBlock = {3};
    this->Plug(faults);
    this->Start();
    this->Identify();
    MessageBoxAnswerer answerer;
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "Error");
    EXPECT_EQ(answerer.boxes[0].text, "Checksum error!");
    EXPECT_EQ(this->Progress()->value(), 3);  // blocks 0 to 2 verified
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(this->UpdateButton()->isEnabled());
    EXPECT_FALSE(this->device->Finished());
}

TYPED_TEST(QtDialogTest, RemovalWhileIdleEmptiesTheFields) {
    this->Plug();
    this->Start();
    this->Identify();
    this->device->Unplug();
    ASSERT_TRUE(this->clock.Step(200));
    ASSERT_TRUE(WaitFor([&] { return this->Text(IDC_EDIT_DEVICE).empty(); }));
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE_VERSION), "");
    EXPECT_FALSE(this->UpdateButton()->isEnabled());
    EXPECT_EQ(this->Progress()->value(), 0);
}

TYPED_TEST(QtDialogTest, ADeviceThatStopsAnsweringIsUnknown) {
    EmulatedFaults faults;
    faults.failReadAt = {2};
    this->Plug(faults);
    this->Start();
    this->Identify();
    EXPECT_EQ(this->Text(IDC_EDIT_DEVICE), "Unknown Device !");
    EXPECT_FALSE(this->UpdateButton()->isEnabled());
}

TYPED_TEST(QtDialogTest, UpdateAfterThePlugWasPulledShowsNothing) {
    this->Plug();
    this->Start();
    this->Identify();
    this->device->Unplug();
    MessageBoxAnswerer answerer;
    QTest::mouseClick(this->UpdateButton(), Qt::LeftButton);
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_FALSE(this->dlg.m_bBusy);
}

// Every way of ending the dialog stops the monitor first, in every state.
TYPED_TEST(QtDialogTest, ClosingEndsTheMonitorInEachState) {
    enum class State { kSearching, kConnected, kBlockedInRead };
    for (State state : {State::kSearching, State::kConnected, State::kBlockedInRead}) {
        for (int way = 0; way < 3; ++way) {
            ManualClock fakeClock;
            EmulatedHidBus hidBus;
            EmulatedFaults faults;
            if (state == State::kBlockedInRead) faults.silentReadAt = {1};
            if (state != State::kSearching)
                hidBus.AddDevice(std::make_shared<EmulatedDevice>(fakeClock, DeviceConfigFor<TypeParam>(0x0101, faults)));
            QtUpdateDialog dialog{qt::Caption<TypeParam>(), qt::AppIcon(), qt::AboutLine<TypeParam>()};
            auto logic = std::make_unique<CUpdateFirmwareDlg<TypeParam>>(DialogPorts{hidBus, fakeClock, dialog.Port()});
            dialog.SetHandlers({[&] { logic->OnBnClickedUpdate(); }, [&] { logic->OnClose(); },
                              [&](unsigned id) { return logic->OnSysCommand(id); }});
            logic->OnInitDialog();
            dialog.show();
            ASSERT_TRUE(fakeClock.WaitUntilSleeping());
            if (state != State::kSearching) {
                ASSERT_TRUE(fakeClock.Step(1000));
            }
            // The blocked read ends within its time limit.
            std::thread timeLimit([&] {
                if (state != State::kBlockedInRead) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                fakeClock.Advance(kReadTimeoutMs);
            });
            const auto start = std::chrono::steady_clock::now();
            if (way == 0) dialog.close();                                      // close button, Alt+F4
            if (way == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
            if (way == 2) QTest::keyClick(&dialog, Qt::Key_Return);
            timeLimit.join();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            EXPECT_FALSE(logic->m_pMonitorThread) << "state " << static_cast<int>(state) << " way " << way;
            EXPECT_FALSE(dialog.isVisible());
            logic.reset();
        }
    }
}

TYPED_TEST(QtDialogTest, ControlsFollowTheDialogTemplate) {
    const qt::DialogUnits units(this->view.font());
    const QSize size = units.ToPixels(0, 0, kUpdateDialogTemplate.width, kUpdateDialogTemplate.height).size();
    EXPECT_EQ(this->view.size(), size);
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
        const auto& control = kUpdateDialogControls[i];
        SCOPED_TRACE(std::string("control ") + control.text + " " + std::to_string(control.id));
        QWidget* widget = this->view.ControlAt(i);
        ASSERT_NE(widget, nullptr);
        const QRect want = units.ToPixels(control.x, control.y, control.width, control.height);
        const QRect got = widget->geometry();
        EXPECT_LE(std::abs(got.x() - want.x()), 1);
        EXPECT_LE(std::abs(got.y() - want.y()), 1);
        EXPECT_LE(std::abs(got.width() - want.width()), 1);
        EXPECT_LE(std::abs(got.height() - want.height()), 1);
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
    EXPECT_NE(line.find(std::string(TypeParam::kCaption)), std::string::npos);
    EXPECT_TRUE(this->view.isVisible());
}

}  // namespace
}  // namespace updater

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
