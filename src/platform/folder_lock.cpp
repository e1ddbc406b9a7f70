// The data-folder lock over flock(2).
#include "platform/folder_lock.h"

#include <fcntl.h>             // Required for: open()
#include <spdlog/spdlog.h>     // Required for: the line when a folder cannot be locked
#include <sys/file.h>          // Required for: flock()
#include <unistd.h>            // Required for: close()

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pp {

std::unique_ptr<FolderLock> FolderLock::take(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / ".lock";
    // Close-on-exec: a launched helper (the URL opener) must not carry the lock past exec.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        spdlog::warn("cannot lock {}: {}; playing without the lock", file.string(), std::strerror(errno));
        return std::unique_ptr<FolderLock>(new FolderLock(-1));
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return std::unique_ptr<FolderLock>(new FolderLock(fd));
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    spdlog::warn("cannot lock {}: {}; playing without the lock", file.string(), std::strerror(error));
    return std::unique_ptr<FolderLock>(new FolderLock(-1));
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) ::close(fd_);
}

} // namespace pp
