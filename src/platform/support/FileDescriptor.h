#pragma once
// The one owner of a POSIX file descriptor, and the one retry of system calls that a signal
// interrupted. Single-owner values; any thread.
#include <cerrno>

namespace lumetra {

// An owned file descriptor, closed when destroyed.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes now; false (errno set) when the close reported an error, such as a delayed write failure.
    bool close();

private:
    int m_fd = -1;
};

// Calls `call` again for as long as it fails with EINTR (returns -1 with errno EINTR), and gives
// its last result; errno stays as the last call left it. For calls with the -1/errno convention,
// such as read, write or poll.
template <typename Call> auto retryOnInterrupt(Call call)
{
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

} // namespace lumetra
