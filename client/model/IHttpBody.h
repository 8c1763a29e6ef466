#pragma once

#include <ostream>

namespace orchestrator {
namespace model {

// Anything that can be sent as a request body: it writes its own bytes.
class IHttpBody
{
public:
    virtual ~IHttpBody() = default;

    virtual void writeTo(std::ostream& stream) = 0;
};

} // namespace model
} // namespace orchestrator
