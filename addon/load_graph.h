#pragma once

// What the TOC files of a top-level folder load through its files: each XML file followed
// once, depth first in the order its references are written, on a stack of its own (a
// long chain of includes needs no deep recursion), keeping what is missing and what is
// loaded.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "addon/folder_index.h"
#include "addon/load_findings.h"
#include "addon/toc_file.h"
#include "addon/xml_references.h"

namespace kistel::addon {

// What an XML file names is found in the folder when the file is first followed, or
// earlier, when its bytes come from elsewhere (`prepare`): following is then only a walk
// over file numbers, in the same order and with the same findings.
class LoadGraph {
  public:
    // The bytes of XML entry `index`, wanted when it is followed unprepared; nothing when it
    // cannot be read. The view needs to last only until the next call.
    using ReadXml = std::function<std::optional<std::string_view>(std::size_t index)>;

    LoadGraph(const std::vector<FolderEntry>& entries, ReadXml read_xml);

    // The bytes of XML entry `index`: scanned and looked up now.
    void prepare(std::size_t index, std::string_view bytes);

    // Every line of the TOC file `toc_name`: the files it names, resolved inside the
    // folder, and whatever they load; a line that cannot be read becomes a problem.
    void follow_toc(const std::string& toc_name, const TocFile& toc);

    // A problem found outside the walk, kept in order with the walk's own.
    void add_problem(LoadFinding problem) { problems_.push_back(std::move(problem)); }

    // True when some loaded file lies below `folder` (lower-cased).
    bool loads_below(std::string_view folder) const;

    // The unreadable files and the problems read, in the order they were met.
    std::vector<LoadFinding>& problems() { return problems_; }
    // Every missing file, once, in the order it was met.
    const std::vector<LoadFinding>& missing() const { return missing_; }
    bool nothing_missing() const { return missing_.empty(); }

  private:
    // The build service's block a file is loaded from, and the file whose lines open it.
    struct Block {
        std::string name;  // "debug"; empty: none
        std::string file;  // the XML file holding the block; empty: the TOC file
    };

    struct Pending {
        FileNumber file = 0;
        std::size_t next = 0;  // its next target to follow
        Block block = {};      // the block it was loaded from, which its targets stand in too
    };

    // An XML file as far as following it goes.
    struct XmlFile {
        bool read = false;
        std::size_t problem_line = 0;
        XmlProblem problem = XmlProblem::none;
        std::vector<FolderMatch> targets;  // its references, in order
        std::vector<std::string> blocks;   // the block each reference stands in, or empty
    };

    void load(const std::string& path, const std::string& toc_name);
    std::unique_ptr<XmlFile> look_up(FileNumber file, XmlScan scan);
    void apply(const FolderMatch& target, const std::string& toc_name);
    void take(FileNumber file);
    void report_missing(const FolderMatch& target, const std::string& toc_name);
    void open_xml(FileNumber file);

    FolderIndex index_;
    ReadXml read_xml_;
    std::string resolved_;  // the reference being looked up
    std::vector<bool> loaded_;
    std::vector<bool> xml_read_;
    std::vector<std::unique_ptr<XmlFile>> xml_files_;  // by file number: prepared or opened
    std::vector<Pending> pending_;  // the XML files being followed, innermost last
    std::unordered_set<std::string> reported_;
    std::vector<LoadFinding> missing_;
    Block block_;  // the build service's block of the line being followed
    std::vector<LoadFinding> problems_;
};

}  // namespace kistel::addon
