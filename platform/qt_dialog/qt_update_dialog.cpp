#include "platform/qt_dialog/qt_update_dialog.h"

#include <QApplication>
#include <algorithm>
#include <tuple>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "platform/qt_dialog/dialog_units.h"
#include "platform/qt_dialog/qt_about_dialog.h"
#include "platform/qt_dialog/user_focus_watch.h"

namespace updater::qt {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The "&About." mnemonic is the menu's business; the text stays as it is.
QString MenuText() { return QString::fromLatin1(kAboutMenuText); }

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromLatin1(control.text);
    switch (control.kind) {
    case ControlKind::kPushButton: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::kGroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::kStatic:
        return new QLabel(text, parent);
    case ControlKind::kEdit: {
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(control.style & kStyleReadOnly);
        edit->setAlignment((control.style & kStyleCentered) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        // The dialog's own menu (About) wherever the Menu key is pressed;
        // Ctrl+C still copies a field's text.
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        return edit;
    }
    case ControlKind::kProgress: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);  // a plain smooth bar
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::kIcon:
        return new QLabel(parent);
    case ControlKind::kList: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Each line whole, as a screen reader reads it.
        list->setTextElideMode(Qt::ElideNone);
        list->setContextMenuPolicy(Qt::NoContextMenu);
        return list;
    }
    }
    return nullptr;
}

bool Encloses(const ControlTemplate& outer, const ControlTemplate& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// What a screen reader says for each control. A label names the control
// that follows it in the template (the buddy relation is what assistive
// tools read); the progress bar, which has no label, is named after the
// group box around it.
void NameControls(const std::vector<QWidget*>& widgets) {
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
        const auto& control = kUpdateDialogControls[i];
        if (control.kind == ControlKind::kStatic && i + 1 < kUpdateDialogControls.size() &&
            kUpdateDialogControls[i + 1].kind == ControlKind::kEdit)
            static_cast<QLabel*>(widgets[i])->setBuddy(widgets[i + 1]);
        if (control.kind != ControlKind::kProgress) continue;
        for (const auto& group : kUpdateDialogControls)
            if (group.kind == ControlKind::kGroupBox && Encloses(group, control))
                widgets[i]->setAccessibleName(QString::fromLatin1(group.text));
    }
}

// Tab follows the eye: top to bottom, then left to right, the device list
// at its place among them. The read-only fields stay in the chain so that a
// screen-reader user can read them; Qt leaves the hidden list out.
void ChainFocusInVisualOrder(const std::vector<std::pair<const ControlTemplate*, QWidget*>>& controls) {
    std::vector<std::pair<const ControlTemplate*, QWidget*>> chain;
    for (const auto& control : controls)
        if (control.second->focusPolicy() & Qt::TabFocus) chain.push_back(control);
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first->y, a.first->x) < std::tie(b.first->y, b.first->x);
    });
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
}

}  // namespace

