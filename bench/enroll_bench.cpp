// bench-enroll: times the program's own enrollment through the real main
// window under a display (Xvfb): the administrator's login and one
// enrollment per user, each started by a click on the button as a person
// does, with every box answered OK. The procedures that the buttons start
// are the window's own (CMainWindow::AdminLogin, CMainWindow::Enroll), only
// wrapped to read the clock around them on their worker thread.
//
//   bench-enroll [--resources-every N] [--clear-status] [--same-module] --admin EMAIL --pin PIN USER...
//
// Expects the environment of the program: XDG_CONFIG_HOME with the settings
// (server URL, security-officer PIN), KRYM_LIBRARY and VTOKEN_DIR (the
// virtual security module), SSL_CERT_FILE, and the software security key.
// Each step's time runs from its status line's posting to the next one's.
// Before each enrollment a new module is plugged into slot 1 (the slots file
// of VTOKEN_DIR). Prints, per enrollment:
//   enroll_ms <procedure's milliseconds>
//   step_ms <step> <milliseconds>      (between the status lines)
// and exits with status 1 when the login or an enrollment does not succeed.
// With --resources-every N it also prints the process's resources at the
// start, after the login, after every N enrollments and at the end:
//   resources <label> <enrollments> vm_hwm_kb X vm_rss_kb X fds X threads X heap_kb X cpu_ms X
// (peak and current resident memory from /proc/self/status, the entries of
// /proc/self/fd and /proc/self/task, the heap in use from mallinfo2, the
// processor time of the process in milliseconds), for a
// soak of many enrollments. --clear-status empties the status pane before
// each enrollment, which tells the pane's share of any growth from the rest.
// --same-module leaves the slots file as it is (the module already there).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stdpaths.h>
#include <wx/image.h>
#include <wx/html/htmlwin.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "appinfo.h"
#include "krym_log.h"
#include "logbridge.h"
#include "logfile.h"
#include "logtostream.h"
#include "mainwindow.h"
#include "utf8text.h"
#include "webauthn_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A value in kB of /proc/self/status ("VmHWM", "VmRSS"), -1 when missing.
long StatusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// The entries of a /proc directory; the descriptor that reads /proc/self/fd
// is one of its own entries, the same in every count.
int DirectoryEntries(const char* path)
{
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    int entries = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++entries;
    }
    closedir(dir);
    return entries;
}

void PrintResources(const char* label, size_t enrollments)
{
    const struct mallinfo2 heap = mallinfo2();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    std::printf("resources %s %zu vm_hwm_kb %ld vm_rss_kb %ld fds %d threads %d heap_kb %zu cpu_ms %ld\n", label,
                enrollments, StatusKilobytes("VmHWM"), StatusKilobytes("VmRSS"), DirectoryEntries("/proc/self/fd"),
                DirectoryEntries("/proc/self/task"), (heap.uordblks + heap.hblkhd) / 1024, cpuMs);
    std::fflush(stdout);
}

