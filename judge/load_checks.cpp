#include "judge/load_checks.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "addon/load_graph.h"
#include "addon/load_rules.h"
#include "addon/nested_addons.h"
#include "addon/toc_file.h"
#include "base/project_names.h"
#include "base/text.h"
#include "base/wildcard.h"
#include "findings/finding_text.h"
#include "platform/utf8.h"
#include "reading/read_ahead.h"
#include "reading/whole_file.h"

namespace kistel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view xml_extension = ".xml";
// XML files up to this size keep their bytes for the writer; larger ones it reads itself.
constexpr std::size_t max_kept_size = 1024 * 1024;

// A file of the folder, read whole; none when it cannot be read, and then `cause` says
// what the system gave as the reason.
std::optional<std::string> read_folder_file(const FileOps& files, const fs::path& folder,
                                            std::string_view name, std::error_code& cause) {
    std::string bytes;
    ReadFailure failure;
    if (!read_whole_file(files, folder / path_from_utf8(name), bytes, failure)) {
        cause = failure.system;
        return std::nullopt;
    }
    return bytes;
}

bool lies_at_top(const FolderEntry& entry) {
    return entry.path.find('/') == std::string::npos;
}

bool is_xml_file(const FolderEntry& entry) {
    return !entry.is_dir && ends_with_ignoring_case(entry.path, xml_extension);
}

// XML bytes handed from the writer's thread to the checks' own, by entry index. The checks
// take them in batches, so that the writer need not wake them for every file.
class TextChannel {
  public:
    struct Given {
        std::size_t index = 0;
        std::string bytes;
    };

    void give(std::size_t index, std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        given_.push_back({index, std::move(bytes)});
        if (waiting_ && given_.size() == wake_batch) came_.notify_one();
    }

    // No more files come; `abandoned`: the checks' result is no longer wanted either.
    void close(bool abandoned) {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        abandoned_ = abandoned;
        came_.notify_one();
    }

    // Waits for a batch of files, or for the channel to close; false once it is closed
    // and every file has been taken.
    bool take(std::vector<Given>& batch) {
        batch.clear();
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        came_.wait(lock, [&] { return given_.size() >= wake_batch || closed_; });
        waiting_ = false;
        batch.swap(given_);
        return !batch.empty() || !closed_;
    }

    bool abandoned() {
        std::lock_guard<std::mutex> lock(mutex_);
        return abandoned_;
    }

  private:
    static constexpr std::size_t wake_batch = 16;

    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<Given> given_;
    bool waiting_ = false;
    bool closed_ = false;
    bool abandoned_ = false;
};

// The folder's XML files as the checks take them: read ahead by a few threads before the
// checks look at them, or, when the writer hands them over, read here only if they did
// not come (too large, or failing); a file read here that fails is reported.
class FolderTexts {
  public:
    // Every XML file read ahead now.
    FolderTexts(const FileOps& files, const fs::path& source_folder,
                const std::vector<FolderEntry>& entries)
        : files_(files), source_folder_(source_folder), entries_(entries), texts_(entries.size()) {
        std::vector<std::size_t> wanted;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (is_xml_file(entries[i])) wanted.push_back(i);
        }
        if (wanted.empty()) return;
        FileReadAhead ahead(
            files, wanted.size(),
            [&](std::size_t k) {
                return source_folder / path_from_utf8(entries[wanted[k]].source_name);
            },
            FileReadAhead::default_threads());
        for (const std::size_t index : wanted) {
            ReadAheadFile file = ahead.next();
            if (file.whole) texts_[index] = std::move(file.data);
        }
    }

    // Nothing read ahead: the files come handed over.
    struct HandedOver {};
    FolderTexts(const FileOps& files, const fs::path& source_folder,
                const std::vector<FolderEntry>& entries, HandedOver)
        : files_(files), source_folder_(source_folder), entries_(entries) {}

    // The bytes of entry `index`, read now when they were not read ahead.
    std::optional<std::string> take(std::size_t index) {
        if (!texts_.empty() && texts_[index]) {
            std::optional<std::string> text = std::move(texts_[index]);
            texts_[index].reset();
            return text;
        }
        std::error_code cause;
        std::optional<std::string> text =
            read_folder_file(files_, source_folder_, entries_[index].source_name, cause);
        if (!text) causes_.emplace_back(entries_[index].path, cause);
        return text;
    }

    // Why the file at `path` in the folder could not be read, when it could not.
    std::error_code cause_of(std::string_view path) const {
        for (const auto& [unread, cause] : causes_) {
            if (unread == path) return cause;
        }
        return {};
    }

    // The XML files nothing loaded that were read ahead: their bytes, too, go to the writer.
    void hand_over_rest(std::vector<ReadFile>& files) {
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            if (texts_[i] && texts_[i]->size() <= max_kept_size) {
                files.push_back({std::string(entries_[i].path), std::move(*texts_[i])});
            }
        }
    }

  private:
    const FileOps& files_;
    const fs::path& source_folder_;
    const std::vector<FolderEntry>& entries_;
    std::vector<std::optional<std::string>> texts_;  // by entry index, when read ahead
    std::vector<std::pair<std::string_view, std::error_code>> causes_;  // of failed reads
};

