/*
 * Watches the module library's slot list. LookAtModules takes one look and sorts what it sees into
 * none, several, unreadable, already used or ready, filling in the slot and serial when exactly
 * one module is present. WaitForNextModule repeats that look every interval, tells its caller only
 * when the result changes, and ends either with the first ready module or when the caller's sleep
 * says to stop.
 */
#include "ModuleWait.h"

#include <cstring>

#include "KrymDevice.h"

namespace veltaris {

namespace {

std::string SerialOf(const CK_TOKEN_INFO& info)
{
    const char* serial = reinterpret_cast<const char*>(info.serialNumber);
    // The serial field has a fixed width and may fill it with no terminating NUL, so strnlen keeps
    // the read inside the field. The blank padding is then trimmed, and an all-blank serial
    // becomes empty.
    std::string text(serial, strnlen(serial, sizeof(info.serialNumber)));
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

ModulePresence LookAtModules(const UsedModule& used, PresentModule& module)
{
    if (!bKrymLibraryLoaded())
        return ModulePresence::Unreadable;
    OperationGuard operation;
    if (iBeginLibraryOperation(operation) != CKR_OK)
        return ModulePresence::Unreadable;
    CK_ULONG count = 0;
    if (iCountPresentTokens(&count) != CKR_OK)
        return ModulePresence::Unreadable;
    if (count == 0)
        return ModulePresence::None;
    if (count > 1)
        return ModulePresence::Several;
    CK_TOKEN_INFO info;
    // A module pulled out between the two listings is seen at the next look.
    if (iGetSinglePresentTokenSlot(&module.slot) != CKR_OK ||
        iGetTokenInfo(module.slot, &info) != CKR_OK)
        return ModulePresence::None;
    module.serial = SerialOf(info);
    // The slot and serial are filled in for a used module too; only the returned presence tells
    // the two cases apart.
    return used(module.serial) ? ModulePresence::AlreadyUsed : ModulePresence::Ready;
}

std::optional<PresentModule> WaitForNextModule(const UsedModule& used,
                                               std::chrono::milliseconds interval,
                                               const InterruptibleSleep& sleep,
                                               const std::function<void(ModulePresence)>& changed)
{
    // Because this starts empty, the first look is always reported.
    std::optional<ModulePresence> previous;
    for (;;) {
        PresentModule module;
        const ModulePresence presence = LookAtModules(used, module);
        if (presence != previous)
            changed(presence);
        previous = presence;
        if (presence == ModulePresence::Ready)
            return module;
        // A ready module is returned before any sleep. A sleep that returns true ends the wait
        // with nothing.
        if (sleep(interval))
            return std::nullopt;
    }
}

} // namespace veltaris
