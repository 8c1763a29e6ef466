/*
 * Helpers of the end-to-end window fixture. SetUp builds the environment before the window, and
 * TearDown waits for workers, scans the program's log for the secret values, closes any key
 * prompt, reloads the WebAuthn library, stops the server and scans its log. The login,
 * Enroll-button and settings helpers drive the window as a person would: they answer modal boxes
 * through `boxes` and pump the event loop until the expected count of boxes or the end of the
 * action.
 */
#include "e2e_window_test.h"

#include <wx/menu.h>
#include <wx/textdlg.h>

#include "prompt_driver.h"
#include "webauthn_binding.h"

namespace e2e {
namespace {

// The settings dialog's text field.
wxTextCtrl* EntryField(wxDialog* dialog)
{
    // Only direct children are searched and the first text control wins; null makes the caller
    // report a failure and cancel.
    for (wxWindow* child : dialog->GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child))
            return field;
    return nullptr;
}

// Clicks a dialog button as a person does: a disabled one does nothing.
void ClickDialogButton(wxDialog* dialog, int id)
{
    // A missing id or a window that is not a button is ignored, like a disabled button.
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
    if (!button || !button->IsEnabled())
        return;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

} // namespace

void WindowE2eTest::SetUp()
{
    // The order matters: the window reads the settings and loads the module library when it is
    // built, so the environment must already exist.
    env = std::make_unique<Environment>(EnvironmentOptions());
    WindowTest::SetUp();
}

void WindowE2eTest::TearDown()
{
    if (window) {
        // No worker may still be using the server or the key when they are torn down below.
        EXPECT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }, kActionSeconds));
    }
    for (const std::string& line : LogTexts()) {
        EXPECT_EQ(line.find(kBearerToken), std::string::npos) << "bearer token logged: " << line;
        EXPECT_EQ(line.find(kSessionCookie), std::string::npos) << "cookie logged: " << line;
        EXPECT_EQ(line.find(kSecurityOfficerPin), std::string::npos) << "SO PIN logged: " << line;
    }
    // The window goes before the key library is reloaded and the server is stopped.
    WindowTest::TearDown();

    // A prompt of the key's library must not outlive its test.
    if (prompt_driver::Connect()) {
        EXPECT_TRUE(prompt_driver::WaitUntilGone()) << prompt_driver::Describe(prompt_driver::Current());
    }
    // The next test starts with a freshly plugged key (a key that refused
    // its PIN too often takes none until it is plugged in again).
    webauthn_unload();
    EXPECT_EQ(webauthn_load(), 0);

    if (env->ServerRunning()) {
        EXPECT_EQ(env->StopServer(), 0) << env->ServerLog();
    }
    // The log is kept after the server stops, so this check runs whether or not it was still
    // running.
    const std::string serverLog = env->ServerLog();
    EXPECT_EQ(serverLog.find(kBearerToken), std::string::npos);
    EXPECT_EQ(serverLog.find(kSessionCookie), std::string::npos);
    env.reset();
}

gui::Boxes::Box WindowE2eTest::AttemptLogIn(const std::string& email)
{
    // The box of this login is the first one shown after the current count, so its index is
    // `before`.
    const size_t before = boxes.shown.size();
    AdminEmail()->SetValue(wxString::FromUTF8(email));
    Click(LoginButton());
    if (!WaitForBoxes(before + 1)) {
        ADD_FAILURE() << "no box after the login of " << email;
        // An empty box has an empty message, so LogIn's check of the message then fails too.
        return {};
    }
    EXPECT_TRUE(WaitForActionEnd());
    return boxes.shown[before];
}

void WindowE2eTest::LogIn(const std::string& email)
{
    const gui::Boxes::Box box = AttemptLogIn(email);
    ASSERT_EQ(box.message, kLoginSucceeded) << box.message;
    ASSERT_FALSE(LoginButton()->IsEnabled());
    ASSERT_TRUE(EnrollButton()->IsEnabled());
}

