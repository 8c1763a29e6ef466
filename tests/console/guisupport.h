#pragma once
// Driving the real main window in a test: pumping the event loop, answering
// modal boxes headlessly, a worker gate, the log file of the test.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/wfstream.h>

#include "temp_dir.h"
#include "logtostream.h"
#include "mainwindow.h"

namespace gui {

// Runs the event loop (pending events, idle time, log records of other
// threads) until `done` holds or `seconds` have passed; true when it held.
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxLog::FlushActive();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxMilliSleep(2);
    }
}

// Waits until `done` holds (true) or `seconds` have passed (false), without
// handling any event: what other threads queue meanwhile stays queued.
inline bool WaitWithoutHandlingEvents(const std::function<bool()>& done, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop until every event queued for `handler` so far has been
// handled: a marker queued behind them is handled after them, as the queue is
// handled in posting order. False when the marker was not reached (the
// handler went away, or the loop did not get to it in time).
inline bool HandleQueuedEvents(wxEvtHandler* handler)
{
    auto reached = std::make_shared<bool>(false); // outlives a marker handled late
    handler->CallAfter([reached] { *reached = true; });
    return PumpUntil([&] { return *reached; });
}

// Answers every modal dialog without showing it and records what it asked.
class Boxes : public wxModalDialogHook {
public:
    struct Box {
        std::string message;
        std::string caption;
        long style;
        std::string paneText; // the status pane at the moment of the box
    };

    explicit Boxes(wxHtmlWindow* pane = nullptr) : m_pane(pane) { Register(); }
    ~Boxes() override { Unregister(); }

    // The answers to give, in order; when they run out, OK (or Yes).
    void Answer(std::initializer_list<int> ids) { m_answers.insert(m_answers.end(), ids); }
    void SetPane(wxHtmlWindow* pane) { m_pane = pane; }

    // Answers dialogs that are not message boxes (they are recorded by their
    // title as well): the dialog's result, or wxID_NONE to let it be shown
    // (the handler then drives it, e.g. from a CallAfter). Without a handler
    // they are answered like message boxes.
    std::function<int(wxDialog*)> otherDialogs;

    std::vector<Box> shown;

protected:
    int Enter(wxDialog* dialog) override
    {
        Box box{"", "", 0, m_pane ? std::string(m_pane->ToText().utf8_str()) : ""};
        if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            box.message = message->GetMessage().utf8_str();
            box.caption = message->GetCaption().utf8_str();
            box.style = message->GetMessageDialogStyle();
        } else {
            box.message = dialog->GetTitle().utf8_str();
            if (otherDialogs) {
                shown.push_back(box);
                return otherDialogs(dialog);
            }
        }
        shown.push_back(box);
        if (!m_answers.empty()) {
            const int id = m_answers.front();
            m_answers.pop_front();
            return id;
        }
        return (box.style & wxYES_NO) ? wxID_YES : wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    wxHtmlWindow* m_pane;
    std::deque<int> m_answers;
};

// Holds a worker procedure until the test opens it.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text after the level tag of each log line ("(M): text").
inline std::vector<std::string> LogTexts(const std::string& path)
{
    std::vector<std::string> texts;
    for (const auto& line : ReadLines(path)) {
        const auto tag = line.find(" (");
        texts.push_back(tag == std::string::npos ? line : line.substr(tag + 1));
    }
    return texts;
}

// A shown main window, a LogToStream on a file of its own, and answered boxes.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_logPath = veltaris_test::MakeTempFile("veltaris-gui-log");
        m_log = new LogToStream(new wxFileOutputStream(m_logPath));
        OpenWindow();
    }

    // Builds and shows a main window, as the program's start does (after
    // DestroyWindow: a new start).
    void OpenWindow()
    {
        window = new CMainWindow(nullptr);
        window->Show();
        boxes.SetPane(Pane());
        ASSERT_TRUE(gui::PumpUntil([&] { return window->IsShownOnScreen(); }));
    }

    void TearDown() override
    {
        if (window) {
            ASSERT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }));
            DestroyWindow();
        }
        wxLog::FlushActive();
        delete m_log; // puts the previous target back
        std::remove(m_logPath.c_str());
    }

    // Destroys the window as closing it does, and waits until it is gone.
    void DestroyWindow()
    {
        window->Destroy();
        ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(window); }));
        window = nullptr;
    }

    // True once the window has been deleted.
    static bool IsGone(wxWindow* w)
    {
        return !wxTopLevelWindows.Find(w) && !wxTheApp->IsScheduledForDestruction(w);
    }

    template <typename T> T* Control(int id) const
    {
        return dynamic_cast<T*>(window->FindWindow(id));
    }
    wxTextCtrl* AdminEmail() const { return Control<wxTextCtrl>(ID_ADMIN_EMAIL); }
    wxTextCtrl* NewUserEmail() const { return Control<wxTextCtrl>(ID_NEW_USER_EMAIL); }
    wxTextCtrl* Pin() const { return Control<wxTextCtrl>(ID_PIN); }
    wxButton* LoginButton() const { return Control<wxButton>(ID_LOGIN); }
    wxButton* EnrollButton() const { return Control<wxButton>(ID_ENROLL); }
    wxHtmlWindow* Pane() const { return Control<wxHtmlWindow>(ID_HTML); }
    std::string PaneText() const { return std::string(Pane()->ToText().utf8_str()); }

    // Clicks a button as a person does: a button that is disabled, or not on
    // the screen, does nothing; otherwise its click event reaches the window.
    void Click(wxButton* button)
    {
        if (!button->IsEnabled() || !button->IsShownOnScreen())
            return;
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // Posts a worker event as a worker does.
    void Post(int kind, const wxString& text = wxEmptyString)
    {
        wxThreadEvent event(wxEVT_THREAD, ID_WORKER_EVENT);
        event.SetInt(kind);
        event.SetString(text);
        wxQueueEvent(window, event.Clone());
    }

    std::vector<std::string> LogTexts() const
    {
        wxLog::FlushActive();
        return gui::LogTexts(m_logPath);
    }

    Boxes boxes;
    CMainWindow* window = nullptr;
    std::string m_logPath;

private:
    LogToStream* m_log = nullptr;
};

} // namespace gui
