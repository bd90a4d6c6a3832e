// SPDX-License-Identifier: MIT
#include "compare_report.h"

#include "hex_text.h"
#include "summary_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace pennovar {

namespace {

using compare::Difference;
using compare::DifferenceKind;
using compare::FileComparison;
using compare::FolderComparison;
using compare::FramingCounts;
using compare::hexBytes;
using compare::makerText;
using compare::MessageSide;
using compare::modelText;

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

// Absence has two levels here: an empty id makes the whole value null, while an id without a known
// name keeps the object and sets only "name" to null. The hex text goes between plain quotes, the
// name through jsonString, which adds its own.
std::string jsonMaker(const catalog::ShortBytes& maker, const char* name) {
    if (maker.empty())
        return "null";
    return "{\"id\": \"" + hexBytes(maker) +
           "\", \"name\": " + (name ? jsonString(name) : std::string("null")) + "}";
}

// As in jsonMaker, no bytes means null and not an empty string. No name is given, so a reader of
// the JSON gets the model as hex only.
std::string jsonModel(const catalog::ShortBytes& model) {
    return model.empty() ? "null" : "\"" + hexBytes(model) + "\"";
}

// The side that names the message's maker and model: A, unless only B has it.
const MessageSide& shown(const Difference& d) {
    // At least one side must be set: when A is missing, B is dereferenced without a check.
    return d.a ? *d.a : *d.b;
}

// Joins the counts that are not zero, in the order of the table: 2 unterminated and 1 stray F7
// give "2 unterminated, 1 stray F7". With nothing to tell the result is empty, and
// writeFileComparison then leaves out its framing line. The totals of messages and of complete
// ones are not part of it.
std::string framingText(const FramingCounts& f) {
    const std::pair<std::uint64_t, const char*> counts[] = {
        {f.unterminated, "unterminated"},
        {f.interrupted, "interrupted"},
        {f.strayF7, "stray F7"},
        {f.bytesOutside, "bytes outside messages"},
        {f.realtimeInside, "real-time bytes inside"},
    };
    std::string text;
    for (const auto& [count, what] : counts) {
        if (count == 0)
            continue;
        // The test is on the text and not on the position in the table, since the entries before
        // this one may have been skipped as zero.
        if (!text.empty())
            text += ", ";
        text += num(count) + " " + what;
    }
    return text;
}

// Unlike framingText this writes zero counts too, so the object has the same keys for every file.
std::string jsonFraming(const FramingCounts& f) {
    return "{\"messages\": " + num(f.messages) + ", \"complete\": " + num(f.complete) +
           ", \"unterminated\": " + num(f.unterminated) +
           ", \"interrupted\": " + num(f.interrupted) + ", \"stray_f7\": " + num(f.strayF7) +
           ", \"bytes_outside\": " + num(f.bytesOutside) +
           ", \"realtime_inside\": " + num(f.realtimeInside) + "}";
}

// The kind decides which sides must be present: Removed reads A, Added reads B, Changed reads
// both, none of them checked here. The padding after the kind puts the side's letter in the same
// column on each line.
std::string differenceText(const Difference& d) {
    const MessageSide& m = shown(d);
    std::string line;
    switch (d.kind) {
    case DifferenceKind::Removed:
        line = "removed  A " + num(d.a->offset) + " (" + num(d.a->length) + " bytes)";
        break;
    case DifferenceKind::Added:
        line = "added    B " + num(d.b->offset) + " (" + num(d.b->length) + " bytes)";
        break;
    case DifferenceKind::Changed: {
        // Equal lengths are given once, as in "(12 bytes)"; unequal ones as A's, then B's, as in
        // "(12/14 bytes)".
        line = "changed  A " + num(d.a->offset) + ", B " + num(d.b->offset) + " (" +
               (d.a->length == d.b->length ? num(d.a->length)
                                           : num(d.a->length) + "/" + num(d.b->length)) +
               " bytes): " + num(d.differingBytes) +
               (d.differingBytes == 1 ? " byte differs" : " bytes differ") +
               ", the first at byte " + num(d.firstDifference);
        // firstDifference counts from the message's first byte, starting at 0, so offset 100 and a
        // first difference of 5 give position 105. That sum is a place in the file only while the
        // message's bytes lie in one run, so both sides must be contiguous for the positions to be
        // shown.
        if (d.a->contiguous && d.b->contiguous)
            line += " (A " + num(d.a->offset + d.firstDifference) + ", B " +
                    num(d.b->offset + d.firstDifference) + ")";
        break;
    }
    }
    const std::string maker = makerText(m.maker, m.makerName);
    const std::string model = modelText(m.model, m.modelName);
    if (!maker.empty())
        line += "  " + maker;
    if (!model.empty())
        line += ", model " + model;
    return line + "\n";
}

// The pointer to member lets one function serve both offset and length. A missing side gives an
// empty cell, not a 0, which would read as a real offset; the caller still writes the tab, so
// later columns keep their place.
std::string cell(const std::optional<MessageSide>& side, std::uint64_t MessageSide::*field) {
    return side ? num((*side).*field) : std::string();
}

// Fills the nine columns of DifferenceTsvHeader in its order; a column added or moved here must
// change there too. The two difference cells stay empty unless the kind is Changed, because a
// first difference of 0 is a valid value. The model is given as hex alone, without the name that
// differenceText can show.
std::string differenceTsv(const Difference& d) {
    const MessageSide& m = shown(d);
    const bool changed = d.kind == DifferenceKind::Changed;
    return std::string(name(d.kind)) + "\t" + cell(d.a, &MessageSide::offset) + "\t" +
           cell(d.a, &MessageSide::length) + "\t" + cell(d.b, &MessageSide::offset) + "\t" +
           cell(d.b, &MessageSide::length) + "\t" + (changed ? num(d.firstDifference) : "") + "\t" +
           (changed ? num(d.differingBytes) : "") + "\t" + makerText(m.maker, m.makerName) + "\t" +
           hexBytes(m.model) + "\n";
}

// The column names for the rows of differenceTsv, written once before them, also when there are no
// rows.
constexpr const char* DifferenceTsvHeader =
    "kind\ta_offset\ta_length\tb_offset\tb_length\tfirst_difference\tdiffering_bytes\tmaker\t"
    "model\n";

// A side that is missing has its keys left out instead of set to null, and so have the two
// difference keys for any kind but Changed. The object ends without a separator or newline;
// fileJson puts those between the objects.
std::string differenceJson(const Difference& d) {
    const MessageSide& m = shown(d);
    std::string text = "{\"kind\": \"" + std::string(name(d.kind)) + "\"";
    if (d.a)
        text += ", \"a_offset\": " + num(d.a->offset);
    if (d.b)
        text += ", \"b_offset\": " + num(d.b->offset);
    if (d.a)
        text += ", \"a_length\": " + num(d.a->length);
    if (d.b)
        text += ", \"b_length\": " + num(d.b->length);
    if (d.kind == DifferenceKind::Changed)
        text += ", \"first_difference\": " + num(d.firstDifference) +
                ", \"differing_bytes\": " + num(d.differingBytes);
    text += ", \"maker\": " + jsonMaker(m.maker, m.makerName) +
            ", \"model\": " + jsonModel(m.model) + "}";
    return text;
}

// One comparison of two files as a JSON object, its differences one a line.
void fileJson(const FileComparison& r, ListOutput& out) {
    std::string head = "{\"a\": " + jsonString(r.a) + ", \"b\": " + jsonString(r.b) +
                       ", \"equal\": " + (r.equal() ? "true" : "false");
    // The error keys appear only for a side that has an error, but the counts and framing below
    // are written in either case. A reader must look at the error keys before relying on the
    // zeros.
    if (!r.aError.empty())
        head += ", \"a_error\": " + jsonString(r.aError);
    if (!r.bError.empty())
        head += ", \"b_error\": " + jsonString(r.bError);
    head += ", \"unchanged\": " + num(r.unchanged) + ", \"changed\": " + num(r.changed) +
            ", \"added\": " + num(r.added) + ", \"removed\": " + num(r.removed) +
            ", \"a_framing\": " + jsonFraming(r.aFraming) +
            ", \"b_framing\": " + jsonFraming(r.bFraming) + ", \"differences\": [";
    out.write(head);
    std::string piece;
    for (std::size_t i = 0; i < r.differences.size(); ++i) {
        // The separator goes before each object and depends on the index, not on whether the piece
        // is empty. After a flush the piece is empty in the middle of the list, and the comma is
        // still needed there.
        piece += (i == 0 ? "\n  " : ",\n  ") + differenceJson(r.differences[i]);
        // Long lists go out in pieces of a little over 64 KiB, so memory does not grow with the
        // number of differences. The size is tested after an object is added, so a piece ends on a
        // whole object.
        if (piece.size() > 64 * 1024) {
            out.write(piece);
            piece.clear();
        }
    }
    // No newline follows the closing brace: writeFileComparison adds one, while
    // writeFolderComparison puts a comma there when another file follows. An empty list closes on
    // the same line, as "[]}".
    piece += r.differences.empty() ? "]}" : "\n]}";
    out.write(piece);
}

std::string countsText(const FileComparison& r) {
    return "unchanged " + num(r.unchanged) + ", changed " + num(r.changed) + ", added " +
           num(r.added) + ", removed " + num(r.removed);
}

// The path below the folder compared, for the rows of files found on both sides.
std::string below(const std::string& path, const std::string& folder) {
    // The slash at the end keeps a folder from matching a longer name beside it: below "set", the
    // path "set/a.syx" becomes "a.syx", but "settings/a.syx" is returned whole. A folder already
    // given with a slash gets no second one.
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// Both sides can have failed; their messages are then joined with "; ", A's first. The result is
// empty when neither has an error.
std::string errorText(const FileComparison& r) {
    std::string text;
    if (!r.aError.empty())
        text = r.a + ": " + r.aError;
    if (!r.bError.empty())
        text += (text.empty() ? "" : "; ") + r.b + ": " + r.bError;
    return text;
}

} // namespace

// Json gives one object and a newline, Tsv the header and the rows with no summary, and the text
// format the two names, the differences, the framing and a last line of counts. Both row formats
// flush above 64 KiB and write what remains at the end.
void writeFileComparison(const FileComparison& r, ReportFormat format, ListOutput& out) {
    if (format == ReportFormat::Json) {
        fileJson(r, out);
        out.write("\n");
        return;
    }
    std::string text;
    if (format == ReportFormat::Tsv) {
        // The header starts the same buffer as the rows, so it comes out first, and a comparison
        // without differences still gives a table with its header.
        text = DifferenceTsvHeader;
        for (const Difference& d : r.differences) {
            text += differenceTsv(d);
            if (text.size() > 64 * 1024) {
                out.write(text);
                text.clear();
            }
        }
        out.write(text);
        return;
    }
    text = "A: " + r.a + "\nB: " + r.b + "\n";
    for (const Difference& d : r.differences) {
        text += differenceText(d);
        if (text.size() > 64 * 1024) {
            out.write(text);
            text.clear();
        }
    }
    const std::string framingA = framingText(r.aFraming), framingB = framingText(r.bFraming);
    if (!framingA.empty())
        text += "framing of A: " + framingA + "\n";
    if (!framingB.empty())
        text += "framing of B: " + framingB + "\n";
    // The verdict comes from equal() and is not worked out from the counts printed beside it.
    text += countsText(r) + ": " + (r.equal() ? "equal" : "different") + "\n";
    out.write(text);
}

void writeFolderComparison(const FolderComparison& r, ReportFormat format, ListOutput& out) {
    if (format == ReportFormat::Json) {
        // The head must go out before the loop, because fileJson writes straight to the output.
        // Text collected in a string here would otherwise land after the files it belongs before.
        out.write("{\"a\": " + jsonString(r.a) + ", \"b\": " + jsonString(r.b) +
                  ", \"equal\": " + (r.equal() ? "true" : "false") + ",\n\"files\": [");
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            out.write(i == 0 ? "\n" : ",\n");
            fileJson(r.files[i], out);
        }
        std::string text = r.files.empty() ? "],\n" : "\n],\n";
        // Ends every list with a comma, which is valid JSON only because the "renamed" key always
        // follows. A list added as the last key would need a different ending.
        const auto list = [&](const char* key, const std::vector<std::string>& paths) {
            text += "\"" + std::string(key) + "\": [";
            for (std::size_t i = 0; i < paths.size(); ++i)
                text += (i == 0 ? "" : ", ") + jsonString(paths[i]);
            text += "],\n";
        };
        list("only_in_a", r.onlyInA);
        list("only_in_b", r.onlyInB);
        text += "\"renamed\": [";
        for (std::size_t i = 0; i < r.renamed.size(); ++i)
            text += std::string(i == 0 ? "" : ", ") + "{\"a\": " + jsonString(r.renamed[i].a) +
                    ", \"b\": " + jsonString(r.renamed[i].b) + "}";
        text += "]}\n";
        out.write(text);
        return;
    }
    const bool tsv = format == ReportFormat::Tsv;
    // Every Tsv row below has these eight columns, that is seven tabs, whatever its status. The
    // rows for unmatched and renamed files spell their empty cells out as tabs, so a new column
    // means changing each of those strings.
    std::string text = tsv ? "status\ta\tb\tadded\tremoved\tchanged\tunchanged\terror\n" : "";
    std::uint64_t identical = 0, differing = 0, unreadable = 0;
    for (const FileComparison& f : r.files) {
        // Readability is tested before equality, so a file that could not be read is never listed
        // as identical or differing.
        const char* status = !f.readable() ? "error" : f.equal() ? "identical" : "differs";
        (!f.readable() ? unreadable : f.equal() ? identical : differing) += 1;
        if (tsv) {
            // A pair that was not read gets empty count cells, since zeros would look like a
            // comparison that found nothing.
            const bool counted = f.readable();
            text += std::string(status) + "\t" + f.a + "\t" + f.b + "\t" +
                    (counted ? num(f.added) : "") + "\t" + (counted ? num(f.removed) : "") + "\t" +
                    (counted ? num(f.changed) : "") + "\t" + (counted ? num(f.unchanged) : "") +
                    "\t" + errorText(f) + "\n";
        } else if (!f.readable()) {
            text += "error      " + errorText(f) + "\n";
        } else {
            text += std::string(f.equal() ? "identical  " : "differs    ") + below(f.a, r.a);
            if (!f.equal())
                text += ": " + num(f.added) + " added, " + num(f.removed) + " removed, " +
                        num(f.changed) + " changed";
            text += "\n";
        }
    }
    // A's path stands in the second column and B's, in the next loop, in the third, so the empty
    // cell before a path tells the sides apart as well as the status does.
    for (const std::string& path : r.onlyInA)
        text += tsv ? "only in a\t" + path + "\t\t\t\t\t\t\n" : "only in A  " + path + "\n";
    for (const std::string& path : r.onlyInB)
        text += tsv ? "only in b\t\t" + path + "\t\t\t\t\t\n" : "only in B  " + path + "\n";
    for (const compare::RenamedFile& f : r.renamed)
        text += tsv ? "renamed\t" + f.a + "\t" + f.b + "\t\t\t\t\t\n"
                    : "renamed    " + f.a + " -> " + f.b + "\n";
    // The totals are for the text format alone; a summary line would break the table of the Tsv
    // format. The part about files not read appears only when there are some.
    if (!tsv)
        text += num(identical) + " identical, " + num(differing) + " differing, " +
                num(r.onlyInA.size()) + " only in A, " + num(r.onlyInB.size()) + " only in B, " +
                num(r.renamed.size()) + " renamed" +
                (unreadable ? ", " + num(unreadable) + " not read" : "") + ": " +
                (r.equal() ? "equal" : "different") + "\n";
    out.write(text);
}

