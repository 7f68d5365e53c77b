// Work that fails while it runs on a stream: the stream keeps the failure and
// answers it once, to the next launch on it or synchronisation that covers it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "runtime_test_kernels.h"
#include "zq_testing.h"
#include "zq_trap.h"

namespace {

using namespace zqtest_kernels;


enum class Outcome { Run, OutOfMemory, Throws, Traps };

struct FailArgs {
    Outcome outcome;
    std::atomic<int>* blocksRun;
};
void failBody(const FailArgs& a, const zqBlockCoord&) {
    if (a.outcome == Outcome::OutOfMemory) throw std::bad_alloc();
    if (a.outcome == Outcome::Throws) throw std::runtime_error("kernel fault");
    if (a.outcome == Outcome::Traps) return __zqTrap();
    a.blocksRun->fetch_add(1);
}
const void* failKernel() { return handKernel<FailArgs, &failBody>("fail_or_count"); }

// A grid of several blocks, so that the failure crosses the pool's workers.
constexpr unsigned kBlocks = 8;

int launchFail(Outcome outcome, std::atomic<int>* blocksRun, zqStream_t s) {
    return launch(failKernel(), dim3(kBlocks), dim3(64), FailArgs{outcome, blocksRun}, s);
}

void waitIdle(zqStream_t s) {
    while (zqStreamQuery(s) == zqErrorNotReady) std::this_thread::yield();
}

struct Failure {
    const char* name;
    std::function<int(zqStream_t, std::atomic<int>*)> fail;  // queues work that fails
    zqError_t code;
};

const Failure kFailures[] = {
    {"kernel throws std::bad_alloc", [](zqStream_t s, std::atomic<int>* n) { return launchFail(Outcome::OutOfMemory, n, s); },
     zqErrorMemoryAllocation},
    {"kernel throws another exception", [](zqStream_t s, std::atomic<int>* n) { return launchFail(Outcome::Throws, n, s); },
     zqErrorLaunchFailure},
    {"injected run failure", [](zqStream_t s, std::atomic<int>* n) {
         zqtest::injectFault("zqKernelRun", zqErrorLaunchOutOfResources);
         return launchFail(Outcome::Run, n, s);
     },
     zqErrorLaunchOutOfResources},
};

// Who answers the failure. A launch answers only a failure already recorded,
// so the stream is drained first (a query answers none).
struct Reporter {
    const char* name;
    std::function<int(zqStream_t, std::atomic<int>*)> report;
};

const Reporter kReporters[] = {
    {"zqStreamSynchronize", [](zqStream_t s, std::atomic<int>*) { return int(zqStreamSynchronize(s)); }},
    {"zqDeviceSynchronize", [](zqStream_t, std::atomic<int>*) { return int(zqDeviceSynchronize()); }},
    {"next launch", [](zqStream_t s, std::atomic<int>* n) {
         waitIdle(s);
         EXPECT_EQ(zqStreamQuery(s), zqSuccess) << "a query leaves the failure to the others";
         return launchFail(Outcome::Run, n, s);
     }},
};

TEST(StreamFailure, FailedWorkIsAnsweredOnceByTheNextLaunchOrSynchronisation) {
    for (const Failure& failure : kFailures) {
        for (const Reporter& reporter : kReporters) {
            SCOPED_TRACE(std::string(failure.name) + " / " + reporter.name);
            zqStream_t s = nullptr;
            ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
            std::atomic<int> blocksRun{0};
            ASSERT_EQ(failure.fail(s, &blocksRun), zqSuccess) << "the launch itself is accepted";
            EXPECT_EQ(reporter.report(s, &blocksRun), failure.code);
            EXPECT_EQ(blocksRun.load(), 0) << "neither the failed kernel nor a refused launch ran";
            // Answered once: the stream works again.
            EXPECT_EQ(zqStreamSynchronize(s), zqSuccess);
            ASSERT_EQ(launchFail(Outcome::Run, &blocksRun, s), zqSuccess);
            EXPECT_EQ(zqStreamSynchronize(s), zqSuccess);
            EXPECT_EQ(blocksRun.load(), int(kBlocks));
            EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
        }
    }
    zqtest::clearFaults();
}

TEST(StreamFailure, WorkQueuedAfterAFailureStillRunsAndOtherStreamsAreUnaffected) {
    zqStream_t failing = nullptr, other = nullptr;
    ASSERT_EQ(zqStreamCreate(&failing), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&other), zqSuccess);
    std::atomic<int> blocksRun{0}, afterRun{0}, otherRun{0};
    // Everything below is queued before the failure happens: the gate holds the stream.
    uint64_t gate = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Throws, &blocksRun, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::OutOfMemory, &blocksRun, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, failing), zqSuccess);
    setFlag(&gate, 1);
    ASSERT_EQ(launchFail(Outcome::Run, &otherRun, other), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(other), zqSuccess) << "the failure belongs to its own stream";
    EXPECT_EQ(otherRun.load(), int(kBlocks));
    EXPECT_EQ(zqStreamSynchronize(failing), zqErrorLaunchFailure) << "the first failure is the one answered";
    EXPECT_EQ(afterRun.load(), int(kBlocks)) << "work queued after the failure ran";
    EXPECT_EQ(zqStreamSynchronize(failing), zqSuccess) << "later failures before the report only reach the log";
    // A failure left unanswered goes with its stream.
    ASSERT_EQ(launchFail(Outcome::OutOfMemory, &blocksRun, failing), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(failing), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(other), zqSuccess);
    EXPECT_EQ(blocksRun.load(), 0);
}

