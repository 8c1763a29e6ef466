#pragma once

#include "IHttpBody.h"

#include <cpprest/json.h>

namespace orchestrator {
namespace model {

// A request body holding one JSON value, written as compact UTF-8 text.
class JsonBody : public IHttpBody
{
public:
    explicit JsonBody(const web::json::value& json);
    ~JsonBody() override = default;

    void writeTo(std::ostream& stream) override;

private:
    web::json::value m_Json;
};

} // namespace model
} // namespace orchestrator
