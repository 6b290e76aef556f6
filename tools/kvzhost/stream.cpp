#include "stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "fault_points.h"
#include "files.h"
#include "lanes.h"
#include "layout.h"
#include "leniency.h"
#include "pieces.h"
#include "platform.h"
#include "plugin_check.h"
#include "plugin_codec.h"
#include "plugin_location.h"
#include "progress_relay.h"
#include "stage.h"

namespace kvzhost {
namespace {

// Inputs above this get progress by default when stderr is a terminal.
constexpr long long kAutoProgressBytes = 4LL << 20;
// The bytes read for one piece: small enough that the pieces' strings and
// the plug-in's scratch stay in the caches and on pages the heap keeps, and
// large enough that a call's own cost is nothing (bench/README.md).
constexpr std::size_t kPieceBytes = std::size_t{512} << 10;
// Room in front of a decode's piece, in the host string it is read into,
// for the open group carried from the piece before; a longer carry is shrunk
// to its alphabet characters.
constexpr std::size_t kCarryRoom = 64;
// Pieces waiting between two lanes. Each lane holds one piece more, so the
// host strings read into are the lanes up to the coding one and the
// channels between them, and the results likewise from there on.
constexpr std::size_t kWaiting = 1;

// A piece of at most kPieceBytes, and no larger than a file of `size` bytes
// needs (one byte more, so that its end shows at the first read): a short
// input costs no large buffers.
std::size_t PieceFor(long long size) {
    return size >= 0 && static_cast<unsigned long long>(size) < kPieceBytes ? static_cast<std::size_t>(size) + 1
                                                                             : kPieceBytes;
}

// What the writer writes: the plug-in's results (one per text where texts
// stand one after the other in a decode's piece) or the text laid out from
// them, then `tail` (a final line break).
struct Results {
    std::vector<HostText> results;
    std::string laidOut;
    bool isLaidOut = false;
    std::string_view tail;
};

// One call of a decode: the bytes from `begin` to `end` of the host string
// the piece was read into; in place, that whole string itself, whose bytes
// outside them are made line breaks, which decoding passes over.
struct DecodeCall {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool inPlace = false;
};

// One piece of the input on its way through the steps.
struct Piece {
    std::optional<Pool<InputArea*>::Lease> area;  // read into; given back once coded
    std::size_t bytes = 0;
    bool last = false;
    std::vector<DecodeCall> calls;                // a decode's, once cut
    std::optional<Pool<Results>::Lease> results;  // coded; given back once written
};

InputArea& AreaOf(Piece& piece) { return ***piece.area; }

// The steps of one run: read, (a decode's) cut, code and write, each on one
// piece. They run in lanes (lanes.h) on as many threads as the process has
// cores for and the system starts, the plug-in's calls all on this one, as
// a host makes them; each lane takes its host strings and results from a
// pool and hands its pieces on through a channel, so that the run goes on in
// bounded memory. A file that fits one piece goes through the steps on this
// thread alone.
class Stream {
public:
    Stream(const CommandLine& line, standin::Host& host, RunAbort& abort)
        : line_(line),
          host_(host),
          abort_(abort),
          input_(line.input),
          output_(line.output),
          relay_([this] { return abort_.Aborted(); }),
          encoding_(line.command == Command::Encode) {}

    Outcome Run();

private:
    Outcome Read(Pool<InputArea*>& areas, Piece& piece);
    Outcome Cut(Piece& piece);
    Outcome Code(PluginCodec& codec, Pool<Results>& pool, Piece& piece);
    Outcome Write(Piece& piece);
    // Runs one call into `results`: the plug-in's failure in this run's
    // words, and a run stopped (or a call stopped as asked) as such.
    Outcome RunCall(const std::function<Outcome(HostText&)>& call, Results& results);
    // Plans the lanes for the threads the run gets, and runs the steps in them.
    Outcome RunSteps(PluginCodec& codec, std::size_t wanted);
    Outcome Coding(std::string why) const;