// A kernel that traps fails its launch, and its stream runs no kernel queued
// behind it until the failure is answered, as a device after a fault; other
// streams run on, and once answered the stream runs kernels again.
TEST(StreamFailure, AfterATrapNoLaterKernelRunsUntilTheFailureIsAnswered) {
    zqStream_t failing = nullptr, other = nullptr;
    ASSERT_EQ(zqStreamCreate(&failing), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&other), zqSuccess);
    std::atomic<int> blocksRun{0}, afterRun{0}, otherRun{0};
    uint64_t gate = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Traps, &blocksRun, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, failing), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, failing), zqSuccess);
    setFlag(&gate, 1);
    ASSERT_EQ(launchFail(Outcome::Run, &otherRun, other), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(other), zqSuccess);
    EXPECT_EQ(otherRun.load(), int(kBlocks));
    EXPECT_EQ(zqStreamSynchronize(failing), zqErrorLaunchFailure);
    EXPECT_EQ(afterRun.load(), 0) << "kernels queued behind the trap ran";
    EXPECT_EQ(zqStreamSynchronize(failing), zqSuccess) << "answered once";
    // Answered by the next launch, which is not queued; the one after it runs.
    ASSERT_EQ(launchFail(Outcome::Traps, &blocksRun, failing), zqSuccess);
    waitIdle(failing);
    EXPECT_EQ(launchFail(Outcome::Run, &afterRun, failing), zqErrorLaunchFailure);
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, failing), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(failing), zqSuccess);
    EXPECT_EQ(afterRun.load(), int(kBlocks));
    EXPECT_EQ(blocksRun.load(), 0);
    // Outside a kernel a trap does nothing.
    __zqTrap();
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(failing), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(other), zqSuccess);
}

// Traps, tells the test so, then holds its stream until released.
struct TrapHoldArgs {
    uint64_t* trapped;
    uint64_t* release;
};
void trapHoldBody(const TrapHoldArgs& a, const zqBlockCoord&) {
    __zqTrap();
    setFlag(a.trapped, 1);
    waitFlag(a.release, 1);
}
const void* trapHoldKernel() {
    return handKernel<TrapHoldArgs, &trapHoldBody, ZQ_KERNEL_WAITS_ON_PEERS>("trap_then_hold");
}

// A launch that answers a trap while kernels queued behind the trap still
// wait: those never run (on a device nothing queued behind a fault does), so
// they cannot fail or write once more; the kernels queued after the answer run.
TEST(StreamFailure, KernelsQueuedBeforeATrapIsAnsweredNeverRun) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    std::atomic<int> behindRun{0}, afterRun{0}, blocksRun{0};
    uint64_t trapped = 0, release = 0;
    ASSERT_EQ(launch(trapHoldKernel(), dim3(1), dim3(1), TrapHoldArgs{&trapped, &release}, s), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Run, &behindRun, s), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Traps, &blocksRun, s), zqSuccess);
    waitFlag(&trapped, 1);
    EXPECT_EQ(launchFail(Outcome::Run, &afterRun, s), zqErrorLaunchFailure) << "the launch answers the trap";
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, s), zqSuccess);
    setFlag(&release, 1);
    EXPECT_EQ(zqStreamSynchronize(s), zqSuccess) << "answered once: the trapping kernel behind it never ran";
    EXPECT_EQ(behindRun.load(), 0) << "a kernel queued behind the trap ran after the answer";
    EXPECT_EQ(afterRun.load(), int(kBlocks));
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

