// The software key's credential file: which lines it reads, and that a file
// it writes reads back the same.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "temp_dir.h"

extern "C" {
#include "soft_store.h"
}

namespace {

const std::string kId(64, 'a');
const std::string kKey = std::string(62, '0') + "1f";

struct LoadedFile {
    soft_store_result result;
    soft_store store{};
    ~LoadedFile() { soft_store_free(&store); }
};

void Load(const std::string& text, LoadedFile& loaded)
{
    veltaris_test::TempDir dir;
    const std::string path = dir / "credentials";
    std::ofstream(path) << text;
    loaded.result = soft_store_load(path.c_str(), &loaded.store);
}

struct LineCase {
    const char* name;
    std::string line;
    bool read;
};

class CredentialLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CredentialLine, IsReadOnlyWhenEveryFieldIsWhole)
{
    LoadedFile loaded;
    Load("# header\n" + GetParam().line + "\n", loaded);
    EXPECT_EQ(GetParam().read ? SOFT_STORE_OK : SOFT_STORE_BROKEN, loaded.result);
    EXPECT_EQ(GetParam().read ? 1u : 0u, loaded.store.count);
}

// An rp ID one character too long used to be cut after 253 characters and the
// rest read as the credential ID, so a line of three fields became a
// credential; signed counters were read through strtoul.
const LineCase kLines[] = {
    {"plain", "localhost " + kId + " " + kKey + " 7", true},
    {"rp_id_of_253", std::string(253, 'r') + " " + kId + " " + kKey + " 0", true},
    {"counter_max", "localhost " + kId + " " + kKey + " 4294967295", true},
    {"rp_id_of_254", std::string(254, 'r') + " " + kId + " " + kKey + " 0", false},
    {"rp_id_running_into_id", std::string(253, 'r') + kId + " " + kKey + " 5", false},
    {"counter_with_plus", "localhost " + kId + " " + kKey + " +7", false},
    {"counter_negative_zero", "localhost " + kId + " " + kKey + " -0", false},
    {"counter_too_large", "localhost " + kId + " " + kKey + " 4294967296", false},
    {"fifth_field", "localhost " + kId + " " + kKey + " 7 x", false},
};

INSTANTIATE_TEST_SUITE_P(SoftStore, CredentialLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A line whose first field starts with '#' after any white space is a
// comment; it used to be read as a credential with an rp ID beginning with
// '#', which the writer then saved as a line that reads back as a comment.
TEST(SoftStore, HashAfterAnyWhiteSpaceStartsAComment)
{
    for (const char* lead : {"", " ", "\t", "\v", "\f", " \v"}) {
        LoadedFile loaded;
        Load(std::string(lead) + "#localhost " + kId + " " + kKey + " 7\n", loaded);
        EXPECT_EQ(SOFT_STORE_OK, loaded.result) << "lead of " << strlen(lead);
        EXPECT_EQ(0u, loaded.store.count) << "lead of " << strlen(lead);
    }
}

TEST(SoftStore, SavedCredentialsReadBackTheSame)
{
    soft_credential credential{};
    memset(credential.rp_id, 'r', SOFT_RP_ID_MAX);
    memset(credential.id, 0xa5, sizeof credential.id);
    memset(credential.private_key, 0x3c, sizeof credential.private_key);
    credential.counter = UINT32_MAX;

    veltaris_test::TempDir dir;
    const std::string path = dir / "credentials";
    ASSERT_EQ(SOFT_STORE_OK, soft_store_append(path.c_str(), &credential));
    LoadedFile loaded;
    loaded.result = soft_store_load(path.c_str(), &loaded.store);
    ASSERT_EQ(SOFT_STORE_OK, loaded.result);
    ASSERT_EQ(1u, loaded.store.count);
    EXPECT_EQ(0, memcmp(&credential, &loaded.store.credentials[0], sizeof credential));
}

} // namespace
