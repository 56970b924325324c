// Named mutexes across processes: an flock on <prefix>/mutex/<name>. Within the
// process a mutex is owned by one thread at a time and counted per owner, as on
// Windows. The lock file holds "1" while owned, so a waiter that finds it set
// after taking the lock knows the last owner died holding it (abandoned).
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

struct NamedMutex {
    int fd = -1;
    std::thread::id owner;
    bool owned = false;
    unsigned count = 0;
    std::condition_variable released;
};

std::mutex tableLock;
// Lives until the process ends, as the locks do; never destroyed, so a thread
// still running at exit never meets a destroyed mutex.
std::map<std::string, NamedMutex*>& table = *new std::map<std::string, NamedMutex*>;

} // namespace

OsMutex OsMutexCreate(const char* name) {
    std::lock_guard<std::mutex> guard(tableLock);
    std::string folder = HostPrefix() + "/mutex";
    std::string path = folder + "/" + name;
    auto found = table.find(path);
    if (found != table.end()) {
        return reinterpret_cast<OsMutex>(found->second);
    }
    mkdir(HostPrefix().c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetErrorFromErrno(errno);
        return kOsNoMutex;
    }
    NamedMutex* mutex = new NamedMutex;
    mutex->fd = fd;
    table[path] = mutex;
    return reinterpret_cast<OsMutex>(mutex);
}

namespace {

// Takes the mutex for this thread; block false: only when no one holds it.
uint32_t TakeMutex(OsMutex handle, bool block) {
    NamedMutex* mutex = reinterpret_cast<NamedMutex*>(handle);
    std::unique_lock<std::mutex> guard(tableLock);
    std::thread::id self = std::this_thread::get_id();
    if (mutex->owned && mutex->owner == self) {
        ++mutex->count;
        return kOsWaitAcquired;
    }
    if (!block && mutex->owned) {
        return kOsWaitTimeout;
    }
    mutex->released.wait(guard, [mutex] { return !mutex->owned; });
    mutex->owned = true;
    mutex->owner = self;
    mutex->count = 1;
    guard.unlock();

    // Only one thread of this process gets here at a time.
    int result;
    while ((result = flock(mutex->fd, block ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0) { // another process holds it
        guard.lock();
        mutex->owned = false;
        mutex->count = 0;
        mutex->released.notify_one();
        return kOsWaitTimeout;
    }
    char mark = 0;
    bool abandoned = pread(mutex->fd, &mark, 1, 0) == 1 && mark == '1';
    ssize_t ignored = pwrite(mutex->fd, "1", 1, 0);
    (void)ignored;
    return abandoned ? kOsWaitAbandoned : kOsWaitAcquired;
}

} // namespace

uint32_t OsMutexWait(OsMutex handle) {
    return TakeMutex(handle, true);
}

uint32_t OsMutexTryWait(OsMutex handle) {
    return TakeMutex(handle, false);
}

bool OsMutexRelease(OsMutex handle) {
    NamedMutex* mutex = reinterpret_cast<NamedMutex*>(handle);
    std::lock_guard<std::mutex> guard(tableLock);
    if (!mutex->owned || mutex->owner != std::this_thread::get_id()) {
        HostSetError(288); // ERROR_NOT_OWNER
        return false;
    }
    if (--mutex->count == 0) {
        if (ftruncate(mutex->fd, 0) != 0) {
            // the mark stays: the next owner is told the mutex was abandoned
        }
        flock(mutex->fd, LOCK_UN);
        mutex->owned = false;
        mutex->released.notify_one();
    }
    return true;
}

void OsMutexClose(OsMutex) {
    // The emulated mutex stays with the process; ownership is not tied to the
    // handle on Windows either.
}
