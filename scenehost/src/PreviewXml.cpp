#include "PreviewXml.h"

#include <cstring>
#include <iterator>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <vector>

#include "HostText.h"

namespace {

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;

// Parses a private, terminated copy of `text`; null when empty or not well-formed.
class ParsedText {
  public:
    explicit ParsedText(const std::string& text) : buffer_(text.begin(), text.end()) {
        buffer_.push_back('\0');
        if (text.empty() || !XmlNestingWithin(text)) return;
        try {
            document_.parse<0>(buffer_.data());
            ok_ = true;
        } catch (const rapidxml::parse_error&) {
        }
    }
    // The top-level element of that name, or null.
    Node* Root(const char* name) { return ok_ ? document_.first_node(name) : nullptr; }

  private:
    std::vector<char> buffer_;
    Document document_;
    bool ok_ = false;
};

bool ReadAttribute(const Node* node, const char* name, std::string* value) {
    const auto* attribute = node ? node->first_attribute(name) : nullptr;
    if (!attribute) return false;
    *value = std::string(attribute->value(), attribute->value_size());
    return true;
}

bool ReadIntAttribute(const Node* node, const char* name, int* value) {
    std::string text;
    if (!ReadAttribute(node, name, &text)) return false;
    *value = Fun_ParseClampedInt(text.c_str());
    return true;
}

// Builds documents whose strings live in the document's own pool.
class Builder {
  public:
    explicit Builder(const char* declaration) {
        document_.append_node(document_.allocate_node(rapidxml::node_pi, Copy(declaration)));
    }
    Node* Element(Node* parent, const char* name) {
        Node* node = document_.allocate_node(rapidxml::node_element, Copy(name));
        (parent ? parent : static_cast<Node*>(&document_))->append_node(node);
        return node;
    }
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

// The parser's character classes, so the nesting scan below splits the text exactly as the
// parser does.
using Tables = rapidxml::internal::lookup_tables<0>;

void Skip(const unsigned char* table, const char*& p) {
    while (table[static_cast<unsigned char>(*p)]) ++p;
}

// Moves past the next `end`; false when the text ends first.
bool SkipPast(const char* end, const char*& p) {
    const char* found = std::strstr(p, end);
    if (!found) return false;
    p = found + std::strlen(end);
    return true;
}

// Past a document type declaration's body up to its '>', bracketed parts counted as the
// parser counts them; false when the text ends first.
bool SkipDoctype(const char*& p) {
    while (*p != '>') {
        if (*p == '\0') return false;
        if (*p++ != '[') continue;
        for (int depth = 1; depth > 0; ++p) {
            if (*p == '\0') return false;
            if (*p == '[') ++depth;
            if (*p == ']') --depth;
        }
    }
    ++p;
    return true;
}

// Past an element's start tag after its '<'. Sets `opens` when the tag opens a content (not
// "/>"); false where the parser would stop with an error.
bool SkipStartTag(const char*& p, bool* opens) {
    const char* name = p;
    Skip(Tables::lookup_node_name, p);
    if (p == name) return false;
    Skip(Tables::lookup_whitespace, p);
    while (Tables::lookup_attribute_name[static_cast<unsigned char>(*p)]) {
        ++p;
        Skip(Tables::lookup_attribute_name, p);
        Skip(Tables::lookup_whitespace, p);
        if (*p != '=') return false;
        ++p;
        Skip(Tables::lookup_whitespace, p);
        char quote = *p;
        if (quote != '\'' && quote != '"') return false;
        ++p;
        Skip(quote == '\'' ? Tables::lookup_attribute_data_1 : Tables::lookup_attribute_data_2, p);
        if (*p != quote) return false;
        ++p;
        Skip(Tables::lookup_whitespace, p);
    }
    *opens = *p == '>';
    if (*p == '/') ++p;
    if (*p != '>') return false;
    ++p;
    return true;
}

}  // namespace

bool XmlNestingWithin(const std::string& text, int limit) {
    const char* p = text.c_str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) p += 3;
    int depth = 0;
    // Where the parser would stop with an error, it has gone no deeper than `depth`: the text
    // is within the limit.
    while (true) {
        Skip(Tables::lookup_whitespace, p);
        if (*p == '\0') return true;
        if (*p != '<') {
            if (depth == 0) return true;  // text outside the root
            Skip(Tables::lookup_text, p);
            continue;
        }
        ++p;
        if (*p == '/' && depth > 0) {
            ++p;
            Skip(Tables::lookup_node_name, p);
            Skip(Tables::lookup_whitespace, p);
            if (*p != '>') return true;
            ++p;
            --depth;
            continue;
        }
        bool known = true;
        if (*p == '?') {
            known = SkipPast("?>", p);
        } else if (std::strncmp(p, "!--", 3) == 0) {
            p += 3;
            known = SkipPast("-->", p);
        } else if (std::strncmp(p, "![CDATA[", 8) == 0) {
            p += 8;
            known = SkipPast("]]>", p);
        } else if (std::strncmp(p, "!DOCTYPE", 8) == 0 &&
                   Tables::lookup_whitespace[static_cast<unsigned char>(p[8])]) {
            p += 9;
            known = SkipDoctype(p);
        } else if (*p == '!') {
            known = SkipPast(">", p);
        } else {
            bool opens = false;
            known = SkipStartTag(p, &opens);
            if (known && depth + 1 > limit) return false;
            if (known && opens) ++depth;
        }
        if (!known) return true;
    }
}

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
    cameraCode->clear();
    if (Node* camera = root->first_node("camera")) {
        if (!ReadAttribute(camera, "sysCode", cameraCode)) return false;
    }
    Node* set = root->first_node("ptzset");
    std::string type_name, name;
    if (!set || !ReadAttribute(set, "typename", &type_name)) return false;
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

std::string BuildExceptionInfoXml(const char* cameraCode, const char* content) {
    if (!content || !*content) return {};
    Builder b(kDeclaration);
    Node* root = b.Element(nullptr, "exceptionInfo");
    b.Attribute(root, "cameraSysCode", cameraCode ? cameraCode : "");
    b.Attribute(root, "content", content);
    return b.Print();
}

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
