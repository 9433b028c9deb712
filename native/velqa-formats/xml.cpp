/*
 * Turns XML text into one flat vector of elements through expat callbacks. parse_xml owns the
 * parser and a State, hands the State to the callbacks as user data and feeds the text in pieces.
 * The start and end callbacks keep a stack of open element indices, which gives a new element its
 * parent and text its owner. The callbacks cannot return errors, so parse_xml judges the outcome
 * once feeding ends.
 */
#include "velqa-formats/xml.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace velqa::formats {

const std::string* XmlElement::attribute(std::string_view local) const {
    for (const auto& [k, v] : attributes)
        if (k == local) return &v;
    return nullptr;
}

namespace {

// Cuts at the last colon, so "a:b" gives "b". The parser runs without namespace handling, so a
// declaration "xmlns:a" also ends up as an attribute named "a".
std::string local_name(const char* name) {
    std::string_view n(name);
    if (const auto colon = n.rfind(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
    return std::string(n);
}

struct State {
    XML_Parser parser = nullptr;
    XmlDocument doc;
    // Indices, not pointers: doc.elements reallocates as it grows. child_seen below is pushed and
    // popped in step with this stack.
    std::vector<std::size_t> open;
    // Per open element: whether a child node (other than its first text run) has begun.
    std::vector<bool> child_seen;
    bool doctype = false;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<State*>(data);
    // Marks the parent, so it must run before this element pushes its own entry.
    if (!s->open.empty()) s->child_seen.back() = true;
    XmlElement e;
    e.name = local_name(name);
    for (std::size_t i = 0; attrs[i]; i += 2) e.attributes.emplace_back(local_name(attrs[i]), attrs[i + 1]);
    e.offset = static_cast<std::size_t>(XML_GetCurrentByteIndex(s->parser));
    if (!s->open.empty()) e.parent = s->open.back();
    const std::size_t index = s->doc.elements.size();
    if (e.parent) s->doc.elements[*e.parent].children.push_back(index);
    s->doc.elements.push_back(std::move(e));
    s->open.push_back(index);
    s->child_seen.push_back(false);
}

void on_end(void* data, const XML_Char*) {
    auto* s = static_cast<State*>(data);
    s->open.pop_back();
    s->child_seen.pop_back();
}

void on_text(void* data, const XML_Char* text, int len) {
    auto* s = static_cast<State*>(data);
    // Expat may deliver one text in several calls, hence the append. With "x", a child element,
    // then "y", only "x" is kept.
    if (s->open.empty() || s->child_seen.back()) return;
    s->doc.elements[s->open.back()].text.append(text, static_cast<std::size_t>(len));
}

void on_other_node(void* data) {
    auto* s = static_cast<State*>(data);
    if (!s->open.empty()) s->child_seen.back() = true;
}

void on_comment(void* data, const XML_Char*) { on_other_node(data); }
void on_pi(void* data, const XML_Char*, const XML_Char*) { on_other_node(data); }

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<State*>(data);
    s->doctype = true;
    // XML_FALSE makes the stop final: XML_Parse returns an error and the feed loop ends.
    XML_StopParser(s->parser, XML_FALSE);
}

struct FreeParser {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

std::expected<XmlDocument, std::string> parse_xml(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, FreeParser> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return std::unexpected(std::string("XML parser unavailable"));
    State s;
    s.parser = parser.get();
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, on_start, on_end);
    XML_SetCharacterDataHandler(s.parser, on_text);
    XML_SetCommentHandler(s.parser, on_comment);
    XML_SetProcessingInstructionHandler(s.parser, on_pi);
    XML_SetStartDoctypeDeclHandler(s.parser, on_doctype);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Fed in pieces that fit expat's int lengths; the import bounds the whole at 64 MiB.
    std::size_t at = 0;
    constexpr std::size_t kChunk = 1u << 20;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(kChunk, text.size() - at);
        // Empty input still makes one call, with n = 0 and the final flag set.
        const bool last = at + n == text.size();
        status = XML_Parse(s.parser, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        at += n;
        if (status != XML_STATUS_OK || last) break;
    } while (true);
    // Tested before status, because the stopped parser also reports an error and its general text
    // would hide this one.
    if (s.doctype) return std::unexpected(std::string("DOCTYPE is not allowed"));
    if (status != XML_STATUS_OK)
        return std::unexpected(fmt::format("{} at line {} column {}", XML_ErrorString(XML_GetErrorCode(s.parser)),
                                           XML_GetCurrentLineNumber(s.parser), XML_GetCurrentColumnNumber(s.parser)));
    if (s.doc.elements.empty()) return std::unexpected(std::string("no element found"));
    return std::move(s.doc);
}

}  // namespace velqa::formats
