// HART frames from a serial line: the byte stream as it arrives (preambles, noise, frames
// cut at any point) through the incremental decoder, fed in pieces whose sizes the first
// byte chooses; every frame it accepts encodes back to bytes that decode to the same
// frame. The whole input also goes through DecodeOne as a HART-IP body (no preambles).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "hart/frame.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        __builtin_printf("fuzz_hart_frames: %s\n", what);
        std::abort();
    }
}

void RoundTrip(const hart::Frame& frame) {
    const hart::Bytes bytes = hart::Encode(frame, 5);
    const hart::Decoded again = hart::DecodeOne(bytes);
    Check(again.ok(), "a decoded frame does not decode after encoding");
    Check(again.frame == frame, "a decoded frame changes through encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;  // bytes per read of the line
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    hart::Decoder decoder;
    std::vector<hart::Decoded> out;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        decoder.Feed(stream.subspan(at, std::min(piece, stream.size() - at)), out);
    }
    if (auto last = decoder.Finish()) out.push_back(std::move(*last));
    for (const auto& d : out) {
        if (d.ok()) RoundTrip(d.frame);
        else Check(!d.message.empty(), "an error without a message");
    }

    // The same bytes at once must give the same results.
    hart::Decoder whole;
    std::vector<hart::Decoded> all;
    whole.Feed(stream, all);
    if (auto last = whole.Finish()) all.push_back(std::move(*last));
    Check(all.size() == out.size(), "the pieces change what the decoder finds");
    for (std::size_t i = 0; i < all.size(); ++i) {
        Check(all[i].error == out[i].error && (!all[i].ok() || all[i].frame == out[i].frame),
              "the pieces change a frame");
    }

    const hart::Decoded body = hart::DecodeOne(stream, hart::DecoderOptions{0, 255, true});
    if (body.ok()) RoundTrip(body.frame);
    (void)hart::DecodeOne(stream, hart::DecoderOptions{0, 255, false});
    return 0;
}
