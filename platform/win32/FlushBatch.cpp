// Eight flushes at a time: enough for the disk's queue to take them together
// (on Linux under Wine they join one journal commit), few enough that the
// threads cost nothing worth counting. The number of files waiting is bounded,
// so a patch of many thousand files holds no more than that many open. A file
// wakes one thread, not all eight: waking all for each file made writing ten
// thousand small files on two processors a quarter slower.
#include "platform/win32/FlushBatch.h"

#include "platform/Exceptions.h"

namespace {

constexpr size_t kThreads = 8;
constexpr size_t kMostWaiting = 64;
constexpr SIZE_T kThreadStack = 64u << 10;

}  // namespace

TFlushBatch::TFlushBatch() : FImpl(new Impl) {}

TFlushBatch::~TFlushBatch() { FImpl->Stop(); }

void TFlushBatch::Finish() {
  FImpl->WaitForAll();
  if (FImpl->FFailed) throw EWriteError(FImpl->FFailedPath, FImpl->FError);
}

void TFlushBatch::Impl::Add(ScopedFileHandle file, const std::string& path) {
  if (!FStarted) StartThreads();
  Pending p{std::move(file), path};
  if (FThreads.empty()) return Flush(p);
  LockScope locked(FLock);
  while (FWaiting.size() >= kMostWaiting) SleepConditionVariableSRW(&FRoom, &FLock, INFINITE, 0);
  FWaiting.push_back(std::move(p));
  WakeConditionVariable(&FWork);
}

void TFlushBatch::Impl::StartThreads() {
  FStarted = true;
  for (size_t i = 0; i < kThreads; ++i) {
    ScopedThreadHandle thread(
        CreateThread(nullptr, kThreadStack, ThreadMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) break;
    FThreads.push_back(std::move(thread));
  }
}

DWORD WINAPI TFlushBatch::Impl::ThreadMain(void* self) {
  static_cast<Impl*>(self)->Run();
  return 0;
}

// Takes files until the batch stops and none is left; taking one moves it,
// which needs no memory either.
void TFlushBatch::Impl::Run() noexcept {
  LockScope locked(FLock);
  for (;;) {
    while (FWaiting.empty() && !FStopping) SleepConditionVariableSRW(&FWork, &FLock, INFINITE, 0);
    if (FWaiting.empty()) return;
    Pending p = std::move(FWaiting.front());
    FWaiting.pop_front();
    ++FBusy;
    WakeConditionVariable(&FRoom);
    ReleaseSRWLockExclusive(&FLock);
    Flush(p);
    AcquireSRWLockExclusive(&FLock);
    if (--FBusy == 0 && FWaiting.empty()) WakeAllConditionVariable(&FRoom);
  }
}

// On the batch's threads nothing may throw: nothing would catch it, and the
// process would end. The failed file's name is moved, never copied, so that
// recording the failure needs no memory.
void TFlushBatch::Impl::Flush(Pending& p) noexcept {
  const bool flushed = FlushFileBuffers(p.file.Get()) != 0;
  const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
  p.file.Reset();
  if (flushed) return;
  // Called with the lock free, on a thread of the batch's or inline.
  LockScope locked(FLock);
  if (FFailed) return;
  FFailed = true;
  FError = error;
  FFailedPath = std::move(p.path);
}

void TFlushBatch::Impl::WaitForAll() {
  LockScope locked(FLock);
  while (!FWaiting.empty() || FBusy > 0) SleepConditionVariableSRW(&FRoom, &FLock, INFINITE, 0);
}

void TFlushBatch::Impl::Stop() {
  {
    LockScope locked(FLock);
    FStopping = true;
    WakeAllConditionVariable(&FWork);
  }
  for (const ScopedThreadHandle& thread : FThreads) WaitForSingleObject(thread.Get(), INFINITE);
}
