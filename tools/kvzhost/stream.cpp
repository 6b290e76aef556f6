#include "stream.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "channel.h"
#include "fault_points.h"
#include "files.h"
#include "pieces.h"
#include "platform.h"
#include "plugin.h"
#include "progress.h"
#include "stage.h"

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

// The buffers in flight. Reading: one being read, one waiting, one being
// coded (a decode's: one more, being cut). Writing: one being coded while
// the other is written (a third would only hold one result more).
constexpr std::size_t kEncodeReadBuffers = 3;
constexpr std::size_t kDecodeReadBuffers = 4;
constexpr std::size_t kWriteItems = 2;
// Items waiting between two stages.
constexpr std::size_t kWaiting = 1;

// A slice of the input as read into a buffer of the pool: its byte count,
// and whether it is the last.
template <typename Buffer>
struct Slice {
    typename Pool<Buffer>::Lease buffer;
    std::size_t fresh = 0;
    bool last = false;
};
using EncodeSlice = Slice<InputArea*>;  // read straight into the codec's input area
using ReadSlice = Slice<std::vector<char>>;

// A decode's slice cut where its last group ends: the piece to code (the
// bytes carried from before, and those of this slice up to the cut).
struct DecodeSlice {
    Pool<std::vector<char>>::Lease buffer;
    DecodePiece piece;
    std::size_t fresh = 0;
    bool last = false;
};

// What the writer writes: the plug-in's result or the text laid out from it,
// then `tail` (a final line break).
struct WriteItem {
    HostText result;
    std::string laidOut;
    bool isLaidOut = false;
    std::string_view tail;
    bool last = false;

    // Not kept as a view: a short laid-out text moves with its string.
    std::string_view Text() const noexcept { return isLaidOut ? std::string_view(laidOut) : result.Bytes(); }
};
using WriteLease = Pool<WriteItem>::Lease;

char* BytesOf(InputArea* area, std::size_t) noexcept { return area->text; }
char* BytesOf(std::vector<char>& buffer, std::size_t size) {
    buffer.resize(size);
    return buffer.data();
}

// The stages of one run: read, (a decode's) cut, code and write, each a
// function that returns how it ended. Several run at once on threads of
// their own (the plug-in's calls all on this one, as a host makes them);
// each hands its items on through a channel and takes its buffers from a
// pool, so that the run goes on in bounded memory. A file that fits one
// slice is taken through the stages one after another on this thread alone.
class Stream final : public RunObserver {
public:
    Stream(const CommandLine& line, standin::Host& host) : line_(line), host_(host), input_(line.input), output_(line.output) {}

    Outcome Run();

    // The plug-in's events for the piece being coded.
    bool Working(double fraction) override {
        Advance(pieceStart_ + static_cast<uint64_t>(fraction * static_cast<double>(pieceBytes_)));
        // Ctrl-C counts from the moment the flag is set, before its watch
        // has stopped the run.
        return platform::Interrupted() || abort_.Aborted();
    }
    // The host's loop turn, where a host program redraws its window: the
    // display is kept fresh there too.
    void Yielded() override { Advance(done_); }

private:
    template <typename Buffer>
    Outcome Read(Pool<Buffer>& buffers, Channel<Slice<Buffer>>& slices);
    Outcome Cut(Channel<ReadSlice>& slices, Channel<DecodeSlice>& cuts);
    template <typename Coded>
    Outcome Code(PluginCodec& codec, Channel<Coded>& slices, Pool<WriteItem>& items, Channel<WriteLease>& results);
    Outcome Write(Channel<WriteLease>& results);

    // Codes one slice into `item`.
    Outcome CodeSlice(PluginCodec& codec, EncodeSlice& slice, WriteItem& item);
    Outcome CodeSlice(PluginCodec& codec, DecodeSlice& slice, WriteItem& item);
    // Wires the stages: from `read` through the channels to the writer.
    template <typename Buffer, typename Coded>
    Outcome Wire(PluginCodec& codec, Pool<Buffer>& buffers);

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
    RunAbort abort_;
    std::optional<ProgressBar> bar_;
    std::optional<TextLayouter> layouter_;
    TextLayout layout_;
    std::optional<DecodeSplitter> splitter_;
    bool threaded_ = true;
    std::size_t sliceBytes_ = 0;  // the bytes read for a slice
    uint64_t inDone_ = 0;         // input of the pieces coded and handed on
    uint64_t pieceStart_ = 0;     // the piece being coded: where it starts, and its fresh bytes
    std::size_t pieceBytes_ = 0;
    uint64_t done_ = 0;  // what the display shows
};

Outcome Stream::Coding(std::string why) const {
    return Outcome::Failed("cannot " + std::string(line_.command == Command::Encode ? "encode " : "decode ") +
                           input_.Name() + ": " + why);
}

Outcome Stream::Strict(const DecodeChunker& chunker) const {
    if (!line_.strict) return Outcome::Done();
    const auto found = LeniencyOf(chunker);
    if (found.empty()) return Outcome::Done();
    return Coding(found.front().error + " (--strict)");
}

