#pragma once

// Telling the desktop that something the user waits for is done while the window is not
// in front (posix_notice.cpp: a notification; win32_notice.cpp: the task bar button's
// attention flash).

#include <string>
#include <vector>

namespace kistel {

// Returns at once; the desktop is told from a thread of its own, and nothing is said when
// it has no way to be told. On Linux a notification with `summary` and `body`, through
// notify-send, else through gdbus to the freedesktop.org notification service. On
// Windows the task bar button of the window titled `window_title` flashes until the
// window comes to the front.
void announce_to_desktop(const std::string& window_title, const std::string& summary,
                         const std::string& body);

// The argument vectors tried one after the other on Linux: notify-send's, then gdbus's
// call of the notification service, whose texts are GVariant string literals.
std::vector<std::vector<std::string>> notification_commands(const std::string& summary,
                                                            const std::string& body);

// `text` as a GVariant string literal: in single quotes, with backslashes and single
// quotes escaped and control characters written as escapes, so that no text can end the
// literal early or add an argument of its own.
std::string gvariant_string(const std::string& text);

}  // namespace kistel
