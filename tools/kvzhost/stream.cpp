#include "stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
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

// A piece of at most `piece` bytes, and no larger than a file of `size`
// bytes needs (one byte more, so that its end shows at the first read): a
// short input costs no large buffers.
std::size_t PieceFor(std::size_t piece, long long size) {
    return size >= 0 && static_cast<unsigned long long>(size) < piece ? static_cast<std::size_t>(size) + 1 : piece;
}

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

// How often a thread that waits for another looks at Ctrl-C and keeps the
// display fresh.
constexpr std::chrono::milliseconds kWatch{100};

// One item at a time from one thread to the next.
template <typename T>
class Handoff {
public:
    enum class Got { Item, TimedOut, Closed };

    // Waits at most `wait` for room; Closed when the taker has gone.
    Got Put(T item, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!room_.wait_for(lock, wait, [&] { return !item_ || closed_; })) return Got::TimedOut;
        if (closed_) return Got::Closed;
        item_ = std::move(item);
        ready_.notify_one();
        return Got::Item;
    }
    // Waits at most `wait` for an item; Closed when none will come.
    Got Take(T* item, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, wait, [&] { return item_ || closed_; })) return Got::TimedOut;
        if (!item_) return Got::Closed;
        *item = std::move(*item_);
        item_.reset();
        room_.notify_one();
        return Got::Item;
    }
    // No more items (one still there is taken first); a Put waiting returns.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::optional<T> item_;
    bool closed_ = false;
};

// A slice of the input as the reading thread hands it on: the bytes read,
// their count, and how reading went (a failure or Ctrl-C ends the stream
// there). A decode's is then cut where a group ends: the piece to code is
// the bytes carried from before (`lead`) and those of `piece` (both empty
// when all of it is carried on), and --strict's verdict may end it.
struct Slice {
    std::string_view lead;
    std::string_view piece;
    // An encode's whole slice read straight into the codec's input area of this number.
    std::optional<std::size_t> area;
    std::size_t fresh = 0;
    bool last = false;
    Outcome outcome;
};

// A thread of the pipeline, and the word that it has ended.
class Worker {
public:
    template <typename Body>
    void Start(Body body) {
        thread_ = std::thread([this, body = std::move(body)]() mutable {
            body();
            std::lock_guard lock(mutex_);
            ended_ = true;
            endedSignal_.notify_all();
        });
    }
    // Waits for it to end. `breakOff`: the run ends early, and a read or
    // write the thread may be blocked in is broken off (again and again,
    // for one that had not begun it yet).
    void Join(bool breakOff) {
        if (!thread_.joinable()) return;
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (breakOff || platform::Interrupted()) platform::BreakOff(thread_);
            endedSignal_.wait_for(lock, std::chrono::milliseconds(10));
        }
        lock.unlock();
        thread_.join();
    }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
};

// Three threads, each on its own share of the stream: one reads the next
// piece, this one has the plug-in code the current one (every call of the
// plug-in on the same thread, as a host makes them), one writes the last.
// A decode has a fourth between reading and coding that finds where each
// piece ends: the reading thread then does nothing but read. Buffers in turn
// keep that going in bounded memory: on the way out one result being
// written, one waiting, one being coded; on the way in one more for each
// stage and handoff. A file that fits one piece is read, coded and written
// on this thread alone.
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
    static constexpr std::size_t kBuffers = 3;
    static_assert(PluginCodec::kKept >= kBuffers && TextLayouter::kKept >= kBuffers);
    // The slices in flight: being read, waiting, being cut, waiting, being
    // coded (an encode's: the first, second and last of these).
    static constexpr std::size_t kReadBuffers = 5;
    // A cut piece's carried bytes live while it waits and is coded.
    static constexpr std::size_t kCarries = 3;

    Outcome Code(PluginCodec& codec);
    Slice ReadSlice();
    void ReadSlices();
    // A decode's slice cut where its last group ends.
    Slice CutSlice(Slice slice);
    void CutSlices();
    void WritePieces();
    // The next slice: from the reading thread, or read here when there is none.
    Outcome NextSlice(Slice* slice);
    // Codes one slice's piece, and hands its result on.
    Outcome Piece(PluginCodec& codec, const Slice& slice);
    Outcome Send(std::string_view bytes);
    // A thread waiting for another: false once Ctrl-C came.
    bool KeepWaiting() {
        Advance(done_);
        return !platform::Interrupted();
    }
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
    // Where the reading thread puts the slices; a decode's are cut by the splitter.
    std::vector<char> pieceBuffers_[kReadBuffers];
    // An encode's slices are read straight into the codec's input areas instead.
    char* inputAreas_[kReadBuffers] = {};
    std::optional<DecodeSplitter> splitter_;
    Handoff<Slice> slices_;
    Handoff<Slice> cuts_;
    Handoff<std::string_view> results_;
    Outcome writing_;  // how the writing thread ended
    bool threaded_ = true;
    std::size_t sliceBytes_ = 0;  // the bytes read for a slice
    std::size_t slicesRead_ = 0;
    uint64_t inDone_ = 0;      // input of the pieces coded and handed on
    uint64_t pieceStart_ = 0;  // the piece being coded: where it starts, and its fresh bytes
    std::size_t pieceBytes_ = 0;
    uint64_t done_ = 0;  // what the display shows
};