// The folder's load graph, with the XML files it opens itself taken from the folder's
// texts; those small enough are kept for the writer, in the order they were opened.
class FolderWalk {
  public:
    // Every XML file read ahead now.
    FolderWalk(const FileOps& files, const fs::path& source_folder,
               const std::vector<FolderEntry>& entries)
        : entries_(entries), texts_(files, source_folder, entries), graph_(entries, reader()) {}
    // The XML files come handed over (`graph().prepare`); the rest are read when opened.
    FolderWalk(const FileOps& files, const fs::path& source_folder,
               const std::vector<FolderEntry>& entries, FolderTexts::HandedOver handed_over)
        : entries_(entries),
          texts_(files, source_folder, entries, handed_over),
          graph_(entries, reader()) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    addon::LoadGraph& graph() { return graph_; }
    std::error_code cause_of(std::string_view path) const { return texts_.cause_of(path); }

    // What was read for the walk, then what was read ahead and nothing loaded.
    void hand_over(std::vector<ReadFile>& files) {
        std::move(read_.begin(), read_.end(), std::back_inserter(files));
        read_.clear();
        texts_.hand_over_rest(files);
    }

  private:
    addon::LoadGraph::ReadXml reader() {
        return [this](std::size_t index) { return read(index); };
    }

    std::optional<std::string_view> read(std::size_t index) {
        std::optional<std::string> text = texts_.take(index);
        if (!text) return std::nullopt;
        if (text->size() > max_kept_size) {
            large_ = std::move(*text);
            return large_;
        }
        read_.push_back({std::string(entries_[index].path), std::move(*text)});
        return read_.back().bytes;
    }

    const std::vector<FolderEntry>& entries_;
    FolderTexts texts_;
    std::vector<ReadFile> read_;
    std::string large_;  // the last file read that is too large to keep
    addon::LoadGraph graph_;
};

}  // namespace

struct AddonLoadCheck::State {
    struct TocText {
        std::size_t index = 0;
        std::optional<std::string> bytes = {};  // none: could not be read, for `cause`
        std::error_code cause = {};
        bool rewritten = false;
        std::size_t split_from = no_split;  // the index of the TOC it was split from
        bool omitted = false;
        std::vector<std::string> split_into = {};  // the flavour TOCs made from it
    };
    static constexpr std::size_t no_split = static_cast<std::size_t>(-1);

    State(std::string_view folder, fs::path source, std::vector<FolderEntry> folder_entries,
          LoadCheckOptions load_options, const FileOps& file_ops)
        : folder_name(folder),
          source_folder(std::move(source)),
          entries(std::move(folder_entries)),
          options(std::move(load_options)),
          files(file_ops) {}

    // Reads the TOC files directly in the folder, as a release rewrites and splits them;
    // the flavour TOCs made join the entries after the folder's own.
    void read_tocs();
    // What a release does to a TOC file read whole: one with an unpaired block stays as it
    // is; the others are split into the flavour TOCs the source lacks (into `split`) and
    // get the keywords applied.
    void release_toc(const FolderEntry& entry, TocText& toc, const addon::ReleaseValues& values,
                     std::vector<TocText>& split);
    void split_flavours(const FolderEntry& entry, TocText& toc, const addon::ReleaseValues& values,
                        std::vector<TocText>& split);
    // Scans the XML files as they come, and judges once no more come.
    void follow();
    LoadCheckResult judge(FolderWalk& walk, bool hand_over);

    std::string folder_name;
    fs::path source_folder;
    std::vector<FolderEntry> entries;
    LoadCheckOptions options;
    const FileOps& files;
    std::vector<TocText> tocs;
    std::deque<std::string> split_names;       // the paths of the flavour TOCs' entries
    std::vector<addon::LoadFinding> unpaired;  // TOC files a release keeps as they are
    TextChannel channel;
    std::thread follower;
    LoadCheckResult followed;
    std::exception_ptr failure;  // what ended the follower, to be raised where it is joined
};

