#include "stream.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "pieces.h"
#include "platform.h"
#include "plugin.h"
#include "progress.h"

namespace kvzhost {
namespace {

// Inputs above this get progress by default when stderr is a terminal.
constexpr long long kAutoProgressBytes = 4LL << 20;
// The bytes of one piece, as measured (bench/cli_results.md): from 256 KiB
// to 1 MiB run alike; from 2 MiB on the plug-in's scratch is mapped afresh
// for every piece and the run slows by a third. The pieces' strings and
// scratch then stay in the caches and on pages the heap keeps.
constexpr std::size_t kEncodePiece = std::size_t{512} << 10;
constexpr std::size_t kDecodePiece = std::size_t{512} << 10;
// A carried incomplete group longer than this (other bytes inside a group)
// is shrunk to its alphabet characters.
constexpr std::size_t kCarryLimit = std::size_t{64} << 10;

// What a lenient decode passed over or dropped, each once: the words of its
// warning, and of the error it is under --strict.
struct Leniency {
    std::string warning;
    std::string error;
};

std::string At(uint64_t offset) { return "byte " + std::to_string(offset); }

std::vector<Leniency> LeniencyOf(const DecodeChunker& chunker) {
    std::vector<Leniency> found;
    if (const auto other = chunker.FirstOther()) {
        found.push_back({"passed over characters outside the Base64 alphabet (the first at " + At(*other) + ")",
                         At(*other) + " is not Base64"});
    }
    if (const auto lone = chunker.LoneLast()) {
        found.push_back({"dropped the lone character at " + At(*lone) + " that ends the text",
                         "the text ends with a lone character at " + At(*lone)});
    }
    if (const auto surplus = chunker.SurplusPad()) {
        const std::string what = "a surplus \"=\" at " + At(*surplus) + " after the \"=\" at " +
                                 At(*chunker.EndOffset()) + " ended the text";
        found.push_back({"passed over " + what, what});
    }
    if (const auto after = chunker.FirstAfterEnd()) {
        const std::string what = "the text goes on at " + At(*after) + " after the \"=\" at " +
                                 At(*chunker.EndOffset()) + " ended it";
        found.push_back({what + ", and was not decoded", what});
    }
    return found;
}

class Stream final : public RunObserver {
public:
    Stream(const CommandLine& line, standin::Host& host) : line_(line), host_(host), input_(line.input), output_(line.output) {}

    Outcome Run();

    // The plug-in's events for the piece being coded.
    bool Working(double fraction) override {
        Advance(pieceStart_ + static_cast<uint64_t>(fraction * static_cast<double>(pieceBytes_)));
        return platform::Interrupted();
    }
    // The host's loop turn, where a host program redraws its window: the
    // display is kept fresh there too.
    void Yielded() override { Advance(done_); }

private:
    Outcome Encode();
    Outcome Decode();
    // Codes one piece, of which `freshBytes` were read just now, and writes its result.
    Outcome Piece(PluginCodec& codec, std::string_view piece, std::size_t freshBytes);
    Outcome Strict(const DecodeChunker& chunker) const;
    Outcome Coding(std::string why) const;
    // One line on stderr: what a lenient decode passed over or dropped.
    void Warn() const;
    // The one place the progress moves: `done` bytes of input are through.
    void Advance(uint64_t done) {
        done_ = done;
        if (bar_) bar_->Update(done_);
    }

