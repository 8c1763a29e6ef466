/*
 * Declares the abstract interface that every server model implements: validation, and conversion
 * to and from JSON and multipart form parts. It also declares the static per-type converters that
 * do the actual work. A model's virtual toJson or toMultipart calls fieldsToJson or
 * fieldsToMultipart, which walk the model's forEachField list and call the matching per-type
 * toJson or makeContent for each set field. The reading side works the same way. Each present key
 * or part is decoded into a fresh value, which is then stored with ModelField::set. Success flags
 * are ANDed across fields, so one bad field does not stop the rest from being read.
 */
#pragma once

#include "HttpContent.h"
#include "ModelField.h"
#include "MultipartFormData.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

namespace orchestrator {
namespace model {

// Base of every server data model, and home of the value converters that the
// models, the client core and the operations share.
//
// A model keeps its fields as ModelField members and lists them once, in key
// order, in a static forEachField(self, visit); the four conversions of every
// model are then the field-table helpers below applied to that list.
class ModelBase
{
public:
    ModelBase() = default;
    virtual ~ModelBase() = default;

    // The shown models implement this with an empty body.
    virtual void validate() = 0;
    virtual web::json::value toJson() const = 0;
    // Returns false when any present key failed to convert. The other keys are still applied.
    virtual bool fromJson(const web::json::value& json) = 0;
    virtual void toMultipart(std::shared_ptr<MultipartFormData> multipart,
                             const utility::string_t& namePrefix) const = 0;
    virtual bool fromMultipart(std::shared_ptr<MultipartFormData> multipart,
                               const utility::string_t& namePrefix) = 0;
    virtual bool isSet() const;

    // Value to JSON.
    static web::json::value toJson(const utility::string_t& value);
    static web::json::value toJson(bool value);
    static web::json::value toJson(int32_t value);
    static web::json::value toJson(int64_t value);
    static web::json::value toJson(const std::vector<utility::string_t>& value);
    template <typename T>
    static web::json::value toJson(const std::shared_ptr<T>& value);
    template <typename T>
    static web::json::value toJson(const std::vector<std::shared_ptr<T>>& value);

    // JSON to value: a value of the wrong kind gives the fallback and false.
    static bool fromJson(const web::json::value& json, utility::string_t& value);
    static bool fromJson(const web::json::value& json, bool& value);
    static bool fromJson(const web::json::value& json, int32_t& value);
    static bool fromJson(const web::json::value& json, int64_t& value);
    static bool fromJson(const web::json::value& json, std::vector<utility::string_t>& value);
    template <typename T>
    static bool fromJson(const web::json::value& json, std::shared_ptr<T>& value);
    template <typename T>
    static bool fromJson(const web::json::value& json, std::vector<std::shared_ptr<T>>& value);

    // Value to form part.
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name, const utility::string_t& value,
                                                    const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name, bool value,
                                                    const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name, int32_t value,
                                                    const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name, int64_t value,
                                                    const utility::string_t& contentType = utility::string_t());
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name,
                                                    const std::vector<utility::string_t>& value,
                                                    const utility::string_t& contentType = utility::string_t());
    template <typename T>
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name, const std::shared_ptr<T>& value,
                                                    const utility::string_t& contentType = utility::string_t());
    template <typename T>
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name,
                                                    const std::vector<std::shared_ptr<T>>& value,
                                                    const utility::string_t& contentType = utility::string_t());
    // A new part under the given name sharing an existing part's data.
    static std::shared_ptr<HttpContent> makeContent(const utility::string_t& name,
                                                    const std::shared_ptr<HttpContent>& value);

    // Form part to value. A part without data reads as empty data.
    static bool readContent(const std::shared_ptr<HttpContent>& content, utility::string_t& value);
    static bool readContent(const std::shared_ptr<HttpContent>& content, bool& value);
    static bool readContent(const std::shared_ptr<HttpContent>& content, int32_t& value);
    static bool readContent(const std::shared_ptr<HttpContent>& content, int64_t& value);
    static bool readContent(const std::shared_ptr<HttpContent>& content, std::vector<utility::string_t>& value);
    template <typename T>
    static bool readContent(const std::shared_ptr<HttpContent>& content, std::shared_ptr<T>& value);
    template <typename T>
    static bool readContent(const std::shared_ptr<HttpContent>& content, std::vector<std::shared_ptr<T>>& value);

    // Text to number or boolean, as a text stream's extraction reads it.
    static bool parseText(const utility::string_t& text, int32_t& value);
    static bool parseText(const utility::string_t& text, int64_t& value);
    static bool parseText(const utility::string_t& text, bool& value);

    // Standard base64 of a text's UTF-8 bytes or of a stream's bytes.
    static utility::string_t toBase64(const utility::string_t& value);
    static utility::string_t toBase64(const std::shared_ptr<std::istream>& value);

