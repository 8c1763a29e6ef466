/*
 * Keeps a reply body in memory up to a fixed limit: both write paths of the stream buffer go
 * through append, which adds the bytes under a lock while they fit, and otherwise marks the buffer
 * overflowed, calls the callback once and fails the write.
 */
#include "ReplyBuffer.h"

#include <cpprest/http_msg.h>

#include <system_error>

namespace orchestrator {
namespace api {

ReplyBuffer::ReplyBuffer(size_t limit, std::function<void()> onOverflow)
    : streambuf_state_manager<uint8_t>(std::ios_base::out), m_Limit(limit), m_OnOverflow(std::move(onOverflow))
{
}

concurrency::streams::ostream ReplyBuffer::streamOf(const std::shared_ptr<ReplyBuffer>& buffer)
{
    return concurrency::streams::ostream(concurrency::streams::streambuf<uint8_t>(buffer));
}

std::string ReplyBuffer::bytes() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Bytes;
}

bool ReplyBuffer::append(const uint8_t* ptr, size_t count)
{
    // No lock is needed here: the flag is atomic and is only ever set to true.
    if (m_Refused)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The size never passes the limit, so the subtraction cannot wrap; e.g. limit 10 with 8
        // bytes held accepts 2 more bytes but not 3.
        if (count <= m_Limit - m_Bytes.size())
        {
            m_Bytes.append(reinterpret_cast<const char*>(ptr), count);
            return true;
        }
    }
    // exchange lets only the first failing write, from any thread, call the callback.
    if (!m_Overflowed.exchange(true) && m_OnOverflow)
    {
        m_OnOverflow();
    }
    return false;
}

pplx::task<ReplyBuffer::int_type> ReplyBuffer::_putc(uint8_t ch)
{
    if (!append(&ch, 1))
    {
        return pplx::task_from_result<int_type>(traits::eof());
    }
    return pplx::task_from_result<int_type>(ch);
}

pplx::task<size_t> ReplyBuffer::_putn(const uint8_t* ptr, size_t count)
{
    if (!append(ptr, count))
    {
        return pplx::task_from_exception<size_t>(std::make_exception_ptr(web::http::http_exception(
            static_cast<int>(std::errc::message_size), "The reply is larger than the client accepts.")));
    }
    return pplx::task_from_result<size_t>(count);
}

} // namespace api
} // namespace orchestrator
