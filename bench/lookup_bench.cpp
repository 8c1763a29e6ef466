// bench-lookup: times the session's user lookup (VeltarisApiHelper::GetUserUUID,
// the REST client and its HTTPS connection as the program uses them) against
// a running server.
//
//   bench-lookup --url URL --admin EMAIL --email USER --uid UID [--reps N]
//
// Logs in as EMAIL first (the software security key, found through
// LD_LIBRARY_PATH and VELTARIS_SOFT_AUTHENTICATOR_FILE), then looks USER up N
// times on one session and prints one line per repetition:
//   lookup_ms <milliseconds>
// Exits with status 1 when a lookup does not give UID.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "VeltarisApiHelper.h"
#include "webauthn_binding.h"

namespace {

struct Options {
    std::string url;
    std::string admin;
    std::string email;
    std::string uid;
    int reps = 5;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--url")
            options.url = value;
        else if (name == "--admin")
            options.admin = value;
        else if (name == "--email")
            options.email = value;
        else if (name == "--uid")
            options.uid = value;
        else if (name == "--reps")
            options.reps = std::atoi(value.c_str());
        else
            return false;
    }
    return (argc % 2) == 1 && !options.url.empty() && !options.admin.empty() &&
           !options.email.empty() && !options.uid.empty() && options.reps > 0;
}

int Run(const Options& options)
{
    VeltarisApiHelper api;
    api.SetServerURL(options.url);
    api.Login(options.admin);
    for (int rep = 0; rep < options.reps; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        const std::string uid = api.GetUserUUID(options.email);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (uid != options.uid) {
            std::fprintf(stderr, "bench-lookup: %s gave the ID \"%s\", not \"%s\"\n", options.email.c_str(),
                         uid.c_str(), options.uid.c_str());
            return 1;
        }
        std::printf("lookup_ms %.3f\n", took.count());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --url URL --admin EMAIL --email USER --uid UID [--reps N]\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit; // the session logs through the toolkit's log
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "bench-lookup: the toolkit did not start\n");
        return 1;
    }
    wxLog::SetLogLevel(wxLOG_Warning);
    if (webauthn_load() != 0) {
        std::fprintf(stderr, "bench-lookup: the WebAuthn library did not load\n");
        return 1;
    }
    int status = 1;
    try {
        status = Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-lookup: %s\n", e.what());
    }
    webauthn_unload();
    return status;
}
