#pragma once
// qx::STBAudioData: an Ogg Vorbis stream over stb_vorbis's push decoder. It
// reads the file through the host's file system into a 16 KB input buffer,
// hands the decoder the whole buffered range and keeps what it did not consume
// at the front of the buffer. One Decode returns one Vorbis frame.
//
// Beyond the host's interface: Ended is reported only when nothing more can be
// decoded; damage the decoder would stall on is flushed past; a second Open
// starts afresh; calls without a decoder do nothing; Seek lands exactly on the
// target sample. A chained file plays its first logical stream only: reading
// stops behind that stream's last page, whose position also bounds the
// timestamps. A medium whose reads fail before the end ends the stream.
#include "core/audio_data.h"
#include "cstl/array"
#include "foundation/types.h"
#include "plugins/audio/codec/ogg_stream_end.h"
#include "plugins/audio/codec/stb_vorbis_convert.h"

namespace qx {

class IFile;  // foundation/file.h
struct PageSearch;

class STBAudioData : public AudioData {
public:
    static constexpr u32 buffer_size = 16384;

    STBAudioData() = default;
    ~STBAudioData() override;
    STBAudioData(const STBAudioData&) = delete;
    STBAudioData& operator=(const STBAudioData&) = delete;

    bool Open(const char* path) override;
    void Close() override;
    i32 GetState() override;
    bool Seek(time_value time) override;  // stb_audio_data_seek.cpp
    i64 Decode(i16* out, time_value* timestamp) override;
    i64 GetMaxChunkSize() override;
    i64 GetDataSize() override;

    IFile* file = nullptr;  // owned
    array<char> buffer;
    u64 buffered = 0;  // unconsumed bytes, from buffer.data + front on
    // Where the unconsumed bytes start. Consuming only moves this mark; the
    // bytes move down to the front of the buffer before the next read, so a
    // frame costs no copy of the rest of the buffer.
    u64 front = 0;
    i32 skip_samples = 0;   // samples to drop from the next frame returned
    i32 open_consumed = 0;  // header bytes the decoder took at open
    i32 open_error = 0;
    stb_vorbis_info info{};
    stb_vorbis* decoder = nullptr;  // owned; null when closed

    // A frame decoded by Seek and not yet returned: the next Decode hands it
    // out (from skip_samples on) without calling the decoder. The channel
    // pointers are the decoder's and stay valid until its next call.
    float** held_outputs = nullptr;
    i32 held_channels = 0;
    i32 held_samples = 0;

    // The last Decode consumed nothing and returned nothing without flushing:
    // the decoder wants more data, and at the end of the file that means
    // nothing more can be decoded.
    bool stalled = false;
    time_value last_timestamp;  // kept while the decoder does not know its position

    // Where the first logical stream ends, learnt from the pages as they are
    // read.
    OggStreamEnd stream_end;
    i64 read_offset = 0;            // file offset just behind the last byte read
    bool last_read_failed = false;  // the last read got nothing before the end
    // A Decode found nothing to decode and its read failed: the medium gives
    // no more, so the stream has ended.
    bool read_failure_end = false;

private:
    // Reads until the buffer is full or a read returns 0; the file may return
    // less than asked for before its end. Returns the bytes read.
    u64 FillBuffer();
    // One read into the free tail of the buffer. Returns the bytes read.
    u64 TopUp();
    // The read itself: nothing once the stream's end is read; the bytes read
    // go to the end tracker, and any behind the stream's end are dropped.
    u64 ReadMore();
    // Drops the buffered bytes behind the first stream's end; returns how many.
    u64 DropBehindEnd();
    // Nothing more to read: the file's end, or the first stream's.
    bool AtEnd();
    // stb_vorbis's sample offset, never past the end of the stream (-1 when
    // the decoder does not know it).
    i64 DecoderPosition();
    // The end's position once nothing more can be decoded, else -1.
    i64 EndedPosition();
    // Drops the first `used` unconsumed bytes.
    void Consume(i32 used);
    // Moves the unconsumed bytes to the front of the buffer.
    void Compact();
    // Forgets every buffered byte (the file moved).
    void DropBuffered();
    const unsigned char* Unconsumed() const {
        return reinterpret_cast<const unsigned char*>(buffer.data) + front;
    }
    // Starts a decoder on the buffered headers; false when they are not Vorbis.
    bool StartDecoder();
    // Decodes at most one frame from the buffer and consumes what it used.
    // Returns the samples per channel (0 when no frame came out).
    i32 DecodeFrame(float*** outputs, i32* channels, i32* used);
    // After a decode that consumed nothing and gave nothing: true when the
    // decoder will not get past the buffered bytes by itself (a broken page
    // header inside the packet, or a packet larger than the buffer), so that
    // only a flush makes it resynchronise.
    bool RefusesBuffer();
    void ReleaseHeldFrame();
    void CloseDecoder();

    // Seeking (stb_audio_data_seek.cpp).
    bool Restart();
    // Fills the buffer from file offset `offset` on. The unconsumed bytes,
    // read from file offset `origin` on (-1: unknown), are kept where they
    // cover `offset` instead of being read again. `at_page`: a page starts
    // at offset, and the decoder goes on from there.
    void FillBufferAt(i64 offset, i64 origin, bool at_page);
    // Fills the buffer at offset and walks its pages up to the first that
    // ends after limit (page offsets relative to offset).
    PageSearch ProbePages(i64 offset, i64 origin, i64 limit);
    // Decodes forward to the frame that holds target and holds it; packets
    // ending at or before limit are stepped over without synthesis.
    bool ScanForward(i64 target, i64 limit);
};

}  // namespace qx
