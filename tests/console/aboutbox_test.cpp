// Help > About: the record the box shows (version, licence lines, icon) from
// a resource directory laid out by the test, and the box through the window.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "aboutbox.h"
#include "appinfo.h"
#include "guisupport.h"
#include "temp_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The logo the build copies beside the program (and the test programs).
std::string BuiltLogo()
{
    return std::string(veltaris::ResourceDir().utf8_str()) + "/logo.png";
}

// The record for a resource directory; the toolkit's error for an image that
// is not there is swallowed (it would otherwise wait for the next window test).
wxAboutDialogInfo InfoFrom(const veltaris_test::TempDir& resources)
{
    wxLogNull noImageError;
    return veltaris::AboutBoxInfo(wxString::FromUTF8(resources.Path()));
}

TEST(AboutBoxInfo, NamesTheVersionAsV16)
{
    const wxAboutDialogInfo info = veltaris::AboutBoxInfo(veltaris::ResourceDir());
    EXPECT_EQ(info.GetName(), "Veltaris Device Enroller");
    EXPECT_EQ(info.GetVersion(), "V1.6");
    EXPECT_FALSE(info.GetCopyright().empty());
    EXPECT_TRUE(info.HasWebSite());
    EXPECT_TRUE(info.HasDevelopers());
}

TEST(AboutBoxInfo, LicenceIsEveryLineOfTheFileEachEndingInALineFeed)
{
    struct Case {
        const char* name;
        std::string file;
        std::string licence;
    } cases[] = {
        {"three lines, last without line feed", "one\ntwo\nthree", "one\ntwo\nthree\n"},
        {"three lines, last with line feed", "one\ntwo\nthree\n", "one\ntwo\nthree\n"},
        {"carriage returns dropped", "one\r\ntwo\r\nthree\r\n", "one\ntwo\nthree\n"},
        {"empty lines kept", "one\n\nthree\n", "one\n\nthree\n"},
        {"UTF-8 text", "\xc2\xa9 Veltaris\n", "\xc2\xa9 Veltaris\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltaris_test::TempDir resources("veltaris-about");
        WriteFile(resources / "Copyright.txt", c.file);
        const wxAboutDialogInfo info = InfoFrom(resources);
        EXPECT_EQ(std::string(info.GetLicence().utf8_str()), c.licence);
    }
}

TEST(AboutBoxInfo, MissingFilesLeaveOutLicenceAndIcon)
{
    veltaris_test::TempDir resources("veltaris-about");
    wxAboutDialogInfo info = InfoFrom(resources);
    EXPECT_FALSE(info.HasLicence());
    EXPECT_FALSE(info.HasIcon());

    // With the logo in place, the icon is there.
    std::filesystem::copy_file(BuiltLogo(), resources / "logo.png");
    info = InfoFrom(resources);
    EXPECT_TRUE(info.HasIcon());
    EXPECT_FALSE(info.HasLicence());
}

class AboutBox : public gui::WindowTest {};

TEST_F(AboutBox, HelpAboutShowsTheBoxModalOverTheWindow)
{
    wxString version, licence;
    boxes.otherDialogs = [&](wxDialog* dialog) {
        // The generic box lays out its texts as static controls.
        for (wxWindow* child : dialog->GetChildren())
            if (child->GetLabel().Contains("1.6"))
                version = child->GetLabel();
        EXPECT_EQ(dialog->GetParent(), window);
        return static_cast<int>(wxID_OK);
    };
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    ASSERT_TRUE(window->GetMenuBar()->IsEnabled(wxID_ABOUT));
    window->GetEventHandler()->ProcessEvent(about);
    std::string titles;
    for (const auto& box : boxes.shown)
        titles += "[" + box.message + "] ";
    ASSERT_EQ(boxes.shown.size(), 1u) << titles;
    EXPECT_EQ(boxes.shown[0].message, "About Veltaris Device Enroller");
    EXPECT_TRUE(version.Contains("V1.6")) << version;
}

} // namespace
