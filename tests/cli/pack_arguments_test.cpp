#include "cli/pack_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kistel {
namespace {

// `text` with every run of spaces and line feeds made one space, so that a wrapped line
// reads as one.
std::string one_line(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && (line.empty() || line.back() == ' ')) continue;
        line += space ? ' ' : c;
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// True when `form` stands in `text` as a whole, not as the front of a longer option
// ("[--json]" inside "[--jsonl]" would not do either, but "--help" inside "--helper" would).
bool names(const std::string& text, const std::string& form) {
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
        const std::size_t end = at + form.size();
        const bool starts = at == 0 || text[at - 1] == ' ';
        const bool ends = end == text.size() || text[end] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Every "--name" and "-x" the text names, without what follows a "=" (or a "[=" of a
// value that may be left out).
std::set<std::string> option_names(const std::string& text) {
    std::set<std::string> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '-' || (at > 0 && text[at - 1] != ' ' && text[at - 1] != '[')) continue;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != ']' && text[end] != '=' &&
               text[end] != '[') {
            ++end;
        }
        found.insert(text.substr(at, end - at));
        at = end;
    }
    return found;
}

const CommandOption* option_named(const std::string& name) {
    for (const CommandOption& option : command_options()) {
        if (option.name == name || (!option.short_name.empty() && option.short_name == name)) {
            return &option;
        }
    }
    return nullptr;
}

// The man page's ÜBERSICHT as it reads, one line: each .OP in brackets, the font macros'
// words joined as they alternate, "\-" a minus.
std::string man_synopsis(const std::string& page) {
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    std::string text;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) {
            if (inside) break;
            inside = line == ".SH ÜBERSICHT";
            continue;
        }
        if (!inside) continue;
        std::string words;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line.compare(at, 2, "\\-") == 0) {
                words += '-';
                ++at;
            } else {
                words += line[at];
            }
        }
        const std::size_t space = words.find(' ');
        const std::string macro = words.substr(0, space);
        std::vector<std::string> arguments;
        std::string rest = space == std::string::npos ? std::string() : words.substr(space + 1);
        for (std::size_t at = 0; at < rest.size();) {
            if (rest[at] == ' ') {
                ++at;
            } else if (rest[at] == '"') {
                const std::size_t close = rest.find('"', at + 1);
                arguments.push_back(rest.substr(at + 1, close - at - 1));
                at = close == std::string::npos ? rest.size() : close + 1;
            } else {
                const std::size_t end = std::min(rest.find(' ', at), rest.size());
                arguments.push_back(rest.substr(at, end - at));
                at = end;
            }
        }
        std::string shown;
        if (macro == ".OP") {
            for (const std::string& argument : arguments)
                shown += (shown.empty() ? "" : " ") + argument;
            shown = "[" + shown + "]";
        } else if (macro == ".SY" || macro == ".B" || macro == ".I") {
            for (const std::string& argument : arguments)
                shown += (shown.empty() ? "" : " ") + argument;
        } else if (macro == ".BR" || macro == ".RB" || macro == ".IR" || macro == ".RI" ||
                   macro == ".BI" || macro == ".IB") {
            for (const std::string& argument : arguments) shown += argument;
        } else if (macro == ".YS") {
            shown = "\n";
        }
        text += " " + shown;
    }
    return text;
}

TEST(PackArguments, TheUsageNamesEveryOptionAndNoOther) {
    const std::string usage = usage_text();
    const std::string text = one_line(usage);
    for (const CommandOption& option : command_options()) {
        SCOPED_TRACE(std::string(option.name));
        EXPECT_TRUE(names(text, synopsis_form(option))) << synopsis_form(option) << "\n" << usage;
    }
    for (const std::string& name : option_names(text)) {
        EXPECT_NE(option_named(name), nullptr) << name << " is no option of the parser";
    }
    EXPECT_TRUE(text.starts_with("Aufruf: kistel-pack [--root ORDNER] [--keep-vcs]")) << usage;
    EXPECT_NE(text.find(" [--exclude MUSTER]... "), std::string::npos) << usage;
    EXPECT_NE(text.find(" [--] QUELLE PROJEKT kistel-pack --help | -h kistel-pack --version"),
              std::string::npos)
        << usage;
    // Wrapped for a terminal, the calls aligned under each other.
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_TRUE(line.starts_with("Aufruf: kistel-pack ") ||
                    line.starts_with(std::string(20, ' ') + "[") ||
                    line == std::string(20, ' ') + "QUELLE PROJEKT" ||
                    line.starts_with("        kistel-pack --"))
            << line;
    }
}