// The trap belongs to the launch, not to its blocks: a kernel whose two
// blocks both trap, the second only after a launch answered the first, fails
// once; the kernel queued after the answer runs.
TEST(StreamFailure, ALaunchWhoseBlocksTrapAfterTheAnswerFailsOnce) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    std::atomic<int> afterRun{0};
    uint64_t trapped = 0, release = 0;
    // Serial blocks in ascending order: block 1 starts once block 0 is released.
    ASSERT_EQ(launch(trapHoldKernel(), dim3(2), dim3(1), TrapHoldArgs{&trapped, &release}, s), zqSuccess);
    waitFlag(&trapped, 1);
    EXPECT_EQ(launchFail(Outcome::Run, &afterRun, s), zqErrorLaunchFailure) << "the launch answers block 0's trap";
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, s), zqSuccess);
    setFlag(&release, 1);
    EXPECT_EQ(zqStreamSynchronize(s), zqSuccess) << "block 1's trap answered the same launch's failure again";
    EXPECT_EQ(afterRun.load(), int(kBlocks)) << "the kernel queued after the answer was skipped";
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

// Counts the blocks that have trapped; writes nothing else.
struct TrapCountArgs {
    std::atomic<int>* trapped;
};
void trapCountBody(const TrapCountArgs& a, const zqBlockCoord&) {
    __zqTrap();
    a.trapped->fetch_add(1);
}
const void* trapCountKernel() { return handKernel<TrapCountArgs, &trapCountBody>("trap_and_count"); }

// Many blocks trapping across the pool's workers while another thread keeps
// launching on the stream: the launch's failure is answered exactly once,
// and every kernel accepted after that answer runs.
TEST(StreamFailure, ManyTrappingBlocksAreAnsweredOnceToAConcurrentLauncher) {
    constexpr int kTrappingBlocks = 256;
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    std::atomic<int> trapped{0}, afterRun{0}, behindRun{0};
    ASSERT_EQ(launch(trapCountKernel(), dim3(kTrappingBlocks), dim3(64), TrapCountArgs{&trapped}, s), zqSuccess);
    int answers = 0, acceptedAfter = 0;
    std::thread launcher([&] {
        // Until every block has trapped, and once more after that.
        for (bool last = false; !last;) {
            last = answers > 0 && trapped.load() == kTrappingBlocks;
            const int e = launchFail(Outcome::Run, answers > 0 ? &afterRun : &behindRun, s);
            if (e == zqErrorLaunchFailure)
                ++answers;
            else if (e == zqSuccess && answers > 0)
                ++acceptedAfter;
            else
                ASSERT_EQ(e, zqSuccess);
        }
    });
    launcher.join();
    EXPECT_EQ(zqStreamSynchronize(s), zqSuccess) << "the launch's failure was answered again";
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(behindRun.load(), 0) << "a kernel queued before the answer ran";
    EXPECT_EQ(afterRun.load(), acceptedAfter * int(kBlocks)) << "a kernel queued after the answer was skipped";
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

// The launch armed by catchUpAtLaunch waits for its stream first, so that it
// answers a trap of the work before it; the launches before it only queue.
TEST(StreamFailure, TheLaunchArmedToCatchUpAnswersTheTrapBeforeIt) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    std::atomic<int> behindRun{0}, afterRun{0}, blocksRun{0};
    uint64_t gate = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, s), zqSuccess);
    ASSERT_EQ(launchFail(Outcome::Traps, &blocksRun, s), zqSuccess);
    zqtest::catchUpAtLaunch(2);
    ASSERT_EQ(launchFail(Outcome::Run, &behindRun, s), zqSuccess) << "the first launch does not wait";
    EXPECT_EQ(zqStreamQuery(s), zqErrorNotReady);
    setFlag(&gate, 1);
    EXPECT_EQ(launchFail(Outcome::Run, &afterRun, s), zqErrorLaunchFailure);
    ASSERT_EQ(launchFail(Outcome::Run, &afterRun, s), zqSuccess) << "armed once";
    EXPECT_EQ(zqStreamSynchronize(s), zqSuccess);
    EXPECT_EQ(behindRun.load(), 0);
    EXPECT_EQ(afterRun.load(), int(kBlocks));
    EXPECT_EQ(blocksRun.load(), 0);
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

TEST(StreamFailure, DefaultStreamAnswersItsFailureToo) {
    std::atomic<int> blocksRun{0};
    ASSERT_EQ(launchFail(Outcome::OutOfMemory, &blocksRun, nullptr), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(nullptr), zqErrorMemoryAllocation);
    EXPECT_EQ(zqStreamSynchronize(nullptr), zqSuccess);
}

TEST(StreamFailure, LaunchFailureHasAText) {
    EXPECT_STREQ(zqGetErrorString(zqErrorLaunchFailure), "unspecified launch failure");
}

}  // namespace