protected:
    // The four model conversions, applied to a model's field list.
    template <typename Model>
    static web::json::value fieldsToJson(const Model& model);
    template <typename Model>
    static bool fieldsFromJson(Model& model, const web::json::value& json);
    template <typename Model>
    static void fieldsToMultipart(const Model& model, const std::shared_ptr<MultipartFormData>& multipart,
                                  const utility::string_t& namePrefix);
    template <typename Model>
    static bool fieldsFromMultipart(Model& model, const std::shared_ptr<MultipartFormData>& multipart,
                                    const utility::string_t& namePrefix);

    bool m_IsSet = false;

private:
    static utility::string_t partPrefix(const utility::string_t& namePrefix);
    static std::shared_ptr<HttpContent> makeContentFromUtf8(const utility::string_t& name, std::string bytes,
                                                            const utility::string_t& contentType);
    static std::string readUtf8(const std::shared_ptr<HttpContent>& content);

    // Nested models go into a form as JSON; every other kind as plain data.
    template <typename T>
    static utility::string_t partContentType(const T&) { return utility::string_t(); }
    // Partial ordering picks this overload for any shared_ptr, because it is more specialised than
    // the catch-all above it.
    template <typename T>
    static utility::string_t partContentType(const std::shared_ptr<T>&) { return _XPLATSTR("application/json"); }
};

// A null pointer becomes JSON null rather than an empty object, so a null element inside a vector
// becomes null in the array.
template <typename T>
web::json::value ModelBase::toJson(const std::shared_ptr<T>& value)
{
    return value ? value->toJson() : web::json::value::null();
}

template <typename T>
web::json::value ModelBase::toJson(const std::vector<std::shared_ptr<T>>& value)
{
    // The array is pre-sized so that each index is assigned in place and element order is kept.
    web::json::value array = web::json::value::array(value.size());
    for (size_t i = 0; i < value.size(); ++i)
    {
        array[i] = toJson(value[i]);
    }
    return array;
}

// An existing object is reused rather than replaced. With the shown models, keys absent from the
// JSON therefore leave their earlier values in place. A new object is made only when the pointer
// is null.
template <typename T>
bool ModelBase::fromJson(const web::json::value& json, std::shared_ptr<T>& value)
{
    if (!value)
    {
        value = std::make_shared<T>();
    }
    return value->fromJson(json);
}

template <typename T>
bool ModelBase::fromJson(const web::json::value& json, std::vector<std::shared_ptr<T>>& value)
{
    // Input that is not an array leaves the vector unchanged and reports false.
    if (!json.is_array())
    {
        return false;
    }
    bool ok = true;
    for (const auto& element : json.as_array())
    {
        auto item = std::make_shared<T>();
        // The decode is written before "&& ok" so that it runs for every element. Reversed,
        // short-circuiting would skip decoding after the first failure. If element 2 of 3 fails,
        // all three are still appended and the result is false.
        ok = item->fromJson(element) && ok;
        // Appends to whatever the vector already holds. fieldsFromJson always passes a fresh,
        // empty vector.
        value.push_back(item);
    }
    return ok;
}

template <typename T>
std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name, const std::shared_ptr<T>& value,
                                                    const utility::string_t& contentType)
{
    if (!value)
    {
        return std::make_shared<HttpContent>();
    }
    // The model is serialised to JSON text and converted to UTF-8 bytes. The bytes are then stored
    // under the given name and content type; from fieldsToMultipart, that type is
    // application/json.
    return makeContentFromUtf8(name, utility::conversions::to_utf8string(value->toJson().serialize()), contentType);
}

template <typename T>
std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name,
                                                    const std::vector<std::shared_ptr<T>>& value,
                                                    const utility::string_t& contentType)
{
    // A whole vector of models becomes a single part holding one JSON array, with null elements
    // written as null.
    return makeContentFromUtf8(name, utility::conversions::to_utf8string(toJson(value).serialize()), contentType);
}

