#include "app/meetings/MeetingAppCatalog.h"

namespace corvane {

const QStringList& MeetingAppCatalog::competitorApps()
{
    static const QStringList list { "granola", "otter", "otter.ai", "fireflies", "fireflies.ai", "fathom", "grain",
        "vowel", "avoma", "chorus", "chorus.ai", "gong", "gong.io", "krisp", "read ai", "read.ai", "tl;dv", "tldv",
        "tactiq", "meetgeek", "fellow", "fellow.app", "airgram", "supernormal" };
    return list;
}

const QStringList& MeetingAppCatalog::builtInMeetingAppNames()
{
    static const QStringList list { "zoom.us", "Zoom", "zoom", "FaceTime", "Microsoft Teams", "Teams", "Webex",
        "Cisco Webex Meetings", "Skype", "Skype for Business", "GoToMeeting", "GoTo Meeting", "BlueJeans",
        "RingCentral", "Whereby", "Around", "Loom", "Tuple", "Pop", "Tandem", "Telegram", "Discord", "Slack",
        "WhatsApp", "Signal", "Viber", "Line", "WeChat", QStringLiteral("Яндекс.Телемост"), "Yandex.Telemost",
        "Telemost", QStringLiteral("VK Звонки"), "VK Calls", "VKTeams", QStringLiteral("Сбер Джаз"), "SberJazz", "Jazz",
        "TrueConf", QStringLiteral("Контур.Толк"), "Kontur.Talk", QStringLiteral("Видеозвонки Mail.ru"),
        QStringLiteral("钉钉"), "DingTalk", QStringLiteral("飞书"), "Feishu", "Lark", QStringLiteral("腾讯会议"),
        "Tencent Meeting", "VooV Meeting", "Google Chrome", "Chrome", "Safari", "Arc", "Brave Browser", "Brave",
        "Firefox", "Microsoft Edge", "Edge", "Opera", "Opera GX", "Vivaldi", "Yandex Browser",
        QStringLiteral("Яндекс.Браузер"), "Gather", "Gather Town", "Miro", "Figma" };
    return list;
}

const QStringList& MeetingAppCatalog::browserBundleIDs()
{
    static const QStringList list { "com.google.Chrome", "com.apple.Safari", "company.thebrowser.Browser",
        "com.brave.Browser", "org.mozilla.firefox", "com.microsoft.edgemac", "com.operasoftware.Opera",
        "com.vivaldi.Vivaldi", "ru.yandex.desktop.yandex-browser" };
    return list;
}

const QStringList& MeetingAppCatalog::meetingWindowTitlePatterns()
{
    static const QStringList list { QStringLiteral("Meet \u2013"), "Meet -", "meet.google.com", "Google Meet",
        "Zoom Meeting", "zoom.us/j/", "zoom.us/wc/", "Microsoft Teams", "teams.microsoft.com", "| Teams", "Webex",
        "webex.com", "whereby.com", "Whereby", "gather.town", QStringLiteral("Gather \u2013"), "Gather -",
        QStringLiteral("Around \u2013"), "Around -", "Loom |", "Discord |", "Slack |", "Classroom with", "preply.com",
        "italki.com", "cambly.com", "verbling.com", "rypeapp.com", "Camera and microphone" };
    return list;
}

const QStringList& MeetingAppCatalog::builtInMeetingBundleIDs()
{
    static const QStringList list { "us.zoom.xos", "com.apple.FaceTime", "com.microsoft.teams", "com.microsoft.teams2",
        "com.cisco.webexmeetingsapp", "com.cisco.webex.meetings", "com.skype.skype", "com.logmein.gotomeeting",
        "com.bluejeans.BlueJeans", "com.ringcentral.glip", "com.loom.desktop", "com.tuple.app", "com.pop.app",
        "ru.keepcoder.Telegram", "org.telegram.desktop", "com.hnc.Discord", "com.tinyspeck.slackmacgap",
        "com.slack.Slack", "net.whatsapp.WhatsApp", "org.whispersystems.signal-desktop", "com.viber.osx",
        "jp.naver.line.mac", "com.tencent.xinWeChat", "ru.yandex.telemost", "ru.mail.cloud.vkteams",
        "com.trueconf.client", "com.alibaba.dingtalk", "com.bytedance.feishu", "com.bytedance.lark",
        "com.tencent.meeting", "com.google.Chrome", "com.apple.Safari", "company.thebrowser.Browser",
        "com.brave.Browser", "org.mozilla.firefox", "com.microsoft.edgemac", "com.operasoftware.Opera",
        "com.vivaldi.Vivaldi", "ru.yandex.desktop.yandex-browser", "com.gather.Gather", "com.miro.miro",
        "com.figma.Desktop" };
    return list;
}

const QList<std::pair<QString, QString>>& MeetingAppCatalog::owningApplications()
{
    static const QList<std::pair<QString, QString>> table {
        { "com.google.Chrome.helper", "com.google.Chrome" },
        { "com.google.Chrome.helper.plugin", "com.google.Chrome" },
        { "com.google.Chrome.helper.renderer", "com.google.Chrome" },
        { "com.apple.Safari.helper", "com.apple.Safari" },
        { "com.apple.WebKit.WebContent", "com.apple.Safari" },
        { "com.apple.WebKit.Networking", "com.apple.Safari" },
        { "com.apple.WebKit.GPU", "com.apple.Safari" },
        { "com.apple.Safari.SafariSearchHelper", "com.apple.Safari" },
        { "company.thebrowser.Browser.helper", "company.thebrowser.Browser" },
        { "com.brave.Browser.helper", "com.brave.Browser" },
        { "org.mozilla.firefox.helper", "org.mozilla.firefox" },
        { "com.microsoft.edgemac.helper", "com.microsoft.edgemac" },
        { "us.zoom.caphost", "us.zoom.xos" },
        { "com.electron.aqua-voice.helper", "aquavoice.macOSBridge" },
        { "com.electron.wispr-flow.helper", "com.electron.wispr-flow" },
        { "com.granola.app.helper", "com.granola.app" },
    };
    return table;
}

const QStringList& MeetingAppCatalog::helperProcessWords()
{
    static const QStringList list { "Helper", "Plugin", "Renderer", "GPU Process", "Utility", "NetworkService",
        "CrashHandler" };
    return list;
}

const QStringList& MeetingAppCatalog::helperBundleFragments()
{
    static const QStringList list { ".helper", ".plugin" };
    return list;
}

const QStringList& MeetingAppCatalog::helperBundleSuffixes()
{
    static const QStringList list { ".helper.plugin", ".helper.renderer", ".helper" };
    return list;
}

const QStringList& MeetingAppCatalog::linuxBrowserAppIDs()
{
    static const QStringList list { // Desktop ids of the distributions' and vendors' packages.
        "google-chrome", "chromium", "firefox", "firefox-esr", "brave-browser", "microsoft-edge", "opera",
        "vivaldi-stable", "yandex-browser",
        // Flatpak ids that differ from the bundle identifiers.
        "org.chromium.Chromium", "com.microsoft.Edge", "com.opera.Opera",
        // Programs whose file name no desktop entry's Exec line gives.
        "exe:chrome", "exe:chromium", "exe:firefox", "exe:firefox-esr", "exe:brave", "exe:msedge", "exe:opera",
        "exe:vivaldi-bin"
    };
    return list;
}

const QStringList& MeetingAppCatalog::linuxMeetingAppIDs()
{
    static const QStringList list { "Zoom", "zoom", "us.zoom.Zoom", "exe:zoom", "skypeforlinux", "com.skype.Client",
        "telegramdesktop", "discord", "com.discordapp.Discord", "slack", "signal-desktop", "org.signal.Signal", "viber",
        "com.viber.Viber" };
    return list;
}

} // namespace corvane
