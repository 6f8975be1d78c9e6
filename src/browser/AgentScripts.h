// The scripts an agent runs in a tab's page, with the request's values spliced in. The
// platform runs them in the agent's own script world, so page code can neither see their
// globals nor change the prototypes they call; the observation and the action keep their
// functions there and each script calls them with its values. Pure functions; main thread
// in practice.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

class AgentScripts {
public:
    // Reads the page and marks up to 100 interactive elements with refs nonce + "_" + index.
    static std::string observe(std::string_view nonce, std::string_view origin);
    // Acts on the element of `ref`: "click", "scroll", "press_key", "select",
    // "upload_prepare", "upload" or (anything else) "fill", with `value`.
    static std::string act(std::string_view ref, std::string_view command, std::string_view origin,
                           std::string_view value);
    // Clicks what lies at the fractions (x, y) of the viewport.
    static std::string clickPoint(std::string_view origin, double x, double y);

    // `value` as a script string literal: JSON-escaped, with "<", ">", U+2028, U+2029 and
    // every other non-ASCII or control character escaped too, so no text ends the literal,
    // the script or a surrounding element.
    static std::string literal(std::string_view value);
    // `value` as a script number ("%.17g").
    static std::string number(double value);
};

}  // namespace pellora
