#include "analysis.h"

#include "errors.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace pennovar {

namespace {

constexpr std::uint8_t ExclusiveStart = 0xF0;
constexpr std::uint8_t ExclusiveEnd = 0xF7;

struct CountKind {
    std::uint64_t SharedState::*size;
    bool nextToggle;
    std::string_view completeLine;
    std::string_view unterminatedLine;
};

constexpr CountKind Count1{&SharedState::Count1Size, true, "Count 1     This Exclusive Size = ",
                           "Count 1     Valid Start found but No Valid Exclusive End found"};
constexpr CountKind Count2{&SharedState::Count2Size, false, "Count 2     This Exclusive Size = ",
                           "Count 2     Valid Start found but No Valid Exclusive End found"};

// The scan's hold on the two count fields. While a handler runs nothing else
// writes them, so their texts need not be read back and converted for every
// exclusive: each is converted once, at its first increment, counted on in
// 32-bit arithmetic, and written back when the scan leaves, also on an error.
class ScanCounts {
public:
    explicit ScanCounts(Session& session) : session_(session) {}
    ScanCounts(const ScanCounts&) = delete;
    ScanCounts& operator=(const ScanCounts&) = delete;
    ~ScanCounts() {
        try {
            publish(EditField::Edit1);
            publish(EditField::Edit2);
        } catch (...) {
            // Leaving on an error already; the fields keep their earlier text.
        }
    }

    void increment(EditField field) {
        std::optional<std::int32_t>& count = slot(field);
        if (!count)
            count = session_.countValue(field);
        count = static_cast<std::int32_t>(static_cast<std::uint32_t>(*count) + 1u);
    }

private:
    std::optional<std::int32_t>& slot(EditField field) {
        return field == EditField::Edit1 ? starts_ : ends_;
    }
    void publish(EditField field) {
        if (const auto& count = slot(field))
            session_.fields.setEditText(field, std::to_string(*count));
    }

    Session& session_;
    std::optional<std::int32_t> starts_;
    std::optional<std::int32_t> ends_;
};

// Inlined into the scan's loop, where it runs once per exclusive.
[[gnu::always_inline]] inline void measure(Session& session, ScanCounts& counts,
                                           const CountKind& kind) {
    SharedState& s = session.state;
    std::uint64_t& size = s.*kind.size;
    s.CurrentStart = s.BytesCounted;
    s.CountToggle = kind.nextToggle;
    counts.increment(EditField::Edit1);
    // Reads up to and including the closing F7, or to the end of the file.
    const ByteFile::Run run = s.SourceFile.readThrough(ExclusiveEnd);
    if (run.count > 0)
        s.CurrentByte = run.last;
    size += run.count;
    s.BytesCounted += run.count;
    if (run.found) {
        s.ExclusiveTotal += size;
        if (size > s.BiggestSize) {
            s.BiggestStart = s.CurrentStart;
            s.BiggestSize = size;
        }
        counts.increment(EditField::Edit2);
        session.console.writeNumberLine(kind.completeLine, size);
        size = 0;
        return;
    }
    session.console.write(kind.unterminatedLine);
    session.console.lineEnd();
    size = 0;
}

void writeLine(ReportConsole& console, std::string_view text) {
    console.write(text);
    console.lineEnd();
}

} // namespace

void MeasureCount1(Session& session) {
    ScanCounts counts(session);
    measure(session, counts, Count1);
}

void MeasureCount2(Session& session) {
    ScanCounts counts(session);
    measure(session, counts, Count2);
}

void Button7MouseUp(Session& session) {
    session.fields.setDelBtnVisible(false);
    if (!session.FileGuard())
        return;
    session.ResetDisplay();
    session.state.SourceFile.rewind();
    session.console.write(" File Requested = ");
    session.console.write(nameWithoutFolder(session.state.OpenDialogFileName));
    session.console.lineEnd();
    session.console.lineEnd();
    session.fields.setEditText(EditField::Edit1, "0");
    session.fields.setEditText(EditField::Edit2, "0");
    AnalyseFile(session);
    session.console.lineEnd();
}

