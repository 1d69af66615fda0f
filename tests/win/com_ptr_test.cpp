// A COM pointer changes owner when moved: the reference it holds is released
// once, by its last owner, and one it overwrites is released at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "platform/win32/ComPtr.h"

namespace {

// Counts its references; never deleted, so a release too many shows as a
// count below zero rather than as a crash.
class Counted : public IUnknown {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  long references = 1;
};

void Hand(Counted& object, ComPtr<IUnknown>& to) { *to.Receive() = &object; }

TEST(ComPtrMove, TheReferenceChangesOwnerAndIsReleasedOnce) {
  Counted first, second;
  {
    ComPtr<IUnknown> a;
    Hand(first, a);
    ComPtr<IUnknown> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), &first);
    EXPECT_EQ(first.references, 1);

    ComPtr<IUnknown> c;
    Hand(second, c);
    c = std::move(b);  // second's reference goes now
    EXPECT_EQ(second.references, 0);
    EXPECT_EQ(c.Get(), &first);
    EXPECT_FALSE(b);

    ComPtr<IUnknown>& same = c;
    c = std::move(same);
    EXPECT_EQ(c.Get(), &first);
    EXPECT_EQ(first.references, 1);
  }
  EXPECT_EQ(first.references, 0);
  EXPECT_EQ(second.references, 0);
}

}  // namespace