void writeDuplicateGroups(const compare::DuplicateResult& r, ReportFormat format, ListOutput& out) {
    std::string text;
    // Called once after each group, not after each occurrence, so the buffer can pass 64 KiB by
    // the size of one group. The separators depend on the group's index, so emptying the buffer
    // does not disturb them.
    const auto flush = [&] {
        if (text.size() > 64 * 1024) {
            out.write(text);
            text.clear();
        }
    };
    if (format == ReportFormat::Tsv)
        text = "group\tlength\tmaker\tmodel\tcount\tpath\toffset\n";
    if (format == ReportFormat::Json)
        text = "[";
    for (std::size_t g = 0; g < r.groups.size(); ++g) {
        const compare::DuplicateGroup& group = r.groups[g];
        const std::string maker = makerText(group.maker, group.makerName);
        switch (format) {
        case ReportFormat::Text: {
            text += (g == 0 ? "" : "\n") + num(group.length) + " bytes";
            if (!maker.empty())
                text += ", " + maker;
            if (!group.model.empty())
                text += ", model " + modelText(group.model, group.modelName);
            text += ", " + num(group.occurrences.size()) + " times\n";
            for (const compare::Occurrence& o : group.occurrences)
                text += "  " + r.paths[o.file] + " at " + num(o.offset) + "\n";
            break;
        }
        // One row for each occurrence, with the group's own values repeated, so that a row can be
        // sorted or filtered by itself. Groups are numbered from 1. Each occurrence holds an index
        // into the result's list of paths, not a path.
        case ReportFormat::Tsv:
            for (const compare::Occurrence& o : group.occurrences)
                text += num(g + 1) + "\t" + num(group.length) + "\t" + maker + "\t" +
                        hexBytes(group.model) + "\t" + num(group.occurrences.size()) + "\t" +
                        r.paths[o.file] + "\t" + num(o.offset) + "\n";
            break;
        case ReportFormat::Json:
            text += std::string(g == 0 ? "\n" : ",\n") + "{\"length\": " + num(group.length) +
                    ", \"maker\": " + jsonMaker(group.maker, group.makerName) +
                    ", \"model\": " + jsonModel(group.model) +
                    ", \"count\": " + num(group.occurrences.size()) + ", \"occurrences\": [";
            for (std::size_t i = 0; i < group.occurrences.size(); ++i) {
                const compare::Occurrence& o = group.occurrences[i];
                text += std::string(i == 0 ? "" : ", ") +
                        "{\"path\": " + jsonString(r.paths[o.file]) +
                        ", \"offset\": " + num(o.offset) + "}";
            }
            text += "]}";
            break;
        }
        flush();
    }
    // With no groups the bracket closes at once, giving "[]"; otherwise it stands on a line of its
    // own.
    if (format == ReportFormat::Json)
        text += r.groups.empty() ? "]\n" : "\n]\n";
    // The blank line parts the summary from the last group and is left out when there is none. The
    // number of files is that of all paths in the result, not only of those with duplicates.
    if (format == ReportFormat::Text)
        text += (r.groups.empty() ? "" : "\n") + num(r.groups.size()) +
                (r.groups.size() == 1 ? " message" : " messages") + " found more than once in " +
                num(r.paths.size()) + (r.paths.size() == 1 ? " file\n" : " files\n");
    out.write(text);
}