    const CommandLine& line_;
    standin::Host& host_;
    RunAbort& abort_;
    InputReader input_;
    Output output_;
    ProgressRelay relay_;
    const bool encoding_;
    TextLayout layout_;
    std::optional<TextLayouter> layouter_;  // an encode's
    std::optional<DecodeCutter> cutter_;    // a decode's
    std::size_t pieceBytes_ = 0;            // read for each piece
    std::size_t lead_ = 0;                  // before them in their host string: a decode's carry room
};

Outcome Stream::Coding(std::string why) const {
    return Outcome::Failed("cannot " + std::string(encoding_ ? "encode " : "decode ") + input_.Name() + ": " + why);
}

Outcome Stream::Read(Pool<InputArea*>& areas, Piece& piece) {
    auto area = areas.Take();
    if (!area) return Outcome::Cancelled();
    FaultPoint("read");
    piece.area.emplace(std::move(*area));
    if (Outcome read = input_.Fill(AreaOf(piece).text + lead_, pieceBytes_, &piece.bytes); !read.IsDone()) {
        return read;
    }
    piece.last = piece.bytes < pieceBytes_;
    return Outcome::Done();
}

Outcome Stream::Cut(Piece& piece) {
    FaultPoint("cut");
    InputArea& area = AreaOf(piece);
    const auto& sources = cutter_->Cut({area.text + lead_, piece.bytes}, piece.last);
    if (line_.strict) {
        if (const std::string error = StrictError(*cutter_); !error.empty()) return Coding(error + " (--strict)");
    }
    // The first text of a full piece is decoded where it was read, behind
    // the carry put in front of it; the texts after it (texts written one
    // after the other) and a short last piece in host strings of their own.
    piece.calls.clear();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const DecodeCutter::Source& source = sources[i];
        if (source.DecodesToNothing()) continue;
        const std::size_t begin = lead_ + source.offset;
        const DecodeCall call{begin - source.carried.size(), begin + source.bytes.size(),
                                   i == 0 && piece.bytes == pieceBytes_};
        if (!source.carried.empty()) std::memcpy(area.text + call.begin, source.carried.data(), source.carried.size());
        piece.calls.push_back(call);
    }
    if (!piece.calls.empty() && piece.calls.front().inPlace) {
        const DecodeCall& first = piece.calls.front();
        std::memset(area.text, '\n', first.begin);
        // Its only text runs to the open group carried on from here (the
        // plug-in's decode of a text that a "=" ends stops there by itself).
        if (sources.size() == 1) std::memset(area.text + first.end, '\n', area.size - first.end);
    }
    return Outcome::Done();
}

Outcome Stream::RunCall(const std::function<Outcome(HostText&)>& call, Results& results) {
    HostText result;
    const Outcome coded = call(result);
    if (coded.kind == Outcome::Kind::Failed) return Coding(coded.message);
    if (!coded.IsDone() || abort_.Aborted()) return Outcome::Cancelled();  // the plug-in stopped, as asked
    results.results.push_back(std::move(result));
    return Outcome::Done();
}

Outcome Stream::Code(PluginCodec& codec, Pool<Results>& pool, Piece& piece) {
    auto taken = pool.Take(relay_.Waiting());
    if (!taken) return Outcome::Cancelled();
    FaultPoint("code");
    Results& results = **taken;
    // The results the writer gave back are released here, on the plug-in's thread.
    results.results.clear();
    results.isLaidOut = false;
    results.tail = {};
    relay_.Begin(piece.bytes);
    const InputArea& area = AreaOf(piece);
    if (encoding_) {
        if (piece.bytes > 0) {
            const Outcome coded = RunCall([&](HostText& result) {
                return piece.bytes == area.size ? codec.RunArea(area, result)
                                                : codec.Run({}, {area.text, piece.bytes}, result);
            }, results);
            if (!coded.IsDone()) return coded;
            const std::string_view text = layouter_->Next(results.results.back().Bytes(), results.laidOut);
            results.isLaidOut = text.data() == results.laidOut.data();
        }
        if (piece.last) results.tail = layouter_->Finish();
    } else {
        for (const DecodeCall& call : piece.calls) {
            const Outcome coded = RunCall([&](HostText& result) {
                return call.inPlace ? codec.RunArea(area, result)
                                    : codec.Run({}, {area.text + call.begin, call.end - call.begin}, result);
            }, results);
            if (!coded.IsDone()) return coded;
        }
    }
    piece.area.reset();  // read into again
    piece.results.emplace(std::move(*taken));
    relay_.Done();
    return Outcome::Done();
}

Outcome Stream::Write(Piece& piece) {
    FaultPoint("write");
    const Results& results = **piece.results;
    if (results.isLaidOut) {
        if (Outcome written = output_.Write(results.laidOut); !written.IsDone()) return written;
    } else {
        for (const HostText& result : results.results) {
            if (Outcome written = output_.Write(result.Bytes()); !written.IsDone()) return written;
        }
    }
    if (Outcome written = output_.Write(results.tail); !written.IsDone()) return written;
    piece.results.reset();
    return Outcome::Done();
}

Outcome Stream::RunSteps(PluginCodec& codec, std::size_t wanted) {
    // What the lanes share lives longer than their threads.
    std::optional<Pool<InputArea*>> areas;
    std::optional<Pool<Results>> results;
    std::vector<std::unique_ptr<Channel<Piece>>> channels;
    // An abort breaks off this thread, and closes those, while the steps run.
    Watching watching(abort_);
    // The stage list, once.
    const Step<Piece> read = [&](Piece& piece) { return Read(*areas, piece); };
    const Step<Piece> cut = [&](Piece& piece) { return Cut(piece); };
    const Step<Piece> code = [&](Piece& piece) { return Code(codec, *results, piece); };
    const Step<Piece> write = [&](Piece& piece) { return Write(piece); };
    std::vector<const Step<Piece>*> steps{&read, &code, &write};
    if (!encoding_) steps.insert(steps.begin() + 1, &cut);
    const std::size_t stepCount = steps.size();
    const std::size_t codeStep = encoding_ ? 1 : 2;
    std::vector<Lane<Piece>> plan;
    // The threads first, as many as start: the lanes are planned for them.
    wanted = std::min(wanted, LaneStarts(stepCount, codeStep, stepCount).size());
    std::vector<std::unique_ptr<ParkedStage>> threads;
    while (threads.size() + 1 < wanted) {
        auto thread = std::make_unique<ParkedStage>(abort_);
        if (!thread->Start().IsDone()) break;
        threads.push_back(std::move(thread));
    }
    std::size_t lanes = threads.size() + 1;
    std::vector<std::size_t> starts = LaneStarts(stepCount, codeStep, lanes);
    std::size_t codeLane = 0;
    while (codeLane + 1 < lanes && starts[codeLane + 1] <= codeStep) ++codeLane;
    // The host strings read into; with too little memory for them all, one lane.
    std::size_t areaCount = (codeLane + 1) + codeLane * kWaiting;
    if (Outcome made = codec.MakeInputAreas(areaCount, lead_ + pieceBytes_); !made.IsDone()) {
        if (lanes == 1) return made;
        lanes = 1;
        starts = {0};
        codeLane = 0;
        areaCount = 1;
        if (Outcome one = codec.MakeInputAreas(areaCount, lead_ + pieceBytes_); !one.IsDone()) return one;
    }
    const std::size_t resultCount = (lanes - codeLane) + (lanes - codeLane - 1) * kWaiting;
    std::size_t next = 0;
    areas.emplace(areaCount, [&] { return &codec.InputAreas()[next++]; });
    results.emplace(resultCount, [] { return Results{}; });
    watching.Add(*areas);
    watching.Add(*results);
    for (std::size_t lane = 1; lane < lanes; ++lane) {
        channels.push_back(std::make_unique<Channel<Piece>>(kWaiting));
        watching.Add(*channels.back());
    }

    // Each lane a run of the stage list.
    plan.resize(lanes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t end = lane + 1 < lanes ? starts[lane + 1] : steps.size();
        plan[lane].steps.assign(steps.begin() + static_cast<std::ptrdiff_t>(starts[lane]),
                                steps.begin() + static_cast<std::ptrdiff_t>(end));
        if (lane > 0) plan[lane].in = channels[lane - 1].get();
        if (lane + 1 < lanes) plan[lane].out = channels[lane].get();
    }
    plan[codeLane].waiting = relay_.Waiting();

    std::size_t given = 0;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        if (lane != codeLane) threads[given++]->Give([&plan, lane] { return RunLane(plan[lane]); });
    }
    for (; given < threads.size(); ++given) threads[given]->Give({});
    if (Outcome coded = Guarded([&] { return RunLane(plan[codeLane]); }); !coded.IsDone()) abort_.Abort(coded);
    for (const auto& thread : threads) thread->Join();
    return abort_.Aborted() ? abort_.Reason() : Outcome::Done();
}

