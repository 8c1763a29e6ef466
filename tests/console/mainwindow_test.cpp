// The main window's controls, menus, sizes and the input checks of
// the Enroll button, on the real window.
#include <memory>

#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "configstore.h"
#include "guisupport.h"

namespace {

using gui::WindowTest;

// Fixture on the real window with two helpers: one finds the sizer that holds the controls, the
// other replaces the window's login and enrollment procedures with recorders. The recorders only
// note the context and post a result, so a test can check what a click would have started without
// any network or key.
class MainWindow : public WindowTest {
protected:
    // The sizer that lays out the controls: the one of the panel that fills
    // the window.
    wxSizer* ControlsSizer() const
    {
        // The size_t cast selects wxSizer::GetItem's index overload, since a bare literal 0 is
        // also a null pointer constant and would match the overloads taking a window or sizer
        // pointer. Item 0 is expected to be the panel that fills the frame.
        wxWindow* panel = window->GetSizer()->GetItem(size_t(0))->GetWindow();
        // A first item that is a sizer or a spacer has no window, and the helper then returns
        // nullptr instead of dereferencing it.
        return panel ? panel->GetSizer() : nullptr;
    }
    // Procedures that record the context they were started with.
    void RecordActions()
    {
        // The first procedure is the login and the second the enrollment. Each posts a worker
        // event, so the window ends the action and shows its box just as after a real run. The
        // login's Failed event carries "login done", which the login test expects as the box text.
        // EnrollSucceeded yields "User enrollment succeeded.".
        window->SetActionProcedures(
            [this](CMainWindow& w, std::shared_ptr<void>& context) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The login context is cast to std::string. The login test shows that it holds the
                // admin address exactly as typed.
                m_logins.push_back(*std::static_pointer_cast<std::string>(context));
                // Posting Failed rather than a success leaves Login usable. This matches the state
                // after a failed login that the Enroll tests set up.
                w.PostWorkerEvent(WorkerEventKind::Failed, "login done");
            },
            [this](CMainWindow& w, std::shared_ptr<void>& context) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The enrollment context is copied out as an EnrollContext, whose email, pin and
                // reissue fields the OK test checks.
                m_enrollments.push_back(*std::static_pointer_cast<EnrollContext>(context));
                w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
            });
    }
    // Reads the count under the same lock that the recording procedure takes.
    size_t Enrollments()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enrollments.size();
    }

    // Guards both vectors, because the recording lambdas lock it before every push_back.
    std::mutex m_mutex;
    std::vector<std::string> m_logins;
    std::vector<EnrollContext> m_enrollments;
};

// The frame has a caption, a system menu and a close box, but it cannot be resized, minimised or
// maximised. Its icon is loaded at 32 pixels wide.
TEST_F(MainWindow, FrameIdentityTitleStyleAndIcon)
{
    EXPECT_EQ(window->GetId(), ID_MAIN_WINDOW);
    EXPECT_EQ(window->GetName(), "frame");
    EXPECT_EQ(window->GetTitle(), "Veltaris Device Enrollment");
    const long style = window->GetWindowStyleFlag();
    EXPECT_TRUE(style & wxCAPTION);
    EXPECT_TRUE(style & wxSYSTEM_MENU);
    EXPECT_TRUE(style & wxCLOSE_BOX);
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    EXPECT_FALSE(style & wxMINIMIZE_BOX);
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_TRUE(window->GetIcon().IsOk());
    EXPECT_EQ(window->GetIcon().GetWidth(), 32);
}

// The controls that the window's sizers lay out, in layout order.
std::vector<wxWindow*> LaidOutControls(wxSizer* sizer)
{
    // Walks the sizer tree depth first, so nested rows contribute their controls in place. Spacer
    // items, which have neither a window nor a sizer, are skipped. For the tested layout this
    // gives the heading (1), the admin row (4), the line (1), the user row (2), the PIN row (2)
    // and the button box (2), which is 12, plus the status pane, for 13.
    std::vector<wxWindow*> controls;
    for (size_t i = 0; i < sizer->GetItemCount(); ++i) {
        wxSizerItem* item = sizer->GetItem(i);
        if (item->GetWindow())
            controls.push_back(item->GetWindow());
        else if (item->GetSizer()) {
            const auto inner = LaidOutControls(item->GetSizer());
            controls.insert(controls.end(), inner.begin(), inner.end());
        }
    }
    return controls;
}

