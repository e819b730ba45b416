#pragma once

// Raw deflate (the ZIP format's method 8, no zlib or gzip wrapper) at level 6, the level
// Info-ZIP's zip uses by default: each whole buffer at once on any thread, or one file
// streamed through a DeflateStream in parts.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kistel {

// The deflated form of `data` into `out`, but only when it is shorter than `data`: true
// then, and `out` holds exactly the deflated bytes. False when deflate does not make it
// smaller (`out` then means nothing); the entry is stored as it is. Any thread may call it;
// each keeps its own compressor, made on its first call.
bool deflate_smaller(std::string_view data, std::string& out);

// One entry deflated in parts, for a file too large to hold whole. Output is appended to
// the string handed to each call; nothing is kept back except what deflate itself holds
// for the next part.
class DeflateStream {
  public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Starts a new entry; what an earlier one left is dropped.
    void restart();
    // Deflates the next part. `flush` ends it on a byte boundary, so that `out` then holds
    // everything deflated so far (the part's size so far is then known exactly).
    void feed(std::string_view part, std::string& out, bool flush = false);
    // Ends the entry: the last bytes of the stream.
    void finish(std::string& out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kistel
