#pragma once
// Waiting for the next user's module in a list enrollment: the administrator
// swaps modules without clicking, so the program watches the slot list.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "krym.h"

namespace veltaris {

// What is plugged in now, as the wait sees it.
enum class ModulePresence {
    None,        // no module
    Several,     // more than one module
    AlreadyUsed, // one module, already enrolled in this list (the last one, or another user's)
    Ready,       // one module that the list has not used yet
    Unreadable,  // the module library failed to list the modules
};

struct PresentModule {
    CK_SLOT_ID slot = 0;
    std::string serial; // the token's serial number, trailing blanks taken off
};

// Whether the list has used the module with this serial already.
using UsedModule = std::function<bool(const std::string& serial)>;

// One look at the slot list: C_Initialize, the modules present, the token
// information of a single one, C_Finalize. `module` is filled in when exactly
// one module is present (also when it is a used one).
ModulePresence LookAtModules(const UsedModule& used, PresentModule& module);

// Sleeps up to the given time; returns true at once when the wait is to end
// (the batch stops or the user is cancelled).
using InterruptibleSleep = std::function<bool(std::chrono::milliseconds)>;

// Looks at the modules every `interval` until exactly one module is present
// that is not `used`, and returns it; nothing when `sleep` says the wait is
// to end. `changed` hears every change of what is plugged in, the first look
// included.
std::optional<PresentModule> WaitForNextModule(const UsedModule& used,
                                               std::chrono::milliseconds interval,
                                               const InterruptibleSleep& sleep,
                                               const std::function<void(ModulePresence)>& changed);

} // namespace veltaris