TEST_F(MainWindow, ClientSizeIsTheFittedLayout)
{
    // The window cannot be made smaller than the layout.
    EXPECT_EQ(window->GetMinClientSize(), window->GetClientSize());
    // Every control is whole: inside the client area, at least the size it
    // asks for, and clear of every other control.
    const wxRect client(window->GetClientSize());
    const auto controls = LaidOutControls(ControlsSizer());
    ASSERT_EQ(controls.size(), 13u);
    for (size_t i = 0; i < controls.size(); ++i) {
        wxWindow* control = controls[i];
        // Each failure report then names the control's class and label, so a broken expectation
        // points at one control.
        SCOPED_TRACE(std::string(wxString(control->GetClassInfo()->GetClassName()).utf8_str()) +
                     " " + std::string(control->GetLabel().utf8_str()));
        EXPECT_TRUE(client.Contains(control->GetRect()));
        EXPECT_GE(control->GetSize().x, control->GetEffectiveMinSize().x);
        EXPECT_GE(control->GetSize().y, control->GetEffectiveMinSize().y);
        // Starting j at i + 1 checks every pair of controls once.
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(control->GetRect().Intersects(controls[j]->GetRect()))
                << "overlaps " << controls[j]->GetLabel().utf8_str();
    }
    // The heading is not cut off.
    auto* heading = dynamic_cast<wxStaticText*>(controls[0]);
    ASSERT_NE(heading, nullptr);
    // The heading must be at least as wide as its label's text extent in its own font, so the
    // 24-point bold text is not clipped.
    EXPECT_GE(heading->GetSize().x, heading->GetTextExtent(heading->GetLabel()).x);
    // No room to spare: the status pane, which takes every pixel of height
    // that the inputs leave, has its minimum height.
    EXPECT_EQ(Pane()->GetSize().y, 150);
    // wxRect::GetBottom is inclusive (y + height - 1). Adding 1 gives the pane's lower edge, and
    // adding the 5-pixel border must reach the client height exactly. Any extra height would have
    // gone to the pane, which has proportion 1.
    EXPECT_EQ(Pane()->GetRect().GetBottom() + 1 + 5, client.GetHeight());
}