Outcome Stream::Run() {
    // An abort breaks this thread off from here until the steps have ended:
    // an open that waits (for a FIFO's other end) too.
    std::optional<Watching> breakable(std::in_place, abort_);
    if (Outcome opened = input_.Open(); !opened.IsDone()) return opened;
    if (Outcome opened = output_.Open(); !opened.IsDone()) return opened;
    const long long size = input_.Size();
    const bool terminal = platform::StderrIsTerminal();
    if (line_.progress == ProgressMode::On ||
        (line_.progress == ProgressMode::Auto && size > kAutoProgressBytes && terminal)) {
        relay_.Show(encoding_ ? "encode" : "decode", size, terminal);
    }

    CodecJob job;
    job.direction = encoding_ ? Direction::Encode : Direction::Decode;
    job.observer = &relay_;
    job.yield = line_.yield;
    if (encoding_) {
        layout_ = LayoutFor(line_.wrap, line_.breakBytes, line_.finalBreak);
        layouter_.emplace(layout_);
        job.breakPosition = layout_.pluginBreakPosition;
        job.breakBytes = layout_.pluginBreak;
        pieceBytes_ = EncodePieceBytes(job.breakPosition, !job.breakBytes.empty(), PieceFor(size));
    } else {
        cutter_.emplace(kCarryRoom);
        pieceBytes_ = PieceFor(size);
        lead_ = kCarryRoom;
    }
    // A file that fits one piece needs no threads: starting them would take
    // longer than the work. A display's clock goes on while the reading
    // waits for input when the reading has a lane of its own, on one core too.
    const bool onePiece = size >= 0 && static_cast<unsigned long long>(size) < pieceBytes_;
    const std::size_t cores = std::max<std::size_t>(platform::UsableCores(), relay_.Waiting() != nullptr ? 2 : 1);
    const std::size_t wanted = onePiece ? 1 : cores;

    Outcome outcome = Outcome::Done();
    {
        PluginCodec codec(host_, job);
        outcome = codec.Prepare();
        outcome = outcome.IsDone() ? RunSteps(codec, wanted) : Coding(outcome.message);
    }
    breakable.reset();

    // A signal that came after the last stage still counts, up to the moment
    // the file is put in place.
    if (outcome.IsDone() && abort_.Aborted()) outcome = abort_.Reason();
    if (outcome.IsDone()) outcome = output_.Commit();
    relay_.Finish(outcome.IsDone(), output_.Written());
    if (outcome.IsDone() && cutter_) {
        if (const std::string warning = LeniencyWarning(*cutter_); !warning.empty()) {
            std::fprintf(stderr, "kvzhost: warning: %s: %s\n", input_.Name().c_str(), warning.c_str());
            std::fflush(stderr);
        }
    }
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
    platform::WidenPipes(kPieceBytes);

    // From here on a signal that stops a run (Ctrl-C, SIGTERM, SIGHUP)
    // aborts it as a failure does, at once. The watch outlives the stream:
    // its output, and a temporary file, are gone before the program ends.
    // Where not even the watch's thread starts, the run goes on without it,
    // as it goes on with fewer threads: a signal then ends the program at
    // once, as it ends base64.
    RunAbort abort;
    platform::InterruptWatch watch;
    (void)watch.Start([&abort](int signal) { abort.Abort(Outcome::Interrupted(signal)); });
    const LoadedPlugin loaded = LoadCheckedPlugin(LocatePlugin(line.plugin));
    if (!loaded.host) return loaded.outcome;
    Stream stream(line, *loaded.host, abort);
    const Outcome outcome = stream.Run();
    // Once the run was aborted, the first reason is the run's: a step that
    // failed because of it (an open broken off) has nothing to add.
    return !outcome.IsDone() && abort.Aborted() && outcome.kind != Outcome::Kind::Interrupted ? abort.Reason()
                                                                                            : outcome;
}

}  // namespace kvzhost