// Works like writeDuplicateGroups but on fileGroups, whose files are indexes into the paths. There
// is no flush: the whole report is built in memory and written once.
void writeDuplicateFiles(const compare::DuplicateResult& r, ReportFormat format, ListOutput& out) {
    std::string text;
    if (format == ReportFormat::Tsv)
        text = "group\tkind\tcount\tpath\n";
    if (format == ReportFormat::Json)
        text = "[";
    for (std::size_t g = 0; g < r.fileGroups.size(); ++g) {
        const compare::FileGroup& group = r.fileGroups[g];
        const std::string kind = name(group.kind);
        switch (format) {
        case ReportFormat::Text:
            text += (g == 0 ? "" : "\n") + kind + ", " + num(group.files.size()) + " files\n";
            for (const std::uint32_t f : group.files)
                text += "  " + r.paths[f] + "\n";
            break;
        case ReportFormat::Tsv:
            for (const std::uint32_t f : group.files)
                text += num(g + 1) + "\t" + kind + "\t" + num(group.files.size()) + "\t" +
                        r.paths[f] + "\n";
            break;
        case ReportFormat::Json:
            text += std::string(g == 0 ? "\n" : ",\n") + "{\"kind\": \"" + kind +
                    "\", \"count\": " + num(group.files.size()) + ", \"files\": [";
            for (std::size_t i = 0; i < group.files.size(); ++i)
                text += (i == 0 ? "" : ", ") + jsonString(r.paths[group.files[i]]);
            text += "]}";
            break;
        }
    }
    if (format == ReportFormat::Json)
        text += r.fileGroups.empty() ? "]\n" : "\n]\n";
    if (format == ReportFormat::Text)
        text += (r.fileGroups.empty() ? "" : "\n") + num(r.fileGroups.size()) +
                (r.fileGroups.size() == 1 ? " group" : " groups") + " of files in " +
                num(r.paths.size()) + (r.paths.size() == 1 ? " file\n" : " files\n");
    out.write(text);
}

