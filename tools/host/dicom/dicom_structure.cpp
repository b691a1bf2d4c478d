/*
 * Walks a DICOM file's bytes strictly forward, checking lengths, nesting and object counts on the
 * way and noting the image's size and frame count. WalkDicomStructure takes the transfer syntax
 * from the meta header, then wraps the rest in an Input, either plain memory or an inflating
 * stream, for Walk to pull headers from. Walk keeps the open sequences and items on a stack of its
 * own; an element opens a level, is skipped, or has its small value read. Input's position is what
 * the ends of open levels are compared with, so bytes must be consumed through Read and Skip.
 */
#include "dicom_structure.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

#include "dicom_image.hpp"

namespace lesion::host {

namespace {

// Stands for "up to the matching delimiter", not a byte count, so it must be tested before a
// length is skipped or added to a position.
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemDelimiter = 0xFFFEE00D;
constexpr std::uint32_t kSequenceDelimiter = 0xFFFEE0DD;
constexpr std::uint32_t kPixelData = 0x7FE00010;
constexpr const char* kDeflatedUid = "1.2.840.10008.1.2.1.99";
constexpr const char* kImplicitLittleUid = "1.2.840.10008.1.2";
constexpr const char* kExplicitBigUid = "1.2.840.10008.1.2.2";
// A deflated data set is held whole by DCMTK once inflated.
constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1} << 30;

// Returns the error; the caller has to throw it.
DicomError Malformed(const std::string& why) {
    return DicomError(DicomFailure::kMalformed, "truncated or malformed DICOM file (" + why + ")");
}

// The data set's bytes in order: read a few at a time, or skipped.
class Input {
public:
    virtual ~Input() = default;
    // Exactly `n` bytes into `to`; false when the data ends first.
    virtual bool Read(unsigned char* to, std::size_t n) = 0;
    // Skips `n` bytes; false when the data ends first.
    virtual bool Skip(std::uint64_t n) = 0;
    // Whether the data has ended (nothing more to read).
    virtual bool AtEnd() = 0;
    // Bytes read or skipped so far.
    std::uint64_t position() const { return position_; }

protected:
    // For a deflated data set this counts inflated bytes handed out, not compressed bytes
    // consumed.
    std::uint64_t position_ = 0;
};

class MemoryInput : public Input {
public:
    MemoryInput(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Read(unsigned char* to, std::size_t n) override {
        // Comparing with what is left cannot wrap, since position_ stays at or below size_. With
        // 10 bytes and position 8, a request for 3 fails and leaves the position at 8.
        if (n > size_ - position_) return false;
        if (n == 0) return true;  // `to` may be null then
        std::memcpy(to, bytes_ + position_, n);
        position_ += n;
        return true;
    }
    bool Skip(std::uint64_t n) override {
        if (n > size_ - position_) return false;
        position_ += n;
        return true;
    }
    bool AtEnd() override { return position_ == size_; }

private:
    const unsigned char* bytes_;
    std::uint64_t size_;
};

// A raw deflate stream, inflated a block at a time into a small window,
// never beyond `limit` bytes (the walk lowers it as it learns the image).
class InflatingInput : public Input {
public:
    InflatingInput(const unsigned char* bytes, std::size_t size) : window_(65536) {
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
        // Negative window bits tell zlib to expect raw deflate data, with no zlib header or
        // checksum.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw Malformed("the deflated data set cannot be inflated");
    }
    ~InflatingInput() override { inflateEnd(&stream_); }
    // A copy would end the same zlib state twice, once in each destructor.
    InflatingInput(const InflatingInput&) = delete;
    InflatingInput& operator=(const InflatingInput&) = delete;

    void set_limit(std::uint64_t limit) { limit_ = std::min(limit, kMaxInflatedBytes); }
    std::uint64_t limit() const { return limit_; }

