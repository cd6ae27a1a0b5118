/*
 * Runs a function on a new thread with a chosen stack and carries its exception back to the
 * caller. Both entry points prepare thread attributes and share RunJobWith, which starts and joins
 * the thread. PeakStackUse also supplies the stack memory itself, painted beforehand, and looks
 * for the deepest changed byte once the thread is gone.
 */
#include "audio/support/small_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

namespace audio_test {
namespace {

constexpr unsigned char kPaint = 0xA5;

struct Job {
    const std::function<void()>* body;
    std::exception_ptr error;
    std::uintptr_t caller_frame = 0;  // an address in the frame that calls body
};

void* RunJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    // Volatile, and its address is taken, so it has a real place in this frame to measure from.
    volatile unsigned char here = 0;
    job.caller_frame = reinterpret_cast<std::uintptr_t>(&here);
    try {
        (*job.body)();
    } catch (...) {
        // An exception leaving a thread's start function would terminate the process, so it is
        // kept for the joining thread.
        job.error = std::current_exception();
    }
    return nullptr;
}

// Starts the thread with attr, waits for it and throws body's exception again.
bool RunJobWith(pthread_attr_t& attr, Job& job) {
    pthread_t thread;
    const bool made = pthread_create(&thread, &attr, RunJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!made) return false;
    // job lives on the caller's stack and the thread writes to it, so nothing may return or read
    // job.error before the join.
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
    return true;
}

// The lowest byte of [begin, end) that no longer holds the paint, or end. The
// sanitizer may still count the finished thread's frames as poisoned.
__attribute__((no_sanitize("address"))) const unsigned char* LowestWritten(
    const unsigned char* begin, const unsigned char* end) {
    // The stack grows down, so the scan starts at the low end and the first changed byte marks the
    // deepest write.
    const unsigned char* p = begin;
    while (p < end && *p == kPaint) ++p;
    return p;
}

struct StackMapping {
    explicit StackMapping(std::size_t size) : length(size) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null.
        bytes = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~StackMapping() {
        if (bytes) munmap(bytes, length);
    }
    StackMapping(const StackMapping&) = delete;
    StackMapping& operator=(const StackMapping&) = delete;
    bool ok() const { return bytes != nullptr; }

    std::size_t length;
    unsigned char* bytes;
};

std::size_t AtLeastTheMinimum(std::size_t stack_bytes) {
    // The pthread calls reject a smaller stack with an error.
    return std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
}

}  // namespace

bool RunOnStack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (pthread_attr_setstacksize(&attr, AtLeastTheMinimum(stack_bytes)) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    Job job{&body, nullptr};
    return RunJobWith(attr, job);
}

std::optional<std::size_t> PeakStackUse(std::size_t stack_bytes,
                                        const std::function<void()>& body) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, as mprotect and the stack address work on page bounds: with
    // 4,096-byte pages, 20,000 becomes 20,480.
    const std::size_t size = (AtLeastTheMinimum(stack_bytes) + page - 1) / page * page;
    // A guard page below the stack, as the thread library would put there.
    const StackMapping mapping(size + page);
    if (!mapping.ok() || mprotect(mapping.bytes, page, PROT_NONE) != 0) return std::nullopt;
    unsigned char* const stack = mapping.bytes + page;
    std::memset(stack, kPaint, size);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return std::nullopt;
    if (pthread_attr_setstack(&attr, stack, size) != 0) {
        pthread_attr_destroy(&attr);
        return std::nullopt;
    }
    Job job{&body, nullptr};
    if (!RunJobWith(attr, job)) return std::nullopt;
    const auto lowest = reinterpret_cast<std::uintptr_t>(LowestWritten(stack, stack + size));
    // Measured from RunJob's frame, not the top of the stack, so what thread startup used above it
    // is left out. A frame at offset 200,000 with the lowest write at 188,000 gives 12,000.
    return job.caller_frame > lowest ? job.caller_frame - lowest : 0;
}

}  // namespace audio_test
