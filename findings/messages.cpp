#include "findings/messages.h"

#include <system_error>

#include "base/project_names.h"
#include "platform/error_text.h"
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

std::string shortened_for_message(std::string_view text) {
    constexpr std::size_t longest = 300;
    if (text.size() <= longest) return std::string(text);
    std::size_t cut = longest;
    // Never inside a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

// A failure about one named file names the file, which is what the user can act on, and
// the system's reason after it where there is one; the writing steps have no name to give
// and give only the reason.
std::string zip_failure_text(const ZipFailure& failure) {
    switch (failure.kind) {
        case ZipFailureKind::create:
            return "ZIP-Datei kann nicht erstellt werden: " + shortened_for_message(failure.name) +
                   (failure.system ? " (" + error_text(failure.system) + ")" : "");
        case ZipFailureKind::not_writable:
            return "ZIP-Datei ist nicht schreibbar.";
        case ZipFailureKind::name_too_long:
            return "Ein Dateiname ist zu lang für das ZIP-Format: " +
                   shortened_for_message(failure.name);
        case ZipFailureKind::read_source:
            return "Datei kann nicht gelesen werden: " + failure.name +
                   (failure.system ? " (" + error_text(failure.system) + ")" : "");
        case ZipFailureKind::replaced_source:
            return "Datei wurde während des Laufs ersetzt oder ist eine Verknüpfung: " +
                   failure.name;
        case ZipFailureKind::changed_source:
            return "Datei hat sich seit dem Durchsuchen des Quellordners geändert: " + failure.name;
        case ZipFailureKind::torn_source:
            return "Datei hat sich beim Lesen geändert und wird geladen: " + failure.name;
        case ZipFailureKind::write:
            return with_reason("Fehler beim Schreiben in die ZIP-Datei.", failure.system);
        case ZipFailureKind::write_directory:
            return with_reason("ZIP-Zentralverzeichnis konnte nicht geschrieben werden.",
                               failure.system);
        case ZipFailureKind::stopped:
            return "Verpacken abgebrochen.";
    }
    return with_reason("Fehler beim Schreiben in die ZIP-Datei.", failure.system);
}

std::string walk_failure_text(const WalkFailure& failure) {
    if (failure.replaced) {
        return "Ordner wurde während des Laufs ersetzt oder ist eine Verknüpfung: " +
               failure.folder + (failure.system ? " (" + error_text(failure.system) + ")" : "");
    }
    return "Ordner kann nicht gelesen werden: " + failure.folder + " (" +
           error_text(failure.system) + ")";
}

std::string history_failure_text(const HistoryWriteFailure& failure) {
    if (failure.system == std::errc::too_many_links) {
        return "Der Verlauf wurde nicht fortgeschrieben, weil die Datei weitere Namen hat "
               "(harte Verknüpfung): " +
               path_to_utf8(failure.file);
    }
    if (failure.written) {
        return "Die Verlaufszeile ist geschrieben, aber vielleicht nicht dauerhaft gespeichert: " +
               path_to_utf8(failure.file) + " (" + error_text(failure.system) + ")";
    }
    return "Der Verlauf wurde nicht fortgeschrieben: " + path_to_utf8(failure.file) + " (" +
           error_text(failure.system) + ")";
}

std::string unrecovered_archive_text(const std::string& zip, ZipDirectoryError error,
                                     const std::error_code& cause) {
    return "Die ZIP-Datei " + zip + " fehlt im Verlauf und wurde nicht nachgetragen: sie " +
           zip_directory_error_text(error, cause) + ".";
}

std::string recovery_failure_text(const std::string& zip, const HistoryWriteFailure& failure) {
    if (failure.written) return history_failure_text(failure);
    return "Die fehlende Verlaufszeile für " + zip +
           " wurde nicht nachgetragen: " + path_to_utf8(failure.file) + " (" +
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