    bool Read(unsigned char* to, std::size_t n) override {
        // A value may straddle windows: for 10 bytes with 4 left unread, the first turn takes 4,
        // Fill replaces the window, and the second takes 6.
        while (n > 0) {
            if (!Fill()) return false;
            const std::size_t take = std::min(n, filled_ - at_);
            std::memcpy(to, window_.data() + at_, take);
            Advance(take);
            to += take;
            n -= take;
        }
        return true;
    }
    bool Skip(std::uint64_t n) override {
        while (n > 0) {
            if (!Fill()) return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, filled_ - at_));
            Advance(take);
            n -= take;
        }
        return true;
    }
    bool AtEnd() override { return !Fill(); }

private:
    void Advance(std::size_t n) {
        at_ += n;
        position_ += n;
    }
    // At least one unread byte in the window; false at the stream's end.
    bool Fill() {
        if (at_ < filled_) return true;
        if (ended_) return false;
        // Output may come right up to limit_; it is the request for more, with the stream not yet
        // ended, that throws.
        if (inflated_ >= limit_)
            throw DicomError(DicomFailure::kTooLarge,
                             "the deflated data set inflates to more than " + std::to_string(limit_) +
                                 " bytes, more than its image can hold");
        stream_.next_out = window_.data();
        // Giving zlib no more room than the limit leaves keeps inflated_ from passing limit_: with
        // a limit of 100,000, a full first window of 65,536 bytes leaves at most 34,464 for the
        // next.
        stream_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(window_.size(), limit_ - inflated_));
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw Malformed("the deflated data set does not inflate");
        filled_ = static_cast<std::size_t>(stream_.next_out - window_.data());
        at_ = 0;
        inflated_ += filled_;
        // A buffer error with no output means zlib can make no progress without more input. It
        // counts as the end here, and the caller that still needs bytes reports the truncation.
        if (status == Z_STREAM_END || (status == Z_BUF_ERROR && filled_ == 0)) ended_ = true;
        return filled_ > 0;
    }

    z_stream stream_{};
    std::vector<unsigned char> window_;
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
    // Total produced by zlib, ahead of position_ by the unread part of the window.
    std::uint64_t inflated_ = 0;
    // Starts as the budget for attributes; Walk raises it by the length of native pixel data when
    // it meets that element.
    std::uint64_t limit_ = kMaxInflatedAttributeBytes;
    bool ended_ = false;
};

struct Syntax {
    bool explicitVr = true;
    bool bigEndian = false;
};

// Reads 1 to 4 bytes: 28 00 gives 0x0028 in little endian and 0x2800 in big endian.
std::uint32_t Unsigned(const unsigned char* p, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[bigEndian ? bytes - 1 - i : i]} << (8 * i);
    return v;
}

// In explicit VR these types have two reserved bytes and then a 32-bit length, a 12-byte header in
// all; the others have a 16-bit length and 8 bytes. Choosing wrongly would put every later header
// at the wrong offset.
bool LongLengthVr(const char* vr) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : kLong)
        if (vr[0] == v[0] && vr[1] == v[1]) return true;
    return false;
}

// One level of the walk: a sequence (of items, or of fragments for
// encapsulated pixel data) or an item, with where it ends when its length
// is defined.
struct Level {
    // This kItem is a kind of level, distinct from the tag constant of the same name.
    enum Kind { kSequence, kFragments, kItem } kind;
    bool undefined;
    // Position just past the content; without meaning when undefined is set.
    std::uint64_t end;
    // Kept per level because a sequence of unknown VR can switch its content to implicit little
    // endian inside an explicit data set.
    Syntax syntax;
};

// Serves one Run, as counters and findings build up in the members. The second argument is null,
// or the same object as the first when the data set is deflated, so that the limit can be moved.
class Walk {
public:
    Walk(Input& input, InflatingInput* inflating, Syntax syntax, bool stopAtPixelData)
        : in_(input), inflating_(inflating), top_(syntax), stopAtPixelData_(stopAtPixelData) {}

