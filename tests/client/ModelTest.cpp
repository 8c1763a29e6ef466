// Models: field flags, JSON reading and writing, form parts.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "FIDO2ParametersResource.h"
#include "JsonText.h"
#include "LoginResource.h"
#include "PaginationResourceUserResource.h"
#include "UserResource.h"
#include "UserSignatureCertificateRequest.h"

using namespace orchestrator::model;

// A model built with no arguments has no field set, and its getters return defaults: an empty
// string, false, and a null pointer for the nested organisation. toJson writes only set fields, so
// it gives "{}". Reading "{}" succeeds and still sets nothing.
TEST(ModelTest, ConstructorDefaultsAndEmptyJson)
{
    UserResource user;
    EXPECT_FALSE(user.isSet());
    EXPECT_FALSE(user.emailIsSet());
    EXPECT_EQ(user.getEmail(), U(""));
    EXPECT_FALSE(user.getEnabled());
    EXPECT_FALSE(user.getOrganisation());
    EXPECT_EQ(user.toJson().serialize(), U("{}"));
    EXPECT_TRUE(user.fromJson(json("{}")));
    EXPECT_FALSE(user.emailIsSet());
}

TEST(ModelTest, FromJsonFlagsAndFailures)
{
    // One JSON input and what reading it must leave behind. uvSet and credentialsSet are the field
    // flags, uv and credentials the values the getters return afterwards.
    struct Case
    {
        const char* json;
        bool ok;
        bool uvSet;
        bool uv;
        bool credentialsSet;
        std::vector<utility::string_t> credentials;
    };
    // The rules these rows pin down. Absent or null keeps a field unset and is not a failure. A
    // value of the wrong kind sets the flag but keeps the default value, and the whole read fails.
    // A list with one bad element keeps a slot for it as an empty string, so ["a",1] reads as
    // {"a",""}. Unknown keys are ignored. A non-object such as [1,2] reads as success with nothing
    // set.
    const Case cases[] = {
        {"{}", true, false, false, false, {}},
        {"{\"uv\":null,\"credentials\":null}", true, false, false, false, {}},
        {"{\"uv\":true,\"credentials\":[\"a\",\"b\"]}", true, true, true, true, {U("a"), U("b")}},
        {"{\"uv\":\"yes\"}", false, true, false, false, {}},
        {"{\"credentials\":\"a\"}", false, false, false, true, {}},
        {"{\"credentials\":[\"a\",1]}", false, false, false, true, {U("a"), U("")}},
        {"{\"unknown\":1,\"uv\":false}", true, true, false, false, {}},
        {"[1,2]", true, false, false, false, {}},
    };
    // Each case gets a fresh model, so flags set by one row cannot leak into the next.
    for (const auto& c : cases)
    {
        FIDO2ParametersResource model;
        EXPECT_EQ(model.fromJson(json(c.json)), c.ok) << c.json;
        EXPECT_EQ(model.uvIsSet(), c.uvSet) << c.json;
        EXPECT_EQ(model.getUv(), c.uv) << c.json;
        EXPECT_EQ(model.credentialsIsSet(), c.credentialsSet) << c.json;
        EXPECT_EQ(model.getCredentials(), c.credentials) << c.json;
    }
}

// Null never overwrites: a value set earlier survives {"email":null}.
TEST(ModelTest, TextFieldNullLeavesUnsetWrongKindGivesEmptyAndFailure)
{
    UserResource user;
    user.setEmail(U("kept@example.org"));
    EXPECT_TRUE(user.fromJson(json("{\"email\":null}")));
    EXPECT_EQ(user.getEmail(), U("kept@example.org"));

    // A wrong kind (5 for a text field) marks email set but empty and makes fromJson return false.
    // The read still goes on, so uid is filled in.
    UserResource other;
    EXPECT_FALSE(other.fromJson(json("{\"email\":5,\"uid\":\"u-1\"}")));
    EXPECT_TRUE(other.emailIsSet());
    EXPECT_EQ(other.getEmail(), U(""));
    EXPECT_EQ(other.getUid(), U("u-1"));
}

// pageNumber 2.5 fails the read and leaves 0 with the flag set, while pageSize 20 is still read.
TEST(ModelTest, NumbersByWidth)
{
    PaginationResourceUserResource page;
    EXPECT_FALSE(page.fromJson(json("{\"pageNumber\":2.5,\"pageSize\":20}")));
    EXPECT_TRUE(page.pageNumberIsSet());
    EXPECT_EQ(page.getPageNumber(), 0);
    EXPECT_EQ(page.getPageSize(), 20);

    // For RoleResource's id, 1.9 is accepted and truncated to 1. A string "5" fails the read,
    // resets id to 0 and leaves the flag set.
    RoleResource role;
    EXPECT_TRUE(role.fromJson(json("{\"id\":1.9}")));
    EXPECT_EQ(role.getId(), 1);
    EXPECT_FALSE(role.fromJson(json("{\"id\":\"5\"}")));
    EXPECT_EQ(role.getId(), 0);
    EXPECT_TRUE(role.idIsSet());
}

