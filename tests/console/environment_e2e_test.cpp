// The end-to-end environment itself: what a window built in it finds.
#include <vector>

#include "e2e_window_test.h"
#include "krym.h"

namespace {

using e2e::WindowE2eTest;

// The slots that the module library lists, through its own function list.
std::vector<CK_SLOT_ID> SlotsWithModule()
{
    std::vector<CK_SLOT_ID> slots;
    if (!g_pFunctionList || g_pFunctionList->C_Initialize(nullptr) != CKR_OK)
        return slots;
    CK_ULONG count = 0;
    if (g_pFunctionList->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK) {
        slots.resize(count);
        if (g_pFunctionList->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
            count = 0;
        slots.resize(count);
    }
    g_pFunctionList->C_Finalize(nullptr);
    return slots;
}

TEST_F(WindowE2eTest, WindowUsesTheEnvironmentsSettingsServerAndModuleLibrary)
{
    EXPECT_EQ(window->GetServerURL(), env->BaseUrl());
    EXPECT_EQ(env->StoredServerURL(), env->BaseUrl());
    EXPECT_EQ(env->BaseUrl(), "https://localhost:" + env->Port());
    // The server answers over HTTPS with the test CA trusted, and records.
    EXPECT_TRUE(env->Requests().empty());
    EXPECT_EQ(env->Control().get("/api/v1/login?email=admin%40veltaris.test").status, 200);
    ASSERT_EQ(env->Requests("getAssertionParameters").size(), 1u);
    env->ForgetRequests();
    EXPECT_TRUE(env->Requests().empty());

    // The virtual module library loaded; modules come and go with the slots file.
    ASSERT_NE(g_pFunctionList, nullptr);
    EXPECT_TRUE(SlotsWithModule().empty());
    env->PlugModule(1, "VT-E2E-0001");
    env->PlugModule(2, "VT-E2E-0002");
    EXPECT_EQ(SlotsWithModule().size(), 2u);
    env->UnplugModule("VT-E2E-0001");
    EXPECT_EQ(SlotsWithModule(), std::vector<CK_SLOT_ID>{2});
}

TEST_F(WindowE2eTest, FaultsAndParameterOverridesReachTheServer)
{
    env->SetFault("getAssertionParameters", "status:503");
    EXPECT_EQ(env->Control().get("/api/v1/login?email=admin%40veltaris.test").status, 503);
    env->SetFault("getAssertionParameters", "");
    web::json::value overrides = web::json::value::object();
    overrides["rpId"] = web::json::value::string("example.com");
    env->SetAssertionParameters(overrides);
    const auto reply = env->Control().get("/api/v1/login?email=admin%40veltaris.test");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().at("rpId").as_string(), "example.com");
    env->SetAssertionParameters(web::json::value::object());
    EXPECT_EQ(env->Control().get("/api/v1/login?email=admin%40veltaris.test").json().at("rpId").as_string(),
              "localhost");
}

} // namespace