    DicomStructure Run() {
        for (;;) {
            // Has to come before the end test: a sequence of defined length that ends with the
            // data is popped first, and the walk ends cleanly. A level still open at the end makes
            // the next Read fail instead.
            CloseEndedLevels();
            if (levels_.empty() && in_.AtEnd()) break;
            unsigned char head[8];
            // Taken as a copy, because Element holds it by reference while Push may reallocate
            // levels_.
            const Syntax syntax = levels_.empty() ? top_ : levels_.back().syntax;
            if (!in_.Read(head, 4)) throw Malformed("the data ends inside an element's header");
            // Group and element are swapped separately: 28 00 10 00 in little endian and 00 28 00
            // 10 in big endian both give 0x00280010.
            const std::uint32_t tag = (Unsigned(head, 2, syntax.bigEndian) << 16) | Unsigned(head + 2, 2, syntax.bigEndian);
            // Items and delimiters carry no VR even in an explicit data set, just a 32-bit length,
            // so they are taken out before Element looks for one.
            if (tag == kItem || tag == kItemDelimiter || tag == kSequenceDelimiter) {
                if (!in_.Read(head + 4, 4)) throw Malformed("the data ends inside an item's header");
                Delimiter(tag, Unsigned(head + 4, 4, syntax.bigEndian));
                continue;
            }
            if (!levels_.empty() && levels_.back().kind != Level::kItem)
                throw Malformed("an element where a sequence holds only items");
            if (Element(tag, syntax)) break;
        }
        return found_;
    }

private:
    void CloseEndedLevels() {
        // Several levels can end at the same byte: an item and its sequence both ending at 200 are
        // popped in one call. A level of undefined length stops the loop, since its delimiter
        // closes it.
        while (!levels_.empty() && !levels_.back().undefined) {
            // SkipValue does not look at the enclosing item, so a value that overran it is caught
            // here, on a later turn.
            if (in_.position() > levels_.back().end) throw Malformed("an element runs past the end of its item");
            if (in_.position() < levels_.back().end) break;
            levels_.pop_back();
        }
    }

    // Items are not counted, so 16 nested sequences may stand for up to 32 levels on the stack.
    int SequenceDepth() const {
        return static_cast<int>(std::count_if(levels_.begin(), levels_.end(), [](const Level& l) {
            return l.kind != Level::kItem;
        }));
    }

    // Must be called right after the header is read, when the position is the first byte of the
    // content. At position 100 a length of 50 ends at 150, which is refused if the parent ends at
    // 140. A length of 0 gives a level that the next CloseEndedLevels pops.
    void Push(Level::Kind kind, std::uint32_t length, Syntax syntax) {
        const bool undefined = length == kUndefinedLength;
        const std::uint64_t end = in_.position() + (undefined ? 0 : length);
        if (!undefined && !levels_.empty() && !levels_.back().undefined && end > levels_.back().end)
            throw Malformed("a length runs past the end of its item");
        levels_.push_back({kind, undefined, end, syntax});
        // Tested after the push, so the new sequence is included and the 17th is the first
        // refused.
        if (kind != Level::kItem && SequenceDepth() > kMaxSequenceDepth)
            throw DicomError(DicomFailure::kTooLarge, "sequences are nested more than " +
                                                          std::to_string(kMaxSequenceDepth) + " deep");
    }

    void Delimiter(std::uint32_t tag, std::uint32_t length) {
        if (levels_.empty()) throw Malformed("an item or delimiter outside any sequence");
        const Level& level = levels_.back();
        if (tag == kItem) {
            if (level.kind == Level::kItem) throw Malformed("an item directly inside an item");
            Count();
            // Fragments hold raw compressed bytes, not elements, so they are skipped whole and
            // open no level.
            if (level.kind == Level::kFragments) {
                if (length == kUndefinedLength) throw Malformed("a pixel data fragment of undefined length");
                SkipValue(length);
                return;
            }
            Push(Level::kItem, length, level.syntax);
            return;
        }
        const bool itemEnds = tag == kItemDelimiter;
        // A delimiter must match the innermost level, and that level must have been opened with
        // undefined length; one of defined length is closed by position alone.
        if (itemEnds != (level.kind == Level::kItem) || !level.undefined)
            throw Malformed(itemEnds ? "an item delimiter out of place" : "a sequence delimiter out of place");
        levels_.pop_back();
    }

    void Count() {
        // Runs before the element's value or the item's content is touched, so the object over the
        // limit costs no more than its header.
        if (++objects_ > kMaxObjects)
            throw DicomError(DicomFailure::kTooLarge, "the file holds more than " + std::to_string(kMaxObjects) +
                                                          " data elements and items");
    }

    void SkipValue(std::uint64_t length) {
        // Refuses on the declared length, before inflating any of the value. The length comes from
        // a 32-bit field, so this 64-bit sum does not wrap.
        if (inflating_ != nullptr && in_.position() + length > inflating_->limit())
            throw DicomError(DicomFailure::kTooLarge,
                             "the deflated data set would inflate to more than " +
                                 std::to_string(inflating_->limit()) + " bytes, more than its image can hold");
        if (!in_.Skip(length)) throw Malformed("a value's length runs past the end of the data");
    }