TEST_F(MainWindow, ControlsIdentifiersLabelsAndStates)
{
    ASSERT_NE(AdminEmail(), nullptr);
    ASSERT_NE(NewUserEmail(), nullptr);
    ASSERT_NE(Pin(), nullptr);
    ASSERT_NE(LoginButton(), nullptr);
    ASSERT_NE(EnrollButton(), nullptr);
    ASSERT_NE(Pane(), nullptr);

    EXPECT_EQ(AdminEmail()->GetValue(), "");
    EXPECT_EQ(AdminEmail()->GetSize().x, 200);
    EXPECT_EQ(NewUserEmail()->GetValue(), "");
    EXPECT_TRUE(Pin()->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(LoginButton()->GetLabel(), "Login");
    EXPECT_EQ(EnrollButton()->GetLabel(), "Enroll New User Device");
    EXPECT_EQ(EnrollButton()->GetSize().y, 50);
    EXPECT_EQ(Pane()->GetName(), "htmlWindow");
    EXPECT_EQ(Pane()->GetMinSize(), wxSize(200, 150));
    EXPECT_TRUE(Pane()->HasFlag(wxSUNKEN_BORDER));

    // Start: Login and the admin field enabled, Enroll disabled.
    EXPECT_TRUE(LoginButton()->IsEnabled());
    EXPECT_TRUE(AdminEmail()->IsEnabled());
    EXPECT_FALSE(EnrollButton()->IsEnabled());
    // The Cancel buttons beside Login and Enroll: disabled while nothing runs.
    auto* cancelLogin = Control<wxButton>(ID_CANCEL_LOGIN);
    auto* cancelEnroll = Control<wxButton>(ID_CANCEL_ENROLL);
    ASSERT_NE(cancelLogin, nullptr);
    ASSERT_NE(cancelEnroll, nullptr);
    EXPECT_EQ(cancelLogin->GetLabel(), "Cancel");
    EXPECT_EQ(cancelEnroll->GetLabel(), "Cancel");
    EXPECT_EQ(cancelEnroll->GetSize().y, 50);
    EXPECT_FALSE(cancelLogin->IsEnabled());
    EXPECT_FALSE(cancelEnroll->IsEnabled());
}

// The controls lie on one panel that fills the window, which gives them the
// dialog background and moves between them with Tab on every platform.
TEST_F(MainWindow, ControlsLieOnOnePanelThatFillsTheWindow)
{
    // Exactly one item, the panel. Any control placed straight in the frame's sizer would fail
    // this count before the parent check runs.
    ASSERT_EQ(window->GetSizer()->GetItemCount(), 1u);
    auto* panel = wxDynamicCast(window->GetSizer()->GetItem(size_t(0))->GetWindow(), wxPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetRect(), wxRect(window->GetClientSize()));
    const auto controls = LaidOutControls(ControlsSizer());
    ASSERT_EQ(controls.size(), 13u);
    for (wxWindow* control : controls)
        EXPECT_EQ(control->GetParent(), panel) << control->GetClassInfo()->GetClassName();
}

TEST_F(MainWindow, LayoutTopToBottomWithFivePixelBorders)
{
    wxSizer* windowSizer = ControlsSizer();
    ASSERT_NE(windowSizer, nullptr);
    ASSERT_EQ(windowSizer->GetItemCount(), 2u);
    // Item 0 is the inputs column and item 1 is the status pane. The pane's proportion of 1 lets
    // it take all spare height.
    wxSizer* inputs = windowSizer->GetItem(size_t(0))->GetSizer();
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(windowSizer->GetItem(size_t(1))->GetWindow(), Pane());
    EXPECT_EQ(windowSizer->GetItem(size_t(1))->GetProportion(), 1);

    ASSERT_EQ(inputs->GetItemCount(), 6u);
    auto* heading = dynamic_cast<wxStaticText*>(inputs->GetItem(size_t(0))->GetWindow());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->GetLabel(), "Veltaris User Device Enrollment");
    const wxFont font = heading->GetFont();
    EXPECT_EQ(font.GetPointSize(), 24);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
    EXPECT_TRUE(inputs->GetItem(size_t(0))->GetFlag() & wxALIGN_CENTER_HORIZONTAL);

    // Turns a row into "label#id" strings. Static labels show "static" in place of wxID_STATIC,
    // and an item without a window (a nested sizer or spacer) shows "?". An input field's label is
    // empty, so it appears as "#" followed by its numeric id.
    auto rowLabels = [](wxSizer* row) {
        std::vector<std::string> labels;
        for (size_t i = 0; i < row->GetItemCount(); ++i) {
            wxWindow* w = row->GetItem(i)->GetWindow();
            // A label carries the toolkit's static identifier, a control its own.
            const std::string id = !w                       ? "?"
                                   : w->GetId() == wxID_STATIC ? "static"
                                                               : std::to_string(w->GetId());
            labels.push_back(w ? std::string(w->GetLabel().utf8_str()) + "#" + id : id);
        }
        return labels;
    };
    wxSizer* adminRow = inputs->GetItem(size_t(1))->GetSizer();
    ASSERT_NE(adminRow, nullptr);
    // Fixes both the order (label, address field, Login, Cancel) and the identifiers that the
    // other tests look controls up by.
    EXPECT_EQ(rowLabels(adminRow), (std::vector<std::string>{"Admin User Email Address:#static",
                                                             "#10001", "Login#10004",
                                                             "Cancel#10007"}));
    EXPECT_NE(dynamic_cast<wxStaticLine*>(inputs->GetItem(size_t(2))->GetWindow()), nullptr);
    EXPECT_TRUE(inputs->GetItem(size_t(2))->GetFlag() & wxEXPAND);
    wxSizer* userRow = inputs->GetItem(size_t(3))->GetSizer();
    ASSERT_NE(userRow, nullptr);
    EXPECT_EQ(rowLabels(userRow),
              (std::vector<std::string>{"New User Email Address:#static", "#10002"}));
    // Proportion 1 lets the new-user address field stretch across the row's spare width.
    EXPECT_EQ(userRow->GetItem(size_t(1))->GetProportion(), 1);
    wxSizer* pinRow = inputs->GetItem(size_t(4))->GetSizer();
    ASSERT_NE(pinRow, nullptr);
    EXPECT_EQ(rowLabels(pinRow), (std::vector<std::string>{"User Device PIN:#static", "#10006"}));
    wxSizer* buttonBox = inputs->GetItem(size_t(5))->GetSizer();
    ASSERT_NE(buttonBox, nullptr);
    EXPECT_EQ(rowLabels(buttonBox),
              (std::vector<std::string>{"Enroll New User Device#10005", "Cancel#10008"}));
    EXPECT_TRUE(inputs->GetItem(size_t(5))->GetFlag() & wxALIGN_CENTER_HORIZONTAL);

    // Every sizer item has a border of 5 on all four sides.
    std::function<void(wxSizer*)> checkBorders = [&](wxSizer* sizer) {
        for (size_t i = 0; i < sizer->GetItemCount(); ++i) {
            wxSizerItem* item = sizer->GetItem(i);
            EXPECT_EQ(item->GetBorder(), 5);
            // Masking with wxALL and comparing to wxALL requires all four side flags, not just any
            // one of them.
            EXPECT_EQ(item->GetFlag() & wxALL, wxALL);
            if (item->GetSizer())
                checkBorders(item->GetSizer());
        }
    };
    checkBorders(windowSizer);
}

