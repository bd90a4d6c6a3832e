// SPDX-License-Identifier: MIT
#pragma once

// The message catalogue: reads a file once, in constant memory, and reports
// every System Exclusive message in file order with its maker, model and the
// check sum of its maker's rule. Raw files are framed by the MIDI rules for a
// byte stream; a file that begins with "MThd" is read as a Standard MIDI File
// and its sysex events are reported instead (unless raw reading is asked for),
// and so is the MIDI file inside a RIFF MIDI file ("RIFF....RMID").
//
// Consumers implement CatalogVisitor; no object is built per message: the
// Message record passed to message() lives only for the call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pennovar {
class InputFile;
}

namespace pennovar::catalog {

// Els: raw bytes holding one or more Electone ELS registration containers.
enum class Container : std::uint8_t { Raw, Smf, Rmid, Els };

// How a message ends. Complete: its F7. Unterminated: another F0, the end of
// the file (or, in a MIDI file, the end of its track) before an F7.
// Interrupted: any other status byte but a real-time one before the F7.
enum class Framing : std::uint8_t { Complete, Unterminated, Interrupted };

enum class ChecksumRule : std::uint8_t {
    None,
    YamahaBulk,
    YamahaAddress,
    YamahaReface,
    Roland,
    Sds,
    Electone,
};

enum class ChecksumVerdict : std::uint8_t { None, Good, Bad };

// The first that holds: Error (not readable), Damaged, Irregular, Ok.
enum class FileVerdict : std::uint8_t { Ok, Irregular, Damaged, Error };

// The names used in the listing and the JSON ("complete", "yamaha-bulk",
// "good", "irregular", "raw"...).
const char* name(Container container);
const char* name(Framing framing);
const char* name(ChecksumRule rule);
const char* name(ChecksumVerdict verdict);
const char* name(FileVerdict verdict);

// A few bytes kept inline: a maker ID (one or three bytes) or a model ID
// (one to four bytes). size 0: absent.
struct ShortBytes {
    std::uint8_t bytes[4] = {};
    std::uint8_t size = 0;
    bool empty() const { return size == 0; }
};

struct Checksum {
    ChecksumRule rule = ChecksumRule::None;
    ChecksumVerdict verdict = ChecksumVerdict::None;
    std::int16_t stored = -1;     // the byte the message carries; -1: none
    std::int16_t expected = -1;   // what the rule computes; -1: none
    const char* reason = nullptr; // why a check sum is bad when the values do not say it
};

// One message. Offsets count from 0 at the first byte of the file.
struct Message {
    std::uint64_t offset = 0; // the F0 (in a MIDI file: the F0 status byte of the event)
    // Raw: from the F0 through the F7, or through the message's last byte when
    // it does not end (real-time bytes inside included). MIDI file: the joined
    // message, F0 through F7.
    std::uint64_t length = 0;
    Framing status = Framing::Complete;
    std::uint64_t realtimeInside = 0; // F8-FF bytes skipped inside
    // The message's content: its bytes from the F0 on without the real-time
    // bytes and without the closing F7. Its first bytes, up to HeadSize:
    static constexpr std::size_t HeadSize = 16;
    std::uint64_t contentLength = 0;
    std::uint8_t head[HeadSize] = {};
    std::size_t headSize() const {
        return contentLength < HeadSize ? static_cast<std::size_t>(contentLength) : HeadSize;
    }

    ShortBytes maker;                // empty when the message holds no whole ID
    const char* makerName = nullptr; // null: unknown ID
    int device = -1;                 // -1: the maker's layout has none, or the message is too short
    ShortBytes model; // Yamaha: the byte at offset 3; Roland: the model ID; else empty
    const char* modelName = nullptr; // the few models named (Yamaha 0B, 72; Electone)
    Checksum checksum;

