// SPDX-License-Identifier: MIT
#include "summary_report.h"

#include "folder_summary.h"
#include "hex_text.h"
#include "input_file.h"
#include "printable_name.h"
#include "summary_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pennovar {

namespace {

using namespace summary;
using catalog::FileVerdict;

// The place in this list ties everything together: TextColumn, the values in jsonRow, the cells of
// rowCells and the widths in Report are all matched to it by index, so a new or moved column has
// to change in each of them.
constexpr const auto& Columns = ColumnNames;
constexpr std::size_t ColumnCount = Columns.size();

// A column's place by its name.
constexpr std::size_t column(std::string_view name) {
    // A constant expression cannot throw, so a misspelled name in SumColumns stops the build. In
    // ordinary calls such as column("starts") the throw would come at run time.
    for (std::size_t i = 0; i < ColumnCount; ++i) {
        if (std::string_view(Columns[i]) == name)
            return i;
    }
    throw "no such column";
}
// Left-aligned text columns in the table; the others are numbers.
constexpr bool TextColumn[ColumnCount] = {true,  false, true,  false, false, false, false, false,
                                          false, false, false, false, false, true,  false, false,
                                          false, true,  true,  true,  true,  true,  true};

// The table names the three makers with the most messages and counts the
// rest, so a file of many makers does not widen every line.
std::string shortMakers(const SummaryRow& row) {
    constexpr std::size_t Shown = 3;
    // Up to three makers take the plain joined form, so "+0 more" cannot appear. Five makers A to
    // E give "A; B; C; +2 more".
    if (row.makers.size() <= Shown)
        return joinedMakers(row);
    std::string text;
    for (std::size_t i = 0; i < Shown; ++i)
        text += row.makers[i] + "; ";
    return text + "+" + std::to_string(row.makers.size() - Shown) + " more";
}

// Builds one object from values that are already JSON text, quotes and null included, so the
// joining loop at the end adds quotes to the column names alone.
std::string jsonRow(const SummaryRow& row) {
    const auto number = [](std::uint64_t v) { return std::to_string(v); };
    const auto text = [](const std::string& v) { return v.empty() ? "null" : jsonString(v); };
    const bool counted = row.containerKnown;
    // Without a known container the counts are null, which keeps "not counted" apart from a true
    // zero.
    const auto count = [&](std::uint64_t v) { return counted ? number(v) : "null"; };
    std::string makers = "[";
    for (std::size_t i = 0; i < row.makers.size(); ++i)
        makers += (i > 0 ? ", " : "") + jsonString(row.makers[i]);
    makers += ']';
    // One entry for each column, in column order. A list that is too short still compiles and
    // leaves empty strings at the end, which would print as a name with no value. A negative model
    // means none was found and gives null.
    const std::string values[ColumnCount] = {
        jsonString(row.path),
        count(row.size),
        counted ? std::string("\"") + catalog::name(row.container) + '"' : "null",
        count(row.messageCount),
        count(row.complete),
        count(row.unterminated),
        count(row.interrupted),
        count(row.strayF7),
        count(row.bytesOutside),
        count(row.checksumGood),
        count(row.checksumBad),
        count(row.checksumNone),
        count(row.embedded),
        makers,
        row.analysed ? number(row.starts) : "null",
        row.analysed ? number(row.ends) : "null",
        row.analysed ? number(row.biggest) : "null",
        row.analysed && row.model >= 0 ? '"' + hexByte(static_cast<std::uint8_t>(row.model)) + '"'
                                       : "null",
        row.analysed ? (row.escapeValid ? "true" : "false") : "null",
        text(row.analysisError),
        text(row.error),
        text(row.notes),
        std::string("\"") + catalog::name(row.verdict) + '"',
    };
    std::string object = "{";
    for (std::size_t i = 0; i < ColumnCount; ++i) {
        object += i == 0 ? "\"" : ", \"";
        object += Columns[i];
        object += "\": ";
        object += values[i];
    }
    return object + '}';
}

// Shown on a terminal once the check has taken more than a second, redrawn
// in place, erased at the end.
class ProgressLine {
public:
    // A negative descriptor turns the line off. The steady clock keeps the elapsed time right when
    // the system time is changed.
    explicit ProgressLine(int fd) : fd_(fd), start_(std::chrono::steady_clock::now()) {}
    ~ProgressLine() { erase(); }
    // Returns to the start of the line and clears it if something was drawn, then drops the
    // descriptor. Later calls to show() do nothing, and the destructor's second call writes
    // nothing.
    void erase() {
        if (shown_)
            put("\r\033[K");
        shown_ = false;
        fd_ = -1;
    }
    void show(const Progress& p) {
        if (fd_ < 0)
            return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Besides holding back the line for short runs, this keeps the divisor of the MiB/s figure
        // at one or more.
        if (seconds < 1.0)
            return;
        char head[160];
        const double mib = static_cast<double>(p.bytesDone) / (1024.0 * 1024.0);
        // The "+" marks a file count that may still grow because the walk is not done, as in "12
        // of 340+ files".
        std::snprintf(head, sizeof head, "%llu of %llu%s files, %.1f MiB, %.1f MiB/s, ",
                      static_cast<unsigned long long>(p.filesDone),
                      static_cast<unsigned long long>(p.filesFound), p.walkDone ? "" : "+", mib,
                      mib / seconds);
        const std::string current = printableName(p.current);
        std::string line = head + current;
        winsize size{};
        // The size is asked for at each redraw, so a resized window is followed. One column stays
        // free because a full line could wrap, and the carriage return would then go back to the
        // wrong row. Without a usable size the width is 79.
        const std::size_t width =
            ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 ? size.ws_col - 1 : 79;
        if (line.size() > width) { // keep the end of the path, the file's own name
            const std::size_t headSize = std::string_view(head).size();
            // Three places go to the dots. With a width of 79 and a head of 50 bytes, the last 26
            // bytes of the path stay. The test keeps the unsigned subtraction from wrapping when
            // the head alone fills the line.
            const std::size_t room = width > headSize + 3 ? width - headSize - 3 : 0;
            // Starts at 0 when the whole path fits in the room. The loop below moves it forward,
            // so the tail can get shorter than the room but not longer.
            std::size_t from = current.size() - std::min(current.size(), room);
            // Never from inside a character: a lone continuation byte shows as garbage.
            while (from < current.size() &&
                   (static_cast<unsigned char>(current[from]) & 0xC0) == 0x80)
                ++from;
            line = std::string(head) + "..." + current.substr(from);
        }
        // The cut still matters after the shortening above, for a head that is wider than the
        // terminal by itself.
        put("\r\033[K" + line.substr(0, width));
        shown_ = true;
    }

private:
    void put(const std::string& text) {
        if (::write(fd_, text.data(), text.size()) < 0) {
            // The progress line is a courtesy; a failed write is not an error.
        }
    }

