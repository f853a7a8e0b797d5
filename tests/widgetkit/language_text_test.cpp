// The control kit's language texts as a person sees them while Chinese is the language: as the
// language file has them, whether the process's code page is UTF-8 or GBK.
#include <string>

#include "fixture.h"
#include "screenshot_support.h"
#include "widgetkit/BusyWait.h"
#include "widgetkit/InfoCtrl.h"
#include "win32/codepage.h"

namespace wt = win32::testing;
using wkt::ClickCtrl;
using wkt::View;

namespace {

class KitLanguageTexts : public wkt::GdiKitTest {
  protected:
    // The text the busy indicator paints next.
    static std::string PaintedText() {
        wt::StartGdiRecording();
        std::string text;
        auto painted = [&] {
            for (const auto& r : wt::GdiRecords())
                if (r.call == "DrawTextA") text = r.text;
            return !text.empty();
        };
        EXPECT_TRUE(wt::PumpUntil(painted, 5000)) << "the busy indicator painted no text";
        wt::StopGdiRecording();
        return text;
    }
};

}  // namespace

TEST_F(KitLanguageTexts, ChineseTextsShowAsTheLanguageFileHasThemUnderUtf8AndGbk) {
    screenshot::ShippedLanguage chinese("MultiLanDefine_Zh.xml");
    for (const char* key : {"LAN_INFOWND_ERROR", "LAN_TOOLBAR_CLOSE", "LAN_ONCLOSE_WAITING"})
        ASSERT_FALSE(chinese.Text(key).empty()) << key;
    for (UINT codePage : {CP_UTF8, CP_GBK}) {
        SCOPED_TRACE(codePage);
        screenshot::ScopedAnsiCodePage ansi(codePage);

        // An error box: its title and its button from the language, its message from the caller.
        std::string title, button, message;
        wt::SetModalStartHook([&](HWND box) {
            wt::SetModalStartHook(nullptr);
            title = View(box, "STATitle").text;
            button = View(box, "BTNConfirmClose").text;
            message = View(box, "STADescription").text;
            EXPECT_TRUE(ClickCtrl(box, "BTNClose"));
        });
        InfoCtrlShow(Owner(), INFO_DLG_ERROR, win32::WideToAnsi(L"磁盘已满"));
        EXPECT_EQ(title, chinese.Text("LAN_INFOWND_ERROR"));
        EXPECT_EQ(button, chinese.Text("LAN_TOOLBAR_CLOSE"));
        EXPECT_EQ(message, "磁盘已满");

        // The busy indicator draws its text with the narrow GDI call.
        void* busy = ShowBusyWait(BUSY_WAIT_CLOSING, nullptr);
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(PaintedText(), chinese.Text("LAN_ONCLOSE_WAITING"));
        HideBusyWait(busy);
    }
}
