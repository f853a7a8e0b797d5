#include "LanguageSwitch.h"

#include <boundedxml/BoundedXml.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <rapidxml/rapidxml_print.hpp>
#include <sstream>

#include "HostLog.h"
#include "win32/paths.h"

namespace fs = std::filesystem;

namespace {

const char kLanguageFile[] = "Language.xml";
const char kCultureFile[] = "languageConfig.xml";
const char kBom[] = "\xEF\xBB\xBF";
const char kSwitch[] = "CScenehostDlg::__SwitchLanguage";

using Document = rapidxml::xml_document<char>;

// Keeps what the other readers of these files rely on: declaration, comments, doctype, PIs.
// No terminating zeros are written into the parsed bytes: nodes are read by their lengths, and a
// zero put over the first byte of a neighbouring node (a processing instruction's text right
// after its name, say) would otherwise be printed back into the file. Elements nested deeper
// than the parser's bound make the file not well-formed for us: it is left as it is.
constexpr int kParseFlags = boundedxml::kKeepAllFlags;

bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes->push_back('\0');
    return !in.bad();
}

// Prints `document` with CR LF line ends into a temporary file beside `path` and renames it
// over the file.
bool WriteReplacing(const std::string& path, const Document& document, bool bom) {
    std::string text;
    rapidxml::print(std::back_inserter(text), document);
    std::string out = bom ? kBom : "";
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        file.flush();
        if (!file) {
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    fs::permissions(temporary, fs::status(path, error).permissions(), error);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Reads and parses a settings file; false when it cannot be read or is not well-formed.
bool Load(const std::string& path, std::vector<char>* bytes, Document* document, bool* bom) {
    if (!ReadWhole(path, bytes)) return false;
    *bom = bytes->size() >= 4 && std::equal(kBom, kBom + 3, bytes->begin());
    try {
        boundedxml::Parse<kParseFlags>(*document, bytes->data());
    } catch (const rapidxml::parse_error& e) {
        HOST_LOG(4, kSwitch, "%s is not well-formed XML (%s); left as it is", path.c_str(), e.what());
        return false;
    }
    return true;
}

}  // namespace

void SearchLanguageFiles(const std::string& folder, std::vector<std::string>* list) {
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(win32::ToNativePath(folder)),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code type_error;
        if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
        std::string name = it->path().filename().string();
        if (name == kLanguageFile || name == kCultureFile) list->push_back(it->path().string());
    }
}

bool SetDefaultLanguage(const std::string& path, LanguageKind language) {
    std::vector<char> bytes;
    Document document;
    bool bom = false;
    if (!Load(path, &bytes, &document, &bom)) return false;
    auto* root = document.first_node("Language");
    auto* default_node = root ? root->first_node("Default") : nullptr;
    if (!default_node) return false;
    // The element holds the file name and nothing else (comments beside the name would have it
    // printed on a line of its own, which the readers take as part of the name).
    default_node->remove_all_nodes();
    default_node->value(language == LanguageKind::Chinese ? "MultiLanDefine_Zh.xml"
                                                          : "MultiLanDefine_En.xml");
    return WriteReplacing(path, document, bom);
}

bool SetLanguageCulture(const std::string& path, LanguageKind language) {
    std::vector<char> bytes;
    Document document;
    bool bom = false;
    if (!Load(path, &bytes, &document, &bom)) return false;
    auto* culture = document.first_node("culture");
    if (!culture) return false;
    bool chinese = language == LanguageKind::Chinese;
    if (auto* name = culture->first_attribute("name")) name->value(chinese ? "zh-CN" : "en-US");
    if (auto* file = culture->first_attribute("languageFilePath")) {
        file->value(chinese ? "language\\StringResource.zh-CN.xaml" : "language\\StringResource.en-US.xaml");
    }
    return WriteReplacing(path, document, bom);
}

void SwitchLanguage(const std::string& programFolder, LanguageKind language) {
    std::vector<std::string> files;
    SearchLanguageFiles(programFolder, &files);
    for (const auto& path : files) {
        bool done = path.find(kCultureFile) != std::string::npos ? SetLanguageCulture(path, language)
                                                                 : SetDefaultLanguage(path, language);
        if (!done) HOST_LOG(4, kSwitch, "language file %s not switched", path.c_str());
    }
}