QtUpdateDialog::QtUpdateDialog(const QString& caption, const QIcon& icon, const QString& aboutLine)
    : m_aboutLine(aboutLine),
      m_caption(caption),
      m_port(static_cast<DialogView&>(*this), [this] {
          QMetaObject::invokeMethod(this, [this] { m_port.Drain(); }, Qt::QueuedConnection);
      }) {
    m_focusWatch = new UserFocusWatch(*this);
    setWindowTitle(caption);
    setWindowIcon(icon);
    setFont(DialogFont(kUpdateDialogTemplate.fontFace, kUpdateDialogTemplate.fontPoints));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const DialogUnits units(font());
    setFixedSize(units.ToPixels(0, 0, kUpdateDialogTemplate.width, kUpdateDialogTemplate.height).size());

    // Group boxes first, so the controls inside them stay on top.
    m_byIndex.resize(kUpdateDialogControls.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
            const auto& control = kUpdateDialogControls[i];
            if ((control.kind == ControlKind::kGroupBox) != (pass == 0)) continue;
            QWidget* widget = MakeControl(control, this);
            widget->setGeometry(units.ToPixels(control.x, control.y, control.width, control.height));
            widget->setEnabled(!(control.style & kStyleDisabled));
            m_byIndex[i] = widget;
            if (widget->focusPolicy() & Qt::TabFocus) m_focusWatch->Watch(*widget);
            if (control.control != DialogControl::kUnnamed) m_byControl[control.control] = widget;
        }
    }
    m_progress = static_cast<QProgressBar*>(m_byControl.at(DialogControl::kProgressBar));
    m_update = static_cast<QPushButton*>(m_byControl.at(DialogControl::kUpdateButton));
    NameControls(m_byIndex);

    // The device list, hidden until several devices are present; named by
    // its group, as the bar is.
    m_listGroup = static_cast<QGroupBox*>(MakeControl(kDeviceListControls[0], this));
    m_list = static_cast<QListWidget*>(MakeControl(kDeviceListControls[1], this));
    m_list->setAccessibleName(QString::fromLatin1(kDeviceListControls[0].text));
    m_byControl[DialogControl::kDeviceList] = m_list;
    m_focusWatch->Watch(*m_list);
    m_listGroup->lower();
    m_listGroup->hide();
    m_list->hide();

    std::vector<std::pair<const ControlTemplate*, QWidget*>> chain;
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) chain.emplace_back(&kUpdateDialogControls[i], m_byIndex[i]);
    chain.emplace_back(&kDeviceListControls[1], m_list);
    ChainFocusInVisualOrder(chain);

    connect(m_update, &QPushButton::clicked, this, [this] {
        if (m_handlers.update) m_handlers.update();
    });
}

QWidget* QtUpdateDialog::Control(DialogControl control) const {
    auto it = m_byControl.find(control);
    return it == m_byControl.end() ? nullptr : it->second;
}

QWidget* QtUpdateDialog::ControlAt(std::size_t templateIndex) const {
    return templateIndex < m_byIndex.size() ? m_byIndex[templateIndex] : nullptr;
}

// Not modal to Qt: a window blocked by a modal box drops the window
// manager's close request, and a close must reach the dialog while the
// result box is open. The button is disabled meanwhile, so nothing else
// can start.
void QtUpdateDialog::ShowMessageBox(std::string_view text, std::string_view caption) {
    QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, this);
    // An error box carries the system's own words: never taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    m_openBoxes.push_back(&box);
    box.show();
    loop.exec();
    m_openBoxes.erase(std::find(m_openBoxes.begin(), m_openBoxes.end(), &box));
}

void QtUpdateDialog::CloseMessageBoxes() {
    for (QMessageBox* box : m_openBoxes) box->done(QMessageBox::Ok);
}

// Over the dialog only: the user may go on working in other windows.
void QtUpdateDialog::BeginWaitCursor() {
    if (m_waitDepth++ == 0) setCursor(Qt::WaitCursor);
}

void QtUpdateDialog::EndWaitCursor() {
    if (m_waitDepth == 0) return;
    if (--m_waitDepth == 0) unsetCursor();
}

void QtUpdateDialog::SetProgressRange(int low, int high) { m_progress->setRange(low, high); }

void QtUpdateDialog::SetProgressStep(int step) { m_step = step; }

void QtUpdateDialog::SetProgressPos(int pos) { m_progress->setValue(pos); }

void QtUpdateDialog::ProgressStepIt() {
    m_progress->setValue(std::min(m_progress->value() + m_step, m_progress->maximum()));
}

void QtUpdateDialog::SetFieldText(DialogField field, std::string_view text) {
    auto* edit = static_cast<QLineEdit*>(m_byControl.at(ControlOf(field)));
    edit->setText(FromUtf8(text));
    // A text longer than the field (a device in use) shows its beginning.
    edit->setCursorPosition(0);
}

void QtUpdateDialog::LayOut(bool listShown) {
    const DialogUnits units(font());
    for (std::size_t i = 0; i < kUpdateDialogControls.size(); ++i) {
        const auto& control = kUpdateDialogControls[i];
        m_byIndex[i]->setGeometry(
            units.ToPixels(control.x, RowWithDeviceList(control.y, listShown), control.width, control.height));
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_listGroup), static_cast<QWidget*>(m_list)}) {
        const auto& control = kDeviceListControls[widget == m_list ? 1 : 0];
        widget->setGeometry(units.ToPixels(control.x, control.y, control.width, control.height));
        widget->setVisible(listShown);
    }
    const int height = kUpdateDialogTemplate.height + (listShown ? kDeviceListHeight : 0);
    setFixedSize(units.ToPixels(0, 0, kUpdateDialogTemplate.width, height).size());
}