    // A top-level value of the pixel module the limits need.
    void ReadPixelModuleValue(std::uint32_t tag, std::uint32_t length, const Syntax& syntax) {
        // Element passes lengths of at most 16, which bounds this allocation. A length of 0 may
        // give a null pointer, which Read accepts.
        std::vector<unsigned char> value(length);
        if (!in_.Read(value.data(), length)) throw Malformed("a value's length runs past the end of the data");
        if (tag == 0x00280008) {  // Number of Frames, IS
            const std::string text(value.begin(), value.end());
            // Parsing stops at padding, so "30 " gives 30. Text that is not a number, and values
            // below 2, leave the default of 1.
            const long frames = std::strtol(text.c_str(), nullptr, 10);
            if (frames > 1 && frames < (1L << 31)) found_.frames = static_cast<int>(frames);
            return;
        }
        if (length < 2) return;
        const std::uint32_t v = Unsigned(value.data(), 2, syntax.bigEndian);
        if (tag == 0x00280010) found_.rows = v;
        if (tag == 0x00280011) found_.columns = v;
        if (tag == 0x00280002) samples_ = v;
        if (tag == 0x00280100) bitsAllocated_ = v;
    }

    // The bytes the declared frames need, without compression.
    std::uint64_t DeclaredPixelBytes() const {
        // For 480 rows, 640 columns, 3 samples, 8 bits and 10 frames this gives 9,216,000. Bits
        // round up to whole bytes, so 12 bits take 2. The result reflects what has been read so
        // far, so these attributes have to precede the pixel data.
        return std::uint64_t{found_.rows} * found_.columns * std::max<std::uint32_t>(samples_, 1) *
               std::max<std::uint32_t>((bitsAllocated_ + 7) / 8, 1) * static_cast<std::uint64_t>(found_.frames);
    }

    // One element's header and value; true when the walk stops here.
    bool Element(std::uint32_t tag, const Syntax& syntax) {
        Count();
        unsigned char head[8];
        std::uint32_t length = 0;
        bool sequence = false, unknown = false;
        if (syntax.explicitVr) {
            if (!in_.Read(head, 4)) throw Malformed("the data ends inside an element's header");
            const char vr[2] = {static_cast<char>(head[0]), static_cast<char>(head[1])};
            if (LongLengthVr(vr)) {
                if (!in_.Read(head + 4, 4)) throw Malformed("the data ends inside an element's header");
                length = Unsigned(head + 4, 4, syntax.bigEndian);
            } else {
                length = Unsigned(head + 2, 2, syntax.bigEndian);
            }
            sequence = vr[0] == 'S' && vr[1] == 'Q';
            unknown = vr[0] == 'U' && vr[1] == 'N';
        } else {
            if (!in_.Read(head, 4)) throw Malformed("the data ends inside an element's header");
            length = Unsigned(head, 4, syntax.bigEndian);
            // Implicit VR stores no type, so DCMTK's dictionary tells whether the tag is a
            // sequence.
            sequence = DcmTag(DcmTagKey(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xFFFF))).getEVR() ==
                       EVR_SQ;
        }
        // Nested data sets, such as an icon image, can have their own Rows, Columns and Pixel
        // Data, which must not replace those of the main image.
        const bool topLevel = levels_.empty();
        if (tag == kPixelData && topLevel) {
            found_.pixelDataFound = true;
            // Returns before the size checks below, so a caller that stops here gets the declared
            // size whatever the pixel data's length.
            if (stopAtPixelData_) return true;
            if (length == kUndefinedLength) {
                Push(Level::kFragments, length, syntax);
                return false;
            }
            // Native pixel data: at most twice what the frames need (a file
            // far longer is not an image of this size).
            const std::uint64_t needed = DeclaredPixelBytes();
            // With 9,216,000 bytes needed, up to 18,432,001 pass. If Rows or Columns were not
            // found, needed is 0 and anything above 1 byte is refused.
            if (length > 2 * needed + 1)
                throw DicomError(DicomFailure::kTooLarge,
                                 "the pixel data holds " + std::to_string(length) + " bytes, far more than the " +
                                     std::to_string(needed) + " its frames need");
            // Must come before SkipValue, which tests this limit. Adding just the pixel length
            // leaves the attributes before and after it sharing their original budget.
            if (inflating_ != nullptr) inflating_->set_limit(inflating_->limit() + length);
            SkipValue(length);
            return false;
        }
        if (length == kUndefinedLength) {
            // A sequence, or (an unknown VR of undefined length) one in
            // implicit VR little endian.
            if (!sequence && !unknown && syntax.explicitVr && tag != kPixelData)
                throw Malformed("an element of undefined length that is not a sequence");
            // Items inherit this syntax from the level, and the outer one applies again once the
            // level is popped.
            Push(Level::kSequence, length, unknown ? Syntax{false, false} : syntax);
            return false;
        }
        if (sequence) {
            Push(Level::kSequence, length, syntax);
            return false;
        }
        // A longer value is skipped like any other element, and the default stays.
        if (topLevel && (tag == 0x00280008 || tag == 0x00280010 || tag == 0x00280011 || tag == 0x00280002 ||
                         tag == 0x00280100) && length <= 16) {
            ReadPixelModuleValue(tag, length, syntax);
            return false;
        }
        SkipValue(length);
        return false;
    }

    Input& in_;
    InflatingInput* inflating_;
    Syntax top_;
    bool stopAtPixelData_;
    std::vector<Level> levels_;
    std::size_t objects_ = 0;
    std::uint32_t samples_ = 1;
    std::uint32_t bitsAllocated_ = 8;
    DicomStructure found_;
};