    // Borrowed from the options and not closed here; negative means nothing is drawn.
    int fd_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
};

// The table's rows wait in an unnamed temporary file until the widths of
// every column are known, so that memory stays the same for any number of
// files. Each cell is its length (4 bytes) and its text.
class SpilledRows {
public:
    ~SpilledRows() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void add(const std::vector<std::string>& cells) {
        for (const std::string& cell : cells) {
            // The length goes first, so a cell may hold tabs, newlines or zero bytes without
            // escaping. The cell "ok" takes six bytes, an empty one four. The byte order is the
            // machine's own, as the same process reads it back.
            const auto size = static_cast<std::uint32_t>(cell.size());
            pending_.append(reinterpret_cast<const char*>(&size), sizeof size);
            pending_ += cell;
        }
        // The temporary file is first made here, once 1 MiB is waiting; a smaller report stays in
        // memory.
        if (pending_.size() >= BufferSize)
            drain();
    }
    // Calls `each` with every row, in order.
    template <class Each> void forEach(std::size_t columns, Each&& each) {
        // Nothing was spilled, so all the rows are still whole in the pending text.
        if (fd_ < 0) {
            readRows(pending_, columns, each);
            return;
        }
        // The newest rows may still be in memory; writing them out puts every row in the file in
        // the order it was added.
        drain();
        std::string text, rest;
        std::vector<char> buffer(BufferSize);
        for (off_t at = 0;;) {
            // Reads at an explicit offset, because the earlier writes left the file position at
            // the end.
            const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw IoError::system(errno);
            if (n == 0)
                break;
            at += n;
            // A read can stop in the middle of a row. The unread tail is put in front of the next
            // block, and a row longer than one block grows this way until it is whole.
            text = std::move(rest);
            text.append(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t used = readRows(text, columns, each);
            rest = text.substr(used);
        }
    }

private:
    static constexpr std::size_t BufferSize = 1 << 20;

    // The whole rows at the start of `text`; the bytes they took.
    template <class Each>
    static std::size_t readRows(const std::string& text, std::size_t columns, Each&& each) {
        // The same strings are refilled for each row, so the callback must copy what it wants to
        // keep. The column count must be at least one and equal to the number of cells given to
        // add(), or the rows lose their alignment.
        std::vector<std::string> cells(columns);
        std::size_t at = 0;
        for (;;) {
            // Runs ahead through the cells of one row, while the start of that row moves on after
            // the last cell is read. A cut row is thus handed back from its first byte.
            std::size_t next = at;
            std::size_t c = 0;
            for (; c < columns; ++c) {
                std::uint32_t size;
                if (text.size() - next < sizeof size)
                    break;
                // Copied out because the length can lie at any address, aligned or not.
                std::memcpy(&size, text.data() + next, sizeof size);
                // Compares with the bytes that are left instead of adding to the offset, so a
                // large length cannot overflow the sum.
                if (text.size() - next - sizeof size < size)
                    break;
                cells[c].assign(text, next + sizeof size, size);
                next += sizeof size + size;
            }
            if (c < columns)
                return at;
            each(cells);
            at = next;
        }
    }
    void drain() {
        if (fd_ < 0)
            fd_ = unnamedTemporaryFile();
        // A write may take part of the text or be interrupted by a signal, so it goes on from the
        // bytes already taken. Other failures throw the IoError that summaryReport catches.
        for (std::size_t done = 0; done < pending_.size();) {
            const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw IoError::system(errno);
            done += static_cast<std::size_t>(n);
        }
        pending_.clear();
    }

    int fd_ = -1;
    std::string pending_;
};

// Turns each visited row into output in the chosen format. TSV and JSON rows go out as they come;
// table rows are stored and measured, and finish() prints them. Nothing here is locked, so calls
// to row() and progress() must not overlap, and finish() comes once, after the last row.
class Report : public SummaryVisitor {
public:
    Report(const SummaryReportOptions& options, ListOutput& out)
        : options_(options), out_(out), progress_(options.progressFd) {
        if (options_.format == SummaryReportOptions::Format::Tsv) {
            std::string header;
            for (std::size_t i = 0; i < ColumnCount; ++i)
                header += std::string(i > 0 ? "\t" : "") + Columns[i];
            put(header + '\n');
        } else if (options_.format == SummaryReportOptions::Format::Json) {
            put("[");
        }
    }

