#include "agent/host/ipc_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Hands out its input in pieces of at most `read_piece` bytes, then reports no progress;
// takes at most `write_piece` bytes per write (0: none) and keeps each write apart. Notes
// how far into the input a read was offered room for.
class ScriptedStream final : public ByteStream {
public:
    explicit ScriptedStream(std::string input = {}, std::size_t read_piece = SIZE_MAX,
                            std::size_t write_piece = SIZE_MAX)
        : input_(std::move(input)), read_piece_(read_piece), write_piece_(write_piece) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        reach_ = std::max(reach_, position_ + size);
        const std::size_t count = std::min({size, read_piece_, input_.size() - position_});
        std::copy_n(input_.data() + position_, count, buffer);
        position_ += count;
        return count;
    }

    std::size_t write_some(const char* data, std::size_t size) override {
        const std::size_t count = std::min(size, write_piece_);
        if (count > 0) {
            writes_.emplace_back(data, count);
        }
        return count;
    }

    std::size_t consumed() const { return position_; }
    std::size_t reach() const { return reach_; }  // the furthest end of a buffer offered to a read
    const std::vector<std::string>& writes() const { return writes_; }
    std::string written() const {
        std::string all;
        for (const std::string& piece : writes_) {
            all += piece;
        }
        return all;
    }

private:
    std::string input_;
    std::size_t position_ = 0;
    std::size_t reach_ = 0;
    std::size_t read_piece_;
    std::size_t write_piece_;
    std::vector<std::string> writes_;
};

std::string length_prefix(std::uint32_t length) {
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
}

std::string patterned_payload(std::size_t size) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<char>('a' + i % 23);
    }
    return payload;
}

TEST(IpcFrameTest, RoundTripsPayloadsHoweverThePipeSplitsThem) {
    const struct {
        std::size_t payload_size;
        std::size_t piece;
    } cases[] = {{1, 1}, {5, 3}, {0x010203, 4096}, {ipc_frame_max_payload, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload_size);
        const std::string payload = patterned_payload(c.payload_size);
        ScriptedStream out({}, SIZE_MAX, c.piece);
        write_frame(out, payload);

        const std::string wire = out.written();
        ASSERT_EQ(wire.size(), payload.size() + 4);
        EXPECT_EQ(wire.substr(0, 4), length_prefix(static_cast<std::uint32_t>(payload.size())));
        // The length goes out on its own: no write carries both length and payload bytes.
        std::size_t written = 0;
        for (const std::string& piece : out.writes()) {
            EXPECT_TRUE(written >= 4 || written + piece.size() <= 4);
            written += piece.size();
        }

        ScriptedStream in(wire, c.piece);
        EXPECT_EQ(read_frame(in), payload);
        EXPECT_EQ(in.consumed(), wire.size());
    }
}

TEST(IpcFrameTest, LengthIsLittleEndian) {
    ScriptedStream out;
    write_frame(out, patterned_payload(0x010203));
    EXPECT_EQ(out.written().substr(0, 4), std::string("\x03\x02\x01\x00", 4));
}

TEST(IpcFrameTest, ReadRefusesLengthsOutOfRangeBeforeTheirPayload) {
    for (const std::uint32_t length : {0u, 16777217u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        ScriptedStream in(length_prefix(length) + "{}");
        try {
            read_frame(in);
            ADD_FAILURE() << "an out-of-range length was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid IPC frame length");
        }
        EXPECT_EQ(in.consumed(), 4u);
    }
}

// A peer that announces the largest frame and sends only part of it, or nothing, makes the
// reader hold storage for what it sent (64 KiB at least, twice as much at most), never for
// what it announced.
TEST(IpcFrameTest, PayloadStorageGrowsWithTheBytesThatArrive) {
    for (const std::size_t sent :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{1000000}}) {
        SCOPED_TRACE(sent);
        ScriptedStream in(length_prefix(ipc_frame_max_payload) + patterned_payload(sent), 4096);
        EXPECT_THROW(read_frame(in), std::runtime_error);
        EXPECT_EQ(in.consumed(), 4 + sent);
        EXPECT_LE(in.reach() - 4, std::max<std::size_t>(2 * sent, 65536));
    }
}

TEST(IpcFrameTest, StreamEndingMidFrameFails) {
    for (const std::string& wire : {std::string(), std::string("\x05\x00", 2), length_prefix(5) + "ab"}) {
        SCOPED_TRACE(wire.size());
        ScriptedStream in(wire, 1);
        try {
            read_frame(in);
            ADD_FAILURE() << "a truncated frame was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Named pipe frame ended without progress");
        }
    }
}

TEST(IpcFrameTest, WriteRefusesEmptyAndOversizedPayloadsWithoutWriting) {
    for (const std::size_t size : {std::size_t{0}, ipc_frame_max_payload + 1}) {
        SCOPED_TRACE(size);
        ScriptedStream out;
        try {
            write_frame(out, std::string(size, 'x'));
            ADD_FAILURE() << "an out-of-range payload was written";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "IPC payload must be between 1 byte and 16 MiB");
        }
        EXPECT_TRUE(out.writes().empty());
    }
}

TEST(IpcFrameTest, WriteThatMakesNoProgressFails) {
    ScriptedStream out({}, SIZE_MAX, 0);
    try {
        write_frame(out, "{}");
        ADD_FAILURE() << "a stalled write passed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "WriteFile completed without progress");
    }
}

}  // namespace
}  // namespace vantrel