template <typename T>
bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, std::shared_ptr<T>& value)
{
    // A missing part reads as failure and leaves the value untouched.
    if (!content)
    {
        return false;
    }
    if (!value)
    {
        value = std::make_shared<T>();
    }
    // A part that is not JSON is a complaint like any other, not an exception.
    std::error_code error;
    const auto json = web::json::value::parse(utility::conversions::to_string_t(readUtf8(content)), error);
    // fromJson runs only when parsing succeeded, so a malformed part never reaches the model.
    return !error && value->fromJson(json);
}

template <typename T>
bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, std::vector<std::shared_ptr<T>>& value)
{
    if (!content)
    {
        return false;
    }
    std::error_code error;
    const auto json = web::json::value::parse(utility::conversions::to_string_t(readUtf8(content)), error);
    // Fails on a parse error or when the text is not a JSON array. Otherwise elements are appended
    // as in fromJson.
    return !error && fromJson(json, value);
}

template <typename Model>
web::json::value ModelBase::fieldsToJson(const Model& model)
{
    web::json::value json = web::json::value::object();
    // The model is const here, so forEachField hands out const fields. The generic lambda is
    // instantiated once per field type and picks the matching toJson overload.
    Model::forEachField(model, [&json](const utility::string_t& key, const auto& field) {
        // Unset fields are left out entirely rather than written as null. A RoleResource with only
        // its name set gives {"name": ...}.
        if (field.isSet)
        {
            json[key] = toJson(field.value);
        }
    });
    return json;
}

template <typename Model>
bool ModelBase::fieldsFromJson(Model& model, const web::json::value& json)
{
    bool ok = true;
    if (!json.is_object())
    {
        return ok;
    }
    Model::forEachField(model, [&json, &ok](const utility::string_t& key, auto& field) {
        // A missing key or an explicit null is skipped. The field keeps its earlier value and its
        // isSet flag, so JSON null never clears a field.
        if (!json.has_field(key) || json.at(key).is_null())
        {
            return;
        }
        // Decoding into a fresh default value means vector appends start empty, and a failed
        // decode leaves the default.
        decltype(field.value) value{};
        // The conversion is placed before "&& ok" so it always runs, even after an earlier field
        // failed.
        ok = fromJson(json.at(key), value) && ok;
        // The field is marked set even when its conversion failed, and it then holds the fallback
        // value.
        field.set(std::move(value));
    });
    return ok;
}

template <typename Model>
void ModelBase::fieldsToMultipart(const Model& model, const std::shared_ptr<MultipartFormData>& multipart,
                                  const utility::string_t& namePrefix)
{
    // With no form to write to, nothing happens and no error is reported.
    if (!multipart)
    {
        return;
    }
    // The prefix is built once and shared by every part name.
    const utility::string_t prefix = partPrefix(namePrefix);
    Model::forEachField(model, [&multipart, &prefix](const utility::string_t& key, const auto& field) {
        if (field.isSet)
        {
            // The part name is prefix plus the JSON key. partContentType gives application/json
            // for a shared_ptr value and an empty type for the other kinds.
            multipart->add(makeContent(prefix + key, field.value, partContentType(field.value)));
        }
    });
}

template <typename Model>
bool ModelBase::fieldsFromMultipart(Model& model, const std::shared_ptr<MultipartFormData>& multipart,
                                    const utility::string_t& namePrefix)
{
    if (!multipart)
    {
        // A null form reads as failure and leaves every field untouched.
        return false;
    }
    bool ok = true;
    const utility::string_t prefix = partPrefix(namePrefix);
    Model::forEachField(model, [&multipart, &prefix, &ok](const utility::string_t& key, auto& field) {
        // Only parts present under prefix plus key are read. Fields without a part keep their
        // value and flag.
        if (!multipart->hasContent(prefix + key))
        {
            return;
        }
        decltype(field.value) value{};
        // getContent cannot return null here because hasContent was checked first. The read still
        // runs after earlier failures because of the operand order.
        ok = readContent(multipart->getContent(prefix + key), value) && ok;
        field.set(std::move(value));
    });
    return ok;
}

} // namespace model
} // namespace orchestrator
