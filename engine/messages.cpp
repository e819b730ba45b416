#include "engine/messages.h"

#include <system_error>

#include "base/project_names.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace kistel {

namespace {

// "Text." with the system's reason: "Text: reason".
std::string with_reason(std::string message, const std::error_code& error) {
    if (!error) return message;
    if (!message.empty() && message.back() == '.') message.pop_back();
    return message + ": " + error_text(error);
}

}  // namespace

// A failure about one named file names the file, which is what the user can act on; the
// writing steps have no name to give and give the system's reason instead.
std::string zip_failure_text(const ZipFailure& failure) {
    switch (failure.kind) {
        case ZipFailureKind::create:
            return "ZIP-Datei kann nicht erstellt werden: " + failure.name;
        case ZipFailureKind::not_writable:
            return "ZIP-Datei ist nicht schreibbar.";
        case ZipFailureKind::name_too_long:
            return "Ein Dateiname ist zu lang für das ZIP-Format: " + failure.name;
        case ZipFailureKind::read_source:
            return "Datei kann nicht gelesen werden: " + failure.name;
        case ZipFailureKind::write:
            return with_reason("Fehler beim Schreiben in die ZIP-Datei.", failure.system);
        case ZipFailureKind::write_directory:
            return with_reason("ZIP-Zentralverzeichnis konnte nicht geschrieben werden.",
                               failure.system);
    }
    return with_reason("Fehler beim Schreiben in die ZIP-Datei.", failure.system);
}

std::string walk_failure_text(const WalkFailure& failure) {
    return "Ordner kann nicht gelesen werden: " + failure.folder + " (" +
           error_text(failure.system) + ")";
}

std::string history_failure_text(const HistoryWriteFailure& failure) {
    return "Der Verlauf wurde nicht fortgeschrieben: " + path_to_utf8(failure.file) + " (" +
           error_text(failure.system) + ")";
}

std::string skipped_version_text(const SkippedVersion& skipped) {
    if (skipped.source == SkippedVersion::Source::archive_name) {
        return "Die Datei " + skipped.file_name +
               " trägt eine Versionsnummer, die kein Lauf vergeben kann; sie wurde übersprungen.";
    }
    return "Zeile " + std::to_string(skipped.line) + " von " + std::string(history_file_name) +
           " nennt die Versionsnummer " + skipped.digits +
           ", die kein Lauf vergeben kann; sie wurde übersprungen.";
}

std::string renamed_project_text(std::string_view typed) {
    const std::string used = sanitize_project_name(typed);
    if (used.empty() || used == typed) return {};
    return "Projektname wird als '" + used + "' verwendet";
}

}  // namespace kistel