// The user's choice stays while its device is listed; otherwise the first
// line, all of them, is chosen again.
void QtUpdateDialog::ShowDeviceList(DeviceList list) {
    const int row = m_list->currentRow();
    const std::string chosen = row > 0 && static_cast<std::size_t>(row) <= m_listNames.size() ? m_listNames[row - 1] : "";
    const bool wasShown = !m_listNames.empty();
    m_listNames.clear();
    m_list->clear();
    if (list.devices.empty()) {
        if (wasShown) LayOut(false);
        return;
    }
    m_list->addItem(FromUtf8(list.allText));
    int chosenRow = 0;
    for (const auto& device : list.devices) {
        m_listNames.push_back(device.name);
        m_list->addItem(FromUtf8(device.text));
        if (device.name == chosen) chosenRow = m_list->count() - 1;
    }
    m_list->setCurrentRow(chosenRow);
    if (!wasShown) LayOut(true);
}

std::vector<std::string> QtUpdateDialog::ChosenDevices() {
    const int row = m_list->currentRow();
    if (row > 0 && static_cast<std::size_t>(row) <= m_listNames.size()) return {m_listNames[row - 1]};
    return m_listNames;
}

// Update is the default button only while it may be pressed, and takes the
// focus as it becomes usable unless the user has put the focus elsewhere.
void QtUpdateDialog::EnableUpdateButton(bool enabled) {
    {
        // Qt hands the focus on from a disabled button as if by Tab.
        UserFocusWatch::ProgramMove move(*m_focusWatch);
        m_update->setEnabled(enabled);
    }
    m_update->setDefault(enabled);
    if (enabled && !m_focusWatch->UserPlacedFocus()) m_update->setFocus(Qt::OtherFocusReason);
}

bool QtUpdateDialog::IsShiftDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void QtUpdateDialog::ShowAboutBox() { ShowAbout(); }

void QtUpdateDialog::ShowClosingAfterUpdate() {
    setWindowTitle(m_caption + QStringLiteral(" - closes when the update ends"));
}

void QtUpdateDialog::MonitorEnded() {
    m_monitorEnded = true;
    if (m_closeRequested) EndNow();
}

void QtUpdateDialog::RequestClose() {
    if (m_ended) return;
    m_closeRequested = true;
    if (m_monitorEnded || !m_handlers.close || m_handlers.close()) EndNow();
}

void QtUpdateDialog::EndNow() {
    if (m_ended) return;
    m_ended = true;
    for (QMessageBox* box : m_openBoxes) box->done(QMessageBox::Ok);
    QDialog::done(QDialog::Rejected);
}

void QtUpdateDialog::ShowAbout() {
    QtAboutDialog about(windowIcon(), m_aboutLine, this);
    about.exec();
}

// The window manager owns the window menu on Linux: the About item is
// offered in the dialog's context menu and on F1.
void QtUpdateDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* about = menu.addAction(MenuText());
    menu.setActiveAction(about);  // Enter takes it, from the Menu key as from a click
    if (menu.exec(event->globalPos()) == about && m_handlers.menuCommand) m_handlers.menuCommand(MenuCommand::kAbout);
}

void QtUpdateDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_F1:
        if (m_handlers.menuCommand) m_handlers.menuCommand(MenuCommand::kAbout);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses Update, the default button, while it is enabled;
        // otherwise it does nothing. It never closes the dialog.
        if (m_update->isEnabled()) m_update->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Every way of closing the dialog (close button, Alt+F4, Escape) comes here
// and is a close request: the window goes once the monitor has ended, and
// paints the update's progress until then.
void QtUpdateDialog::done(int) { RequestClose(); }

}  // namespace updater::qt