// One bad element (email 7) fails the whole page, yet both elements are kept and read as far as
// they go.
TEST(ModelTest, NestedModelsAndModelLists)
{
    PaginationResourceUserResource page;
    EXPECT_FALSE(page.fromJson(json(R"({"data":[
        {"email":"a@x","organisation":null,"role":{"slug":"admin"}},
        {"email":7,"organisation":{"id":9,"name":"Org"}}
    ]})")));
    ASSERT_TRUE(page.dataIsSet());
    ASSERT_EQ(page.getData().size(), 2u);
    const auto& first = page.getData()[0];
    EXPECT_EQ(first->getEmail(), U("a@x"));
    // A null nested model stays unset and its getter returns a null pointer. The nested role sets
    // only the keys it was given.
    EXPECT_FALSE(first->organisationIsSet());
    EXPECT_FALSE(first->getOrganisation());
    ASSERT_TRUE(first->roleIsSet());
    EXPECT_EQ(first->getRole()->getSlug(), U("admin"));
    EXPECT_FALSE(first->getRole()->idIsSet());
    EXPECT_FALSE(first->getRole()->nameIsSet());
    EXPECT_EQ(page.getData()[1]->getOrganisation()->getId(), 9);

    struct Case
    {
        const char* json;
        bool ok;
        bool set;
    };
    // Each row lists the input, fromJson's result and dataIsSet. An empty array counts as set,
    // absent or null as unset, and a string as set but failed. In every row the list itself ends
    // up empty.
    for (const Case& c : {Case{"{\"data\":[]}", true, true}, Case{"{}", true, false}, Case{"{\"data\":null}", true, false},
                          Case{"{\"data\":\"x\"}", false, true}})
    {
        PaginationResourceUserResource other;
        EXPECT_EQ(other.fromJson(json(c.json)), c.ok) << c.json;
        EXPECT_EQ(other.dataIsSet(), c.set) << c.json;
        EXPECT_TRUE(other.getData().empty()) << c.json;
    }
}

// Keys are written in sorted order, whatever order the setters were called in.
TEST(ModelTest, ToJsonWritesSetFieldsInKeyOrder)
{
    FIDO2ParametersResource params;
    params.setUv(true);
    params.setRpId(U("example.org"));
    params.setChallenge(U("c"));
    params.setCredentials({U("k1")});
    EXPECT_EQ(params.toJson().serialize(), U(R"({"challenge":"c","credentials":["k1"],"rpId":"example.org","uv":true})"));

    UserResource user;
    // Setting a nested model to a null pointer still marks it set, so it is written as null.
    user.setOrganisation(nullptr);
    EXPECT_EQ(user.toJson().serialize(), U(R"({"organisation":null})"));

    PaginationResourceUserResource page;
    auto member = std::make_shared<UserResource>();
    member->setEnabled(false);
    // A null element inside a model list is written as null, and a negative number is kept as it
    // is.
    page.setData({member, nullptr});
    page.setPageNumber(-1);
    EXPECT_EQ(page.toJson().serialize(), U(R"({"data":[{"enabled":false},null],"pageNumber":-1})"));

    UserSignatureCertificateRequest request;
    request.setEmail(U("u@x"));
    request.setCertificate(U("Q1NS"));
    EXPECT_EQ(request.toJson().serialize(), U(R"({"certificate":"Q1NS","email":"u@x"})"));
}

// A prefix with or without its trailing dot gives the same part name "user.email". An empty prefix
// gives the bare field name.
TEST(ModelTest, ToMultipartPrefixes)
{
    struct Case
    {
        const utility::char_t* prefix;
        const utility::char_t* partName;
    };
    for (const Case& c : {Case{U("user"), U("user.email")}, Case{U("user."), U("user.email")}, Case{U(""), U("email")}})
    {
        UserResource user;
        user.setEmail(U("a@x"));
        auto form = std::make_shared<MultipartFormData>();
        user.toMultipart(form, c.prefix);
        EXPECT_TRUE(form->hasContent(c.partName)) << c.prefix;
        // The check uses the "user." name for every prefix; only set fields ever become parts.
        EXPECT_FALSE(form->hasContent(U("user.uid"))) << "unset fields are not written";
    }
}

TEST(ModelTest, MultipartRoundTrip)
{
    UserResource user;
    user.setEmail(U("a@x"));
    user.setEnabled(true);
    auto role = std::make_shared<RoleResource>();
    role->setId(42);
    user.setRole(role);
    auto form = std::make_shared<MultipartFormData>();
    user.toMultipart(form, U("user"));
    // A nested model's part is labelled application/json, while a plain text field's part has no
    // content type.
    EXPECT_EQ(form->getContent(U("user.role"))->getContentType(), U("application/json"));
    EXPECT_EQ(form->getContent(U("user.email"))->getContentType(), U(""));

    UserResource read;
    // Reading back needs the same prefix used when writing. Fields never written, such as uid,
    // stay unset.
    EXPECT_TRUE(read.fromMultipart(form, U("user")));
    EXPECT_EQ(read.getEmail(), U("a@x"));
    EXPECT_TRUE(read.getEnabled());
    ASSERT_TRUE(read.getRole());
    EXPECT_EQ(read.getRole()->getId(), 42);
    EXPECT_FALSE(read.uidIsSet());

    // A list of strings survives the multipart round trip in its original order.
    LoginResource login;
    login.setAuthorities({U("ADMIN"), U("USER")});
    auto loginForm = std::make_shared<MultipartFormData>();
    login.toMultipart(loginForm, U(""));
    LoginResource loginRead;
    EXPECT_TRUE(loginRead.fromMultipart(loginForm, U("")));
    EXPECT_TRUE(loginRead.authoritiesIsSet());
    EXPECT_EQ(loginRead.getAuthorities(), (std::vector<utility::string_t>{U("ADMIN"), U("USER")}));
}

// A part that has a name but no data stream reads as an empty string. It replaces the earlier
// value "old" and the read still succeeds.
TEST(ModelTest, PartWithoutDataReadsAsEmpty)
{
    auto part = std::make_shared<HttpContent>();
    part->setName(U("email"));
    auto form = std::make_shared<MultipartFormData>();
    form->add(part);
    UserResource user;
    user.setEmail(U("old"));
    EXPECT_TRUE(user.fromMultipart(form, U("")));
    EXPECT_TRUE(user.emailIsSet());
    EXPECT_EQ(user.getEmail(), U(""));
}
