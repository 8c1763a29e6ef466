/*
 * Binds a webauthn_assert request to this object's rp_id and client_data strings, which it points
 * into rather than copies, adds allowed credential ids to the request, and clears that list on
 * destruction.
 */
#include "assertion_request.h"

AssertionRequest::AssertionRequest()
{
    EXPECT_EQ(WEBAUTHN_OK, webauthn_assert_init(&request));
    request.rp_id = rp_id.c_str();
    request.client_data = client_data.c_str();
}

AssertionRequest::~AssertionRequest()
{
    webauthn_assert_clear_credentials(&request);
}

void AssertionRequest::allow(const Bytes &credential_id)
{
    Bytes copy = credential_id;
    const webauthn_buffer buffer{static_cast<uint32_t>(copy.size()), copy.data()};
    EXPECT_EQ(WEBAUTHN_OK, webauthn_assert_add_credential(&request, &buffer));
}
