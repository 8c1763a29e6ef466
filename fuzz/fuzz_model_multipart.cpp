// Multipart form parts read into the REST client's models, and the value
// converters behind them (parseText, toBase64).
//
// Input (support/input_pieces.h): a byte picking the model as in
// support/model_list.h, a name prefix piece, then pairs of a byte picking a
// field name and a piece with the part's data. A model read without complaint
// must write parts that read back into an equal model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>

#include "ModelBase.h"
#include "support/input_pieces.h"
#include "support/model_list.h"

namespace {

using orchestrator::model::HttpContent;
using orchestrator::model::ModelBase;
using orchestrator::model::MultipartFormData;

// Every field name of every model, so that parts meet the fields they fill.
const char* const kFieldNames[] = {
    "address1", "address2", "alias", "attestation", "authenticator", "authenticatorData", "authorities",
    "certificate", "challenge", "city", "clientDataJSON", "country", "credentialId", "credentials", "data", "dn",
    "downloadedDesktopApplication", "email", "enabled", "id", "locality", "name", "organisation", "origin",
    "pageNumber", "pageSize", "postalCode", "readInstructions", "registrationNumber", "rk", "role", "rpId",
    "rpName", "signature", "signedDocument", "slug", "telephone", "token", "uid", "userDisplayName", "userId",
    "userName", "userUid", "uv"};
constexpr size_t kFieldNameCount = sizeof(kFieldNames) / sizeof(kFieldNames[0]);

std::shared_ptr<HttpContent> Part(const std::string& name, const std::string& data)
{
    auto part = std::make_shared<HttpContent>();
    part->setName(name);
    part->setContentDisposition("form-data");
    part->setData(std::make_shared<std::stringstream>(data));
    return part;
}

template <typename Model>
void CheckRoundTrip(const Model& model, const std::string& prefix)
{
    auto written = std::make_shared<MultipartFormData>();
    model.toMultipart(written, prefix);
    Model again;
    if (!again.fromMultipart(written, prefix))
        abort();
    if (again.toJson().serialize() != model.toJson().serialize())
        abort();
}

template <typename Model>
void ReadForm(Model model, const std::shared_ptr<MultipartFormData>& form, const std::string& prefix)
{
    if (model.fromMultipart(form, prefix))
        CheckRoundTrip(model, prefix);
}

// A number or boolean written by the converters reads back as itself.
template <typename T>
void CheckText(const std::string& text)
{
    T value{};
    if (!ModelBase::parseText(text, value))
        return;
    T again{};
    if (!ModelBase::parseText(std::to_string(value), again) || again != value)
        abort();
}

// The converter's standard base64 agrees with the HTTP library's own.
void CheckBase64(const std::string& bytes)
{
    const std::vector<unsigned char> raw(bytes.begin(), bytes.end());
    const std::string expected = utility::conversions::to_base64(raw);
    if (ModelBase::toBase64(bytes) != expected)
        abort();
    if (ModelBase::toBase64(std::make_shared<std::stringstream>(bytes)) != expected)
        abort();
    if (utility::conversions::from_base64(expected) != raw)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    veltaris_fuzz::InputPieces input(data, size);
    const uint8_t choice = input.Byte();
    const std::string prefix = input.Piece();
    auto form = std::make_shared<MultipartFormData>();
    while (!input.AtEnd())
    {
        const uint8_t nameByte = input.Byte();
        std::string name = kFieldNames[nameByte % kFieldNameCount];
        if (nameByte >= 0x80 && !prefix.empty()) // the part belongs to a prefixed model
            name = prefix + (prefix.back() == '.' ? "" : ".") + name;
        const std::string value = input.Piece();
        form->add(Part(name, value));
        CheckText<int32_t>(value);
        CheckText<int64_t>(value);
        CheckText<bool>(value);
        CheckBase64(value);
    }
    veltaris_fuzz::WithModel(choice, [&](auto model) { ReadForm(std::move(model), form, prefix); });
    return 0;
}
