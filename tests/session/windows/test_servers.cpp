/*
 * Helpers that let the Windows session tests find and steer the reference servers: every location
 * comes from the directory named by VELTARIS_TEST_SERVERS, and each server's .url file gives the
 * base URL that Control sends its HTTP requests to. ResetServer, SetFault, ReceivedBy,
 * WaitUntilAnswered and DelayedAt each build on Control against the server's /control/ paths and
 * read its JSON answers with cpprest. A bad status shows up as a gtest failure in the calling
 * test. An unusable directory, file or credential throws std::runtime_error instead.
 */
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "test_servers.h"

#include <cpprest/http_client.h>

#include <winsock2.h>

#include "base64url.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace session_windows_test {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::json::value;

// Reads the environment on every call, so a test that changes VELTARIS_TEST_SERVERS sees the new
// value; unset and empty are both rejected rather than falling back to the current directory.
std::string ServersDirectory()
{
    const char* dir = std::getenv("VELTARIS_TEST_SERVERS");
    if (dir == nullptr || *dir == '\0')
        throw std::runtime_error("VELTARIS_TEST_SERVERS names no directory");
    return dir;
}

// Strips any trailing CR or LF, so a .url file written with Windows line ends still gives a clean
// URL. A missing or unreadable file reads as an empty line and so throws, as does a blank first
// line.
std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        throw std::runtime_error("nothing in " + path);
    return line;
}

// Reads a required string field: at() throws if the field is absent and as_string() throws if it
// is not a string, so a malformed control answer ends the test with an exception.
std::string Utf8Field(const value& object, const char* name)
{
    return to_utf8string(object.at(to_string_t(name)).as_string());
}

} // namespace

// For example, ServerUrl("good") reads the first line of <dir>\good.url.
std::string ServerUrl(const std::string& name) { return FirstLine(ServersDirectory() + "\\" + name + ".url"); }

std::string TrustedCaFile() { return ServersDirectory() + "\\ca\\ca.pem"; }

// Reads the whole JSON file, decodes its id field as base64url and returns two lower-case hex
// digits per byte, so a 32-byte ID gives 64 characters. size starts as the buffer's capacity, and
// the loop below uses it as the decoded length.
std::string AdministratorCredentialHex()
{
    std::ifstream in(ServersDirectory() + "\\admin-credential.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string id = Utf8Field(value::parse(to_string_t(text)), "id");
    unsigned char bytes[256];
    size_t size = sizeof bytes;
    if (base64url_decode(id.c_str(), id.size(), bytes, &size) != 0)
        throw std::runtime_error("the administrators' credential ID is not base64url: " + id);
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < size; ++i)
    {
        // A 3-byte buffer fits the two digits and the terminator; a byte of value 10 becomes "0a".
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

int FreeLoopbackPort()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no Windows sockets");
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Short-circuiting skips bind and getsockname when socket creation failed; the socket is
    // closed in every case, and WSACleanup runs before any throw so each WSAStartup is paired.
    const bool bound = s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    if (!bound)
        throw std::runtime_error("no free loopback port");
    // sin_port is in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

// Builds a fresh client for the server's URL on each call and blocks on get() until the reply and
// its whole body arrive. A body is sent, with a JSON content type, only when one is given. The
// status is returned unchecked, and extract_utf8string(true) reads the body whatever content type
// the server declares.
ControlAnswer Control(const std::string& server, const std::string& method, const std::string& path,
                      const std::optional<std::string>& body)
{
    web::http::client::http_client client(to_string_t(ServerUrl(server)));
    web::http::http_request request(to_string_t(method));
    request.set_request_uri(to_string_t(path));
    if (body)
        request.set_body(*body, "application/json");
    web::http::http_response reply = client.request(request).get();
    return {reply.status_code(), reply.extract_utf8string(true).get()};
}

void ResetServer(const std::string& server)
{
    // ASSERT_EQ in a void helper returns only from this helper, so a failed step skips the
    // remaining deletes while the calling test goes on unless it checks HasFatalFailure.
    for (const char* path : {"/control/faults", "/control/assertion-parameters", "/control/requests"})
    {
        const ControlAnswer answer = Control(server, "DELETE", path);
        ASSERT_EQ(answer.status, 200) << path << ": " << answer.body;
    }
}

void SetFault(const std::string& server, const std::string& operation, const std::string& plan)
{
    value faults = value::object();
    // An empty plan sends JSON null for the operation, e.g. operation "op" with plan "" posts
    // {"op":null}.
    faults[to_string_t(operation)] = plan.empty() ? value::null() : value::string(to_string_t(plan));
    const ControlAnswer answer = Control(server, "POST", "/control/faults", to_utf8string(faults.serialize()));
    ASSERT_EQ(answer.status, 200) << answer.body;
}

// Fetches the whole record on each call and filters it here; an empty operation keeps every entry.
// A non-200 answer is a non-fatal failure and gives an empty list rather than a parse of an error
// body.
std::vector<Received> ReceivedBy(const std::string& server, const std::string& operation)
{
    const ControlAnswer answer = Control(server, "GET", "/control/requests");
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<Received> found;
    if (answer.status != 200)
        return found;
    const value list = value::parse(to_string_t(answer.body));
    for (const value& entry : list.as_array())
    {
        Received request;
        request.method = Utf8Field(entry, "method");
        request.target = Utf8Field(entry, "target");
        request.operation = Utf8Field(entry, "operation");
        // status, method, target, operation and authorization must be present in every entry; only
        // cookie may be missing, and then it stays nullopt.
        request.status = entry.at(U("status")).as_integer();
        request.authorization = Utf8Field(entry, "authorization");
        if (entry.has_field(U("cookie")))
            request.cookie = Utf8Field(entry, "cookie");
        if (operation.empty() || request.operation == operation)
            found.push_back(request);
    }
    return found;
}

void WaitUntilAnswered(const std::string& server, const std::string& operation, size_t count)
{
    // Polls every 50 ms against a one-minute deadline on the steady clock, so wall-clock changes
    // cannot cut or stretch the wait; past the deadline ASSERT_LT fails and returns from this
    // helper.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ReceivedBy(server, operation).size() < count)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << operation << " still not answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Follows ReceivedBy: a non-200 answer is a non-fatal failure and an empty list, and each array
// entry must be a JSON string.
std::vector<std::string> DelayedAt(const std::string& server)
{
    const ControlAnswer answer = Control(server, "GET", "/control/delayed");
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> operations;
    if (answer.status != 200)
        return operations;
    const value list = value::parse(to_string_t(answer.body)); // the array lives in it
    for (const value& entry : list.as_array())
        operations.push_back(to_utf8string(entry.as_string()));
    return operations;
}

} // namespace session_windows_test
