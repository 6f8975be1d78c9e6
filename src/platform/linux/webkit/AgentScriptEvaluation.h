// Runs an agent's expression in the agent's script world of a web view's main frame and
// answers in the shape of a DevTools Runtime.evaluate result: {"result": remote object}
// with the value itself for values JSON can carry (an object's keys in their order),
// {"result", "exceptionDetails"} when the script threw, and an error object (success
// false) when it could not run or its value has no JSON form. Main thread only; the
// evaluation owns itself until WebKit answers.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace pellora {

class AgentScriptEvaluation {
public:
    using Completion = std::function<void(bool success, std::string result)>;

    // `completion` runs from the main loop once WebKit answered, never inside start().
    // False (and no completion) for an expression that is not UTF-8.
    static bool start(WebKitWebView* webView, const std::string& expression, Completion completion);
};

}  // namespace pellora