    bool inMidiFile = false; // track and tick are meaningful
    std::uint32_t track = 0; // 0-based MTrk chunk
    std::uint64_t tick = 0;  // absolute, from the track's start
    int embedded = -1;       // the embedded MIDI file that holds it; -1: none
};

// A MIDI file found inside other bytes (the styles of an Electone
// registration file, a keyboard style file). begin: what its header says;
// end: also what its tracks and chunks hold.
struct EmbeddedFile {
    std::uint32_t number = 0; // 0-based, in file order
    std::uint64_t offset = 0; // its "MThd"
    std::uint64_t end = 0;    // the offset after its last chunk
    std::uint16_t format = 0;
    std::uint16_t tracks = 0;
    std::uint16_t division = 0;     // ticks per quarter note, or the SMPTE form
    bool cut = false;               // a chunk runs past the end of the file
    std::string trackName;          // the first track's name, NUL padding removed
    std::uint32_t tempo = 0;        // the first Set Tempo, microseconds per quarter; 0: none
    std::uint8_t timeNumerator = 0; // the first Time Signature; 0: none
    std::uint8_t timeDenominator = 0;
    std::vector<std::string> sections; // the markers, without the format tag ("SFF1")
    std::vector<std::string> chunks;   // the chunks after the tracks ("CASM")
    bool noteOn = false;               // a Note On with a velocity above 0
};

// An Electone ELS registration block: F0 43 70 78 with 8-bit data, ending at
// the first F7 outside its embedded MIDI files.
struct ContainerBlock {
    std::uint64_t offset = 0; // its F0
    std::uint64_t length = 0; // through its F7, or to the end of the file
    bool closed = false;      // its F7 was met
};

struct Totals {
    Container container = Container::Raw;
    std::uint64_t size = 0; // bytes in the file
    std::uint64_t messages = 0;
    std::uint64_t complete = 0;
    std::uint64_t unterminated = 0;
    std::uint64_t interrupted = 0;
    std::uint64_t strayF7 = 0;
    std::uint64_t bytesOutside = 0;
    std::uint64_t checksumGood = 0;
    std::uint64_t checksumBad = 0;
    std::uint64_t checksumNone = 0;
    bool lastRunsToEnd = false; // raw: the last message runs into the end of the file
    bool readFailed = false;    // the file could not be opened or read
    bool stoppedEarly = false;  // a MIDI file could not be read to its end
    std::string error;          // why reading stopped; empty when it did not

    // MIDI files: the header's track count, the MTrk chunks read, and the
    // events met after an End of Track within the same chunk.
    std::uint32_t tracksDeclared = 0;
    std::uint32_t tracksFound = 0;
    std::uint64_t eventsAfterEnd = 0;
    // What else makes the file damaged or irregular ("1 of 3 tracks"), in
    // the order found, "; " between; empty when nothing does.
    std::string notes;

    std::uint64_t embeddedFiles = 0;  // MIDI files found inside the bytes
    std::uint64_t embeddedCut = 0;    // of them cut by the end of the file
    std::uint64_t containers = 0;     // ELS registration containers
    std::uint64_t containersOpen = 0; // of them run into the end of the file

    bool midiFile() const { return container == Container::Smf || container == Container::Rmid; }
    // Fewer tracks than the header declares, in a file read to its end.
    bool tracksMissing() const {
        return midiFile() && !stoppedEarly && !readFailed && tracksFound < tracksDeclared;
    }

    FileVerdict verdict() const;
};

class CatalogVisitor {
public:
    virtual ~CatalogVisitor() = default;
    // Before the first message, once the container is known.
    virtual void begin(Container, std::uint64_t /*size*/) {}
    // The content of the message being read, in pieces, before message() is
    // called for it; only when wantsContent() is true.
    virtual bool wantsContent() const { return false; }
    // Whether message() reads the check sum: a visitor that never does
    // spares the catalogue summing every message for it. Its messages then
    // carry no check sum, and the totals count every one as without.
    virtual bool wantsChecksums() const { return true; }
    virtual void content(const std::uint8_t*, std::size_t) {}
    // The whole content of a complete message that lies in one piece, given
    // instead of content() right before its message(), and valid until that
    // returns: a visitor may read it there rather than copy it.
    virtual void wholeContent(const std::uint8_t* p, std::size_t n) { content(p, n); }
    virtual void message(const Message& message) = 0;
    // The content given since the last message belongs to none: the message
    // became a container.
    virtual void dropContent() {}
    // An embedded MIDI file: when its header is read, and after its last chunk.
    virtual void embeddedBegin(const EmbeddedFile&) {}
    virtual void embeddedEnd(const EmbeddedFile&) {}
    // A container, once its end is known.
    virtual void container(const ContainerBlock&) {}
    // After the last message, also when reading failed.
    virtual void end(const Totals&) {}
};

struct Options {
    bool raw = false; // read a MIDI file as raw bytes too
};

// Reads the file at `path`, opened as every mode opens a FILE (a stream read
// into a copy first; see InputFile). Never throws for the file's content or
// for a read failure: those end up in the totals (error, readFailed), also
// "File changed during the run" when the file is not as it was opened.
Totals catalogFile(const std::string& path, CatalogVisitor& visitor, Options options = {});
// The same for a file already open, read from its start: several passes
// over one input see the same bytes.
Totals catalogInput(InputFile& source, CatalogVisitor& visitor, Options options = {});
// The same over bytes in memory.
Totals catalogBytes(const std::uint8_t* data, std::size_t size, CatalogVisitor& visitor,
                    Options options = {});

// Maker names: the published list (one-byte IDs, three-byte IDs 00 xx yy),
// 7D non-commercial, 7E and 7F universal. Null when unknown.
const char* makerName(const ShortBytes& id);
// The universal sub-ID names ("Universal Non-Real Time: Identity Request")
// when the sub-IDs are known, else the plain universal name.
const char* universalName(std::uint8_t id, int subId1, int subId2);

} // namespace pennovar::catalog