// Answers every box OK (Yes) without showing it and keeps the last message.
class BoxAnswers : public wxModalDialogHook {
public:
    BoxAnswers() { Register(); }
    ~BoxAnswers() override { Unregister(); }
    std::string last;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        last = box ? veltaris::ToUtf8(box->GetMessage()) : veltaris::ToUtf8(dialog->GetTitle());
        return box && (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_YES : wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// The status lines that open each step of an enrollment, and the step's name.
const std::vector<std::pair<std::string, std::string>> kSteps = {
    {"Enumerating devices...", "device_preparation"},
    {"Creating new key pair...", "key_pair"},
    {"Checking for existing signed server certificate...", "certificate_check"},
    {"Generating a new certificate request...", "request_on_module"},
    {"Sending certificate request...", "upload"},
    {"Retrieving the signed certificate...", "retrieval"},
    {"Importing certificate into device.", "import"},
    {"Done.", "finish"},
};

// The main window, which also notes when each status line is posted (on the
// worker, at the moment of posting, not when the main thread gets to it).
class TimedWindow : public CMainWindow {
public:
    TimedWindow() : CMainWindow(nullptr) {}

    void QueueEvent(wxEvent* event) override
    {
        if (event->GetEventType() == wxEVT_THREAD && event->GetId() == ID_WORKER_EVENT) {
            auto* thread = static_cast<wxThreadEvent*>(event);
            if (thread->GetInt() == static_cast<int>(WorkerEventKind::Status)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_statusTimes.emplace_back(veltaris::ToUtf8(thread->GetString()), Clock::now());
            }
        }
        CMainWindow::QueueEvent(event);
    }

    // The status lines posted since the last call, with their times.
    std::vector<std::pair<std::string, Clock::time_point>> TakeStatusTimes()
    {
        std::vector<std::pair<std::string, Clock::time_point>> taken;
        std::lock_guard<std::mutex> lock(m_mutex);
        taken.swap(m_statusTimes);
        return taken;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Clock::time_point>> m_statusTimes;
};

class Bench {
public:
    Bench(std::string admin, std::string pin, std::vector<std::string> users, size_t resourcesEvery,
          bool clearStatus, bool sameModule)
        : m_admin(std::move(admin)), m_pin(std::move(pin)), m_users(std::move(users)),
          m_resourcesEvery(resourcesEvery), m_clearStatus(clearStatus), m_sameModule(sameModule)
    {
    }

    void Start()
    {
        if (m_resourcesEvery)
            PrintResources("start", 0);
        m_window = new TimedWindow;
        m_window->SetActionProcedures(Timed(&CMainWindow::AdminLogin), Timed(&CMainWindow::Enroll));
        m_window->Bind(wxEVT_THREAD, &Bench::OnWorkerEvent, this, ID_WORKER_EVENT);
        m_window->Show();
        m_window->CallAfter([this] { LogIn(); });
    }

    int Status() const { return m_status; }

private:
    // The window's procedure with the clock read around it on the worker.
    WorkerProcedure Timed(void (CMainWindow::*procedure)(std::shared_ptr<void>&))
    {
        return [this, procedure](CMainWindow& window, std::shared_ptr<void>& context) {
            m_procedureStart = Clock::now();
            (window.*procedure)(context);
            m_procedureEnd = Clock::now();
        };
    }

    void SetField(int id, const std::string& text)
    {
        static_cast<wxTextCtrl*>(m_window->FindWindow(id))->SetValue(wxString::FromUTF8(text));
    }

    void Click(int id)
    {
        auto* button = static_cast<wxButton*>(m_window->FindWindow(id));
        if (!button->IsEnabled()) {
            Finish(1, "the button is disabled");
            return;
        }
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    void LogIn()
    {
        m_phase = Phase::Login;
        SetField(ID_ADMIN_EMAIL, m_admin);
        Click(ID_LOGIN);
    }

    void EnrollNext()
    {
        if (m_next == m_users.size()) {
            Finish(0, "");
            return;
        }
        PlugNewModule();
        if (m_clearStatus)
            static_cast<wxHtmlWindow*>(m_window->FindWindow(ID_HTML))->SetPage("");
        m_phase = Phase::Enroll;
        m_window->TakeStatusTimes();
        SetField(ID_NEW_USER_EMAIL, m_users[m_next]);
        SetField(ID_PIN, m_pin);
        Click(ID_ENROLL);
    }

    // A new, uninitialised module in slot 1, alone.
    void PlugNewModule()
    {
        if (m_sameModule)
            return;
        const char* dir = std::getenv("VTOKEN_DIR");
        std::ofstream slots(std::string(dir ? dir : ".") + "/slots", std::ios::trunc);
        slots << "1 BENCH-" << getpid() << "-" << m_next << "\n";
    }

    // Runs before the window's own handler, which it leaves to run.
    void OnWorkerEvent(wxThreadEvent& event)
    {
        event.Skip();
        const auto kind = static_cast<WorkerEventKind>(event.GetInt());
        // The re-issue question is answered Yes (BoxAnswers): the final event
        // of the re-issue run that this starts is the one that counts.
        if (kind == WorkerEventKind::Status || kind == WorkerEventKind::AskReissue)
            return;
        const bool succeeded = kind == (m_phase == Phase::Login ? WorkerEventKind::LoginSucceeded
                                                                 : WorkerEventKind::EnrollSucceeded);
        const std::string text = veltaris::ToUtf8(event.GetString());
        // The window shows its box once this handler has returned.
        m_window->CallAfter([this, succeeded, text] { AfterFinalEvent(succeeded, text); });
    }

    void AfterFinalEvent(bool succeeded, const std::string& text)
    {
        if (m_window->IsActionRunning() || m_window->RunningWorkers() != 0) {
            m_window->CallAfter([this, succeeded, text] { AfterFinalEvent(succeeded, text); });
            return;
        }
        if (!succeeded) {
            Finish(1, m_phase == Phase::Login ? "login failed: " + text : "enrollment failed: " + text);
            return;
        }
        if (m_phase == Phase::Enroll) {
            ReportEnrollment();
            ++m_next;
        } else {
            std::printf("login_ms %.3f\n", Milliseconds(m_procedureStart, m_procedureEnd));
        }
        std::fflush(stdout);
        ReportResources();
        EnrollNext();
    }

    void ReportEnrollment()
    {
        std::printf("enroll_ms %.3f\n", Milliseconds(m_procedureStart, m_procedureEnd));
        // The user lookup runs from the start to the first status line; each
        // later step from its status line to the next one.
        std::string step = "user_lookup";
        Clock::time_point from = m_procedureStart;
        for (const auto& line : m_window->TakeStatusTimes()) {
            for (const auto& known : kSteps) {
                if (line.first.rfind(known.first, 0) == 0) {
                    std::printf("step_ms %s %.3f\n", step.c_str(), Milliseconds(from, line.second));
                    step = known.second;
                    from = line.second;
                }
            }
        }
        std::printf("step_ms %s %.3f\n", step.c_str(), Milliseconds(from, m_procedureEnd));
    }

    // After the login, every m_resourcesEvery enrollments and after the last.
    void ReportResources()
    {
        if (!m_resourcesEvery)
            return;
        if (m_phase == Phase::Login)
            PrintResources("login", 0);
        else if (m_next == m_users.size())
            PrintResources("end", m_next);
        else if (m_next % m_resourcesEvery == 0)
            PrintResources("every", m_next);
    }

    void Finish(int status, const std::string& why)
    {
        m_status = status;
        if (status != 0)
            std::fprintf(stderr, "bench-enroll: %s\n", why.c_str());
        m_window->Destroy();
        wxTheApp->ExitMainLoop();
    }

    enum class Phase { Login, Enroll };

    std::string m_admin;
    std::string m_pin;
    std::vector<std::string> m_users;
    size_t m_resourcesEvery;
    bool m_clearStatus;
    bool m_sameModule;
    size_t m_next = 0;
    Phase m_phase = Phase::Login;
    TimedWindow* m_window = nullptr;
    std::atomic<Clock::time_point> m_procedureStart{};
    std::atomic<Clock::time_point> m_procedureEnd{};
    int m_status = 1;
};

class BenchApp : public wxApp {
public:
    BenchApp(std::string admin, std::string pin, std::vector<std::string> users, size_t resourcesEvery,
             bool clearStatus, bool sameModule)
        : m_bench(std::move(admin), std::move(pin), std::move(users), resourcesEvery, clearStatus, sameModule)
    {
    }

    bool OnInit() override
    {
        // The program's own log file, as the program writes it at start-up.
        SetAppName(wxString::FromUTF8(veltaris::kAppName));
        wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
        const wxString dataDir = veltaris::UserDataDir();
        if (!veltaris::EnsureDataDirectory(dataDir))
            return false;
        new LogToStream(veltaris::CreateLogFile(dataDir, wxDateTime::Now()));
        wxImage::AddHandler(new wxPNGHandler);
        m_bench.Start();
        return true;
    }

    int Status() const { return m_bench.Status(); }

private:
    BoxAnswers m_boxes;
    Bench m_bench;
};

} // namespace

int main(int argc, char** argv)
{
    std::string admin, pin;
    std::vector<std::string> users;
    size_t resourcesEvery = 0;
    bool clearStatus = false;
    bool sameModule = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--resources-every" && i + 1 < argc)
            resourcesEvery = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--clear-status")
            clearStatus = true;
        else if (arg == "--same-module")
            sameModule = true;
        else if (arg == "--admin" && i + 1 < argc)
            admin = argv[++i];
        else if (arg == "--pin" && i + 1 < argc)
            pin = argv[++i];
        else
            users.push_back(arg);
    }
    if (admin.empty() || pin.empty() || users.empty()) {
        std::fprintf(stderr, "usage: %s [--resources-every N] [--clear-status] [--same-module] --admin EMAIL --pin PIN USER...\n", argv[0]);
        return 2;
    }
    static veltaris::LogBridge moduleLog;
    vSetKrymLogTarget(&moduleLog);
    if (webauthn_load() != 0) {
        std::fprintf(stderr, "bench-enroll: the WebAuthn library did not load\n");
        return 1;
    }
    auto* app = new BenchApp(admin, pin, users, resourcesEvery, clearStatus, sameModule);
    wxApp::SetInstance(app);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    int status = 1;
    if (wxEntryStart(wxArgc, wxArgv) && app->CallOnInit()) {
        app->OnRun();
        status = app->Status();
        app->OnExit();
    } else {
        std::fprintf(stderr, "bench-enroll: the toolkit did not start\n");
    }
    wxEntryCleanup();
    webauthn_unload();
    vSetKrymLogTarget(nullptr);
    return status;
}