void WindowE2eTest::UseSessionThroughEnrollButton(const std::function<void(VeltarisApiHelper&)>& use)
{
    // The login procedure stays as it is and the Enroll procedure is replaced; `use` is copied
    // into the lambda, which runs later on the worker.
    window->SetActionProcedures(&CMainWindow::AdminLogin, [use](CMainWindow& w, std::shared_ptr<void>&) {
        use(w.Session());
        w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
    });
    // Values are filled in only when the fields are too short (under 6 and 5 characters), so a
    // test's own values are kept.
    if (Pin()->GetValue().length() < 6)
        Pin()->SetValue("135790");
    if (NewUserEmail()->GetValue().length() < 5)
        NewUserEmail()->SetValue("mia@veltaris.test");
    const size_t before = boxes.shown.size();
    const bool clicked = EnrollButton()->IsEnabled();
    Click(EnrollButton());
    // The insert-the-key question (answered OK), then the end of the action.
    EXPECT_TRUE(clicked) << "the Enroll button is disabled";
    // The wait for the two boxes is skipped when the button was disabled, so no time is spent
    // waiting for boxes that never come.
    EXPECT_TRUE(!clicked || WaitForBoxes(before + 2));
    EXPECT_TRUE(WaitForActionEnd());
    window->SetActionProcedures(&CMainWindow::AdminLogin, &CMainWindow::Enroll);
}

bool WindowE2eTest::WaitForBoxes(size_t count, int seconds)
{
    return gui::PumpUntil([&] { return boxes.shown.size() >= count; }, seconds);
}

bool WindowE2eTest::WaitForActionEnd(int seconds)
{
    // The action can end before its posted events are handled, so both are required.
    return gui::PumpUntil([&] { return !window->IsActionRunning(); }, seconds) &&
           gui::HandleQueuedEvents(window);
}

bool WindowE2eTest::IsMenuItemEnabled(int id) const
{
    return window->GetMenuBar()->IsEnabled(id);
}

bool WindowE2eTest::ChooseMenuItem(int id)
{
    if (!IsMenuItemEnabled(id))
        return false;
    wxCommandEvent choose(wxEVT_MENU, id);
    choose.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(choose);
    return true;
}

SettingsOutcome WindowE2eTest::ChangeSettings(const SettingsAnswer& answer)
{
    SettingsOutcome outcome;
    // Any dialog that is not a text entry is answered OK; the settings dialog gets wxID_NONE here
    // and its answer from the call queued below.
    boxes.otherDialogs = [&](wxDialog* dialog) {
        auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog);
        if (!entry)
            return static_cast<int>(wxID_OK);
        outcome.shown = true;
        // Runs once the dialog is on the screen, inside its modal loop.
        entry->CallAfter([&outcome, answer, entry] {
            wxTextCtrl* field = EntryField(entry);
            if (!field) {
                ADD_FAILURE() << "the settings dialog has no text field";
                entry->EndModal(wxID_CANCEL);
                return;
            }
            outcome.initialValue = field->GetValue();
            if (answer.typed)
                field->SetValue(*answer.typed);
            ClickDialogButton(entry, answer.ok ? wxID_OK : wxID_CANCEL);
            // Still modal after OK means the dialog refused the value.
            if (entry->IsModal() && answer.ok) {
                // OK was refused inside the dialog: the person gives up.
                outcome.refusedByDialog = true;
                ClickDialogButton(entry, wxID_CANCEL);
            }
            if (entry->IsModal()) {
                ADD_FAILURE() << "the settings dialog did not close";
                entry->EndModal(wxID_CANCEL);
            }
            outcome.result = entry->GetReturnCode();
        });
        return static_cast<int>(wxID_NONE);
    };
    ChooseMenuItem(wxID_PREFERENCES);
    // The hook is cleared so that later dialogs are not handled as the settings dialog.
    boxes.otherDialogs = nullptr;
    EXPECT_TRUE(gui::HandleQueuedEvents(window));
    return outcome;
}

std::vector<std::string> WindowE2eTest::LogLinesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : LogTexts()) {
        // For "12:00 Info (main): Done." the text is "Done.". A line without "): " is compared
        // whole, and the whole line is returned either way.
        const auto tag = line.find("): ");
        const std::string text = tag == std::string::npos ? line : line.substr(tag + 3);
        if (text.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

} // namespace e2e