TEST(PackArguments, TheHelpDescribesEveryOption) {
    const std::string help = help_text();
    for (const CommandOption& option : command_options()) {
        SCOPED_TRACE(std::string(option.name));
        std::string named = "\n  " + std::string(option.name);
        if (option.value_optional) {
            named += "[=" + std::string(option.value) + "]";
        } else if (!option.value.empty()) {
            named += " " + std::string(option.value);
        }
        const std::size_t at = help.find(named + " ");
        const std::size_t alone = help.find(named + "\n");
        ASSERT_TRUE(at != std::string::npos || alone != std::string::npos) << help;
        // The first line of its description follows in the description column.
        const std::string first(option.description.substr(0, option.description.find('\n')));
        const std::size_t from = at != std::string::npos ? at : alone;
        const std::size_t line_end = help.find('\n', help.find(first, from));
        const std::size_t line_start = help.rfind('\n', line_end - 1) + 1;
        EXPECT_EQ(help.substr(line_start + 21, first.size()), first);
    }
}

TEST(PackArguments, TheManPageSynopsisNamesEveryOptionAndNoOther) {
    std::ifstream in(KISTEL_MAN_PAGE, std::ios::binary);
    ASSERT_TRUE(in) << KISTEL_MAN_PAGE;
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string synopsis = one_line(man_synopsis(page));
    ASSERT_FALSE(synopsis.empty());
    for (const CommandOption& option : command_options()) {
        SCOPED_TRACE(std::string(option.name));
        EXPECT_TRUE(names(synopsis, synopsis_form(option))) << synopsis_form(option) << "\n"
                                                            << synopsis;
    }
    for (const std::string& name : option_names(synopsis)) {
        EXPECT_NE(option_named(name), nullptr) << name << " is no option of the parser";
    }
}

// What each setting changes; every setting of the table has its line here.
struct Effect {
    std::vector<std::string> arguments;
    std::function<bool(const Request&)> holds;
};

TEST(PackArguments, EverySettingOfTheTableIsParsed) {
    const std::vector<std::pair<std::string, Effect>> effects = {
        {"--root", {{"--root", "/a r"}, [](const Request& r) { return r.root == "/a r"; }}},
        {"--keep-vcs", {{"--keep-vcs"}, [](const Request& r) { return !r.options.exclude_vcs; }}},
        {"--keep-editor",
         {{"--keep-editor"}, [](const Request& r) { return !r.options.exclude_editor_temp; }}},
        {"--keep-caches",
         {{"--keep-caches"}, [](const Request& r) { return !r.options.exclude_caches; }}},
        {"--exclude",
         {{"--exclude", "*.bak, a", "--exclude=b"},
          [](const Request& r) {
              return r.options.extra_patterns == std::vector<std::string>{"*.bak", "a", "b"};
          }}},
        {"--no-pkgmeta",
         {{"--no-pkgmeta"}, [](const Request& r) { return !r.options.use_package_file; }}},
        {"--no-externals",
         {{"--no-externals"}, [](const Request& r) { return !r.options.fetch_externals; }}},
        {"--offline", {{"--offline"}, [](const Request& r) { return r.options.offline; }}},
        {"--allow-local-externals",
         {{"--allow-local-externals"},
          [](const Request& r) { return r.options.allow_local_externals; }}},
        {"--release", {{"--release"}, [](const Request& r) { return r.options.apply_keywords; }}},
        {"--compress", {{"--compress"}, [](const Request& r) { return r.options.compress; }}},
        {"--strict", {{"--strict"}, [](const Request& r) { return r.strict; }}},
        {"--json", {{"--json"}, [](const Request& r) { return r.json; }}},
        {"--check", {{"--check"}, [](const Request& r) { return r.check; }}},
        {"--upload",
         {{"--upload=wago"},
          [](const Request& r) { return r.upload && r.upload_services == "wago"; }}},
    };
    const Request untouched;
    for (const CommandOption& option : command_options()) {
        if (option.kind != CommandOption::Kind::setting) continue;
        SCOPED_TRACE(std::string(option.name));
        const auto effect = std::find_if(effects.begin(), effects.end(),
                                         [&](const auto& e) { return e.first == option.name; });
        ASSERT_NE(effect, effects.end()) << "a setting without a line in this test";
        std::vector<std::string> args{"kistel-pack", "Quelle"};
        args.insert(args.end(), effect->second.arguments.begin(), effect->second.arguments.end());
        args.push_back("Projekt");
        Request request;
        std::string error;
        ASSERT_EQ(parse_arguments(args, request, error), Parsed::run) << error;
        EXPECT_TRUE(effect->second.holds(request));
        EXPECT_FALSE(effect->second.holds(untouched));
        EXPECT_EQ(request.source, "Quelle");
        EXPECT_EQ(request.project, "Projekt");
        // A value goes with "=" too; a setting without one refuses it.
        Request joined;
        const std::string with_value = std::string(option.name) + "=x";
        const Parsed parsed = parse_arguments({"kistel-pack", with_value, "Q", "P"}, joined, error);
        if (option.value.empty()) {
            EXPECT_EQ(parsed, Parsed::bad);
            EXPECT_EQ(error, "Option " + std::string(option.name) + " nimmt keinen Wert an");
        } else if (option.value_optional) {
            // Alone it takes no value, so the next argument stays an operand.
            EXPECT_EQ(parsed, Parsed::run) << error;
            EXPECT_EQ(joined.source, "Q");
            Request alone;
            ASSERT_EQ(
                parse_arguments({"kistel-pack", std::string(option.name), "Q", "P"}, alone, error),
                Parsed::run)
                << error;
            EXPECT_EQ(alone.source, "Q");
            EXPECT_EQ(alone.project, "P");
        } else {
            EXPECT_EQ(parsed, Parsed::run) << error;
            // Without its value at the end, a call is refused.
            EXPECT_EQ(
                parse_arguments({"kistel-pack", "Q", "P", std::string(option.name)}, joined, error),
                Parsed::bad);
            EXPECT_EQ(error, "Option " + std::string(option.name) + " braucht einen Wert");
        }
    }
}

