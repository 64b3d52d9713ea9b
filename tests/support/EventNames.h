// Test helper: a log of recorded events as short names, what + id ("down1", "wheel0"), so that a
// test compares the order of events in one line. Works for any record with a string `what` and an
// integer `id`.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

template <class Records>
std::vector<std::string> eventNames(const Records &events)
{
    std::vector<std::string> names;
    for (const auto &e : events)
        names.push_back(e.what + std::to_string(e.id));
    return names;
}

} // namespace testsupport
