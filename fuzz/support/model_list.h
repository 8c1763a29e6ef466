// The REST client's models, each read from outside input, as one list that
// the model fuzz programs walk: the first input byte ('0', '1', ...) picks one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CSRParametersResource.h"
#include "FIDO2ParametersResource.h"
#include "LoginResource.h"
#include "OrganisationResource.h"
#include "PaginationResourceUserResource.h"
#include "RoleResource.h"
#include "UserLoginRequest.h"
#include "UserResource.h"
#include "UserSignatureCertificateRequest.h"
#include "UserSignatureCertificateResource.h"

namespace veltaris_fuzz {

constexpr unsigned kModelCount = 10;

// Calls visit(Model{}) with a fresh model of the kind `choice` names.
template <typename Visit>
void WithModel(uint8_t choice, Visit&& visit)
{
    using namespace orchestrator::model;
    switch (static_cast<uint8_t>(choice - '0') % kModelCount)
    {
    case 0: visit(LoginResource()); break;
    case 1: visit(FIDO2ParametersResource()); break;
    case 2: visit(CSRParametersResource()); break;
    case 3: visit(PaginationResourceUserResource()); break;
    case 4: visit(UserResource()); break;
    case 5: visit(UserSignatureCertificateResource()); break;
    case 6: visit(OrganisationResource()); break;
    case 7: visit(RoleResource()); break;
    case 8: visit(UserLoginRequest()); break;
    default: visit(UserSignatureCertificateRequest()); break;
    }
}

} // namespace veltaris_fuzz