void Stream::Warn() const {
    std::string what;
    for (const Leniency& found : LeniencyOf(splitter_->Chunker())) what += (what.empty() ? "" : "; ") + found.warning;
    if (what.empty()) return;
    std::fprintf(stderr, "kvzhost: warning: %s: %s\n", input_.Name().c_str(), what.c_str());
    std::fflush(stderr);
}

template <typename Buffer>
Outcome Stream::Read(Pool<Buffer>& buffers, Channel<Slice<Buffer>>& slices) {
    for (;;) {
        auto buffer = buffers.Take();
        if (!buffer) return Outcome::Cancelled();
        FaultPoint("read");
        Slice<Buffer> slice{std::move(*buffer)};
        if (Outcome read = input_.Fill(BytesOf(*slice.buffer, sliceBytes_), sliceBytes_, &slice.fresh); !read.IsDone()) {
            return read;
        }
        slice.last = slice.fresh < sliceBytes_;
        const bool last = slice.last;
        if (!slices.Put(std::move(slice))) return Outcome::Cancelled();
        if (last) return Outcome::Done();
    }
}

Outcome Stream::Cut(Channel<ReadSlice>& slices, Channel<DecodeSlice>& cuts) {
    for (;;) {
        auto slice = slices.Take();
        if (!slice) return Outcome::Cancelled();
        FaultPoint("cut");
        DecodeSlice cut{std::move(slice->buffer), {}};
        cut.fresh = slice->fresh;
        cut.last = slice->last;
        cut.piece = splitter_->Add({cut.buffer->data(), cut.fresh}, cut.last);
        if (Outcome strict = Strict(splitter_->Chunker()); !strict.IsDone()) return strict;
        const bool last = cut.last;
        if (!cuts.Put(std::move(cut))) return Outcome::Cancelled();
        if (last) return Outcome::Done();
    }
}

Outcome Stream::CodeSlice(PluginCodec& codec, EncodeSlice& slice, WriteItem& item) {
    if (slice.fresh == 0) return Outcome::Done();
    const InputArea& area = **slice.buffer;
    const Outcome coded = slice.fresh == area.size ? codec.RunArea(area, item.result)
                                                   : codec.Run({}, {area.text, slice.fresh}, item.result);
    if (!coded.IsDone()) return coded;
    const std::string_view text = layouter_->Next(item.result.Bytes(), item.laidOut);
    item.isLaidOut = text.data() == item.laidOut.data();
    return Outcome::Done();
}

Outcome Stream::CodeSlice(PluginCodec& codec, DecodeSlice& slice, WriteItem& item) {
    if (slice.piece.empty()) return Outcome::Done();
    if (Outcome coded = codec.Run(slice.piece.carried, slice.piece.body, item.result); !coded.IsDone()) return coded;
    return Outcome::Done();
}

template <typename Coded>
Outcome Stream::Code(PluginCodec& codec, Channel<Coded>& slices, Pool<WriteItem>& items, Channel<WriteLease>& results) {
    // While it waits for the other stages, the display's clock goes on.
    const Tick tick{[this] { Advance(done_); }};
    const Tick* waiting = bar_ ? &tick : nullptr;
    for (;;) {
        auto slice = slices.Take(waiting);
        if (!slice) return Outcome::Cancelled();
        auto item = items.Take(waiting);
        if (!item) return Outcome::Cancelled();
        FaultPoint("code");
        // The item's last result, given back by the writer, is released here.
        (*item)->result.Release();
        (*item)->isLaidOut = false;
        (*item)->tail = {};
        (*item)->last = slice->last;
        pieceStart_ = inDone_;
        pieceBytes_ = slice->fresh;
        const Outcome coded = CodeSlice(codec, *slice, **item);
        if (coded.kind == Outcome::Kind::Failed) return Coding(coded.message);
        if (platform::Interrupted()) return Outcome::Interrupted();
        if (!coded.IsDone() || abort_.Aborted()) return Outcome::Cancelled();  // the plug-in stopped, as asked
        if (slice->last && layouter_) (*item)->tail = layouter_->Finish();
        const bool last = slice->last;
        inDone_ += slice->fresh;
        slice.reset();  // its buffer goes back to be read into again
        if (!results.Put(std::move(*item), waiting)) return Outcome::Cancelled();
        Advance(inDone_);
        if (last) return Outcome::Done();
    }
}

Outcome Stream::Write(Channel<WriteLease>& results) {
    for (;;) {
        auto item = results.Take();
        if (!item) return Outcome::Cancelled();
        FaultPoint("write");
        for (const std::string_view bytes : {(*item)->Text(), (*item)->tail}) {
            if (Outcome written = output_.Write(bytes); !written.IsDone()) return written;
        }
        if ((*item)->last) return Outcome::Done();
    }
}

