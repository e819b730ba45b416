#pragma once

// kistel-pack's command line: one table of every option it knows, from which the parser,
// the usage lines and the option list of the help are all made, so that none of them can
// name an option the others lack.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "findings/pack_types.h"

namespace kistel {

// What one call asks for.
struct Request {
    std::string source;
    std::string project;
    std::string root;
    bool strict = false;
    bool json = false;
    bool check = false;           // everything but the writing
    bool upload = false;          // the ready archive goes to the services afterwards
    std::string upload_services;  // "curseforge,wago"; empty: those the archive names
    PackOptions options;
};

// One argument the parser knows.
struct CommandOption {
    enum class Kind {
        setting,         // changes the request; takes a value when `value` names one
        help,            // answers with the help instead of packing
        version,         // answers with the version instead of packing
        end_of_options,  // "--": every argument after it is an operand
    };
    Kind kind = Kind::setting;
    std::string_view name = {};         // "--root"
    std::string_view short_name = {};   // "-h"; empty for most
    std::string_view older_name = {};   // a name it had before, still taken; empty for most
    std::string_view value = {};        // the value's name in the help, "ORDNER"; empty: none
    bool repeats = false;               // may be given more than once, each adding to the last
    bool value_optional = false;        // the value only joined, "--upload=LIST"; alone without
    std::string_view description = {};  // its lines in the help, "\n" between them
    void (*apply)(Request& request, const std::string& value) = nullptr;  // for a setting
};

// Every option, in the order of the usage lines and the help.
std::span<const CommandOption> command_options();

// The option as the usage line shows it: "[--keep-vcs]", "[--root ORDNER]",
// "[--exclude MUSTER]...", "[--]"; the answers as their own calls: "--help | -h".
std::string synopsis_form(const CommandOption& option);

// "Aufruf: kistel-pack [--root ORDNER] … QUELLE PROJEKT", wrapped within 80 columns, then
// a line for each answer ("kistel-pack --help | -h"); every line ends in a line feed.
std::string usage_text();

// After the usage lines in the answer to --help: what the program does, every option with
// its description, the exit codes.
std::string help_text();

enum class Parsed { run, help, version, bad };

// On Parsed::bad, `error` says in one line what is wrong with the call. The arguments are
// taken in order, so --help or --version answers unless a wrong option comes before it.
Parsed parse_arguments(const std::vector<std::string>& args, Request& request, std::string& error);

// Whether the call asks for JSON, looked up on its own so that even a call that is wrong
// further on answers in JSON. Values of options and operands are skipped as the parser
// skips them, so "--exclude --json" asks for nothing.
bool asks_for_json(const std::vector<std::string>& args);

}  // namespace kistel
