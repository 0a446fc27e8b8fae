#pragma once

#include <mutex>

namespace travek_proto {

// The link from objects an application owns (requests) to the handle they
// were made on (a view), which the application may free first. Both sides
// hold the link through a std::shared_ptr, so it outlives either of them.
// Closing the handle cuts the link under the link's own mutex; a call that
// holds the mutex either finds the target alive for its whole run or finds
// none, and never follows a pointer to a freed object.
//
// The mutex comes before every lock of the target and of its device (queue
// locks, debug channel); nothing may take it while holding one of those.
template <typename T>
class HandleLink
{
public:
    explicit HandleLink(T *target) : m_target(target) {}
    HandleLink(const HandleLink &) = delete;
    HandleLink &operator=(const HandleLink &) = delete;

    // Runs f with the target, or with nullptr once the link is cut, holding
    // the mutex for the whole call.
    template <typename F>
    auto With(F &&f) -> decltype(f(static_cast<T *>(nullptr)))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_target);
    }

    // Cuts the link. detach(target) runs first, under the same hold of the
    // mutex, so what it takes away can not be reached through the link
    // meanwhile. A second cut does nothing.
    template <typename F>
    void Cut(F &&detach)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_target)
            return;
        detach(m_target);
        m_target = nullptr;
    }
    void Cut()
    {
        Cut([](T *) {});
    }

    bool IsCut() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target == nullptr;
    }

private:
    mutable std::mutex m_mutex;
    T *m_target;
};

} // namespace travek_proto
