// A lock on a data folder, so two game processes never write one profile at the same time.
//
//   auto lock = pp::FolderLock::take(dataDir);
//   if (!lock) { tell("already running"); return; }   // held by another process
//
// Rules
// - An advisory lock (flock) on the file `.lock` in the folder, held while the object lives;
//   the system drops it when the process ends in any way, a kill included, so a crash never
//   leaves the folder locked.
// - Only another holder refuses: a folder where the lock file cannot be made (read-only,
//   missing rights) is given without a lock, logged once, so such a folder still plays.
#pragma once

#include <filesystem>
#include <memory>

namespace pp {

class FolderLock {
public:
    // The lock on `folder` (made if missing), or none while another process holds it.
    static std::unique_ptr<FolderLock> take(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }   // false when the folder could not be locked at all

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace pp
