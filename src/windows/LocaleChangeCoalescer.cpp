/*
 * Validates a requested locale and keeps it as pending. A timer is started only when none is
 * active, so later requests merely replace the pending locale, which the timer takes and applies.
 */
#include "windows/LocaleChangeCoalescer.h"

#include <utility>

#include "texts/DesktopLanguage.h"

namespace pellora {

LocaleChangeCoalescer::LocaleChangeCoalescer(std::function<void(const std::string& locale)> apply)
    : apply_(std::move(apply)) {}

bool LocaleChangeCoalescer::request(const std::string& locale) {
    if (!normalizeLanguage(locale)) return false;
    pending_ = locale;
    if (!timer_.isActive()) {
        timer_ = EventLoop::main().startTimer(kWindow, false, [this] {
            std::string latest = std::move(*pending_);
            pending_.reset();
            apply_(latest);
        });
    }
    return true;
}

}  // namespace pellora
