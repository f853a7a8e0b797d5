// Language files: the input is "Language.xml" and the definition file it names, cut by the
// separator of fuzz_support.h. The definition file is offered as "Def.xml" beside it.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "polyglot/polyglot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::SplitInput(data, size, 2);
    fuzz::WriteScratch("Language.xml", parts[0]);
    fuzz::WriteScratch("Def.xml", parts[1]);
    int port = CreateLanguagePort(fuzz::ScratchDir().c_str());
    if (port >= 0) (void)Polyglot_GetValueEx(port, "LAN_OK");
    return 0;
}
