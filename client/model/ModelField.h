#pragma once

#include <utility>

namespace orchestrator {
namespace model {

// One field of a model: its value and whether it has been set.
template <typename T>
struct ModelField
{
    T value{};
    bool isSet = false;

    void set(T newValue)
    {
        value = std::move(newValue);
        isSet = true;
    }
};

} // namespace model
} // namespace orchestrator
