#pragma once
// The window of a list enrollment: one row per user with its state, the
// instruction for the administrator at the desk ("Insert the module for ..."),
// a progress bar, and Start, Stop (after the current user) and Cancel (the
// current user). The batch runs on a thread of the window's own and reports
// through thread events; the window asks before it closes during a batch.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>

#include "BatchRun.h"

class CMainWindow;
class wxButton;
class wxGauge;
class wxListCtrl;
class wxStaticText;
class wxThreadEvent;

// Window identifiers of the batch window and its thread events.
enum {
    ID_BATCH_WINDOW = 10100,
    ID_BATCH_ROWS = 10101,
    ID_BATCH_START = 10102,
    ID_BATCH_STOP = 10103,
    ID_BATCH_CANCEL = 10104,
    ID_BATCH_PROMPT = 10105,
    ID_BATCH_PROGRESS = 10106,
    ID_BATCH_EVENT = 6100,
};

// Asks for a file over `parent`: `save` for a file to write, else one to
// open; the chosen path, or empty when the administrator cancelled. The
// program shows the toolkit's file dialog.
using FileChooser = std::function<wxString(wxWindow* parent, const wxString& message,
                                           const wxString& defaultPath, bool save)>;

// What the main window hands to the batch window.
struct BatchSetup {
    wxString listPath;
    std::vector<veltaris::BatchUser> users;
    std::optional<veltaris::BatchReport> resumed; // the report of the run resumed
    wxString resumedReportPath;
    size_t pinLength = veltaris::kDefaultGeneratedPinLength;
};

class CBatchWindow : public wxFrame {
public:
    CBatchWindow(CMainWindow* main, BatchSetup setup, FileChooser chooser);
    ~CBatchWindow() override;

    // True from Start until the batch has ended.
    bool IsRunning() const { return m_runner != nullptr; }
    // The instruction shown now.
    wxString Prompt() const;
    // Row `index`: its state and detail texts.
    wxString RowState(size_t index) const;
    wxString RowDetail(size_t index) const;
    int Progress() const;
    // The path of the report that Start chose (empty before).
    const wxString& ReportPath() const { return m_reportPath; }

private:
    void CreateControls();
    void OnStart(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnCancelUser(wxCommandEvent& event);
    void OnBatchEvent(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);

    void ShowUserState(size_t index, veltaris::BatchUserState state, const wxString& detail);
    void ShowPresence(size_t index, veltaris::ModulePresence presence);
    void ShowFinished(const veltaris::BatchSummary& summary);
    void SetPrompt(const wxString& text);
    wxString Address(size_t index) const;
    // Ends the batch's thread (it has reported Finished, or is about to).
    void JoinRunner();

    CMainWindow* m_main;
    BatchSetup m_setup;
    FileChooser m_chooser;
    wxString m_reportPath;

    wxStaticText* m_prompt = nullptr;
    wxListCtrl* m_rows = nullptr;
    wxGauge* m_progress = nullptr;
    wxButton* m_start = nullptr;
    wxButton* m_stop = nullptr;
    wxButton* m_cancel = nullptr;

    class Observer;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<veltaris::BatchRunner> m_runner;
    std::thread m_thread;
    size_t m_ended = 0;            // users whose outcome is known
    bool m_closeWhenEnded = false; // a close is waiting for the batch to end
};