void AddonLoadCheck::State::follow() {
    try {
        FolderWalk walk(files, source_folder, entries, FolderTexts::HandedOver{});
        std::vector<TextChannel::Given> batch;
        while (channel.take(batch)) {
            for (const TextChannel::Given& given : batch) {
                walk.graph().prepare(given.index, given.bytes);
            }
        }
        if (!channel.abandoned()) followed = judge(walk, false);
    } catch (...) {
        failure = std::current_exception();
    }
}

void AddonLoadCheck::State::read_tocs() {
    addon::ReleaseValues values = options.release;
    if (values.version.empty()) values.version = options.version_text;
    std::vector<TocText> split;
    const std::size_t entry_count = entries.size();
    for (std::size_t index = 0; index < entry_count; ++index) {
        const FolderEntry& entry = entries[index];
        if (entry.is_dir || !lies_at_top(entry) || !is_toc_name(entry.path)) continue;
        TocText toc{.index = index};
        toc.bytes = read_folder_file(files, source_folder, entry.source_name, toc.cause);
        if (toc.bytes && options.apply_keywords &&
            !wildcard_names_path(options.plain_copy, entry.source_name)) {
            if (options.toc_values) {
                release_toc(entry, toc, options.toc_values(index, *toc.bytes), split);
            } else {
                release_toc(entry, toc, values, split);
            }
        }
        tocs.push_back(std::move(toc));
    }
    // The flavour TOCs join the folder's entries, as the archive holds them.
    std::size_t name = split_names.size() - split.size();
    for (TocText& toc : split) {
        toc.index = entries.size();
        entries.push_back(FolderEntry{split_names[name++], false, {}});
        tocs.push_back(std::move(toc));
    }
}

void AddonLoadCheck::State::release_toc(const FolderEntry& entry, TocText& toc,
                                        const addon::ReleaseValues& values,
                                        std::vector<TocText>& split) {
    // A TOC that writing would break stays as it is, and is not split either.
    if (std::optional<addon::BlockFault> fault =
            addon::block_fault(*toc.bytes, addon::KeywordFile::toc)) {
        unpaired.push_back({.kind = addon::LoadFinding::Kind::unpaired_block,
                            .file = std::string(entry.path),
                            .blocks = std::move(*fault)});
        return;
    }
    if (options.split_tocs) split_flavours(entry, toc, values, split);
    std::string written =
        addon::apply_release_keywords(*toc.bytes, addon::KeywordFile::toc, values);
    if (written != *toc.bytes) {
        toc.rewritten = true;
        toc.bytes = std::move(written);
    }
}

void AddonLoadCheck::State::split_flavours(const FolderEntry& entry, TocText& toc,
                                           const addon::ReleaseValues& values,
                                           std::vector<TocText>& split) {
    addon::TocSplit made = addon::split_toc(entry.path, *toc.bytes, values);
    for (addon::FlavourToc& file : made.files) {
        // A flavour TOC the source holds already stays as it is.
        const bool there = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return lies_at_top(e) && equal_ignoring_case(e.path, file.name);
        });
        if (there) continue;
        toc.split_into.push_back(file.name);
        split.push_back({.index = 0,
                         .bytes = std::move(file.bytes),
                         .rewritten = true,
                         .split_from = tocs.size()});
        split_names.push_back(std::move(file.name));
    }
    toc.omitted = !made.keep_original && !toc.split_into.empty();
}

AddonLoadCheck::AddonLoadCheck(std::string_view folder_name, fs::path source_folder,
                               std::vector<FolderEntry> entries, LoadCheckOptions options,
                               const FileOps& files)
    : state_(std::make_unique<State>(folder_name, std::move(source_folder), std::move(entries),
                                     std::move(options), files)) {
    state_->read_tocs();
    state_->options.toc_values = {};  // what it refers to need not outlive the reading
}

AddonLoadCheck::~AddonLoadCheck() {
    if (!state_->follower.joinable()) return;
    state_->channel.close(true);
    state_->follower.join();
}

std::vector<ReadFile> AddonLoadCheck::toc_files() const {
    std::vector<ReadFile> tocs;
    for (const State::TocText& toc : state_->tocs) {
        if (!toc.bytes) continue;
        ReadFile file{std::string(state_->entries[toc.index].path), *toc.bytes, toc.rewritten};
        if (toc.split_from != State::no_split) {
            file.split_from = state_->entries[state_->tocs[toc.split_from].index].path;
        }
        file.omitted = toc.omitted;
        tocs.push_back(std::move(file));
    }
    return tocs;
}