    const CommandLine& line_;
    standin::Host& host_;
    InputReader input_;
    Output output_;
    std::optional<ProgressBar> bar_;
    std::optional<TextLayouter> layouter_;
    TextLayout layout_;
    std::optional<DecodeSplitter> splitter_;
    uint64_t inDone_ = 0;     // input of the pieces coded and written
    uint64_t pieceStart_ = 0; // the piece being coded: where it starts, and its fresh bytes
    std::size_t pieceBytes_ = 0;
    uint64_t done_ = 0;       // what the display shows
};

Outcome Stream::Coding(std::string why) const {
    return Outcome::Fail("cannot " + std::string(line_.command == Command::Encode ? "encode " : "decode ") +
                         input_.Name() + ": " + why);
}

Outcome Stream::Piece(PluginCodec& codec, std::string_view piece, std::size_t freshBytes) {
    if (platform::Interrupted()) return Outcome::Stop();
    pieceStart_ = inDone_;
    pieceBytes_ = freshBytes;
    const Outcome coded = codec.Run(piece);
    if (coded.kind == Outcome::Kind::Failed) return Coding(coded.message);
    if (!coded.Done() || platform::Interrupted()) return Outcome::Stop();
    const std::string_view bytes = layouter_ ? layouter_->Next(codec.Result()) : codec.Result();
    if (Outcome written = output_.Write(bytes); !written.Done()) return written;
    inDone_ += freshBytes;
    Advance(inDone_);
    return Outcome::Ok();
}

Outcome Stream::Encode() {
    layout_ = LayoutFor(line_.wrap, line_.breakBytes, line_.finalBreak);
    layouter_.emplace(layout_);
    CodecJob job;
    job.direction = Direction::Encode;
    job.breakPosition = layout_.pluginBreakPosition;
    job.breakBytes = layout_.pluginBreak;
    job.observer = this;
    job.yield = line_.yield;
    PluginCodec codec(host_, job);
    if (Outcome prepared = codec.Prepare(); !prepared.Done()) return Outcome::Fail("cannot encode: " + prepared.message);

    const std::size_t pieceBytes = EncodePieceBytes(job.breakPosition, !job.breakBytes.empty(), kEncodePiece);
    std::vector<char> buffer(pieceBytes);
    for (;;) {
        std::size_t got = 0;
        if (Outcome read = input_.Fill(buffer.data(), pieceBytes, &got); !read.Done()) return read;
        if (got > 0) {
            if (Outcome piece = Piece(codec, {buffer.data(), got}, got); !piece.Done()) return piece;
        }
        if (got < pieceBytes) break;
    }
    return output_.Write(layouter_->Finish());
}

Outcome Stream::Strict(const DecodeChunker& chunker) const {
    if (!line_.strict) return Outcome::Ok();
    const auto found = LeniencyOf(chunker);
    if (found.empty()) return Outcome::Ok();
    return Coding(found.front().error + " (--strict)");
}

void Stream::Warn() const {
    std::string what;
    for (const Leniency& found : LeniencyOf(splitter_->Chunker())) what += (what.empty() ? "" : "; ") + found.warning;
    if (what.empty()) return;
    std::fprintf(stderr, "kvzhost: warning: %s: %s\n", input_.Name().c_str(), what.c_str());
    std::fflush(stderr);
}

Outcome Stream::Decode() {
    CodecJob job;
    job.direction = Direction::Decode;
    job.observer = this;
    job.yield = line_.yield;
    PluginCodec codec(host_, job);
    if (Outcome prepared = codec.Prepare(); !prepared.Done()) return Outcome::Fail("cannot decode: " + prepared.message);

    DecodeSplitter& splitter = splitter_.emplace(kCarryLimit);
    for (;;) {
        std::size_t got = 0;
        if (Outcome read = input_.Fill(splitter.ReadArea(kDecodePiece), kDecodePiece, &got); !read.Done()) return read;
        const bool atEnd = got < kDecodePiece;
        const std::string_view piece = splitter.Add(got, atEnd);
        if (Outcome strict = Strict(splitter.Chunker()); !strict.Done()) return strict;
        if (!piece.empty()) {
            if (Outcome coded = Piece(codec, piece, got); !coded.Done()) return coded;
        } else {
            inDone_ += got;
            Advance(inDone_);
        }
        if (atEnd) break;
    }
    return Outcome::Ok();
}

Outcome Stream::Run() {
    if (Outcome opened = input_.Open(); !opened.Done()) return opened;
    if (Outcome opened = output_.Open(); !opened.Done()) return opened;
    const long long size = input_.Size();
    const bool terminal = platform::StderrIsTerminal();
    const bool show = line_.progress == ProgressMode::On ||
                      (line_.progress == ProgressMode::Auto && size > kAutoProgressBytes && terminal);
    if (show) {
        bar_.emplace(line_.command == Command::Encode ? "encode" : "decode", size, terminal);
        // A stalled pipe brings no pieces: the display still shows time passing.
        input_.WhileWaiting([this] { Advance(done_); });
    }
    Outcome outcome = line_.command == Command::Encode ? Encode() : Decode();
    if (outcome.Done()) outcome = output_.Commit();
    if (outcome.Done() && bar_) bar_->Finish(inDone_, output_.Written());
    bar_.reset();  // the line wiped, for any message that follows
    if (outcome.Done() && splitter_) Warn();
    if (outcome.kind == Outcome::Kind::Stopped) {
        outcome.message = output_.InPlace() && output_.Written() > 0
                              ? std::to_string(output_.Written()) + " bytes written to " + output_.Name()
                              : "nothing written";
    }
    return outcome;
}

}  // namespace

Outcome RunEncodeOrDecode(const CommandLine& line) {
    platform::CatchInterrupts();
    platform::KeepFreedMemory();
    platform::WidenPipes(kEncodePiece);

    Outcome failure;
    const auto host = LoadCheckedPlugin(PluginPath(line.plugin), &failure);
    if (!host) return failure;
    Stream stream(line, *host);
    return stream.Run();
}

}  // namespace kvzhost
