// The one error record of lesson bundles and lesson positions: a fixed code such as
// "E_EDGE" and a Vietnamese message.
#pragma once

#include <string>

namespace velqa::lesson {

struct LessonBundleError {
    std::string code;
    std::string message;

    // "CODE: message", as the account host reports a refused bundle.
    std::string text() const { return code + ": " + message; }
    friend bool operator==(const LessonBundleError&, const LessonBundleError&) = default;
};

}  // namespace velqa::lesson
