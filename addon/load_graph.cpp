#include "addon/load_graph.h"

#include "addon/reference_paths.h"
#include "base/paths.h"

namespace kistel::addon {

namespace {

constexpr std::string_view xml_extension = ".xml";

}  // namespace

LoadGraph::LoadGraph(const std::vector<FolderEntry>& entries, ReadXml read_xml)
    : index_(entries),
      read_xml_(std::move(read_xml)),
      loaded_(index_.file_count(), false),
      xml_read_(index_.file_count(), false),
      xml_files_(index_.file_count()) {}

void LoadGraph::prepare(std::size_t index, std::string_view bytes) {
    const FileNumber file = index_.file_of(index);
    if (file == no_file_number || xml_files_[file]) return;
    xml_files_[file] = look_up(file, scan_xml_references(bytes));
}

void LoadGraph::follow_toc(const std::string& toc_name, const TocFile& toc) {
    for (const NumberedTocLine& numbered : toc.lines) {
        if (numbered.line.problem != TocLineProblem::none) {
            problems_.push_back({.kind = LoadFinding::Kind::toc_line,
                                 .file = toc_name,
                                 .line = numbered.number,
                                 .toc_problem = numbered.line.problem});
        } else {
            block_ = {numbered.block, {}};
            load(resolve_reference("", numbered.line.name), toc_name);
        }
    }
}

bool LoadGraph::loads_below(std::string_view folder) const {
    for (std::size_t file = 0; file < index_.file_count(); ++file) {
        if (loaded_[file] && is_below(index_.lowered(static_cast<FileNumber>(file)), folder)) {
            return true;
        }
    }
    return false;
}

void LoadGraph::load(const std::string& path, const std::string& toc_name) {
    apply(index_.find(path), toc_name);
    while (!pending_.empty()) {
        Pending& top = pending_.back();
        const std::vector<FolderMatch>& targets = xml_files_[top.file]->targets;
        if (top.next == targets.size()) {
            pending_.pop_back();
            continue;
        }
        // A reference in a block of its own XML file stands in that block; the others in
        // the block the XML file was loaded from.
        const std::string& own = xml_files_[top.file]->blocks[top.next];
        block_ = own.empty() ? top.block : Block{own, std::string(index_.entry(top.file).path)};
        // Following the target may push onto the stack: `top` is not used after it.
        apply(targets[top.next++], toc_name);
    }
}

std::unique_ptr<LoadGraph::XmlFile> LoadGraph::look_up(FileNumber file, XmlScan scan) {
    auto xml = std::make_unique<XmlFile>();
    xml->read = true;
    xml->problem_line = static_cast<std::size_t>(scan.problem_line);
    xml->problem = scan.problem;
    const std::string_view base = parent_of(index_.entry(file).path);
    xml->targets.reserve(scan.references.size());
    xml->blocks.reserve(scan.references.size());
    for (XmlReference& reference : scan.references) {
        resolve_reference_into(base, reference.file, resolved_);
        xml->targets.push_back(index_.find(resolved_));
        xml->blocks.push_back(std::move(reference.block));
    }
    return xml;
}

void LoadGraph::apply(const FolderMatch& target, const std::string& toc_name) {
    if (target.file != no_file_number) {
        take(target.file);
    } else if (target.matches.empty()) {
        report_missing(target, toc_name);
    } else {
        // Pushed last to first, so that the first is followed first.
        for (auto file = target.matches.rbegin(); file != target.matches.rend(); ++file) {
            take(*file);
        }
    }
}

void LoadGraph::take(FileNumber file) {
    loaded_[file] = true;
    if (!index_.lowered(file).ends_with(xml_extension) || xml_read_[file]) return;
    xml_read_[file] = true;
    open_xml(file);
    pending_.push_back({file, 0, block_});
}

void LoadGraph::report_missing(const FolderMatch& target, const std::string& toc_name) {
    if (!reported_.insert(target.lowered).second) return;
    missing_.push_back({.kind = LoadFinding::Kind::missing_file,
                        .file = target.path,
                        .other = toc_name,
                        .block = block_.name,
                        .block_file = block_.file});
}

// Its findings come when the file is followed: prepared already, or read now.
void LoadGraph::open_xml(FileNumber file) {
    if (!xml_files_[file]) {
        const std::optional<std::string_view> text = read_xml_(index_.entry_of(file));
        xml_files_[file] =
            text ? look_up(file, scan_xml_references(*text)) : std::make_unique<XmlFile>();
    }
    const XmlFile& xml = *xml_files_[file];
    if (!xml.read) {
        problems_.push_back({.kind = LoadFinding::Kind::xml_unreadable,
                             .file = std::string(index_.entry(file).path)});
    } else if (xml.problem != XmlProblem::none) {
        problems_.push_back({.kind = LoadFinding::Kind::xml_problem,
                             .file = std::string(index_.entry(file).path),
                             .line = xml.problem_line,
                             .xml_problem = xml.problem});
    }
}

}  // namespace kistel::addon