// An option renamed keeps its older name as a second way in, with the same effect and the
// same refusals, but only the new name is shown in the usage.
TEST(PackArguments, AnOlderNameStillWorks) {
    std::size_t renamed = 0;
    for (const CommandOption& option : command_options()) {
        if (option.older_name.empty()) continue;
        ++renamed;
        const std::string older(option.older_name);
        SCOPED_TRACE(older);
        Request by_name;
        Request by_older_name;
        std::string error;
        ASSERT_EQ(
            parse_arguments({"kistel-pack", std::string(option.name), "Q", "P"}, by_name, error),
            Parsed::run);
        ASSERT_EQ(parse_arguments({"kistel-pack", "Q", older, "P"}, by_older_name, error),
                  Parsed::run)
            << error;
        EXPECT_EQ(by_older_name.options.apply_keywords, by_name.options.apply_keywords);
        EXPECT_EQ(by_older_name.strict, by_name.strict);
        EXPECT_EQ(by_older_name.source, "Q");
        EXPECT_EQ(by_older_name.project, "P");
        EXPECT_EQ(parse_arguments({"kistel-pack", older + "=1", "Q", "P"}, by_older_name, error),
                  Parsed::bad);
        EXPECT_EQ(error, "Option " + older + " nimmt keinen Wert an");
        EXPECT_FALSE(names(one_line(usage_text()), "[" + older + "]"));
        EXPECT_NE(help_text().find(older), std::string::npos) << "the help names the older name";
    }
    EXPECT_EQ(renamed, 1u);
    Request request;
    std::string error;
    ASSERT_EQ(parse_arguments({"kistel-pack", "--apply-keywords", "Q", "P"}, request, error),
              Parsed::run);
    EXPECT_TRUE(request.options.apply_keywords);
}

TEST(PackArguments, TheAnswersAndTheEndOfOptions) {
    struct Case {
        std::vector<std::string> args;
        Parsed parsed;
        std::string error;
    };
    const Case cases[] = {
        {{"kistel-pack", "--help"}, Parsed::help, ""},
        {{"kistel-pack", "a", "-h", "b"}, Parsed::help, ""},
        {{"kistel-pack", "--version", "--help"}, Parsed::version, ""},
        {{"kistel-pack", "--foo", "--help"}, Parsed::bad, "unbekannte Option: --foo"},
        {{"kistel-pack", "--help=1"}, Parsed::bad, "Option --help nimmt keinen Wert an"},
        {{"kistel-pack", "--=1"}, Parsed::bad, "unbekannte Option: --=1"},
        {{"kistel-pack", "-h=1"}, Parsed::bad, "unbekannte Option: -h=1"},
        {{"kistel-pack", "--", "--help"}, Parsed::bad, "Projektname fehlt"},
        {{"kistel-pack", "--", "-q", "--json"}, Parsed::run, ""},
        {{"kistel-pack", "-", "P"}, Parsed::run, ""},
        {{"kistel-pack", "Q"}, Parsed::bad, "Projektname fehlt"},
        {{"kistel-pack"}, Parsed::bad, "Quellordner fehlt"},
        {{"kistel-pack", "Q", "P", "R"}, Parsed::bad, "überzähliges Argument: R"},
        {{}, Parsed::bad, "ein Argument ist kein gültiger Unicode-Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(one_line([&] {
            std::string shown;
            for (const std::string& arg : c.args) shown += arg + " ";
            return shown;
        }()));
        Request request;
        std::string error;
        EXPECT_EQ(parse_arguments(c.args, request, error), c.parsed);
        if (c.parsed == Parsed::bad) {
            EXPECT_EQ(error, c.error);
        }
        if (c.parsed == Parsed::run && c.args.size() == 4) {
            EXPECT_EQ(request.source, "-q");
            EXPECT_EQ(request.project, "--json");
            EXPECT_FALSE(request.json);
        }
    }
    EXPECT_TRUE(asks_for_json({"kistel-pack", "--foo", "--json"}));
    EXPECT_FALSE(asks_for_json({"kistel-pack", "--exclude", "--json"}));
    EXPECT_FALSE(asks_for_json({"kistel-pack", "--", "--json"}));
    // An option whose value is only ever joined does not swallow the next argument.
    EXPECT_TRUE(asks_for_json({"kistel-pack", "--upload", "--json"}));
}

}  // namespace
}  // namespace kistel
