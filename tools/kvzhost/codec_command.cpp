// kvzhost encode / decode: the input, piece by piece, through the plug-in
// and out, with progress, Ctrl-C and the warnings of a lenient decode.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "atomic_output.h"
#include "chunking.h"
#include "codec_run.h"
#include "commands.h"
#include "expected_interface.h"
#include "input_reader.h"
#include "platform.h"
#include "progress_bar.h"
#include "text_layout.h"

namespace kvzhost {
namespace {

// Inputs above this get progress by default when stderr is a terminal.
constexpr long long kAutoProgressBytes = 4LL << 20;
// The bytes of one piece, as measured (bench/cli_results.md): from 256 KiB
// to 1 MiB run alike; from 2 MiB on the plug-in's scratch is mapped afresh
// for every piece and the run slows by a third. The pieces' strings and
// scratch then stay in the caches and on pages the heap keeps.
constexpr std::size_t kEncodePiece = std::size_t{512} << 10;
// Counts text bytes read per turn, not bytes decoded. Decode takes a read shorter than this as the
// end of the input.
constexpr std::size_t kDecodePiece = std::size_t{512} << 10;
// A carried incomplete group longer than this (other bytes inside a group)
// is shrunk to its alphabet characters.
constexpr std::size_t kCarryLimit = std::size_t{64} << 10;

// The observer of the pieces: maps each piece's fraction onto the whole
// stream for the progress display, and answers Working with Ctrl-C.
class StreamObserver final : public RunObserver {
public:
    explicit StreamObserver(ProgressBar* bar) : bar_(bar) {}

    // Comes before each run of the codec. Setting done_ to the piece's start keeps a Yielded that
    // precedes the first Working from showing the last piece's position. The output count stays
    // fixed during a piece, since its result is written only afterwards.
    void StartPiece(uint64_t inBefore, std::size_t pieceBytes, uint64_t outBefore) {
        inBefore_ = inBefore;
        done_ = inBefore;
        pieceBytes_ = pieceBytes;
        outBefore_ = outBefore;
    }
    // With 1048576 bytes before a piece of 524288, a fraction of 0.5 shows 1310720. Returning true
    // asks for the run to be canceled, which Piece sees as RunOutcome::Canceled.
    bool Working(double fraction) override {
        done_ = inBefore_ + static_cast<uint64_t>(fraction * static_cast<double>(pieceBytes_));
        if (bar_) bar_->Update(done_, outBefore_);
        return platform::Interrupted();
    }
    // The host's loop turn, where a host program redraws its window: the
    // display is kept fresh there too.
    void Yielded() override {
        if (bar_) bar_->Update(done_, outBefore_);
    }

private:
    ProgressBar* bar_;
    uint64_t inBefore_ = 0;
    uint64_t done_ = 0;
    std::size_t pieceBytes_ = 0;
    uint64_t outBefore_ = 0;
};

// One run of the command. Methods returning int give the exit status; those returning an optional
// give std::nullopt to carry on and a status to stop with. The command line and the host are held
// by reference and must outlive the object.
class Stream {
public:
    Stream(const CommandLine& line, standin::Host& host) : line_(line), host_(host), output_(line.output) {}

    int Run();

private:
    int Encode();
    int Decode();
    // Codes one piece and writes its result; an exit status when that ends the run.
    std::optional<int> Piece(PluginCodec& codec, std::string_view piece, std::size_t freshBytes);
    std::optional<int> Write(std::string_view bytes);
    std::optional<int> ReadFailure(platform::IoStatus status, const std::string& reason);
    std::optional<int> StrictCheck(const DecodeChunker& chunker);
    int Stopped();
    int Failed(const std::string& message);
    int Finish();
    void Warn(const DecodeChunker& chunker);