// The meta header (group 0002, explicit VR little endian): its Transfer
// Syntax UID, and where the data set starts.
std::size_t ReadMetaHeader(const unsigned char* bytes, std::size_t size, DicomStructure& out) {
    // The first element follows the preamble and the four letters "DICM", at offset 132.
    std::size_t at = kDicomPreambleBytes + 4;
    while (at + 8 <= size) {
        const std::uint32_t group = Unsigned(bytes + at, 2, false);
        if (group != 0x0002) break;
        const std::uint32_t element = Unsigned(bytes + at + 2, 2, false);
        const char vr[2] = {static_cast<char>(bytes[at + 4]), static_cast<char>(bytes[at + 5])};
        std::size_t header = 8;
        std::uint64_t length = Unsigned(bytes + at + 6, 2, false);
        if (LongLengthVr(vr)) {
            if (at + 12 > size) throw Malformed("the meta header ends inside an element");
            header = 12;
            length = Unsigned(bytes + at + 8, 4, false);
        }
        // The checks above ensure the header itself fits, so the subtraction cannot wrap, and the
        // offset returned stays within size.
        if (length > size - at - header) throw Malformed("the meta header ends inside an element");
        if (element == 0x0010) {
            // UIDs are padded to even length: the 17 characters of the implicit little endian UID
            // are stored as 18. The padding must go for the comparisons with the constants to
            // match.
            std::string uid(reinterpret_cast<const char*>(bytes + at + header), static_cast<std::size_t>(length));
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
            out.transferSyntaxUid = uid;
        }
        at += header + static_cast<std::size_t>(length);
    }
    return at;
}

}  // namespace

DicomStructure WalkDicomStructure(const unsigned char* bytes, std::size_t size, bool stopAtPixelData) {
    // Must come first, as ReadMetaHeader starts past the preamble without checking for it.
    if (!LooksLikeDicom(bytes, size))
        throw DicomError(DicomFailure::kNotDicom, "not a DICOM file (no DICM after the 128-byte preamble)");
    DicomStructure found;
    const std::size_t start = ReadMetaHeader(bytes, size, found);
    Syntax syntax;
    // Without a Transfer Syntax UID, as DCMTK does: explicit when the first
    // element's VR field holds two capital letters.
    const bool vrFollows = start + 6 <= size && std::isupper(bytes[start + 4]) && std::isupper(bytes[start + 5]);
    // Any other syntax, the compressed ones included, is walked as explicit little endian, the
    // default of Syntax.
    if (found.transferSyntaxUid == kImplicitLittleUid || (found.transferSyntaxUid.empty() && !vrFollows))
        syntax.explicitVr = false;
    if (found.transferSyntaxUid == kExplicitBigUid) syntax.bigEndian = true;
    found.deflated = found.transferSyntaxUid == kDeflatedUid;
    DicomStructure walked;
    if (found.deflated) {
        InflatingInput input(bytes + start, size - start);
        walked = Walk(input, &input, syntax, stopAtPixelData).Run();
    } else {
        MemoryInput input(bytes + start, size - start);
        walked = Walk(input, nullptr, syntax, stopAtPixelData).Run();
    }
    // Walk fills a structure of its own and knows nothing of the meta header, so these two are
    // carried over.
    walked.transferSyntaxUid = found.transferSyntaxUid;
    walked.deflated = found.deflated;
    return walked;
}

}  // namespace lesion::host