TEST_F(MainWindow, MenuBarReadsHelpThenTools)
{
    wxMenuBar* bar = window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&Help");
    EXPECT_EQ(bar->GetMenuLabel(1), "Tools");
    ASSERT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 1u);
    EXPECT_EQ(bar->GetMenu(0)->FindItemByPosition(0)->GetId(), wxID_ABOUT);
    EXPECT_EQ(bar->GetMenu(0)->GetLabel(wxID_ABOUT), "About");
    ASSERT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 2u);
    EXPECT_EQ(bar->GetMenu(1)->FindItemByPosition(0)->GetId(), wxID_PREFERENCES);
    EXPECT_EQ(bar->GetMenu(1)->GetLabel(wxID_PREFERENCES), "&Settings...");
    // The list enrollment, which needs a logged-in administrator.
    EXPECT_EQ(bar->GetMenu(1)->FindItemByPosition(1)->GetId(), ID_ENROLL_LIST);
    EXPECT_EQ(bar->GetMenu(1)->GetLabel(ID_ENROLL_LIST), "Enroll a list of users...");
    EXPECT_FALSE(bar->GetMenu(1)->IsEnabled(ID_ENROLL_LIST));
    // Choosing either item reaches a handler of the window; a command that
    // the window does not know is not handled.
    for (int id : {wxID_ABOUT, wxID_PREFERENCES}) {
        wxCommandEvent choose(wxEVT_MENU, id);
        // ProcessWindowEvent returns true only when some handler took the event, which shows that
        // each menu item is bound.
        EXPECT_TRUE(window->ProcessWindowEvent(choose)) << id;
    }
    wxCommandEvent unknown(wxEVT_MENU, wxID_HELP);
    // wxID_HELP has no item and no handler, so false shows that the window does not swallow every
    // menu command.
    EXPECT_FALSE(window->ProcessWindowEvent(unknown));
}

TEST_F(MainWindow, PinFieldRefusesA33rdCharacter)
{
    Pin()->SetFocus();
    // Writes 32 characters through the text control itself, as typing would, rather than with
    // ChangeValue. This lets the control's length limit apply to the next write.
    Pin()->WriteText(wxString('7', 32));
    EXPECT_EQ(Pin()->GetValue().length(), 32u);
    Pin()->WriteText("8");
    // The 33rd character is dropped and the first 32 stay unchanged.
    EXPECT_EQ(Pin()->GetValue(), wxString('7', 32));
}