void AnalyseFile(Session& session) {
    SharedState& s = session.state;
    s.Count1Size = 0;
    s.Count2Size = 0;
    s.EndTally = 0;
    s.BytesCounted = 0;
    s.ExclusiveTotal = 0;
    s.BiggestSize = 0;
    s.CountToggle = false;
    // No sum of an earlier file may show in this run's verdict.
    s.StoredCheckSum = 0;
    s.RunningSum = 0;

    // The scan: between exclusives only an F0 matters, so read on to the next one.
    {
        ScanCounts counts(session);
        for (;;) {
            const ByteFile::Run run = s.SourceFile.readThrough(ExclusiveStart);
            if (run.count > 0)
                s.CurrentByte = run.last;
            s.BytesCounted += run.count;
            if (!run.found)
                break;
            measure(session, counts, s.CountToggle ? Count2 : Count1);
        }
    }

    WriteSummary(session);
    ReportModelId(session);
    ReadStoredCheckSum(session);
    ComputeCheckSum(session);
    session.console.lineEnd();
    session.console.write("First Exclusive Starts at byte No: ");
    session.console.writeUnsigned(s.BiggestStart);
    session.console.lineEnd();
    CheckSumVerdict(session);
    session.console.lineEnd();
    writeLine(session.console, " ------------ End of Report-------------");
    session.fields.setCaption(CaptionField::Label15, "Report Completed");
}

void WriteSummary(Session& session) {
    const SharedState& s = session.state;
    ReportConsole& out = session.console;
    WindowFields& fields = session.fields;

    out.write("Total File Size = ");
    out.writeUnsigned(s.BytesCounted);
    out.lineEnd();
    out.write("Unused Exclusive Bytes = ");
    out.writeInt(static_cast<std::int64_t>(s.BytesCounted) -
                 static_cast<std::int64_t>(s.ExclusiveTotal));
    out.lineEnd();
    // An empty file has no share: it counts as none.
    const std::uint64_t percentage =
        s.BytesCounted == 0 ? 0 : s.ExclusiveTotal * 100 / s.BytesCounted;
    out.write("Percentage Exclusive = ");
    out.writeUnsigned(percentage);
    out.write("%");
    out.lineEnd();
    fields.setCaption(CaptionField::Label17, std::to_string(percentage) + "%");
    const std::int32_t starts = session.countValue(EditField::Edit1);
    out.write(" Number of Exclusive Starts Found = ");
    out.writeInt(starts);
    out.lineEnd();
    const std::int32_t ends = session.countValue(EditField::Edit2);
    out.write(" Number of Exclusive Ends Found   = ");
    out.writeInt(ends);
    out.lineEnd();
    out.write(" Biggest Exclusive File Size      = ");
    out.writeUnsigned(s.BiggestSize);
    out.write(" Bytes");
    out.lineEnd();
    fields.setCaption(CaptionField::Label3, std::to_string(s.BiggestSize));
    out.lineEnd();

    const std::string startText = fields.editText(EditField::Edit1);
    const std::string endText = fields.editText(EditField::Edit2);
    if (startText == endText) {
        if (startText != "0")
            writeLine(out, "*********** File is good *****************");
        out.lineEnd();
        if (s.BiggestSize < 1000 && fields.editText(EditField::Edit1) != "0")
            writeLine(out, "***** May Not be a Rego File though? *****");
        out.lineEnd();
        if (session.countValue(EditField::Edit1) > 5)
            writeLine(out, " Possible Demo or EVT file ?");
        if (session.countValue(EditField::Edit1) > 5)
            out.lineEnd();
    }
    const bool agree = session.countValue(EditField::Edit1) == session.countValue(EditField::Edit2);
    if (!(agree && fields.editText(EditField::Edit1) != "0")) {
        writeLine(out, "               ------------------------");
        writeLine(out, "               ???  File is Inconsistent   ???  ");
        if (fields.editText(EditField::Edit1) != fields.editText(EditField::Edit2))
            writeLine(out, "               ??? Starts Don't equal Stops ??? ");
        writeLine(out, "               ------------------------");
        fields.setDelBtnVisible(true);
    }
}

