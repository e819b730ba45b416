#include "browser/open_failure.h"

#include <system_error>

#include "platform/error_text.h"

namespace kistel {

std::string shell_open_failure_text(const ShellOpenFailure& failure, OpenedKind kind) {
    switch (failure.error) {
        case ShellOpenError::none:
            return {};
        case ShellOpenError::bad_path:
            return "Der Pfad ist ungültig.";
        case ShellOpenError::missing:
            return "Der Ordner oder die Datei existiert nicht.";
        case ShellOpenError::no_opener:
            return "xdg-open ist nicht installiert (Paket xdg-utils).";
        case ShellOpenError::not_started:
            if (failure.code == 0) return "xdg-open konnte nicht gestartet werden.";
            return "xdg-open konnte nicht gestartet werden: " +
                   error_text(std::error_code(failure.code, std::generic_category()));
        case ShellOpenError::no_handler:
            if (kind == OpenedKind::archive) {
                return "Für ZIP-Dateien ist kein Programm zum Öffnen eingerichtet (etwa ein "
                       "Archivprogramm wie File Roller oder Ark).";
            }
            return "Für diese Art Datei ist kein Programm zum Öffnen eingerichtet.";
        case ShellOpenError::refused:
            return "Das System hat das Öffnen abgelehnt (Fehler " + std::to_string(failure.code) +
                   ").";
        case ShellOpenError::only_kistel:
            return "Für Ordner ist Kistel selbst als Programm eingetragen, und kein "
                   "Dateimanager ist installiert (xdg-mime default DATEIMANAGER.desktop "
                   "inode/directory stellt das um).";
        case ShellOpenError::opener_failed:
            // xdg-open's documented exit statuses.
            switch (failure.code) {
                case 2:
                    return "xdg-open fand den Ordner oder die Datei nicht.";
                case 3:
                    if (kind == OpenedKind::archive) {
                        return "xdg-open fand kein Programm zum Öffnen (ist ein Archivprogramm "
                               "für ZIP-Dateien installiert?).";
                    }
                    return "xdg-open fand kein Programm zum Öffnen (ist ein Dateimanager "
                           "installiert?).";
                case 4:
                    return "Das Programm zum Öffnen meldete einen Fehler (xdg-open: Status 4).";
                default:
                    return "xdg-open endete mit Status " + std::to_string(failure.code) + ".";
            }
    }
    return {};
}

}  // namespace kistel