void AddonLoadCheck::follow_given_bytes() {
    State& state = *state_;
    state.follower = std::thread([&state] { state.follow(); });
}

bool AddonLoadCheck::wants_bytes(std::size_t index) const {
    return state_->follower.joinable() && index < state_->entries.size() &&
           is_xml_file(state_->entries[index]);
}

void AddonLoadCheck::give_bytes(std::size_t index, std::string_view bytes) {
    if (wants_bytes(index)) state_->channel.give(index, std::string(bytes));
}

void AddonLoadCheck::no_more_bytes() {
    if (state_->follower.joinable()) state_->channel.close(false);
}

LoadCheckResult AddonLoadCheck::finish() {
    State& state = *state_;
    if (!state.follower.joinable()) {
        FolderWalk walk(state.files, state.source_folder, state.entries);
        return state.judge(walk, true);
    }
    state.channel.close(false);  // when no_more_bytes was not called
    state.follower.join();
    if (state.failure) std::rethrow_exception(state.failure);
    return std::move(state.followed);
}

LoadCheckResult AddonLoadCheck::State::judge(FolderWalk& walk, bool hand_over) {
    // The checks judge the TOC files as the archive holds them.
    std::vector<addon::TocText> texts;
    for (const TocText& toc : tocs) {
        if (toc.omitted) continue;
        texts.push_back({std::string(entries[toc.index].path),
                         toc.bytes ? std::optional<std::string_view>(*toc.bytes) : std::nullopt});
    }
    addon::FolderJudgement judgement =
        addon::judge_folder(folder_name, entries, texts, options.apply_keywords, walk.graph());
    // A file that could not be read is named with what the system said.
    for (addon::LoadFinding& finding : judgement.findings) {
        using Kind = addon::LoadFinding::Kind;
        if (finding.kind == Kind::xml_unreadable) finding.cause = walk.cause_of(finding.file);
        if (finding.kind != Kind::toc_unreadable) continue;
        for (const TocText& toc : tocs) {
            if (entries[toc.index].path == finding.file) finding.cause = toc.cause;
        }
    }

    LoadCheckResult result;
    result.findings = std::move(judgement.findings);
    for (const TocText& toc : tocs) {
        if (toc.split_into.empty()) continue;
        result.findings.push_back({.kind = addon::LoadFinding::Kind::toc_split,
                                   .file = std::string(entries[toc.index].path),
                                   .count = toc.omitted ? 1u : 0u,
                                   .names = toc.split_into});
    }
    result.findings.insert(result.findings.end(), unpaired.begin(), unpaired.end());
    for (const addon::LoadFinding& finding : result.findings) {
        result.warnings.push_back(finding_text(load_check_finding(folder_name, finding)));
    }
    result.ready = judgement.ready && unpaired.empty();
    for (addon::TocInterfaceValues& toc : judgement.interfaces) {
        result.interfaces.push_back({std::move(toc.toc), std::move(toc.values)});
    }
    if (hand_over) {
        for (TocText& toc : tocs) {
            if (!toc.bytes) continue;
            result.files.push_back(
                {std::string(entries[toc.index].path), std::move(*toc.bytes), toc.rewritten});
        }
        walk.hand_over(result.files);
    }
    return result;
}

LoadCheckResult check_addon_loading(std::string_view folder_name, const fs::path& source_folder,
                                    const std::vector<FolderEntry>& entries,
                                    const LoadCheckOptions& options, const FileOps& files) {
    return AddonLoadCheck(folder_name, source_folder, entries, options, files).finish();
}

TocLine read_toc_line(std::string_view line) {
    addon::TocLine read = addon::read_toc_line(line);
    return {std::move(read.name), toc_line_problem_text(read.problem)};
}

XmlScan scan_xml_references(std::string_view text) {
    addon::XmlScan scan = addon::scan_xml_references(text);
    return {std::move(scan.references), scan.problem_line, xml_problem_text(scan.problem)};
}

std::vector<std::string> addon_subfolders(const FileList& entries) {
    std::vector<std::string_view> files;
    for (const FileEntry& entry : entries) {
        if (!entry.is_dir()) files.push_back(entry.relative_name());
    }
    return addon::addon_subfolders(files);
}

}  // namespace kistel