    const CommandLine& line_;
    standin::Host& host_;
    InputReader input_;
    AtomicOutput output_;
    std::optional<ProgressBar> bar_;
    std::optional<StreamObserver> observer_;
    std::optional<TextLayouter> layouter_;
    TextLayout layout_;
    // Input bytes dealt with so far. When decoding, this includes characters of an open group that
    // are still carried and not yet decoded.
    uint64_t inDone_ = 0;
};

// For a file target the message says "nothing written" even after many writes: those bytes went to
// the temporary file, which is removed when output_ discards it.
int Stream::Stopped() {
    if (bar_) bar_->Clear();
    std::string written = "nothing written";
    if (!output_.ToFile() && output_.Written() > 0) {
        written = std::to_string(output_.Written()) + " bytes written to " + output_.Name();
    }
    // At the start of the line: over the ^C the terminal echoed.
    const char* start = platform::StderrIsTerminal() ? "\r" : "";
    std::fprintf(stderr, "%skvzhost: stopped by Ctrl-C; %s\n", start, written.c_str());
    std::fflush(stderr);
    return kExitInterrupted;
}

int Stream::Failed(const std::string& message) {
    if (bar_) bar_->Clear();
    return Fail(message);
}

// The broken pipe is tested first so that it ends the run without a message. A failure after
// Ctrl-C is reported as the stop, whatever error the write itself gave.
std::optional<int> Stream::Write(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    std::string error;
    if (output_.Write(bytes, &error)) return std::nullopt;
    if (output_.BrokenPipe()) return kExitError;  // the reader went away: nothing to say
    if (output_.Interrupted() || platform::Interrupted()) return Stopped();
    return Failed(error);
}

std::optional<int> Stream::ReadFailure(platform::IoStatus status, const std::string& reason) {
    if (status == platform::IoStatus::Ok) return std::nullopt;
    if (status == platform::IoStatus::Interrupted || platform::Interrupted()) return Stopped();
    return Failed("cannot read " + line_.input.Name() + ": " + reason);
}

// `freshBytes` is what was newly read, which can differ from the piece's length when decoding. If
// a first part of 524288 bytes leaves 2 characters over, the piece has 524286 bytes but 524288 are
// counted; the 2 are not counted again with the next piece, so inDone_ adds up to the input's
// size.
std::optional<int> Stream::Piece(PluginCodec& codec, std::string_view piece, std::size_t freshBytes) {
    if (platform::Interrupted()) return Stopped();
    observer_->StartPiece(inDone_, freshBytes, output_.Written());
    const CodecResult result = codec.Run(piece);
    // Ctrl-C is asked for again here, so that a piece finished just as it arrived is not written.
    if (result.Outcome() == RunOutcome::Canceled || platform::Interrupted()) return Stopped();
    if (result.Outcome() == RunOutcome::Failed) {
        return Failed("cannot " + std::string(line_.command == Command::Encode ? "encode " : "decode ") +
                      line_.input.Name() + ": " + result.Error());
    }
    // Only Encode sets a layouter; decoded bytes go out as the codec gave them.
    const std::string_view bytes = layouter_ ? layouter_->Next(result.Bytes()) : result.Bytes();
    if (auto exit = Write(bytes)) return exit;
    inDone_ += freshBytes;
    if (bar_) bar_->Update(inDone_, output_.Written());
    return std::nullopt;
}

// Line breaking is shared: the plug-in gets the break position and bytes the layout chose for it,
// and the layouter works on each piece's text afterwards, with a last part from its Finish.
int Stream::Encode() {
    layout_ = LayoutFor(line_.wrap, line_.breakBytes, line_.finalBreak);
    layouter_.emplace(layout_);
    CodecJob job;
    job.direction = Direction::Encode;
    job.breakPosition = layout_.pluginBreakPosition;
    job.breakBytes = layout_.pluginBreak;
    job.observer = &*observer_;
    job.yield = line_.yield;
    PluginCodec codec(host_, job);
    std::string error;
    if (!codec.Prepare(&error)) return Failed("cannot encode: " + error);

    // With a break position of 76 and a break set, a line comes from 57 bytes and a piece is 9198
    // * 57 = 524286 bytes. Reads must fill this exactly until the last one, or a piece would end
    // inside a line.
    const std::size_t pieceBytes = EncodePieceBytes(job.breakPosition, !job.breakBytes.empty(), kEncodePiece);
    std::vector<char> buffer(pieceBytes);
    for (;;) {
        std::size_t got = 0;
        // ReadFailure takes `error` by reference, so it sees the text Fill stored, in whichever
        // order the arguments are evaluated.
        if (auto exit = ReadFailure(input_.Fill(buffer.data(), pieceBytes, &got, &error), error)) return *exit;
        if (got > 0) {
            if (auto exit = Piece(codec, {buffer.data(), got}, got)) return *exit;
        }
        // An input that is an exact multiple of the piece takes one more turn, which reads nothing
        // and ends the loop without running the codec.
        if (got < pieceBytes) break;
    }
    // Must precede the commit, after which output_ has no descriptor to write to.
    if (auto exit = Write(layouter_->Finish())) return *exit;
    return Finish();
}

// Runs before the newly read part is decoded, so nothing of an offending part is written; on
// standard output, earlier pieces may already be out. EndOffset has a value whenever FirstAfterEnd
// has, so it can be dereferenced there.
std::optional<int> Stream::StrictCheck(const DecodeChunker& chunker) {
    if (!line_.strict) return std::nullopt;
    if (chunker.FirstOther()) {
        return Failed("cannot decode " + line_.input.Name() + ": byte " + std::to_string(*chunker.FirstOther()) +
                      " is not Base64 (--strict)");
    }
    if (chunker.FirstAfterEnd()) {
        return Failed("cannot decode " + line_.input.Name() + ": the text goes on at byte " +
                      std::to_string(*chunker.FirstAfterEnd()) + " after the \"=\" at byte " +
                      std::to_string(*chunker.EndOffset()) + " ended it (--strict)");
    }
    return std::nullopt;
}

// Offsets count from 0 over the whole stream: in `QQ==QQ==` the "=" at byte 2 ends the text, the
// one at byte 3 is ignored, and the text goes on at byte 4.
void Stream::Warn(const DecodeChunker& chunker) {
    std::string what;
    if (chunker.FirstOther()) {
        what = "passed over characters outside the Base64 alphabet (the first at byte " +
               std::to_string(*chunker.FirstOther()) + ")";
    }
    if (chunker.FirstAfterEnd()) {
        if (!what.empty()) what += "; ";
        what += "the text goes on at byte " + std::to_string(*chunker.FirstAfterEnd()) + " after the \"=\" at byte " +
                std::to_string(*chunker.EndOffset()) + " ended it, and was not decoded";
    }
    if (what.empty()) return;
    std::fprintf(stderr, "kvzhost: warning: %s: %s\n", line_.input.Name().c_str(), what.c_str());
    std::fflush(stderr);
}

int Stream::Decode() {
    CodecJob job;
    job.direction = Direction::Decode;
    job.observer = &*observer_;
    job.yield = line_.yield;
    PluginCodec codec(host_, job);
    std::string error;
    if (!codec.Prepare(&error)) return Failed("cannot decode: " + error);

    DecodeSplitter splitter(kCarryLimit);
    for (;;) {
        std::size_t got = 0;
        if (auto exit = ReadFailure(input_.Fill(splitter.ReadArea(kDecodePiece), kDecodePiece, &got, &error), error)) {
            return *exit;
        }
        const bool atEnd = got < kDecodePiece;
        const std::string_view piece = splitter.Add(got, atEnd);
        if (auto exit = StrictCheck(splitter.Chunker())) return *exit;
        if (!piece.empty()) {
            // The piece points into the splitter's buffer, so it has to be coded before the next
            // ReadArea moves or resizes that memory.
            if (auto exit = Piece(codec, piece, got)) return *exit;
        } else {
            // No piece means an open group or bytes past the end of the text. Reading goes on in
            // both cases, and the input still counts as progress.
            inDone_ += got;
            if (bar_) bar_->Update(inDone_, output_.Written());
        }
        if (atEnd) break;
    }
    const int status = Finish();
    // Only a committed result gets the warning, and by then the progress display is finished.
    if (status == kExitDone) Warn(splitter.Chunker());
    return status;
}

int Stream::Finish() {
    std::string error;
    // A commit stopped by Ctrl-C leaves `error` empty, so Interrupted() has to pick the message.
    if (!output_.Commit(&error)) return output_.Interrupted() ? Stopped() : Failed(error);
    if (bar_) bar_->Finish(inDone_, output_.Written());
    bar_.reset();
    return kExitDone;
}

// The input is opened first, so that an unreadable one fails before a temporary output file is
// created.
int Stream::Run() {
    std::string error;
    if (!input_.Open(line_.input, &error)) return Fail("cannot read " + line_.input.Name() + ": " + error);
    if (!output_.Open(&error)) return Fail(error);
    const long long size = input_.Size();
    const bool terminal = platform::StderrIsTerminal();
    const bool show = line_.progress == ProgressMode::On ||
                      (line_.progress == ProgressMode::Auto && size > kAutoProgressBytes && terminal);
    if (show) bar_.emplace(line_.command == Command::Encode ? "encode" : "decode", size, terminal);
    // Follows the choice of the bar because it keeps a pointer to it, and precedes Encode and
    // Decode because their jobs take the observer's address.
    observer_.emplace(bar_ ? &*bar_ : nullptr);
    // A stalled pipe brings no pieces: the display still shows time passing.
    if (bar_) {
        input_.WhileWaiting([this] {
            if (bar_) bar_->Update(inDone_, output_.Written());
        });
    }
    return line_.command == Command::Encode ? Encode() : Decode();
}

}  // namespace

// The plug-in is loaded and checked before Stream opens input or output, so a refused one leaves
// the target untouched. `host` is declared before `stream` and so outlives it.
int RunEncodeOrDecode(const CommandLine& line) {
    platform::CatchInterrupts();
    platform::PrepareWriteSignals();
    platform::KeepFreedMemory();
    platform::WidenPipes(kEncodePiece);

    const std::filesystem::path path = PluginPath(line);
    const auto host = LoadPlugin(path);
    if (!host) return kExitError;
    if (!host->Problems().empty()) {
        return Fail("plug-in '" + path.string() + "' failed the host's checks: " + host->Problems().front());
    }
    if (const auto differences = InterfaceDifferences(host->Registered()); !differences.empty()) {
        // Only the first difference is spelled out; three of them end in "(and 2 more)".
        std::string more;
        if (differences.size() > 1) more = " (and " + std::to_string(differences.size() - 1) + " more)";
        return Fail("plug-in '" + path.string() + "' registers something unexpected: " + differences.front() + more);
    }
    Stream stream(line, *host);
    return stream.Run();
}

}  // namespace kvzhost
