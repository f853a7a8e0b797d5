// Language files: the input is "Language.xml" and the definition file it names, cut by the
// separator of fuzz_support.h. The definition file is offered as "Def.xml" beside it. Both are
// then switched to Chinese by the host's language switch, as "Language.xml" and as
// "languageConfig.xml".
#include <cstddef>
#include <cstdint>

#include "LanguageSwitch.h"
#include "fuzz_support.h"
#include "polyglot/polyglot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::SplitInput(data, size, 2);
    fuzz::WriteScratch("Language.xml", parts[0]);
    fuzz::WriteScratch("Def.xml", parts[1]);
    int port = CreateLanguagePort(fuzz::ScratchDir().c_str());
    if (port >= 0) (void)Polyglot_GetValueEx(port, "LAN_OK");
    SetDefaultLanguage(fuzz::ScratchDir() + "/Language.xml", LanguageKind::Chinese);
    SetLanguageCulture(fuzz::ScratchDir() + "/Def.xml", LanguageKind::Chinese);
    return 0;
}
