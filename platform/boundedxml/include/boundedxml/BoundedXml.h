// BoundedXml: rapidxml's parser with a bound on element nesting.
//
// rapidxml descends once per nested element (parse_node -> parse_element ->
// parse_node_contents -> parse_node ...), so a text of a few hundred thousand nested elements
// runs the thread out of stack. Here the element step itself counts the levels it is inside
// and stops the parse with a parse error, `NestingTooDeep`, one level past the bound: the
// bound holds for any text, whatever comes ahead of the elements (instructions, comments,
// CDATA, document types), because it is kept where the parser descends and not by a reading
// of the text of its own.
//
// Use: include this header instead of <rapidxml/rapidxml.hpp> and parse through
// boundedxml::Parse with one of the flag sets below. Every translation unit that parses with
// rapidxml must include this header (before any parse<> call): the bound is an explicit
// specialization of rapidxml's element step for these flag sets, and a unit that instantiated
// the unbounded step instead would break the one-definition rule.
//
// Threads: the level count is per thread, so documents may be parsed on several threads at
// once (each document by one thread, as rapidxml requires).
#pragma once

#include <rapidxml/rapidxml.hpp>

namespace boundedxml {

// The deepest nesting a text may have by default: the root element is level 1.
constexpr int kDefaultMaxDepth = 256;

// The flag sets parsed with the bound: rapidxml's defaults, and the set that keeps every
// node (declaration, comments, document type, instructions) and writes no terminators, for
// files that are printed back.
constexpr int kReadFlags = 0;
constexpr int kKeepAllFlags = rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes |
                              rapidxml::parse_doctype_node | rapidxml::parse_pi_nodes |
                              rapidxml::parse_no_string_terminators;

// Thrown (as a rapidxml::parse_error) when an element lies deeper than the bound.
class NestingTooDeep : public rapidxml::parse_error {
  public:
    explicit NestingTooDeep(void* where) : rapidxml::parse_error("elements nested too deeply", where) {}
};

namespace detail {

struct DepthState {
    int depth = 0;
    int limit = kDefaultMaxDepth;
};

inline DepthState& ThreadDepth() {
    thread_local DepthState state;
    return state;
}

// One element level for as long as the element's step runs.
class Level {
  public:
    explicit Level(char* where) : state_(ThreadDepth()) {
        if (state_.depth >= state_.limit) throw NestingTooDeep(where);
        ++state_.depth;
    }
    ~Level() { --state_.depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

  private:
    DepthState& state_;
};

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;
using ContentStep = void (Document::*)(char*&, Node*);

// rapidxml's element step (name, attributes, then the content or "/>"), inside one counted
// level. The document's own attribute and content steps are handed in by the specializations
// below, which may reach them.
template <int Flags>
Node* ParseElement(Document& document, char*& text, ContentStep attributes, ContentStep contents) {
    Level level(text);
    Node* element = document.allocate_node(rapidxml::node_element);
    char* name = text;
    const auto& tables = rapidxml::internal::lookup_tables<0>::lookup_node_name;
    const auto& spaces = rapidxml::internal::lookup_tables<0>::lookup_whitespace;
    while (tables[static_cast<unsigned char>(*text)]) ++text;
    if (text == name) throw rapidxml::parse_error("expected element name", text);
    element->name(name, static_cast<std::size_t>(text - name));
    while (spaces[static_cast<unsigned char>(*text)]) ++text;
    (document.*attributes)(text, element);
    if (*text == '>') {
        ++text;
        (document.*contents)(text, element);
    } else if (*text == '/') {
        ++text;
        if (*text != '>') throw rapidxml::parse_error("expected >", text);
        ++text;
    } else {
        throw rapidxml::parse_error("expected >", text);
    }
    if (!(Flags & rapidxml::parse_no_string_terminators)) element->name()[element->name_size()] = '\0';
    return element;
}

}  // namespace detail

// Parses the zero-terminated `text` into `document` (rapidxml's parse<Flags>, which writes
// into the text) with elements at most `maxDepth` levels deep. Throws rapidxml::parse_error
// for a text that is not well-formed, NestingTooDeep (one of those) for one nested deeper.
template <int Flags>
void Parse(rapidxml::xml_document<char>& document, char* text, int maxDepth = kDefaultMaxDepth) {
    static_assert(Flags == kReadFlags || Flags == kKeepAllFlags, "a flag set without the nesting bound");
    detail::DepthState& state = detail::ThreadDepth();
    const detail::DepthState saved = state;
    state = {0, maxDepth};
    try {
        document.parse<Flags>(text);
    } catch (...) {
        state = saved;
        throw;
    }
    state = saved;
}

}  // namespace boundedxml

// The element step of rapidxml for the two flag sets, replaced by the counted one above.
template <>
template <>
inline rapidxml::xml_node<char>* rapidxml::xml_document<char>::parse_element<boundedxml::kReadFlags>(
    char*& text) {
    return boundedxml::detail::ParseElement<boundedxml::kReadFlags>(
        *this, text, &xml_document::parse_node_attributes<boundedxml::kReadFlags>,
        &xml_document::parse_node_contents<boundedxml::kReadFlags>);
}

template <>
template <>
inline rapidxml::xml_node<char>* rapidxml::xml_document<char>::parse_element<boundedxml::kKeepAllFlags>(
    char*& text) {
    return boundedxml::detail::ParseElement<boundedxml::kKeepAllFlags>(
        *this, text, &xml_document::parse_node_attributes<boundedxml::kKeepAllFlags>,
        &xml_document::parse_node_contents<boundedxml::kKeepAllFlags>);
}
