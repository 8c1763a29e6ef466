#include "JsonBody.h"

namespace orchestrator {
namespace model {

JsonBody::JsonBody(const web::json::value& json) : m_Json(json) {}

void JsonBody::writeTo(std::ostream& stream)
{
    // The narrow-stream serializer writes UTF-8 on every platform.
    m_Json.serialize(stream);
}

} // namespace model
} // namespace orchestrator
