// A whole XML text read into elements in document order (over expat), for the CBF reader.
// The text is taken as UTF-8 whatever it declares; a document type declaration stops the
// parse (no entity expansion, no external entities).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::formats {

struct XmlElement {
    std::string name;                                             // local name, without prefix
    std::vector<std::pair<std::string, std::string>> attributes;  // local names, in document order
    std::vector<std::size_t> children;                            // element indices
    std::string text;        // the first child node's text when that child is text, else empty
    std::size_t offset = 0;  // byte position of the start tag
    std::optional<std::size_t> parent;

    const std::string* attribute(std::string_view local) const;
};

struct XmlDocument {
    std::vector<XmlElement> elements;  // document order; element 0 is the root
};

// Errors: expat's text with " at line L column C", or "DOCTYPE is not allowed".
std::expected<XmlDocument, std::string> parse_xml(std::string_view text);

}  // namespace velqa::formats
