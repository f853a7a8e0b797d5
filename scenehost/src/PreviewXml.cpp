/*
 * Turns command texts into plain values and plain records into XML texts. Each parser wraps its
 * input in a ParsedText, asks it for one named root and copies the attributes out before that
 * object, and the tree with it, goes away. Each builder fills a Builder and returns the printed
 * string. Failure travels as false or an empty text, and some builders write exactly what a parser
 * here reads, so element and attribute names must change on both sides together.
 */
#include "PreviewXml.h"

#include <boundedxml/BoundedXml.h>

#include <iterator>
#include <rapidxml/rapidxml_print.hpp>
#include <vector>

#include "HostText.h"

namespace {

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;

// Parses a private, terminated copy of `text`; null when empty, not well-formed or nested
// deeper than kMaxXmlNesting.
class ParsedText {
  public:
    // Finishes in one of three states: parsed, too deep, or neither. An empty or malformed text
    // falls in the last one, where Root gives null and TooDeep is false.
    explicit ParsedText(const std::string& text, int maxDepth = kMaxXmlNesting)
        : buffer_(text.begin(), text.end()) {
        // rapidxml finds the end of its input by a zero byte, so a zero inside the text also ends
        // the parse there.
        buffer_.push_back('\0');
        if (text.empty()) return;
        try {
            boundedxml::Parse<boundedxml::kReadFlags>(document_, buffer_.data(), maxDepth);
            ok_ = true;
        } catch (const boundedxml::NestingTooDeep&) {
            too_deep_ = true;
        } catch (const rapidxml::parse_error&) {
        }
    }
    bool TooDeep() const { return too_deep_; }
    // The top-level element of that name, or null.
    Node* Root(const char* name) { return ok_ ? document_.first_node(name) : nullptr; }

  private:
    // The nodes of document_ point into this buffer, so it must neither change nor move after the
    // parse; declared first, it is also destroyed last.
    std::vector<char> buffer_;
    Document document_;
    bool ok_ = false;
    bool too_deep_ = false;
};

// A null node counts as a missing attribute. The value is copied by its stored length, not up to a
// terminator, and `value` is left alone on false.
bool ReadAttribute(const Node* node, const char* name, std::string* value) {
    const auto* attribute = node ? node->first_attribute(name) : nullptr;
    if (!attribute) return false;
    *value = std::string(attribute->value(), attribute->value_size());
    return true;
}

// False means only that the attribute is absent; what the text yields as a number is up to
// Fun_ParseClampedInt.
bool ReadIntAttribute(const Node* node, const char* name, int* value) {
    std::string text;
    if (!ReadAttribute(node, name, &text)) return false;
    *value = Fun_ParseClampedInt(text.c_str());
    return true;
}

// Builds documents whose strings live in the document's own pool.
class Builder {
  public:
    // The whole declaration is given as the name of a processing instruction, so it is printed
    // between "<?" and "?>" without any attributes being built.
    explicit Builder(const char* declaration) {
        document_.append_node(document_.allocate_node(rapidxml::node_pi, Copy(declaration)));
    }
    // A null parent hangs the element directly under the document, which makes it a root.
    Node* Element(Node* parent, const char* name) {
        Node* node = document_.allocate_node(rapidxml::node_element, Copy(name));
        (parent ? parent : static_cast<Node*>(&document_))->append_node(node);
        return node;
    }
    // The copy takes size + 1 bytes to include the terminator. This matters for an empty value:
    // rapidxml treats length 0 as "measure it" and then needs that zero byte to arrive at 0.
    void Attribute(Node* node, const char* name, const std::string& value) {
        node->append_attribute(document_.allocate_attribute(
            Copy(name), document_.allocate_string(value.c_str(), value.size() + 1), 0, value.size()));
    }
    std::string Print() {
        std::string out;
        rapidxml::print(std::back_inserter(out), document_);
        return out;
    }

  private:
    char* Copy(const char* text) { return document_.allocate_string(text); }
    Document document_;
};

const char kDeclaration[] = "xml version='1.0' encoding='utf-8'";
const char kLabelDeclaration[] = "xml version='1.0' encoding='UTF-8'";

}  // namespace

// Answers only the nesting question: an empty or malformed text gives true, so true doesn't mean
// that a parser will accept it.
bool XmlNestingWithin(const std::string& text, int limit) {
    return !ParsedText(text, limit).TooDeep();
}

// The number is read last and the code is stored after it, so a false result leaves both outputs
// as they were.
bool ParsePtz3dModeXml(const std::string& text, std::string* cameraCode, int* open3d) {
    ParsedText parsed(text);
    Node* root = parsed.Root("ptz3dMode");
    std::string code;
    if (!root || !ReadAttribute(root, "cameraSysCode", &code) || !ReadIntAttribute(root, "open3d", open3d))
        return false;
    *cameraCode = Fun_Utf8ToAnsi(code);
    return true;
}

