#pragma once

// A disk that syncs slowly: while a SlowDisk lives, every fsync() and fdatasync() of the process (ours
// and Qt's) first sleeps for the given time, or waits until released; with `foldersToo`, so does every mkdir() (QDir::mkpath's
// first step, even for a folder that exists). Link SlowDisk.cpp into a test binary of its own: its
// definitions of fsync and fdatasync stand in for the C library's for the whole process.

#include <chrono>

namespace lumenframe::test {

class SlowDisk {
public:
    enum class Folders { fast, slow };
    explicit SlowDisk(std::chrono::milliseconds perSync, Folders folders = Folders::fast);
    // A disk whose syncs wait until release(), however long the machine takes meanwhile.
    struct Held {};
    explicit SlowDisk(Held);
    ~SlowDisk();
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

    // Lets the held syncs, and every later one, go on at once.
    void release();

    // Syncs made since the disk was slowed.
    static int syncs();
};

} // namespace lumenframe::test