// Returns 0 for equal, 1 for different and 2 when the two could not be fully compared, so a script
// can tell a difference from a failure.
int compareReport(const std::string& a, const std::string& b,
                  const compare::CompareOptions& options, ReportFormat format, ListOutput& out,
                  ListOutput& errors) {
    // The word struct is needed because the function stat has the same name.
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
    // examined counts as no folder: two such paths go on to compareFiles, which has to report
    // them.
    const bool folderA = ::stat(a.c_str(), &sa) == 0 && S_ISDIR(sa.st_mode);
    const bool folderB = ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (folderA != folderB) {
        errors.write("pennovar-report: " + (folderA ? a : b) +
                     ": is a folder and the other is not; compare two files or two folders\n");
        return 2;
    }
    if (folderA) {
        const FolderComparison result = compare::compareFolders(a, b, options);
        writeFolderComparison(result, format, out);
        // The report is already written at this point: one unreadable file does not hold back the
        // results of the others, but is named again on the error output.
        for (const FileComparison& f : result.files) {
            if (!f.readable())
                errors.write("pennovar-report: " + errorText(f) + "\n");
        }
        // A failure outranks a difference: a folder with both an unreadable and a changed file
        // gives 2, not 1.
        return !result.readable() ? 2 : result.equal() ? 0 : 1;
    }
    const FileComparison result = compare::compareFiles(a, b, options);
    // Here, unlike with folders, nothing goes to the normal output when a side could not be read,
    // as there is no other result to show.
    if (!result.readable()) {
        errors.write("pennovar-report: " + errorText(result) + "\n");
        return 2;
    }
    writeFileComparison(result, format, out);
    return result.equal() ? 0 : 1;
}

// Finding duplicates does not change the return value: it is 0 with or without them, and 1 when
// any path had an error. That differs from compareReport, where 1 means a difference and 2 an
// error.
int duplicatesReport(const std::vector<std::string>& paths,
                     const compare::DuplicateOptions& options, bool wholeFiles, ReportFormat format,
                     ListOutput& out, ListOutput& errors) {
    // Both searches return the same type, but the writers read different lists of it, groups for
    // messages and fileGroups for whole files. The search and the writer must therefore be chosen
    // by the same flag.
    const compare::DuplicateResult result = wholeFiles
                                                ? compare::findDuplicateFiles(paths, options)
                                                : compare::findDuplicateMessages(paths, options);
    if (wholeFiles)
        writeDuplicateFiles(result, format, out);
    else
        writeDuplicateGroups(result, format, out);
    // Errors come after the report, so what was found in the readable files is still given.
    for (const compare::FileError& e : result.errors)
        errors.write("pennovar-report: " + e.path + ": " + e.error + "\n");
    return result.errors.empty() ? 0 : 1;
}

} // namespace pennovar