struct InputCase {
    const char* what;
    const char* pin;
    const char* email;
    // Only this first box is checked. The test answers it with Cancel, so no second box follows.
    const char* message; // the box shown first
    const char* caption;
    // The one icon flag that the box must carry. The test compares it against the four icon bits
    // masked together, so any second icon fails.
    long icon;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }

class EnrollInput : public MainWindow, public testing::WithParamInterface<InputCase> {};

// Cancel is queued as the answer for every case. Error boxes offer only OK, and on the insert-key
// box Cancel means that no enrollment starts, so each case ends after exactly one box.
TEST_P(EnrollInput, ChecksPinThenEmailThenAsksForTheKey)
{
    const InputCase& c = GetParam();
    RecordActions();
    // The Enroll button is usable after a failed login.
    Post(static_cast<int>(WorkerEventKind::Failed), "no login");
    ASSERT_TRUE(gui::PumpUntil([&] { return EnrollButton()->IsEnabled(); }));
    boxes.shown.clear();

    Pin()->ChangeValue(wxString::FromUTF8(c.pin));
    NewUserEmail()->ChangeValue(wxString::FromUTF8(c.email));
    boxes.Answer({wxID_CANCEL});
    Click(EnrollButton());
    ASSERT_TRUE(gui::HandleQueuedEvents(window));

    ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
    EXPECT_EQ(boxes.shown[0].message, c.message) << c.what;
    EXPECT_EQ(boxes.shown[0].caption, c.caption) << c.what;
    const long style = boxes.shown[0].style;
    // Masking with all four icon flags and comparing for equality requires exactly the expected
    // icon and no other.
    EXPECT_EQ(style & (wxICON_WARNING | wxICON_INFORMATION | wxICON_ERROR | wxICON_QUESTION), c.icon);
    EXPECT_TRUE(style & wxOK);
    // Both the error boxes and the insert-key prompt are OK-only, so Cancel or Yes/No flags must
    // be absent.
    EXPECT_FALSE(style & (wxYES_NO | wxCANCEL));
    EXPECT_TRUE(style & wxCENTRE);
    // Nothing started, nothing changed: starting an enrollment would have
    // disabled the button.
    EXPECT_EQ(Enrollments(), 0u);
    EXPECT_EQ(window->RunningWorkers(), 0);
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    // Neither field is trimmed or cleared by the check, even when it fails.
    EXPECT_EQ(Pin()->GetValue(), wxString::FromUTF8(c.pin));
    EXPECT_EQ(NewUserEmail()->GetValue(), wxString::FromUTF8(c.email));
}

// The PIN is checked before the address, as the first case shows, where both are bad and only the
// PIN message appears. Addresses of 4 characters fail and those of 5 pass, even without an at
// sign. In the last case the PIN's six characters take more than six bytes of UTF-8, and the
// address's five characters take more than five, so passing proves that length is counted in
// characters.
INSTANTIATE_TEST_SUITE_P(
    Table, EnrollInput,
    testing::Values(
        InputCase{"PIN of 5, e-mail empty: the PIN is checked first", "12345", "",
                  "The minimum PIN length is 6 characters.", "Error", wxICON_WARNING},
        InputCase{"PIN empty", "", "user@example.com", "The minimum PIN length is 6 characters.",
                  "Error", wxICON_WARNING},
        InputCase{"PIN of 6, e-mail of 4", "123456", "a@bc", "Invalid user email address.",
                  "Error", wxICON_WARNING},
        InputCase{"e-mail of 5 without an at sign passes", "123456", "abcde",
                  "Insert the user key to enroll for abcde then click OK to continue.", "",
                  wxICON_INFORMATION},
        InputCase{"blanks count and are not trimmed", "      ", "  a  ",
                  "Insert the user key to enroll for   a   then click OK to continue.", "",
                  wxICON_INFORMATION},
        InputCase{"characters, not bytes", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC!",
                  "\xC3\xA9t\xC3\xA9@x",
                  "Insert the user key to enroll for \xC3\xA9t\xC3\xA9@x then click OK to continue.",
                  "", wxICON_INFORMATION}));

