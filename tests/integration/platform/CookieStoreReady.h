// A profile's report that its cookie store is ready, so browsers may be made in it.
#pragma once

#include "platform/BrowserRequestContext.h"

namespace pellora::testing {

struct CookieStoreReady final : BrowserCompletionCallback {
    void onComplete() override { done = true; }
    bool done = false;
};

}  // namespace pellora::testing
