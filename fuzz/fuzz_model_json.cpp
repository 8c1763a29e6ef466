// The server's JSON replies read into the REST client's models. The first
// byte picks the model ('0' LoginResource ... '9' the certificate request, see
// support/model_list.h), the rest is the reply body.
//
// A model read without complaint must write JSON that reads back into an
// equal model: the client sends what it read (requests, pages) and relies on
// the two conversions agreeing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <cpprest/json.h>

#include "support/model_list.h"

namespace {

template <typename Model>
void CheckRoundTrip(const Model& model)
{
    const web::json::value written = model.toJson();
    Model again;
    if (!again.fromJson(written))
        abort();
    if (again.toJson().serialize() != written.serialize())
        abort();
}

template <typename Model>
void ReadReply(Model model, const web::json::value& reply)
{
    const bool ok = model.fromJson(reply);
    const web::json::value written = model.toJson(); // also after a complaint
    if (ok)
        CheckRoundTrip(model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    web::json::value reply;
    try
    {
        reply = web::json::value::parse(body);
    }
    catch (const web::json::json_exception&)
    {
        return 0; // not JSON: the client reports the reply as unreadable
    }
    veltaris_fuzz::WithModel(data[0], [&reply](auto model) { ReadReply(std::move(model), reply); });
    return 0;
}
