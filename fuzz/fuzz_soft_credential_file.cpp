// The software key's credential file, read from memory through the same
// stream reader that loads the file.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "soft_store.h"
}

namespace {

// Runs the text through soft_store_read as a read-only memory stream, so it is parsed by the same
// reader that loads the file from disk. If the stream cannot be opened, it aborts, because
// otherwise no input would be checked.
enum soft_store_result readText(const std::string& text, struct soft_store* store)
{
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr)
        abort();
    const enum soft_store_result result = soft_store_read(file, store);
    fclose(file);
    return result;
}

// Writes two lowercase hex digits per byte, so {0x0a, 0xff} gives "0aff". The three-char buffer
// holds both digits and snprintf's NUL.
std::string hex(const unsigned char* data, size_t size)
{
    std::string out;
    char digits[3];
    for (size_t i = 0; i < size; i++) {
        snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}

// Splits on the six whitespace characters isspace knows in the C locale, so "  a\tb " gives {"a",
// "b"} and a blank line gives nothing. When no separator follows the last token, `at` becomes npos
// and the next search ends the loop.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r\n\v\f", at);
        if (at == std::string::npos)
            return out;
        const size_t end = line.find_first_of(" \t\r\n\v\f", at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
}

// The lines that hold credentials, for a text of short lines without NUL
// bytes (what the writer produces): every one must have been read as
// written, four fields, the rp ID whole.
void checkAgainstLines(const std::string& text, const struct soft_store& store)
{
    // `index` walks the stored credentials in file order, one for each credential line.
    size_t index = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // After the last line `start` passes the text's size, which ends the loop.
        start = end + 1;
        const std::vector<std::string> fields = tokens(line);
        // Blank lines and lines whose first token starts with '#' hold no credential.
        if (fields.empty() || fields[0][0] == '#')
            continue;
        // A credential line past the stored count, or one with other than four fields, is
        // something the writer never produces.
        if (index >= store.count || fields.size() != 4)
            abort();
        const struct soft_credential& credential = store.credentials[index++];
        if (fields[0] != credential.rp_id)
            abort();
        // The counter field must be decimal digits only.
        if (fields[3].find_first_not_of("0123456789") != std::string::npos)
            abort();
    }
    // Every stored credential must come from some line; none may be left over.
    if (index != store.count)
        abort();
}

// Written the way the writer writes it, a credential reads back the same.
void checkRoundTrip(const struct soft_credential& credential)
{
    // The writer's layout is the rp ID, the ID in hex, the private key in hex and the decimal
    // counter, separated by single spaces and ending in a newline.
    const std::string line = std::string(credential.rp_id) + " " + hex(credential.id, sizeof credential.id) +
                             " " + hex(credential.private_key, sizeof credential.private_key) + " " +
                             std::to_string(credential.counter) + "\n";
    struct soft_store again;
    // The reread store must hold one credential identical to the original over the whole struct.
    if (readText(line, &again) != SOFT_STORE_OK || again.count != 1 ||
        memcmp(&again.credentials[0], &credential, sizeof credential) != 0)
        abort();
    soft_store_free(&again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    struct soft_store store;
    const enum soft_store_result result = readText(text, &store);
    // A broken file must leave the store empty, with no array and a zero count.
    if (result == SOFT_STORE_BROKEN) {
        if (store.credentials != nullptr || store.count != 0)
            abort();
        return 0;
    }
    // Any result other than OK or BROKEN ends the run.
    if (result != SOFT_STORE_OK)
        abort();
    // The line-by-line check applies only without NUL bytes and with every line under 1000 bytes;
    // a 1200-byte line turns it off.
    bool shortLines = text.find('\0') == std::string::npos;
    for (size_t start = 0; shortLines && start < text.size();) {
        const size_t end = text.find('\n', start);
        shortLines = (end == std::string::npos ? text.size() : end) - start < 1000;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    for (size_t i = 0; i < store.count; i++) {
        const struct soft_credential& credential = store.credentials[i];
        // Whitespace separates written fields, so the rp ID must be non-empty, no longer than
        // SOFT_RP_ID_MAX and free of whitespace to survive a round trip.
        const size_t rpLength = strnlen(credential.rp_id, sizeof credential.rp_id);
        if (rpLength == 0 || rpLength > SOFT_RP_ID_MAX)
            abort();
        for (size_t c = 0; c < rpLength; c++)
            if (isspace(static_cast<unsigned char>(credential.rp_id[c])))
                abort();
        checkRoundTrip(credential);
    }
    if (shortLines)
        checkAgainstLines(text, store);
    soft_store_free(&store);
    return 0;
}
