#include "platform/linux/webkit/DevToolsResultDispatcher.h"

#include <algorithm>

#include "base/EventLoop.h"
#include "base/Json.h"

namespace pellora {

namespace {

// DevTools' code for a method that failed on the page's side.
constexpr int kServerError = -32000;

}  // namespace

int DevToolsResultDispatcher::assignId(int requested) {
    // A requested id moves the sequence past it, so no later call takes it again.
    lastId_ = requested > 0 ? std::max(lastId_, requested) : lastId_ + 1;
    return requested > 0 ? requested : lastId_;
}

void DevToolsResultDispatcher::addObserver(std::weak_ptr<DevToolsMessageObserver> observer) {
    std::erase_if(observers_, [](const auto& known) { return known.expired(); });
    observers_.push_back(std::move(observer));
}

void DevToolsResultDispatcher::deliver(int messageId, bool success, std::string result) const {
    EventLoop::main().post([observers = observers_, messageId, success, result = std::move(result)] {
        for (const auto& weak : observers)
            if (auto observer = weak.lock()) observer->onDevToolsMethodResult(messageId, success, result);
    });
}

std::string DevToolsResultDispatcher::errorText(const std::string& message) {
    return Json{{"code", kServerError}, {"message", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pellora