void ReportModelId(Session& session) {
    SharedState& s = session.state;
    if (session.countValue(EditField::Edit1) == 0)
        return;
    s.SourceFile.rewind();
    if (s.BiggestStart == 0) {
        // From the file's first byte up to and including its first F0.
        const ByteFile::Run run = s.SourceFile.readThrough(ExclusiveStart);
        if (run.count > 0)
            s.CurrentByte = run.last;
        s.BiggestStart = run.count;
        if (!run.found)
            throw IoError(io_code::ReadBeyondEnd);
    }
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + 2));
    s.CurrentByte = s.SourceFile.readNext();
    const char* suffix = "";
    if (s.CurrentByte == 0x0B)
        suffix = " = HX-1";
    else if (s.CurrentByte == 0x72)
        suffix = " = HS Series";
    session.console.write("Yamaha Model ID = ");
    session.console.writeHex(s.CurrentByte);
    session.console.write(suffix);
    session.console.lineEnd();
}

void ReadStoredCheckSum(Session& session) {
    SharedState& s = session.state;
    if (session.countTextIs(EditField::Edit2, "0"))
        return;
    if (session.countTextIs(EditField::Edit1, "0"))
        return;
    s.SourceFile.rewind();
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart + s.BiggestSize) - 2);
    s.CurrentByte = s.SourceFile.readNext();
    s.StoredCheckSum = s.CurrentByte;
}

void MeasureBiggest(Session& session) {
    SharedState& s = session.state;
    s.SourceFile.seek(static_cast<std::int64_t>(s.BiggestStart));
    s.CheckedLength = 0;
    const ByteFile::Run run = s.SourceFile.readThrough(ExclusiveEnd);
    if (run.count > 0)
        s.CurrentByte = run.last;
    s.CheckedLength = run.count;
}

void ComputeCheckSum(Session& session) {
    SharedState& s = session.state;
    ByteFile& file = s.SourceFile;
    ReportConsole& out = session.console;
    if (session.countTextIs(EditField::Edit2, "0"))
        return;
    if (session.countTextIs(EditField::Edit1, "0"))
        return;
    MeasureBiggest(session);
    s.SumPosition = 5;
    s.RunningSum = 0;
    const auto firstSummed = static_cast<std::int64_t>(s.BiggestStart + 4);
    file.rewind();
    file.seek(firstSummed);
    s.CurrentByte = file.readNext();
    out.write("Start CS from ");
    out.writeHex(s.CurrentByte);
    out.lineEnd();
    file.seek(firstSummed);

    // Signed, so that a very short exclusive stops on its first byte.
    const std::int64_t limit = static_cast<std::int64_t>(s.CheckedLength) - 3;
    for (;;) {
        if (file.atEnd()) {
            writeLine(out, " Exited on end of file");
            return;
        }
        s.CurrentByte = file.readNext();
        ++s.SumPosition;
        if (static_cast<std::int64_t>(s.SumPosition) > limit) {
            out.lineEnd();
            s.RunningSum = (s.RunningSum + s.CurrentByte) & 0x7F;
            const std::uint8_t firstTarget = file.readNext();
            const std::uint8_t secondTarget = file.readNext();
            out.write("Combination Target ");
            out.writeHex(firstTarget);
            out.writeHex(secondTarget);
            out.flush();
            return;
        }
        if (s.CurrentByte >= 0x40) {
            const std::uint8_t follower = file.readNext();
            ++s.SumPosition;
            switch (follower) {
            case 0x50:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0x40;
                break;
            case 0x60:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0x80;
                break;
            case 0x70:
                s.CurrentByte = (s.CurrentByte & 0x3F) | 0xC0;
                break;
            default:
                // Not a marker: give it back to be read as a byte of its own.
                file.seek(static_cast<std::int64_t>(file.position()) - 1);
                --s.SumPosition;
                break;
            }
        }
        s.RunningSum = (s.RunningSum + s.CurrentByte) & 0x7F;
    }
}

void CheckSumVerdict(Session& session) {
    SharedState& s = session.state;
    ReportConsole& out = session.console;
    if (s.StoredCheckSum == s.RunningSum && !session.countTextIs(EditField::Edit2, "0") &&
        s.StoredCheckSum != 0) {
        out.lineEnd();
        out.write("Data Check Sum of biggest Exclusive file (");
        out.writeUnsigned(s.BiggestSize);
        out.write(") has been correctly validated");
        out.lineEnd();
        session.fields.setCaption(CaptionField::Label17, "100%");
        session.fields.setHhALed3(true);
        return;
    }
    out.write("Data Check Sum ");
    out.writeHex(s.RunningSum);
    out.write(" was NOT Validated");
    out.lineEnd();
}

} // namespace pennovar