    void row(const SummaryRow& row) override {
        // Counted before the row is written, since the JSON case knows the first row by a count of
        // one.
        ++files_;
        // Once set, the status stays at 1 whatever the later rows say.
        if (!isSound(row.verdict, options_.strict))
            status = 1;
        // The verdict is the index, so its values must stay within 0 to 3 to fit the array.
        ++verdicts_[static_cast<int>(row.verdict)];
        switch (options_.format) {
        case SummaryReportOptions::Format::Tsv: {
            std::string line;
            for (const std::string& cell : rowCells(row))
                line += tsvField(cell) + '\t';
            // Each cell was followed by a tab; the last one becomes the line's end.
            line.back() = '\n';
            put(line);
            break;
        }
        case SummaryReportOptions::Format::Json:
            // The comma comes before each row but the first, so nothing has to be taken back at
            // the end. Two rows give "[", two lines and "]"; no rows give "[]".
            put((files_ == 1 ? "\n" : ",\n") + jsonRow(row));
            break;
        case SummaryReportOptions::Format::Table: {
            addToTotal(row);
            std::vector<std::string> values = rowCells(row);
            // Replaced before the widths are measured, so the column is as wide as the short form
            // needs.
            values[column("makers")] = shortMakers(row);
            // Measured as displayed, where an empty cell counts as one for its "-". The stored
            // cell stays empty, and the "-" is put in when the line is printed.
            for (std::size_t c = 0; c < ColumnCount; ++c)
                width_[c] = std::max(width_[c], shown(values[c]).size());
            table_.add(values);
            break;
        }
        }
    }
    void progress(const Progress& p) override { progress_.show(p); }

    void finish() {
        progress_.erase(); // before the table
        if (options_.format == SummaryReportOptions::Format::Json)
            put(files_ == 0 ? "]\n" : "\n]\n");
        else if (options_.format == SummaryReportOptions::Format::Table)
            writeTable();
        // Sends what is left below the 64 KiB mark; no destructor does this.
        flush();
    }

    int status = 0;

private:
    // Rows go out a bufferful at a time.
    void put(std::string_view text) {
        output_ += text;
        if (output_.size() >= 64 * 1024)
            flush();
    }
    void flush() {
        if (!output_.empty())
            out_.write(output_);
        output_.clear();
    }

    void addToTotal(const SummaryRow& row) {
        // In the same order as SumColumns in writeTable, which labels these sums by index. A new
        // entry needs a place in both lists and a larger sums_.
        const std::uint64_t add[] = {row.size,         row.messageCount, row.complete,
                                     row.unterminated, row.interrupted,  row.strayF7,
                                     row.bytesOutside, row.checksumGood, row.checksumBad,
                                     row.checksumNone, row.embedded};
        for (std::size_t i = 0; i < std::size(add); ++i)
            sums_[i] += add[i];
        if (row.analysed) {
            starts_ += row.starts;
            ends_ += row.ends;
            // The total line shows the largest value here, not a sum.
            biggest_ = std::max(biggest_, row.biggest);
            escapeValid_ += row.escapeValid ? 1 : 0;
        }
    }

