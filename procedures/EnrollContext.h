#pragma once
// The request record of one enrollment.
#include <string>

#include "secret.h"

struct EnrollContext {
    std::string email;    // UTF-8, as typed
    std::string pin;      // UTF-8, as typed
    bool reissue = false; // replace the certificate already on the module

    // The PIN is wiped with the request, when the last of its holders lets it
    // go (the worker, once the enrollment has ended).
    ~EnrollContext() { veltaris::WipeString(pin); }
};