Outcome Stream::Coding(std::string why) const {
    return Outcome::Fail("cannot " + std::string(line_.command == Command::Encode ? "encode " : "decode ") +
                         input_.Name() + ": " + why);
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

// The next slice of the input, read into the buffers in turn: the coding
// thread is done with a buffer before it takes the slice after next. An
// encode's slices are whole pieces; a decode's are cut where groups end on
// the coding thread, so that this thread does nothing but read.
Slice Stream::ReadSlice() {
    Slice slice;
    const std::size_t turn = slicesRead_++ % (splitter_ ? kReadBuffers : kBuffers);
    char* into = inputAreas_[turn];
    if (into == nullptr) {
        std::vector<char>& buffer = pieceBuffers_[turn];
        buffer.resize(sliceBytes_);
        into = buffer.data();
    }
    slice.outcome = input_.Fill(into, sliceBytes_, &slice.fresh);
    slice.piece = {into, slice.fresh};
    slice.last = slice.fresh < sliceBytes_ || !slice.outcome.Done();
    if (inputAreas_[turn] != nullptr && slice.fresh == sliceBytes_) slice.area = turn;
    return slice;
}

// The reading thread.
void Stream::ReadSlices() {
    for (;;) {
        Slice slice = ReadSlice();
        const bool last = slice.last;
        if (slices_.Put(std::move(slice), std::chrono::hours(24)) != Handoff<Slice>::Got::Item || last) break;
    }
    slices_.Close();
}

Slice Stream::CutSlice(Slice slice) {
    if (!splitter_ || !slice.outcome.Done()) return slice;
    const DecodePiece piece = splitter_->Add(slice.piece, slice.last);
    slice.lead = piece.carried;
    slice.piece = piece.body;
    slice.outcome = Strict(splitter_->Chunker());
    if (!slice.outcome.Done()) slice.last = true;
    return slice;
}

// The cutting thread of a decode.
void Stream::CutSlices() {
    for (;;) {
        Slice slice;
        if (slices_.Take(&slice, std::chrono::hours(24)) == Handoff<Slice>::Got::Closed) break;
        slice = CutSlice(std::move(slice));
        const bool last = slice.last;
        if (cuts_.Put(std::move(slice), std::chrono::hours(24)) != Handoff<Slice>::Got::Item || last) break;
    }
    slices_.Close();
    cuts_.Close();
}

// The writing thread: every result in turn, until a write fails.
void Stream::WritePieces() {
    for (;;) {
        std::string_view bytes;
        const auto got = results_.Take(&bytes, std::chrono::hours(24));
        if (got == Handoff<std::string_view>::Got::Closed) break;
        if (got != Handoff<std::string_view>::Got::Item) continue;
        writing_ = output_.Write(bytes);
        if (!writing_.Done()) break;
    }
    results_.Close();
}

Outcome Stream::Send(std::string_view bytes) {
    if (bytes.empty()) return Outcome::Ok();
    if (!threaded_) return output_.Write(bytes);
    for (;;) {
        switch (results_.Put(bytes, kWatch)) {
            case Handoff<std::string_view>::Got::Item: return Outcome::Ok();
            case Handoff<std::string_view>::Got::Closed: return Outcome::Fail({});  // the writer says why
            case Handoff<std::string_view>::Got::TimedOut:
                if (!KeepWaiting()) return Outcome::Stop();
        }
    }
}

Outcome Stream::Piece(PluginCodec& codec, const Slice& slice) {
    const std::size_t freshBytes = slice.fresh;
    if (platform::Interrupted()) return Outcome::Stop();
    pieceStart_ = inDone_;
    pieceBytes_ = freshBytes;
    const Outcome coded = slice.area ? codec.RunArea(*slice.area) : codec.Run(slice.lead, slice.piece);
    if (coded.kind == Outcome::Kind::Failed) return Coding(coded.message);
    if (!coded.Done() || platform::Interrupted()) return Outcome::Stop();
    const std::string_view bytes = layouter_ ? layouter_->Next(codec.Result()) : codec.Result();
    if (Outcome sent = Send(bytes); !sent.Done()) return sent;
    inDone_ += freshBytes;
    Advance(inDone_);
    return Outcome::Ok();
}

Outcome Stream::NextSlice(Slice* slice) {
    if (!threaded_) {
        *slice = CutSlice(ReadSlice());
        return Outcome::Ok();
    }
    Handoff<Slice>& from = splitter_ ? cuts_ : slices_;
    for (;;) {
        switch (from.Take(slice, kWatch)) {
            case Handoff<Slice>::Got::Item: return Outcome::Ok();
            case Handoff<Slice>::Got::Closed: return Outcome::Fail("the input ended before its last slice");
            case Handoff<Slice>::Got::TimedOut:
                if (!KeepWaiting()) return Outcome::Stop();
        }
    }
}

// The coding thread: the slices as they come, through the plug-in.
Outcome Stream::Code(PluginCodec& codec) {
    if (Outcome prepared = codec.Prepare(); !prepared.Done()) return Coding(prepared.message);
    for (;;) {
        Slice slice;
        if (Outcome next = NextSlice(&slice); !next.Done()) return next;
        if (!slice.outcome.Done()) return slice.outcome;
        if (!slice.lead.empty() || !slice.piece.empty()) {
            if (Outcome coded = Piece(codec, slice); !coded.Done()) return coded;
        } else {
            inDone_ += slice.fresh;
            Advance(inDone_);
        }
        if (slice.last) break;
    }
    return layouter_ ? Send(layouter_->Finish()) : Outcome::Ok();
}

Outcome Stream::Run() {
    if (Outcome opened = input_.Open(); !opened.Done()) return opened;
    if (Outcome opened = output_.Open(); !opened.Done()) return opened;
    const long long size = input_.Size();
    const bool terminal = platform::StderrIsTerminal();
    const bool show = line_.progress == ProgressMode::On ||
                      (line_.progress == ProgressMode::Auto && size > kAutoProgressBytes && terminal);
    if (show) bar_.emplace(line_.command == Command::Encode ? "encode" : "decode", size, terminal);

    const bool encoding = line_.command == Command::Encode;
    CodecJob job;
    job.direction = encoding ? Direction::Encode : Direction::Decode;
    job.observer = this;
    job.yield = line_.yield;
    if (encoding) {
        layout_ = LayoutFor(line_.wrap, line_.breakBytes, line_.finalBreak);
        layouter_.emplace(layout_);
        job.breakPosition = layout_.pluginBreakPosition;
        job.breakBytes = layout_.pluginBreak;
        sliceBytes_ = EncodePieceBytes(job.breakPosition, !job.breakBytes.empty(), PieceFor(kEncodePiece, size));
    } else {
        splitter_.emplace(kCarryLimit, kCarries);
        sliceBytes_ = PieceFor(kDecodePiece, size);
    }
    // A file that fits one slice needs no threads: starting them would take
    // longer than the work.
    threaded_ = size < 0 || static_cast<unsigned long long>(size) >= sliceBytes_;
    PluginCodec codec(host_, job);
    // A threaded encode reads its whole slices into host strings made for it.
    if (threaded_ && encoding) {
        if (!codec.MakeInputAreas(kBuffers, sliceBytes_)) return Coding("out of memory for the input strings");
        for (std::size_t area = 0; area < kBuffers; ++area) inputAreas_[area] = codec.InputArea(area);
    }

    Worker reader;
    Worker cutter;
    Worker writer;
    if (threaded_) {
        reader.Start([this] { ReadSlices(); });
        if (splitter_) cutter.Start([this] { CutSlices(); });
        writer.Start([this] { WritePieces(); });
    }
    Outcome outcome = Code(codec);
    // Ending: the reader stops at its next piece; the writer writes what it
    // has unless the run failed, and says how that went.
    slices_.Close();
    cuts_.Close();
    results_.Close();
    reader.Join(!outcome.Done());
    cutter.Join(!outcome.Done());
    writer.Join(!outcome.Done());
    if (!writing_.Done() && (outcome.Done() || outcome.message.empty())) outcome = writing_;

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