template <typename Buffer, typename Coded>
Outcome Stream::Wire(PluginCodec& codec, Pool<Buffer>& buffers) {
    Pool<WriteItem> items(kWriteItems, [] { return WriteItem{}; });
    Channel<Slice<Buffer>> slices(kWaiting);
    Channel<DecodeSlice> cuts(kWaiting);
    Channel<WriteLease> results(kWaiting);
    for (Closable* closable : std::initializer_list<Closable*>{&buffers, &items, &slices, &cuts, &results}) {
        abort_.Watch(*closable);
    }
    constexpr bool cutting = std::is_same_v<Coded, DecodeSlice>;
    std::function<Outcome()> read = [&] { return Read(buffers, slices); };
    std::function<Outcome()> cut;
    std::function<Outcome()> code;
    if constexpr (cutting) {
        cut = [&] { return Cut(slices, cuts); };
        code = [&] { return Code(codec, cuts, items, results); };
    } else {
        code = [&] { return Code(codec, slices, items, results); };
    }
    std::function<Outcome()> write = [&] { return Write(results); };

    // Ctrl-C stops the run as a failure does, at once. On one thread the
    // signal itself breaks off the read or write it is in, and the stages
    // see the flag.
    platform::InterruptWatch watch;
    std::function<void()> onInterrupt;
    if (threaded_) onInterrupt = [this] { abort_.Abort(Outcome::Interrupted()); };
    if (std::string why = watch.Start(std::move(onInterrupt)); !why.empty()) {
        return Outcome::Failed("cannot start a thread: " + why);
    }
    abort_.Watch(platform::ThisThread());
    if (!threaded_) {
        std::vector<std::function<Outcome()>> stages{read};
        if (cutting) stages.emplace_back(cut);
        stages.emplace_back(code);
        stages.emplace_back(write);
        for (const auto& stage : stages) {
            if (Outcome outcome = Guarded(stage); !outcome.IsDone()) {
                abort_.Abort(outcome);
                break;
            }
        }
        return abort_.Aborted() ? abort_.Reason() : Outcome::Done();
    }
    Stage reader(abort_);
    Stage cutter(abort_);
    Stage writer(abort_);
    const auto start = [&](Stage& stage, const std::function<Outcome()>& body) {
        if (Outcome started = stage.Start(body); !started.IsDone()) abort_.Abort(started);
    };
    start(reader, read);
    if (cutting) start(cutter, cut);
    start(writer, write);
    if (!abort_.Aborted()) {
        if (Outcome coded = Guarded(code); !coded.IsDone()) abort_.Abort(coded);
    }
    reader.Join();
    cutter.Join();
    writer.Join();
    return abort_.Aborted() ? abort_.Reason() : Outcome::Done();
}

Outcome Stream::Run() {
    if (Outcome opened = input_.Open(); !opened.IsDone()) return opened;
    if (Outcome opened = output_.Open(); !opened.IsDone()) return opened;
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
        splitter_.emplace(kCarryLimit);
        sliceBytes_ = PieceFor(kDecodePiece, size);
    }
    // A file that fits one slice needs no threads: starting them would take
    // longer than the work.
    threaded_ = size < 0 || static_cast<unsigned long long>(size) >= sliceBytes_;

    Outcome outcome = Outcome::Done();
    {
        PluginCodec codec(host_, job);
        outcome = codec.Prepare();
        if (!outcome.IsDone()) {
            outcome = Coding(outcome.message);
        } else if (encoding) {
            // An encode reads its slices straight into host strings made for it.
            const std::size_t count = threaded_ ? kEncodeReadBuffers : 1;
            outcome = codec.MakeInputAreas(count, sliceBytes_);
            if (outcome.IsDone()) {
                std::size_t next = 0;
                Pool<InputArea*> areas(count, [&] { return &codec.InputAreas()[next++]; });
                outcome = Wire<InputArea*, EncodeSlice>(codec, areas);
            }
        } else {
            Pool<std::vector<char>> buffers(threaded_ ? kDecodeReadBuffers : 1, [] { return std::vector<char>(); });
            outcome = Wire<std::vector<char>, DecodeSlice>(codec, buffers);
        }
    }

    if (outcome.IsDone()) outcome = output_.Commit();
    if (outcome.IsDone() && bar_) bar_->Finish(inDone_, output_.Written());
    bar_.reset();  // the line wiped, for any message that follows
    if (outcome.IsDone() && splitter_) Warn();
    if (outcome.kind == Outcome::Kind::Interrupted) {
        outcome.message = output_.InPlace() && output_.Written() > 0
                              ? std::to_string(output_.Written()) + " bytes written to " + output_.Name()
                              : "nothing written";
    }
    return outcome;
}

}  // namespace

Outcome RunEncodeOrDecode(const CommandLine& line) {
    platform::KeepFreedMemory();
    platform::WidenPipes(kEncodePiece);

    const LoadedPlugin loaded = LoadCheckedPlugin(LocatePlugin(line.plugin));
    if (!loaded.host) return loaded.outcome;
    Stream stream(line, *loaded.host);
    return stream.Run();
}

}  // namespace kvzhost
