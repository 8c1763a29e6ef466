#pragma once
// How the procedures report back to whoever runs them (the main window): progress
// lines, the final result, and the question whether to re-issue a certificate.
#include <string>

// The kind of an action's report (the window's worker event carries it as its
// integer). No report uses -1; the window ignores every other value.
enum class WorkerEventKind : int {
    Status = 0,          // one progress line
    LoginSucceeded = 1,  // empty text
    EnrollSucceeded = 2, // empty text
    Failed = -2,         // the message to show
    AskReissue = -3,     // empty text: the module already holds the certificate
    Cancelled = -4,      // the text to show: the administrator cancelled the action
};

namespace veltaris {

// Called on the procedure's own (worker) thread; an implementation hands the
// reports on to its own thread in the order they were made. Texts are UTF-8.
class IProcedureReport {
public:
    virtual ~IProcedureReport() = default;

    // One progress line. The text is HTML: outside values in it pass through
    // EscapeHtml.
    virtual void Status(const std::string& html) = 0;
    // The action's one final report: a success, a failure with its message,
    // or a cancel with its text.
    virtual void Result(WorkerEventKind kind, const std::string& text) = 0;
    // The enrollment's final report when the module already holds the user's
    // certificate: ask whether to re-issue it.
    virtual void AskReissue() = 0;
};

} // namespace veltaris
