// Whether keys sent to a web view reached its page: a listener in the agent's script world
// of every frame reports each trusted keydown and keyup the page itself sees, and each
// expected event is acknowledged by the first matching report, or refused after a second
// without one. The page's own scripts can neither see the listener nor forge its reports
// (their synthetic events are not trusted, and the report channel lives in the agent's
// world). Main thread only; owned by the browser host, installed on its view's user content
// manager before the first load.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <list>
#include <string>

#include "base/EventLoop.h"

namespace pellora {

class AgentKeyAcknowledgements {
public:
    static constexpr Duration kPatience = std::chrono::seconds(1);
    // True once the page saw the event, false when it did not in time.
    using Completion = std::function<void(bool acknowledged)>;

    explicit AgentKeyAcknowledgements(WebKitUserContentManager* manager);
    ~AgentKeyAcknowledgements();
    AgentKeyAcknowledgements(const AgentKeyAcknowledgements&) = delete;
    AgentKeyAcknowledgements& operator=(const AgentKeyAcknowledgements&) = delete;

    // Waits for the page's trusted `type` ("keydown" or "keyup") event of `key` (a DOM key value).
    void expect(const std::string& type, const std::string& key, Completion completion);
    // Drops every wait without an answer (the view is going away).
    void abandon();

private:
    struct Expectation {
        std::string type;
        std::string key;
        Completion completion;
        Timer patience;
    };

    static void onReport(WebKitUserContentManager*, WebKitJavascriptResult* result, AgentKeyAcknowledgements* self);
    void acknowledge(const std::string& type, const std::string& key);
    void finish(std::list<Expectation>::iterator expectation, bool acknowledged);

    WebKitUserContentManager* manager_;
    gulong signal_ = 0;
    std::list<Expectation> expectations_;
};

}  // namespace pellora
