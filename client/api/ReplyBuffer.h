#pragma once

#include <cpprest/astreambuf.h>
#include <cpprest/streams.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace orchestrator {
namespace api {

// Where the HTTP library writes a reply's body, in place of its own buffer,
// which grows without bound: the bytes are kept up to a limit, and a write
// beyond it fails (the library then stops reading the reply) after calling
// the overflow callback once.
class ReplyBuffer : public concurrency::streams::details::streambuf_state_manager<uint8_t>
{
public:
    ReplyBuffer(size_t limit, std::function<void()> onOverflow);

    // The body as far as it has arrived.
    std::string bytes() const;
    bool overflowed() const { return m_Overflowed; }
    // Every later write fails, as one beyond the limit does: a reply whose
    // announced length is already over the limit is not read further.
    void refuse() { m_Refused = true; }

    // A write-only stream over a shared buffer, for http_request::set_response_stream.
    static concurrency::streams::ostream streamOf(const std::shared_ptr<ReplyBuffer>& buffer);

    bool can_seek() const override { return false; }
    bool has_size() const override { return false; }
    size_t buffer_size(std::ios_base::openmode) const override { return 0; }
    void set_buffer_size(size_t, std::ios_base::openmode) override {}
    size_t in_avail() const override { return 0; }
    pos_type getpos(std::ios_base::openmode) const override { return static_cast<pos_type>(traits::eof()); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return static_cast<pos_type>(traits::eof()); }
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
    {
        return static_cast<pos_type>(traits::eof());
    }
    bool acquire(uint8_t*& ptr, size_t& count) override
    {
        ptr = nullptr;
        count = 0;
        return false;
    }
    void release(uint8_t*, size_t) override {}

protected:
    pplx::task<int_type> _putc(uint8_t ch) override;
    pplx::task<size_t> _putn(const uint8_t* ptr, size_t count) override;
    // Nothing is read back through the stream.
    pplx::task<int_type> _bumpc() override { return pplx::task_from_result<int_type>(traits::eof()); }
    int_type _sbumpc() override { return traits::eof(); }
    pplx::task<int_type> _getc() override { return pplx::task_from_result<int_type>(traits::eof()); }
    int_type _sgetc() override { return traits::eof(); }
    pplx::task<int_type> _nextc() override { return pplx::task_from_result<int_type>(traits::eof()); }
    pplx::task<int_type> _ungetc() override { return pplx::task_from_result<int_type>(traits::eof()); }
    pplx::task<size_t> _getn(uint8_t*, size_t) override { return pplx::task_from_result<size_t>(0); }
    size_t _scopy(uint8_t*, size_t) override { return 0; }
    pplx::task<bool> _sync() override { return pplx::task_from_result(true); }
    // Every write goes through _putn, where the limit is checked.
    uint8_t* _alloc(size_t) override { return nullptr; }
    void _commit(size_t) override {}

private:
    bool append(const uint8_t* ptr, size_t count);

    const size_t m_Limit;
    const std::function<void()> m_OnOverflow;
    mutable std::mutex m_Lock;
    std::string m_Bytes;
    std::atomic<bool> m_Overflowed{false};
    std::atomic<bool> m_Refused{false};
};

} // namespace api
} // namespace orchestrator
