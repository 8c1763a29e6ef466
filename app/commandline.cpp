#include "commandline.h"

#include <cstdio>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgout.h>

#include "appinfo.h"

namespace veltaris {

namespace {

// The name under which the program was started, for its messages.
wxString ProgramName(int argc, char** argv)
{
    if (argc < 1 || !argv[0] || !*argv[0])
        return "veltaris-enroller";
    return wxFileName(wxString(argv[0])).GetFullName();
}

void Print(FILE* stream, const wxString& text)
{
    fputs(text.utf8_str(), stream);
    fflush(stream);
}

// Keeps what the parser reports about a wrong command line, which it writes
// through the toolkit's message output, so that it can go to standard error
// with the program's name in front.
class CollectedOutput : public wxMessageOutput {
public:
    void Output(const wxString& text) override { collected += text; }
    wxString collected;
};

// Installs a CollectedOutput as the toolkit's message output for its lifetime.
class ScopedCollectedOutput {
public:
    ScopedCollectedOutput() : m_previous(wxMessageOutput::Set(&m_output)) {}
    ~ScopedCollectedOutput() { wxMessageOutput::Set(m_previous); }
    ScopedCollectedOutput(const ScopedCollectedOutput&) = delete;
    ScopedCollectedOutput& operator=(const ScopedCollectedOutput&) = delete;
    const wxString& Text() const { return m_output.collected; }

private:
    CollectedOutput m_output;
    wxMessageOutput* m_previous;
};

wxString WithProgramName(const wxString& program, const wxString& errors)
{
    wxString text;
    for (const wxString& line : wxSplit(errors, '\n', '\0'))
        if (!line.empty())
            text += program + ": " + line + "\n";
    return text;
}

} // namespace

void DescribeCommandLine(wxCmdLineParser& parser)
{
    parser.SetLogo(wxString::FromUTF8(kAppName) + " " + kAppVersion);
    // Help and verbose are the toolkit's own switches, under the names and
    // texts that its application base uses, so that it still acts on
    // --verbose.
    parser.AddSwitch("h", "help", wxGetTranslation("show this help message"),
                     wxCMD_LINE_OPTION_HELP);
    parser.AddSwitch(wxEmptyString, "verbose", wxGetTranslation("generate verbose log messages"));
    parser.AddSwitch(wxEmptyString, "version", _("show the program's version and exit"));
}

std::optional<int> AnswerCommandLineBeforeGui(int argc, char** argv)
{
    const wxString program = ProgramName(argc, argv);
    wxCmdLineParser parser(argc, argv);
    DescribeCommandLine(parser);

    int result;
    wxString errors;
    {
        ScopedCollectedOutput output;
        result = parser.Parse(false);
        errors = output.Text();
    }

    if (result == -1) {
        Print(stdout, parser.GetUsageString());
        return 0;
    }
    if (result != 0) {
        Print(stderr, WithProgramName(program, errors) + parser.GetUsageString());
        return kUsageExitStatus;
    }
    if (parser.Found("version")) {
        Print(stdout, wxString::FromUTF8(kAppName) + " " + kAppVersion + "\n");
        return 0;
    }
    return std::nullopt;
}

} // namespace veltaris
