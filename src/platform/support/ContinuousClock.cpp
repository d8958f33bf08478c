/*
 * Reads CLOCK_BOOTTIME and sleeps until absolute points on it, so time spent suspended counts. A
 * sleep that cannot be stopped uses a plain kernel sleep; otherwise a timer and an event
 * descriptor are polled together, and a stop request from another thread writes to the event to
 * wake the sleeper.
 */
#include "platform/support/ContinuousClock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace lumetra {

namespace {

timespec toTimespec(ContinuousClock::time_point point)
{
    // The kernel rejects negative times, so points before the epoch become 0. For example,
    // 1'500'000'000 ns splits into 1 s and 500'000'000 ns.
    const std::int64_t nanoseconds = std::max<std::int64_t>(0, point.time_since_epoch().count());
    return timespec{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
}

// Closes a descriptor when the sleep ends, whichever way it ends.
struct Descriptor {
    int fd;
    explicit Descriptor(int descriptor) : fd(descriptor)
    {
        // Throwing from the constructor means the destructor does not run, so an invalid
        // descriptor is never closed.
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "continuous-clock timer not made");
    }
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

} // namespace

ContinuousClock::time_point ContinuousClock::now() noexcept
{
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    return time_point(duration(std::int64_t(value.tv_sec) * 1'000'000'000 + value.tv_nsec));
}

ContinuousClock::time_point ContinuousClock::after(duration span) noexcept
{
    const time_point start = now();
    // Only a positive span can pass the maximum; for a negative one the subtraction itself would
    // overflow.
    if (span.count() > 0 && start.time_since_epoch().count() > std::numeric_limits<rep>::max() - span.count())
        return time_point::max();
    return start + span;
}

bool ContinuousClock::sleepUntil(time_point deadline, const std::stop_token &stop)
{
    if (stop.stop_requested())
        return false;
    const timespec until = toTimespec(deadline);
    if (!stop.stop_possible()) {
        // The deadline is absolute, so restarting after a signal does not lengthen the sleep.
        while (::clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        return true;
    }

    // A timer on the same clock and an event that a stop request sets, waited for together, so a
    // stop ends the sleep at once rather than at the deadline.
    const Descriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    const Descriptor stopped(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const itimerspec setting{{0, 0}, until};
    if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &setting, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "continuous-clock timer not set");
    // Runs on the thread that requests the stop, or right here if that has already happened.
    // Declared after the descriptors, it is destroyed first, and its destructor waits for a
    // running callback, so the write cannot hit a closed descriptor.
    const std::stop_callback onStop(stop, [&] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopped.fd, &one, sizeof one);
    });
    for (;;) {
        if (stop.stop_requested())
            return false;
        pollfd waits[2] = {{timer.fd, POLLIN, 0}, {stopped.fd, POLLIN, 0}};
        const int ready = ::poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::system_error(errno, std::generic_category(), "continuous-clock wait failed");
        // Checked before the timer, so a stop wins when both are ready.
        if (waits[1].revents != 0 || stop.stop_requested())
            return false;
        if (waits[0].revents != 0)
            return true;
    }
}

} // namespace lumetra
