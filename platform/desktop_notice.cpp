#include "platform/desktop_notice.h"

#include <cstdio>

namespace kistel {

std::string gvariant_string(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            literal += escape;
        } else {
            literal += c;
        }
    }
    return literal + "'";
}

std::vector<std::vector<std::string>> notification_commands(const std::string& summary,
                                                            const std::string& body) {
    // "--" keeps a summary that starts with "-" from being read as an option.
    return {
        {"notify-send", "--app-name=Kistel", "--icon=kistel", "--", summary, body},
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
         "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify",
         "'Kistel'", "0", "'kistel'", gvariant_string(summary), gvariant_string(body), "@as []",
         "@a{sv} {}", "-1"},
    };
}

}  // namespace kistel
