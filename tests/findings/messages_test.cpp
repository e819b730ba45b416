#include "findings/messages.h"

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/error_text.h"

namespace kistel {
namespace {

// Each failure of the archive file reads as the run reports it: the writing steps with
// the system's reason after a colon in place of their full stop, the steps about one file
// with its name and nothing else.
TEST(ZipFailureText, SaysWhatFailedInTheRunsWords) {
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    const std::string reason = error_text(full);
    struct Case {
        ZipFailure failure;
        std::string text;
    };
    const Case cases[] = {
        {{ZipFailureKind::write, {}, {}}, "Fehler beim Schreiben in die ZIP-Datei."},
        {{ZipFailureKind::write, full, {}}, "Fehler beim Schreiben in die ZIP-Datei: " + reason},
        {{ZipFailureKind::write_directory, {}, {}},
         "ZIP-Zentralverzeichnis konnte nicht geschrieben werden."},
        {{ZipFailureKind::write_directory, full, {}},
         "ZIP-Zentralverzeichnis konnte nicht geschrieben werden: " + reason},
        {{ZipFailureKind::not_writable, {}, {}}, "ZIP-Datei ist nicht schreibbar."},
        {{ZipFailureKind::create, full, "/a/b-v0001.zip.part"},
         "ZIP-Datei kann nicht erstellt werden: /a/b-v0001.zip.part (" + reason + ")"},
        {{ZipFailureKind::create, {}, "/a/b-v0001.zip.part"},
         "ZIP-Datei kann nicht erstellt werden: /a/b-v0001.zip.part"},
        {{ZipFailureKind::read_source, std::make_error_code(std::errc::io_error), "src/a.lua"},
         "Datei kann nicht gelesen werden: src/a.lua (" +
             error_text(std::make_error_code(std::errc::io_error)) + ")"},
        {{ZipFailureKind::read_source, {}, "src/a.lua"},
         "Datei kann nicht gelesen werden: src/a.lua"},
        {{ZipFailureKind::name_too_long, {}, "R/Größe.lua"},
         "Ein Dateiname ist zu lang für das ZIP-Format: R/Größe.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zip_failure_text(c.failure), c.text);
    }
}

// A folder the walk could not list is named with the system's reason in brackets.
TEST(WalkFailureText, NamesTheFolderAndTheReason) {
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(walk_failure_text({"/src/a/gesperrt", denied}),
              "Ordner kann nicht gelesen werden: /src/a/gesperrt (" + error_text(denied) + ")");
}

TEST(HistoryTexts, NameTheFileOrLineAndTheReason) {
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(history_failure_text({path_from_utf8("/root/Demo/history.jsonl"), denied}),
              "Der Verlauf wurde nicht fortgeschrieben: /root/Demo/history.jsonl (" +
                  error_text(denied) + ")");
    // An archive left without a line: why its directory could not be read, with the
    // system's reason where it gave one.
    EXPECT_EQ(unrecovered_archive_text("Demo-v0002.zip", ZipDirectoryError::unreadable, denied),
              "Die ZIP-Datei Demo-v0002.zip fehlt im Verlauf und wurde nicht nachgetragen: sie "
              "fehlt oder kann nicht gelesen werden (" +
                  error_text(denied) + ").");
    EXPECT_EQ(unrecovered_archive_text("Demo-v0002.zip", ZipDirectoryError::no_end),
              "Die ZIP-Datei Demo-v0002.zip fehlt im Verlauf und wurde nicht nachgetragen: sie "
              "ist kein ZIP-Archiv oder unvollständig.");
    using Source = SkippedVersion::Source;
    EXPECT_EQ(skipped_version_text({Source::history_line, 2, "", "999999999999"}),
              "Zeile 2 von history.jsonl nennt die Versionsnummer 999999999999, die kein Lauf "
              "vergeben kann; sie wurde übersprungen.");
    EXPECT_EQ(skipped_version_text({Source::archive_name, 0, "Demo-v2147483648.zip", "2147483648"}),
              "Die Datei Demo-v2147483648.zip trägt eine Versionsnummer, die kein Lauf vergeben "
              "kann; sie wurde übersprungen.");
}

// A name the run changes is shown with the name it uses; one it keeps, or one with nothing
// usable that the run refuses anyway, gets no note.
TEST(RenamedProjectText, NamesTheNameUsedOnlyWhenItDiffers) {
    const struct {
        const char* typed;
        const char* note;
    } cases[] = {
        {"***", "Projektname wird als '___' verwendet"},
        {"///", "Projektname wird als '___' verwendet"},
        {"../..", "Projektname wird als '.._' verwendet"},
        {" Demo\t", "Projektname wird als 'Demo' verwendet"},
        {"Demo.", "Projektname wird als 'Demo' verwendet"},
        {"Demo", ""},
        {"Grüße v2", ""},
        {"", ""},
        {" . ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renamed_project_text(c.typed), c.note) << c.typed;
    }
}

}  // namespace
}  // namespace kistel
