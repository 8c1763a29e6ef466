#pragma once
// Runs a cleanup when the scope is left, by return or by exception.
#include <utility>

namespace veltaris::session {

template <typename Cleanup>
class ScopeGuard
{
public:
    explicit ScopeGuard(Cleanup cleanup) : m_cleanup(std::move(cleanup)) {}
    ~ScopeGuard() { m_cleanup(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Cleanup m_cleanup;
};

} // namespace veltaris::session