bool ParsePtzSpeedXml(const std::string& text, std::string* cameraCode, int* speed) {
    ParsedText parsed(text);
    Node* root = parsed.Root("ptzSpeed");
    std::string code;
    if (!root || !ReadAttribute(root, "cameraSysCode", &code) || !ReadIntAttribute(root, "speed", speed))
        return false;
    *cameraCode = Fun_Utf8ToAnsi(code);
    return true;
}

// The camera code is handed out as read, without the Fun_Utf8ToAnsi step of the two parsers above.
// It is already written when "content" turns out to be missing.
bool ParseExceptionInfoXml(const std::string& text, std::string* cameraCode, std::string* content) {
    ParsedText parsed(text);
    Node* root = parsed.Root("exceptionInfo");
    return root && ReadAttribute(root, "cameraSysCode", cameraCode) &&
           ReadAttribute(root, "content", content);
}

bool ParsePtzSetResultXml(const std::string& text, std::string* cameraCode, PtzPointRecord* point,
                          int* kind) {
    ParsedText parsed(text);
    Node* root = parsed.Root("ptzSetResult");
    if (!root) return false;
    // The camera element is optional and its absence gives an empty code, but a camera element
    // without "sysCode" fails the whole text.
    cameraCode->clear();
    if (Node* camera = root->first_node("camera")) {
        if (!ReadAttribute(camera, "sysCode", cameraCode)) return false;
    }
    Node* set = root->first_node("ptzset");
    std::string type_name, name;
    if (!set || !ReadAttribute(set, "typename", &type_name)) return false;
    // `kind` is set before the remaining attributes are checked: typename="cruise" without a
    // "name" returns false with *kind already 2.
    if (type_name == "preset") *kind = 1;
    if (type_name == "cruise") *kind = 2;
    int index = 0;
    if (!ReadIntAttribute(set, "index", &index) || !ReadAttribute(set, "name", &name)) return false;
    point->index = index;
    CopyField(point->name, name);
    return true;
}

std::string BuildPtzLogXml(const PtzResultRecord* record) {
    if (!record) return {};
    Builder b(kDeclaration);
    Node* log = b.Element(nullptr, "log");
    b.Attribute(log, "cameraSysCode", record->cameraCode);
    b.Attribute(log, "content", record->content);
    b.Attribute(log, "type", std::to_string(record->type));
    return b.Print();
}

// ParsePtzSetResultXml reads this layout back, using "sysCode", "typename", "index" and "name";
// "content" and "type" are not read there.
std::string BuildPtzSetResultXml(const char* typeName, const PtzResultRecord* record) {
    if (!typeName || !record) return {};
    Builder b(kDeclaration);
    Node* root = b.Element(nullptr, "ptzSetResult");
    b.Attribute(b.Element(root, "camera"), "sysCode", record->cameraCode);
    Node* set = b.Element(root, "ptzset");
    b.Attribute(set, "content", record->content);
    b.Attribute(set, "type", std::to_string(record->type));
    b.Attribute(set, "typename", typeName);
    b.Attribute(set, "index", std::to_string(record->index));
    b.Attribute(set, "name", record->name);
    return b.Print();
}

std::string BuildPtz3dModeXml(const char* cameraCode, bool open3d) {
    if (!cameraCode || !*cameraCode) return {};
    Builder b(kDeclaration);
    Node* root = b.Element(nullptr, "ptz3dMode");
    b.Attribute(root, "cameraSysCode", cameraCode);
    b.Attribute(root, "open3d", open3d ? "1" : "0");
    return b.Print();
}

// A null code still writes an empty attribute, because ParseExceptionInfoXml requires both
// attributes to be present.
std::string BuildExceptionInfoXml(const char* cameraCode, const char* content) {
    if (!content || !*content) return {};
    Builder b(kDeclaration);
    Node* root = b.Element(nullptr, "exceptionInfo");
    b.Attribute(root, "cameraSysCode", cameraCode ? cameraCode : "");
    b.Attribute(root, "content", content);
    return b.Print();
}

// Takes the record by value so that the forced terminators go into a copy. Unset fields (empty,
// zero or negative) are left out: remarks "door" and tagTime 5 with the rest unset give a videoTag
// with just tagRemarks="door" and tagTime="5".
std::string BuildVideoTagXml(VideoTagRecord record) {
    record.remarks[sizeof record.remarks - 1] = 0;
    record.cameraCode[sizeof record.cameraCode - 1] = 0;
    Builder b(kLabelDeclaration);
    Node* list = b.Element(b.Element(b.Element(nullptr, "root"), "content"), "list");
    Node* tag = b.Element(list, "videoTag");
    if (record.tagId > 0) b.Attribute(tag, "tagId", std::to_string(record.tagId));
    if (record.remarks[0]) b.Attribute(tag, "tagRemarks", record.remarks);
    if (record.tagTime > 0) b.Attribute(tag, "tagTime", std::to_string(record.tagTime));
    if (record.tagLevel > 0) b.Attribute(tag, "tagLevel", std::to_string(record.tagLevel));
    if (record.cameraCode[0]) b.Attribute(tag, "cameraSysCode", record.cameraCode);
    return b.Print();
}