// OK on the insert-key box starts the enrollment worker with the fields' values. The second box is
// the one that the recorded procedure's EnrollSucceeded event produces.
TEST_F(MainWindow, InsertKeyBoxOkStartsTheEnrollmentWithTheFields)
{
    RecordActions();
    // The Enroll button is usable after a failed login.
    Post(static_cast<int>(WorkerEventKind::Failed), "no login");
    ASSERT_TRUE(gui::PumpUntil([&] { return EnrollButton()->IsEnabled(); }));
    boxes.shown.clear();

    Pin()->ChangeValue("135790");
    NewUserEmail()->ChangeValue(wxString::FromUTF8("j\xC3\xBCrgen@example.com"));
    boxes.Answer({wxID_OK});
    Click(EnrollButton());
    // The Enroll button is disabled before the worker runs.
    EXPECT_FALSE(EnrollButton()->IsEnabled());
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2; }));
    EXPECT_EQ(boxes.shown[1].message, "User enrollment succeeded.");
    ASSERT_EQ(Enrollments(), 1u);
    EXPECT_EQ(m_enrollments[0].email, "j\xC3\xBCrgen@example.com");
    EXPECT_EQ(m_enrollments[0].pin, "135790");
    // A plain Enroll click asks for a new enrollment, not a reissue.
    EXPECT_FALSE(m_enrollments[0].reissue);
    // The fields are not cleared.
    EXPECT_EQ(Pin()->GetValue(), "135790");
}

TEST_F(MainWindow, InsertKeyBoxCancelStartsNothing)
{
    RecordActions();
    Post(static_cast<int>(WorkerEventKind::Failed), "no login");
    ASSERT_TRUE(gui::PumpUntil([&] { return EnrollButton()->IsEnabled(); }));
    boxes.shown.clear();

    Pin()->ChangeValue("135790");
    NewUserEmail()->ChangeValue("user@example.com");
    boxes.Answer({wxID_CANCEL});
    Click(EnrollButton());
    // With Cancel, nothing is recorded and no worker runs. Both buttons stay as the failed login
    // left them.
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message,
              "Insert the user key to enroll for user@example.com then click OK to continue.");
    EXPECT_EQ(Enrollments(), 0u);
    EXPECT_EQ(window->RunningWorkers(), 0);
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_TRUE(LoginButton()->IsEnabled());
}

TEST_F(MainWindow, LoginStartsAWorkerWithTheAdminAddressAsTyped)
{
    RecordActions();
    // Leading and trailing blanks are kept in the value passed to the login procedure, not
    // trimmed.
    AdminEmail()->ChangeValue(" admin@example.com ");
    Click(LoginButton());
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 1; }));
    EXPECT_EQ(boxes.shown[0].message, "login done");
    ASSERT_EQ(m_logins.size(), 1u);
    EXPECT_EQ(m_logins[0], " admin@example.com ");
}

TEST_F(MainWindow, ServerUrlIsReadFromTheStoreAtConstruction)
{
    // The first window was built with no stored URL, so it holds the default. This relies on the
    // earlier test's file having been removed.
    EXPECT_EQ(window->GetServerURL(), veltaris::kDefaultServerURL);
    {
        // The inner scope destroys the store object before the second window is constructed and
        // reads the setting.
        veltaris::ConfigStore store;
        ASSERT_TRUE(store.WriteServerURL("https://stored.example/base"));
    }
    auto* second = new CMainWindow(nullptr);
    EXPECT_EQ(second->GetServerURL(), "https://stored.example/base");
    // wx deletes a top-level window only after pending events, so the test pumps until it is gone
    // before removing the file.
    second->Destroy();
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(second); }));
    // Deleting the user configuration file keeps the stored URL from reaching windows in later
    // tests, which expect the default.
    wxRemoveFile(veltaris::ConfigStore::UserConfigFile());
}

} // namespace