    void writeTable() {
        // Columns that have no total stay empty and show as "-".
        std::vector<std::string> total(ColumnCount);
        total[0] = "total: " + std::to_string(files_) + (files_ == 1 ? " file" : " files");
        static constexpr std::size_t SumColumns[] = {
            column("size"),          column("message_count"), column("complete"),
            column("unterminated"),  column("interrupted"),   column("stray_f7"),
            column("bytes_outside"), column("checksum_good"), column("checksum_bad"),
            column("checksum_none"), column("embedded")};
        for (std::size_t i = 0; i < std::size(SumColumns); ++i)
            total[SumColumns[i]] = std::to_string(sums_[i]);
        total[column("starts")] = std::to_string(starts_);
        total[column("ends")] = std::to_string(ends_);
        total[column("biggest")] = std::to_string(biggest_);
        total[column("escape_valid")] = std::to_string(escapeValid_) + " yes";
        std::string verdicts;
        for (const FileVerdict v :
             {FileVerdict::Ok, FileVerdict::Irregular, FileVerdict::Damaged, FileVerdict::Error}) {
            // Verdicts that did not occur are left out of the list.
            if (verdicts_[static_cast<int>(v)] == 0)
                continue;
            verdicts += (verdicts.empty() ? "" : ", ") +
                        std::to_string(verdicts_[static_cast<int>(v)]) + ' ' + catalog::name(v);
        }
        total[ColumnCount - 1] = verdicts;

        std::size_t width[ColumnCount];
        for (std::size_t c = 0; c < ColumnCount; ++c) {
            width[c] = std::max(width_[c], std::string_view(Columns[c]).size());
            // The last column's total is left out, since no padding follows that column.
            if (c + 1 < ColumnCount)
                width[c] = std::max(width[c], total[c].size());
        }
        // Lays out one line; the headings, the rows and the total all pass through it, so they
        // share the same widths.
        const auto line = [&](const std::vector<std::string>& values) {
            std::string text;
            for (std::size_t c = 0; c < ColumnCount; ++c) {
                const std::string value = shown(values[c]);
                // The last cell of the total can be wider than its column, and the plain unsigned
                // subtraction would then wrap to a huge padding.
                const std::size_t pad = width[c] > value.size() ? width[c] - value.size() : 0;
                if (c > 0)
                    text += "  ";
                if (TextColumn[c]) {
                    text += value;
                    if (c + 1 < ColumnCount)
                        text.append(pad, ' ');
                } else {
                    // Numbers are padded in front so that their last digits line up: "42" in a
                    // column of five gets three spaces first.
                    text.append(pad, ' ');
                    text += value;
                }
            }
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            put(text + '\n');
        };
        line(std::vector<std::string>(std::begin(Columns), std::end(Columns)));
        table_.forEach(ColumnCount, line);
        line(total);
    }

    // An empty value shows as "-" in the table.
    static std::string shown(const std::string& value) { return value.empty() ? "-" : value; }

    // Held by reference, like the output below, so both must outlive the report.
    const SummaryReportOptions& options_;
    ListOutput& out_;
    ProgressLine progress_;
    std::uint64_t files_ = 0;
    std::uint64_t verdicts_[4] = {};
    SpilledRows table_;
    std::size_t width_[ColumnCount] = {};
    std::string output_;
    std::uint64_t sums_[11] = {};
    std::uint64_t starts_ = 0, ends_ = 0, biggest_ = 0, escapeValid_ = 0;
};

} // namespace

// Splits a comma-separated list and appends each extension with a leading dot in lower case:
// "MID,.syx" adds ".mid" and ".syx". Returns false at the first empty piece or lone dot, which
// includes an empty list and a trailing comma; the extensions before it have been added by then.
bool parseExtensions(const std::string& list, std::vector<std::string>& extensions) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        std::string ext =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!ext.empty() && ext[0] != '.')
            ext.insert(0, 1, '.');
        if (ext.size() < 2)
            return false;
        // Changes ASCII letters alone, whatever the locale; other bytes stay as they are.
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        extensions.push_back(ext);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
}

// Returns 1 if a row was not sound under the given options or an IoError ended the run, otherwise
// 0.
int summaryReport(const std::vector<std::string>& paths, const SummaryReportOptions& options,
                  ListOutput& out) {
    Report report(options, out);
    SummaryOptions summaryOptions;
    summaryOptions.walk.extensions = options.extensions;
    summaryOptions.threads = options.threads;
    try {
        summarise(paths, summaryOptions, report);
        // Must follow the whole run: the table's widths and totals depend on every row, and the
        // JSON list is closed here.
        report.finish();
    } catch (const IoError& error) {
        // The table's rows could not be kept in the temporary folder.
        std::fprintf(stderr, "pennovar-report: temporary file: %s\n",
                     describeInputError(error).c_str());
        return 1;
    }
    return report.status;
}

} // namespace pennovar
